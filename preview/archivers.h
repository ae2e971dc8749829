// The external archivers: which program lists or extracts an archive, as an
// argument vector (never a command text), and how a listing is read.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

// The settings of one archiver. Open_with is "default", "path", "7z" or "rar"
// ("" reads as "default"); Program is the program the user entered, if any.
struct St_archiver_setup__C_Setup_zip : Structure_any {
    Str Archive_type;  // "zip", "7z", "rar" or "tar"
    Str Open_with;
    Str Program;
};

// What the previews and the search ask of the main window about archivers.
class Archive_host {
public:
    virtual ~Archive_host() = default;
    // The configured program of the type ("zip", "7z", "rar", "tar"), or its default name.
    virtual Str Archiver_program(const Str& type, bool quote);
    // "default", "path", "7z", "rar" or "".
    virtual Str Archiver_open_choice(const Str& type);
    // Runs the archiver setup dialog; cached listings are dropped afterwards.
    virtual void Open_archiver_setup();
    // The settings as the setup dialog edits them: read from the section
    // "ZIP", changed in the list, written back.
    virtual void Load_archiver_settings();
    virtual void Set_archiver(const Str& type, const Str& program, const Str& open_with);
    virtual void Save_archiver_settings();
};

// "zip", "7z", "rar" or "tar" by the lower-cased extension (".gz" and ".bz2"
// are tar); "" for anything else.
Str Archive_type_of(std::string_view path);

// How an archiver's output is read.
enum class Listing_style : uint8_t {
    table,      // a header, a line of dashes, one member a line (unzip, unrar)
    seven_zip,  // 7-Zip's table: folders are also known by the "D" attribute
    tar,        // every line a member (collapsed to the top level like the others)
    lsar,       // the first line names the archive, every further line a member
};

struct Archiver_command {
    Str program;     // a bare name (looked up on PATH) or a path
    DynAStr args;    // the arguments, the archive a whole one
    Listing_style style = Listing_style::table;
};

// The list command for the archive, by its type's choice and the configured
// programs. `program_of(type)` answers a type's program (its configured path
// or default name); rar archives listed by an `unrar` that is not installed
// go to `lsar`.
using Program_of = Str (*)(void* context, const Str& type);
Archiver_command Archiver_list_command(const Str& archive, const Str& choice, Program_of program_of, void* context);
// The extract command of a program ("unzip", "7z", "unrar", "unar") for the
// archive into the folder (ending with "/").
Archiver_command Archiver_extract_command(const Str& program, const Str& archive, const Str& folder);

// The largest listing read; a bigger output fails.
constexpr int64_t kListing_max_bytes = 1000000;

// Reads a listing into its top-level entries, folders first (a folder ends
// with "/"). Answers false when no listing was recognised (no separator line
// in a table; no member at all in a member list).
// `rar` gives the attribute test as 7-Zip's output has it.
bool Archive_listing_parse(const DynAStr& lines, Listing_style style, bool rar, DynAStr& listing);
// Splits an output at line ends (LF, CR LF).
DynAStr Listing_lines(std::string_view output);
