// The video previewer: ffmpeg takes up to four frames, one run after the
// other, into this process's private folder; the frames become a collage of
// two columns of 256-pixel cells. Nothing passes through a shell: the
// video's name is one whole argument, so no character of it can run a
// command, and only this previewer's own frame files are ever removed.
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/system/process.h"
#include "base/system/volumes.h"
#include "base/text/ui_text_ids.h"
#include "content/settings_root.h"
#include "draw/bmp.h"
#include "draw/canvas.h"
#include "preview/preview.h"

KX_DEFINE(C_Preview_video)

namespace {

constexpr int64_t kCell_width = 256;
constexpr int64_t kStem_attempts = 1000;

// The ffmpeg the user set up, else the one on PATH; "" when there is none.
Str Ffmpeg_program() {
    const Str set = C_Config::Open_read(Str(kSettings_root), false, Str("FFMPEG"))->Read_str(Str("FFMpeg"));
    return Program_find(set.Empty() ? std::string_view("ffmpeg") : set.View());
}

}  // namespace

bool C_Preview_video::Size_not_counted() { return true; }

void C_Preview_video::Release_fields() {
    // A video left mid-way: its ffmpeg ends now and leaves no files behind.
    Run->Terminate();
    Run = Ref<C_Process>();
    if (!Base_name.Empty()) Remove_frames();
    Base_name = Str();
    Shot_ext = Str();
    Program = Str();
    Failure = Str();
    C_Preview_image::Release_fields();
}

Str C_Preview_video::Time_point(int64_t i) {
    KX_NULL_RETURN(Str());
    static const char* const kLong[] = {"00:00:15", "00:01:30", "00:03:00", "00:05:00"};
    static const char* const kShort[] = {"00:00:01", "00:00:05", "00:00:10", "00:00:15"};
    if (i < 1 || i > 4) return Str();
    return Str((Short_retry ? kShort : kLong)[i - 1]);
}

DynAStr C_Preview_video::Frame_arguments(int64_t i) {
    KX_NULL_RETURN(DynAStr());
    DynAStr a;
    // "file:" keeps a name that starts with "-" or holds ":" a plain file name.
    for (const Str& s : {Str("-nostdin"), Str("-loglevel"), Str("error"), Str("-ss"), Time_point(i), Str("-i"),
                         Str("file:") + Path, Str("-frames:v"), Str("1"), Str("-y"),
                         Base_name + "_" + Str(std::to_string(i)) + Shot_ext})
        a.Append(s);
    return a;
}

Str C_Preview_video::Log_file(int64_t i) { return Base_name + "_" + Str(std::to_string(i)) + ".log"; }

void C_Preview_video::Remove_frames() {
    for (int i = 1; i <= 4; ++i) {
        Path_delete(Base_name + "_" + Str(std::to_string(i)) + Shot_ext);
        Path_delete(Log_file(i));
    }
}

// No collage will come: the area says why instead of staying blank.
void C_Preview_video::Fail(const Str& why) {
    Run = Ref<C_Process>();
    Remove_frames();
    Failure = why;
    Started = false;
    Load_failed = true;
    Invalidate();
}

bool C_Preview_video::Start_next_run() {
    ++Runs_started;
    // What ffmpeg says goes into a file of the run: a failing run shows it.
    Process_start_options o;
    o.stdout_file = Log_file(Runs_started);
    o.errors_too = true;
    Path_delete(o.stdout_file);  // the first round's, before a retry
    Run = C_Process::Start_with(Program, Frame_arguments(Runs_started), o);
    return Run->process_id != 0;
}

void C_Preview_video::Load(double, double) {
    KX_NULL_RETURN();
    if (!Picture.Is_null() || Load_failed) return;
    if (Started) {
        Collect_frames();
        return;
    }
    Started = true;
    // ffmpeg would read a FIFO or a device and take a writer's data; a path
    // that may block is not looked at here (the window never waits on it),
    // and the main window makes no previewer for an entry without a size.
    if (!May_block(Path.View()) && !Is_regular_file(Path)) {
        Load_failed = true;
        return;
    }
    Program = Ffmpeg_program();
    if (Program.Empty()) {
        // The area says so: a user learns why no frames come.
        No_program = true;
        Load_failed = true;
        Invalidate();
        return;
    }
    const Str folder = Private_temp_dir();
    Str stem;
    std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int64_t attempt = 0; attempt < kStem_attempts && stem.Empty(); ++attempt) {
        const std::string digits = std::to_string(1000000 + random() % 1000000).substr(1);
        const Str candidate = folder + "KZ_" + Str(digits);
        if (!Entry_exists((candidate + "_1" + Shot_ext).Text())) stem = candidate;
    }
    if (stem.Empty()) {
        Load_failed = true;
        return;
    }
    Base_name = stem;
    Runs_started = 0;
    if (!Start_next_run()) {
        Fail(Str("ffmpeg could not be started: ") + Program);
        return;
    }
    Collect_frames();
}

