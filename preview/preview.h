// The seven previewer kinds the main window makes, on the panel's previewer
// base (panel/previewer.h).
//
// The kinds below carry only what the main window reads or writes; how each
// loads and paints belongs to its own file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/process.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "draw/font.h"
#include "gui/native/qx9_types.h"
#include "content/prototype.h"
#include "panel/directory.h"
#include "panel/previewer.h"
#include "preview/archivers.h"
#include "preview/image_load.h"
#include "base/system/process.h"
#include "base/threads/job.h"
#include "base/threads/thread.h"
#include "listing/scan_cat.h"
#include "draw/bitmap.h"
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

// A picture; the video previewer derives from it. Decoding runs on a worker
// (C_Preview_image_load): a paint starts it and later loads take its picture.
class C_Preview_image : public C_Preview {
    KX_CLASS(C_Preview_image)
public:
    bool Has_picture = false;  // set once a load finished with a picture
    Ref<C_Bitmap> Picture;     // the decoded picture, at the decoder's size
    // A decode ended without a picture: nothing more is tried for this file
    // (a changed file gets a new previewer).
    bool Load_failed = false;
    Ref<C_Preview_image_load> Loader;  // the decode under way, with its handle
    Ref<C_Thread> Loader_run;
    KX_FIELDS(C_Preview, Picture, Loader, Loader_run)

public:
    void Release_fields() override;
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    void Timer_tick() override;                                             // null-safe
    void Withdraw() override;                                               // null-safe
    // (Re)loads the picture for a preview area of at most this size (points).
    virtual void Load(double max_width, double max_height);  // null-safe
    // Load for the default area of 512 x 256.
    void Load_default_size();
    // Takes the finished decode's picture; false while it still runs.
    bool Collect_decode();
};

// Where a picture of this size is drawn in the area: scaled down to fit,
// never enlarged, centred both ways.
St_rect Preview_fit(double picture_width, double picture_height, const St_rect& area);

// What the video previewer's job found: the frames of the round it kept,
// or why none came.
struct Video_frames {
    std::string program;     // the ffmpeg it ran; "" when there is none
    bool no_program = false;
    int round = 0;           // 0 the far time points, 1 those near the start, 2 the first frame
    bool frames[4] = {};     // frame file i + 1 was written
    std::string failure;     // why no frame came; "" when frames came
};

// A collage of up to four frames that ffmpeg takes from the video.
class C_Preview_video : public C_Preview_image {
    KX_CLASS(C_Preview_video)
public:
    bool Started = false;      // frames are being taken and not yet collected
    bool Short_retry = false;  // the time points near the start are in use
    Str Base_name;             // private folder + "KZ_" + six digits: the run's file stem
    Str Shot_ext = ".bmp";
    Str Program;               // the ffmpeg started; "" when there is none
    bool No_program = false;   // no ffmpeg: the area says how to set it up
    Job<Video_frames> Frames;  // runs ffmpeg round by round and waits for each run
    Str Failure;               // why no frame came, for the area; "" while none is known
    KX_FIELDS(C_Preview_image, Base_name, Shot_ext, Program, Failure)

public:
    void Release_fields() override;
    bool Size_not_counted() override;                                       // null-safe
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    void Load(double max_width, double max_height) override;               // null-safe
    void Timer_tick() override;                                             // null-safe
    void Withdraw() override;                                               // null-safe
    // Builds the collage (or takes the reason) once the frames job has ended.
    void Collect_frames();
    // The arguments of run i (1..4) of the current round.
    DynAStr Frame_arguments(int64_t i);
    // The time point of run i (1..4), "00:00:15" and so on.
    Str Time_point(int64_t i);

private:
    void Remove_frames();
    void Fail(const Str& why);
};

// One row the text previewer drew: where, and which characters of which line.
struct St_text_row__C_Preview_text : Structure_any {
    St_rect Bounds;
    int64_t Line = 0;
    int64_t First_col = 0;
    int64_t Last_col = 0;
    bool Continued = false;  // a continuation row, drawn after its mark
};
using Text_row = St_text_row__C_Preview_text;

