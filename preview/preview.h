// The seven previewer kinds the main window makes, on the panel's previewer
// base (panel/previewer.h).
//
// The kinds below carry only what the main window reads or writes; how each
// loads and paints belongs to its own file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/system/process.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "draw/font.h"
#include "gui/native/qx9_types.h"
#include "content/prototype.h"
#include "panel/directory.h"
#include "panel/previewer.h"
#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

KX_DECLARE(C_Preview_image)
KX_DECLARE(C_Preview_video)
KX_DECLARE(C_Preview_text)
KX_DECLARE(C_Preview_descr)
KX_DECLARE(C_Preview_dir)
KX_DECLARE(C_Preview_audio)
KX_DECLARE(C_Preview_zip)

// A picture; the video previewer derives from it.
class C_Preview_image : public C_Preview {
    KX_CLASS(C_Preview_image)
public:
    bool Has_picture = false;  // set once a load finished with a picture

public:
    // (Re)loads the picture for a preview area of at most this size (points).
    virtual void Load(double max_width, double max_height);  // null-safe
    // Load for the default area of 512 x 256.
    void Load_default_size();
};

class C_Preview_video : public C_Preview_image {
    KX_CLASS(C_Preview_video)
public:
    bool Size_not_counted() override;  // null-safe
};

class C_Preview_text : public C_Preview {
    KX_CLASS(C_Preview_text)
public:
    int64_t Sel_start_line = 0;
    int64_t Sel_start_column = 0;
    int64_t Sel_end_line = 0;
    int64_t Sel_end_column = 0;

public:
    void Set_selection(int64_t start_line, int64_t start_column, int64_t end_line, int64_t end_column);
    virtual void Load();       // null-safe
};

// The entry of a file in its folder's description file.
class C_Preview_descr : public C_Preview_text {
    KX_CLASS(C_Preview_descr)
public:
    Str Descr_file;      // the description file the entry came from
    DynAStr Lines;       // the entry's lines
    Ref<C_Font> Font;
    KX_FIELDS(C_Preview_text, Descr_file, Lines, Font)

public:
    void Release_fields() override;
};

// A folder's summary.
class C_Preview_dir : public C_Preview {
    KX_CLASS(C_Preview_dir)
};

// The audio player. Playing is a program-wide state: one file plays at a time.
class C_Preview_audio : public C_Preview {
    KX_CLASS(C_Preview_audio)
public:
    Weak<C_Directory> Owner_panel;  // the panel whose list holds the file (the play list's source)
    DynARec<St_rect> Control_rects = DynAObj_new_records<St_rect>();  // by control index, rebuilt by each paint
    int32_t Pressed_control = -1;
    double Position = 0;            // percent of the file's length
    DynAStr Genre_names;            // filled on first use
    DynAByte Tag_bytes;             // the file's last 128 bytes
    Date_time Start_time;           // playback last started
    Date_time Key_time;             // a media key last acted on
    // The copy without the ID3v2 tag is written by a job; play starts at the
    // first tick after it ends.
    Job<std::string> Copy_job;
    bool Copy_pending = false;
    std::string Copy_path;          // the copy the running job writes
    KX_FIELDS(C_Preview, Owner_panel, Control_rects, Genre_names, Tag_bytes)

public:
    void Release_fields() override;
    bool Size_not_counted() override;  // null-safe
    Str Playing_file() override;       // null-safe
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    bool Mouse_move(const St_point& at, int64_t button) override;           // null-safe
    bool Mouse_down(const St_point& at, int64_t button) override;           // null-safe
    void Mouse_up(const St_point& at, int64_t button) override;             // null-safe
    void Timer_tick() override;                                             // null-safe

    static bool Is_playing();
    static void Set_playing(bool playing);
    virtual void Stop();                     // null-safe
    virtual void Play();                     // null-safe
    virtual void Pause();                    // null-safe
    virtual void Seek_to(double position);   // null-safe
    virtual void Apply_volume();             // null-safe
    void Toggle_play();
    void Apply_position();
    void Apply_volume_and_save();
    Str Play_path(const Str& path);
    // Starts the copy without the ID3v2 tag; answers its path ("" when no name was free).
    Str Make_temp_copy();
    void Delete_temp_copy();
    void Next_track(bool forced);
    void Previous_track();
    void Draw_tag_line(const Ref<C_Canvas>& canvas, const St_point& at, const Str& label, const Str& value);

private:
    void Start_from_beginning();
    void Finish_copy();
    void End_copy();
    void Repaint_control(int64_t index);
    void Repaint_table();
    void Select_in_panel(const Str& name);
    bool Is_ext(std::string_view ext);
};

// An archive's listing, read through an external archiver.
class C_Preview_zip : public C_Preview {
    KX_CLASS(C_Preview_zip)
public:
    DynAStr Listing;                // the top-level entries, folders first; a folder ends with "/"
    St_rect Link_rect;              // the setup link as last painted
    St_point Mouse_point;
    bool Link_hover = false;
    Ref<C_Process> Process;         // the archiver while it lists
    Date_time Job_start;
    Str Out_path;                   // its standard output, in the private temporary folder
    bool Failed = false;            // no listing was recognised
    uint8_t Output_style = 0;       // how the output is read (Listing_style)
    Str Missing_program;            // the archiver that could not be found, if that is why it failed
    KX_FIELDS(C_Preview, Listing, Process, Out_path, Missing_program)

public:
    void Release_fields() override;
    bool Size_not_counted() override;  // null-safe
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    bool Mouse_move(const St_point& at, int64_t button) override;           // null-safe
    bool Mouse_down(const St_point& at, int64_t button) override;           // null-safe
    // One step: starts the archiver, or reads its output once it has ended.
    void Run_listing_job();
    void Read_listing();
    void Parse_listing(const DynAStr& lines);

private:
    void End_job();
};

// The settings of one archiver. Open_with is "default", "path", "7z" or "rar"
// ("" reads as "default"); Program is the program the user entered, if any.
struct St_archiver_setup__C_Setup_zip : Structure_any {
    Str Archive_type;  // "zip", "7z", "rar" or "tar"
    Str Open_with;
    Str Program;
};

// The previewer kinds the main window makes.
enum class Preview_kind : uint8_t { text, descr, dir, image, video, audio, zip };
// A new previewer of the kind, fields at their defaults.
Ref<C_Preview> New_previewer(Preview_kind kind);
// Tests: makes previewers with this routine instead (nullptr: the real
// classes again); answers the routine it replaces. The result must be of the
// kind's class or derived from it.
using Preview_maker = Ref<C_Preview> (*)(Preview_kind kind);
Preview_maker Preview_maker_set(Preview_maker maker);