void C_Preview_video::Collect_frames() {
    KX_NULL_RETURN();
    if (!Started || !Run->Is_finished()) return;
    if (Run->Exit_code() != 0) {
        // Its last line says what went wrong (a damaged file, a codec it lacks).
        std::string said = Read_small_file(Log_file(Runs_started).Text(), 64 << 10);
        while (!said.empty() && static_cast<unsigned char>(said.back()) < 33) said.pop_back();
        said = said.substr(said.find_last_of('\n') == std::string::npos ? 0 : said.find_last_of('\n') + 1);
        Fail(Str("ffmpeg failed: ") +
             (said.empty() ? Str("exit code " + std::to_string(Run->Exit_code())) : Str(said)));
        return;
    }
    Path_delete(Log_file(Runs_started));
    if (Runs_started < 4) {
        if (!Start_next_run()) Fail(Str("ffmpeg could not be started: ") + Program);
        return;
    }
    Run = Ref<C_Process>();
    auto frame = [&](int64_t i) { return Base_name + "_" + Str(std::to_string(i)) + Shot_ext; };
    for (int64_t i = 1; i <= 4; ++i) {
        const Str file = frame(i);
        const Ref<C_Bitmap> b = Entry_exists(file.Text()) ? C_Bmp::Load_file(file) : Ref<C_Bitmap>();
        const int64_t h =
            b.Is_null() ? 0 : static_cast<int64_t>(std::floor(256.0 * double(b->Height) / double(std::max<int64_t>(1, b->Width))));
        if (i == 1 && Picture.Is_null()) {
            const bool has2 = Entry_exists(frame(2).Text());
            if (!has2 && !Short_retry) {
                // A short video: once more with time points near the start.
                Short_retry = true;
                Started = false;
                Path_delete(file);
                Load(0, 0);
                return;
            }
            const int64_t width = has2 ? 2 * kCell_width : kCell_width;
            const int64_t height = Entry_exists(frame(3).Text()) ? 2 * h : h;
            if (height > 0) {
                Picture = C_Bitmap::Create_sized(width, height, 32);
                Ref<C_Canvas> c = Picture->Canvas();
                c->Fill_color = Color_value(0xFF000000);
                c->Clear();
            }
        }
        Path_delete(file);
        if (b.Is_null() || Picture.Is_null()) continue;
        Ref<C_Canvas> c = Picture->Canvas();
        const int64_t saved_unit = c->Unit;
        c->Unit = PIXELS;
        const double x = (i == 2 || i == 4) ? double(kCell_width) : 0.0;
        const double y = i >= 3 ? double(h) : 0.0;
        b->Draw_to_canvas(c, Rect_make(x, y, double(kCell_width), double(h)));
        c->Unit = saved_unit;
    }
    Started = false;
    Has_picture = !Picture.Is_null();
    // Too short even for the retry: no collage, and no further runs.
    if (!Has_picture) {
        Fail(Str("ffmpeg took no frame: the video is shorter than a second or has no picture"));
        return;
    }
    Invalidate();
}

void C_Preview_video::Paint(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    C_Preview_image::Paint(canvas, area);
    if (!No_program && Failure.Empty()) return;
    const Str text = No_program ? Ui_text(Ui_id("Kestrel", "SetupFFMpeg")) : Failure;
    // Wrapped at blanks to the area's width (ffmpeg's own line may be long),
    // each row centred, the block in the middle.
    std::vector<std::string> rows;
    std::string row;
    for (std::string_view rest = text.View(); !rest.empty();) {
        const size_t blank = rest.find(' ');
        const std::string word(rest.substr(0, blank));
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        const std::string wider = row.empty() ? word : row + " " + word;
        if (!row.empty() && canvas->Text_extent(Str(wider)).width > area.width) {
            rows.push_back(row);
            row = word;
        } else {
            row = wider;
        }
    }
    if (!row.empty()) rows.push_back(row);
    const double line = canvas->Text_extent(Str("Ag")).height;
    double y = area.y + std::max(0.0, (area.height - line * double(rows.size())) / 2);
    for (const std::string& r : rows) {
        const St_rect size = canvas->Text_extent(Str(r));
        canvas->Text_out(Point_make(area.x + std::max(0.0, (area.width - size.width) / 2), y), Str(r));
        y += line;
    }
}