// How the text previewer lays out lines in an area with a fixed-pitch font:
// the rows from `first_line` on that fit, a blank line taking half a row.
struct Text_layout {
    DynARec<Text_row> Rows;
    int64_t Last_line = -1;  // the last line reached
};
Text_layout Layout_text(const DynAStr& lines, int64_t first_line, const St_rect& area, double char_width,
                        double line_height);
// A line as the previewer shows it: trailing controls and blanks gone, tabs as two blanks.
Str Text_line_clean(std::string_view line);
// A file's bytes as the previewer's lines (at least one): split at LF, else
// at CR, each cleaned; invalid UTF-8 becomes replacement characters.
DynAStr Text_lines_of(std::string_view bytes);

// A text file's beginning as the reading job found it, and how long that took.
struct Text_read {
    std::string bytes;
    double ms = 0;
};

// A picture found beside a text, read by a job: its path and bytes ("" when none was found).
struct Text_picture_read {
    std::string path;
    std::string bytes;
};

// The beginning of a text file, wrapped, with a scroll bar, drag and word
// selection copied to the clipboard, and a picture named like it. With
// Selectable off it draws a marked region inverted instead (descriptions,
// the copy conflict prompt).
class C_Preview_text : public C_Preview {
    KX_CLASS(C_Preview_text)
public:
    DynAStr Lines;          // the text, a line each; empty until loaded
    Str Descr_file;         // the description file the text came from; "" for a text file
    int64_t First_line = 0;
    int64_t Shown_lines = 0;
    St_rect Track;          // the scroll bar as last painted
    St_rect Thumb;
    Ref<C_Font> Font;       // a font of its own (name and style; the canvas gives the size)
    DynARec<Text_row> Rows;  // the rows of the last paint, for hit tests
    double Char_width = 10.0;
    double Line_height = 10.0;
    Ref<C_Bitmap> Picture;  // the picture shown with the text
    bool Picture_looked_for = false;
    bool Dragging = false;
    int64_t Sel_start_line = 0;
    int64_t Sel_start_column = 0;
    int64_t Sel_end_line = 0;
    int64_t Sel_end_column = 0;
    bool Copy_enabled = true;
    bool Selectable = true;
    bool Repaint_on_change = true;
    Date_time Copied_at;
    bool Notice_shown = false;
    KX_FIELDS(C_Preview, Lines, Descr_file, Font, Rows, Picture)

public:
    void Release_fields() override;
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;   // null-safe
    bool Mouse_move(const St_point& at, int64_t button) override;            // null-safe
    void Mouse_up(const St_point& at, int64_t button) override;              // null-safe
    void Double_click(const St_point& at, int64_t button) override;          // null-safe
    void Timer_tick() override;                                              // null-safe
    void Withdraw() override;                                                // null-safe
    virtual void Load();       // null-safe
    virtual Str Font_name();   // null-safe
    virtual bool Font_flag();  // null-safe
    void Set_selection(int64_t start_line, int64_t start_column, int64_t end_line, int64_t end_column);
    // True while the job looking for the picture runs or its answer is untaken.
    bool Picture_pending() const { return Picture_looking; }
    // Tests: waits at most ms for the reading job to end (Load then takes it).
    bool Wait_read(int64_t ms) const { return Reading.Wait_ended(ms); }
    void Paint_text(const Ref<C_Canvas>& canvas, const St_rect& area);
    // The text between the selection's ends, in text order, lines joined by CR LF.
    Str Selected_text();

private:
    void Draw_selected(const Ref<C_Canvas>& canvas, const St_point& at, const Str& text);
    void Look_for_picture();
    bool Row_at(const St_point& at, int64_t& line, int64_t& column);
    void Copy_to_clipboard(const Str& text);
    void Changed();
    Job<Text_read> Reading;  // the file is read by a job, on every mount
    Job<Text_picture_read> Picture_reading;  // the picture beside the text, looked for and read
    bool Picture_looking = false;
    void Take_picture();
};

