// The descriptions collector: for subfolders of a folder it appends lines to
// the folder's descriptions file ("descript.ion") made from a text file and
// an image found inside each subfolder whose names start like the folder's.
// The file is saved whole through Replace_file; its existing bytes stay as
// they are, the new lines are appended.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/os_error.h"
#include "runtime/arrays.h"
#include "runtime/str.h"

// A description line (its first character above a blank) has the key: the
// text between its first two double quotes when it starts with one, else the
// text before its first blank (the whole line without one).
bool Descriptions_have_key(std::string_view name, const DynAStr& lines);
// The lines that describe the subfolder `name` (no trailing "/"): an empty
// line, the key (quoted when it holds a blank or starts with a tab or a
// control character) + " = " + the first text line,
// each further non-blank text line trimmed after a blank, then, with an
// image, two tabs, the name with "/" and the image's name.
std::vector<std::string> Description_lines_for(std::string_view name, const std::vector<std::string>& text_lines,
                                               std::string_view image);
// The text file and image of a subfolder among its file names (in the order
// given): "" for one not found.
struct Description_material {
    std::string text;
    std::string image;
};
Description_material Description_material_in(std::string_view folder_name, const std::vector<std::string>& names);

// The description file a folder view reads in `folder` (ending with "/"):
// "description." + the language code when that entry exists, else
// "descript.ion". It looks at the folder: for a job, never the window.
std::string Description_file_of_folder(const std::string& folder, const std::string& language);
// That file's text, at most `limit` bytes read ("" when there is none, or it
// can't be read). Follows a link: for a job on the file's lane.
std::string Description_text_of_folder(const std::string& folder, const std::string& language,
                                       size_t limit = 16u << 20);

struct Descriptions_outcome {
    std::string file;      // the descriptions file written or meant
    int described = 0;     // subfolders that got lines
    Os_error error;        // why nothing was written (reading or saving failed)
};
// Collects for the subfolders `names` (no trailing "/") of `folder` (ending
// with "/"). The file is "descript.ion", or "description." + the language code
// when only that one exists (and the code is neither "" nor "EN"). A file that
// exists but can't be read is left alone, and nothing is written. A
// subfolder whose name no line gives back (a line end in it, a leading
// quote with a blank) gets no lines. `go_on`
// answers false to stop before the next subfolder.
Descriptions_outcome Collect_descriptions_in(const std::string& folder, const std::vector<std::string>& names,
                                             const std::string& language, const std::function<bool()>& go_on);