// The entry of a file in its folder's description file, drawn marked.
class C_Preview_descr : public C_Preview_text {
    KX_CLASS(C_Preview_descr)
public:
    void Load() override;       // null-safe
    Str Font_name() override;   // null-safe
    bool Font_flag() override;  // null-safe
};

// A folder's summary: its subfolders, files, size and main extensions,
// read by a scanner one step per refresh tick.
class C_Preview_dir : public C_Preview {
    KX_CLASS(C_Preview_dir)
public:
    Ref<C_Scan_cat> Scan;
    bool Scan_done = false;
    bool Is_network = false;  // network or optical volume: not read
    bool Scan_started = false;
    bool Withdrawn = false;   // its row was left: ticks read nothing until it is painted again
    double Total_size = 0;
    DynAStr Ext_names;
    DynAInt Ext_counts;
    int64_t Line_no = 0;
    DynAStr Shown_texts;  // the texts the last paint drew, in order
    // What a large folder's last whole pass showed, kept while its row is
    // left in place of the scanner's catalogue of every name; painted until
    // a new pass is whole.
    struct Kept_summary {
        int64_t total = 0;                     // the catalogue's count
        std::vector<std::string> names;        // its first names, folders ending with "/"
        std::vector<double> sizes;             // their sizes
    };
    std::shared_ptr<const Kept_summary> Kept;
    KX_FIELDS(C_Preview, Scan, Ext_names, Ext_counts, Shown_texts)

public:
    void Start() override;                                                  // null-safe
    void Release_fields() override;
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    void Timer_tick() override;                                             // null-safe
    void Withdraw() override;                                               // null-safe
    // "3", "> 2", "1 or more" or "?" for n names counted among the first
    // 1000 of `total` catalogue names.
    Str Count_text(int64_t n, int64_t total);

private:
    void Step();
    std::shared_ptr<const Kept_summary> Summary_of_scan();
};

// The audio player. Playing is a program-wide state: one file plays at a time.
// What the audio player's copy job did: made the copy without the tag, or
// found none to strip (the file plays as it is).
struct Audio_copy {
    std::string made;  // the copy; "" when none was made
    bool plain = false;
};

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
    // A job looks at the file's first bytes and writes the copy without the
    // ID3v2 tag when it has one; play starts at the first tick after it ends.
    Job<Audio_copy> Copy_job;
    bool Copy_pending = false;
    std::string Copy_path;          // the copy the running job writes
    // The ID3v1 tail is read by a job; the paint shows it once it came.
    Job<std::string> Tag_job;
    std::string Tag_path;           // the file the tag was asked of
    bool Tag_pending = false;
    // Whether the playing file is still there is asked of a job each tick;
    // a later tick takes the answer.
    Job<bool> Gone_check;
    std::string Gone_check_path;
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
    void Withdraw() override;                                               // null-safe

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
    // Starts the job that looks at the file and, when it has an ID3v2 tag or
    // `always`, writes the copy without it; answers the copy's path ("" when no name was free).
    Str Make_temp_copy(bool always = true);
    void Delete_temp_copy();
    void Next_track(bool forced);
    void Previous_track();
    void Draw_tag_line(const Ref<C_Canvas>& canvas, const St_point& at, const Str& label, const Str& value);

private:
    void Start_tag_read();
    bool Take_tag();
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
    bool Checking = false;          // the job looking at the file's kind runs (Busy too)
    KX_FIELDS(C_Preview, Listing, Process, Out_path, Missing_program)

public:
    void Release_fields() override;
    bool Size_not_counted() override;  // null-safe
    void Paint(const Ref<C_Canvas>& canvas, const St_rect& area) override;  // null-safe
    bool Mouse_move(const St_point& at, int64_t button) override;           // null-safe
    bool Mouse_down(const St_point& at, int64_t button) override;           // null-safe
    void Timer_tick() override;                                             // null-safe
    void Withdraw() override;                                               // null-safe
    // One step: starts the archiver, or reads its output once it has ended.
    void Run_listing_job();
    void Read_listing();
    void Parse_listing(const DynAStr& lines);

private:
    void End_job();
    void Start_archiver();
    Job<bool> Kind_check;  // answers whether the path is a regular file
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
