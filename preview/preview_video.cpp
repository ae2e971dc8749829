// The video previewer: ffmpeg takes up to four frames, one run after the
// other, into this process's private folder; the frames become a collage of
// two columns of 256-pixel cells. The runs happen in a job, which waits for
// each ffmpeg and so reaps it the moment it ends, whatever the window does
// meanwhile; the window takes the job's answer and draws the collage, or
// the reason that no frame came. Nothing passes through a shell: the
// video's name is one whole argument, so no character of it can run a
// command, and only this previewer's own frame files are ever removed.
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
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
#include "draw/image.h"
#include "preview/preview.h"

KX_DEFINE(C_Preview_video)

namespace {

constexpr int64_t kCell_width = 256;
constexpr int64_t kStem_attempts = 1000;

// The time points of each round: far apart first; near the start for a
// video too short for the second of them; the very first frame for one
// shorter than a second.
const char* const kLong_points[] = {"00:00:15", "00:01:30", "00:03:00", "00:05:00"};
const char* const kShort_points[] = {"00:00:01", "00:00:05", "00:00:10", "00:00:15"};
const char* const kFirst_point[] = {"00:00:00"};

constexpr const char* kNo_picture = "The video has no picture.";

std::string Frame_file(const std::string& stem, int i) { return stem + "_" + std::to_string(i) + ".bmp"; }
std::string Log_file_of(const std::string& stem, int i) { return stem + "_" + std::to_string(i) + ".log"; }

void Remove_run_files(const std::string& stem) {
    for (int i = 1; i <= 4; ++i) {
        Path_delete(Str(Frame_file(stem, i)));
        Path_delete(Str(Log_file_of(stem, i)));
    }
}

DynAStr Grab_arguments(const std::string& video, const char* time, const std::string& frame) {
    DynAStr a;
    // "file:" keeps a name that starts with "-" or holds ":" a plain file name.
    for (const std::string& s : {std::string("-nostdin"), std::string("-loglevel"), std::string("error"),
                                 std::string("-ss"), std::string(time), std::string("-i"), "file:" + video,
                                 std::string("-frames:v"), std::string("1"), std::string("-y"), frame})
        a.Append(Str(s));
    return a;
}

// One ffmpeg run, waited for here: it is reaped the moment it ends. A
// cancel ends it at once. Answers its exit code (-1: not started, ended by
// a signal or cancelled).
int32_t Run_ffmpeg(Job_context<Video_frames>& c, const std::string& program, const DynAStr& arguments,
                   const std::string& log) {
    Process_start_options o;
    o.stdout_file = Str(log);
    o.errors_too = true;
    Path_delete(Str(log));
    const Ref<C_Process> run = C_Process::Start_with(Str(program), arguments, o);
    if (run->process_id == 0) return -1;
    while (!run->Is_finished()) {
        if (c.Stop_requested()) run->Terminate();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return run->Exit_code();
}

// ffmpeg's last line in the run's log: what went wrong (a damaged file, a codec it lacks).
std::string Last_line_of(const std::string& log) {
    std::string said = Read_small_file(log, 64 << 10);
    while (!said.empty() && static_cast<unsigned char>(said.back()) < 33) said.pop_back();
    const size_t nl = said.find_last_of('\n');
    return nl == std::string::npos ? said : said.substr(nl + 1);
}

// The frames job: the rounds of runs, each stopped at the first time point
// past the video's end (a later one can't hold a frame either).
void Take_frames(Job_context<Video_frames>& c, const std::string& set_program, const std::string& video,
                 const std::string& stem) {
    Video_frames out;
    // ffmpeg would read a FIFO or a device and take a writer's data.
    if (!Is_regular_file(Str(video))) {
        out.failure = "Not a regular file: no frames are taken";
        return c.Post(out);
    }
    // The ffmpeg the user set up, else the one on PATH.
    out.program = Program_find(set_program.empty() ? std::string_view("ffmpeg") : std::string_view(set_program)).Text();
    if (out.program.empty()) {
        out.no_program = true;
        return c.Post(out);
    }
    struct Round {
        const char* const* points;
        int count;
    } const rounds[] = {{kLong_points, 4}, {kShort_points, 4}, {kFirst_point, 1}};
    for (int r = 0; r < 3; ++r) {
        out.round = r;
        for (bool& f : out.frames) f = false;
        for (int i = 1; i <= rounds[r].count; ++i) {
            if (!c.Go_on()) {
                Remove_run_files(stem);
                return;
            }
            const std::string frame = Frame_file(stem, i), log = Log_file_of(stem, i);
            Path_delete(Str(frame));
            const int32_t code =
                Run_ffmpeg(c, out.program, Grab_arguments(video, rounds[r].points[i - 1], frame), log);
            if (c.Stop_requested()) {
                Remove_run_files(stem);
                return;
            }
            if (code != 0) {
                const std::string said = Last_line_of(log);
                // A file with sound alone: ffmpeg finds no picture stream to take a frame of.
                out.failure = said.find("does not contain any stream") != std::string::npos ? std::string(kNo_picture)
                              : "ffmpeg failed: " + (said.empty() ? "exit code " + std::to_string(code) : said);
                Remove_run_files(stem);
                return c.Post(out);
            }
            Path_delete(Str(log));
            out.frames[i - 1] = Entry_exists(frame);
            if (!out.frames[i - 1]) break;
        }
        // The far points did: two frames at least, or the near ones hold one.
        if (out.frames[1] || (r > 0 && out.frames[0])) return c.Post(out);
        Remove_run_files(stem);
    }
    out.failure = kNo_picture;
    c.Post(out);
}

}  // namespace

bool C_Preview_video::Size_not_counted() { return true; }

void C_Preview_video::Release_fields() {
    // A video left mid-way: its job ends its ffmpeg and removes the files.
    Frames.Request_stop();
    const bool ended = Frames.Is_ended();
    Frames = Job<Video_frames>();
    if (!Base_name.Empty() && ended) Remove_frames();
    Base_name = Str();
    Shot_ext = Str();
    Program = Str();
    Failure = Str();
    C_Preview_image::Release_fields();
}

Str C_Preview_video::Time_point(int64_t i) {
    KX_NULL_RETURN(Str());
    if (i < 1 || i > 4) return Str();
    return Str((Short_retry ? kShort_points : kLong_points)[i - 1]);
}

DynAStr C_Preview_video::Frame_arguments(int64_t i) {
    KX_NULL_RETURN(DynAStr());
    return Grab_arguments(Path.Text(), Time_point(i).Text().c_str(), Frame_file(Base_name.Text(), static_cast<int>(i)));
}

// The refresh tick takes the frames too: they never wait for the preview
// check's own timer.
void C_Preview_video::Timer_tick() {
    KX_NULL_RETURN();
    if (Started) Collect_frames();
}

void C_Preview_video::Withdraw() {
    KX_NULL_RETURN();
    if (!Started || Frames.Is_ended()) return;  // frames that came are kept
    // A run queued on the mount's lane never starts; one under way ends its
    // ffmpeg and removes its files. The next paint starts again.
    Frames.Request_stop();
    Frames = Job<Video_frames>();
    Started = false;
}

void C_Preview_video::Remove_frames() { Remove_run_files(Base_name.Text()); }

// No collage will come: the area says why instead of staying blank.
void C_Preview_video::Fail(const Str& why) {
    Remove_frames();
    Failure = why;
    Started = false;
    Load_failed = true;
    Invalidate();
}

void C_Preview_video::Load(double, double) {
    KX_NULL_RETURN();
    if (!Picture.Is_null() || Load_failed) return;
    if (Started) {
        Collect_frames();
        return;
    }
    Started = true;
    const std::string folder = Private_temp_dir().Text();
    std::string stem;
    std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int64_t attempt = 0; attempt < kStem_attempts && stem.empty(); ++attempt) {
        const std::string digits = std::to_string(1000000 + random() % 1000000).substr(1);
        const std::string candidate = folder + "KZ_" + digits;
        if (!Entry_exists(Frame_file(candidate, 1))) stem = candidate;
    }
    if (stem.empty()) {
        Fail(Str("No free name for the frame files"));
        return;
    }
    Base_name = Str(stem);
    const std::string set =
        C_Config::Open_read(Str(kSettings_root), false, Str("FFMPEG"))->Read_str(Str("FFMpeg")).Text();
    const std::string video = Path.Text();
    // The video is read only by ffmpeg, in the job: its lane is its mount's.
    Frames = Job<Video_frames>::Start(Job_lane_of_path(video), [set, video, stem](Job_context<Video_frames>& c) {
        Take_frames(c, set, video, stem);
    });
    Collect_frames();
}

void C_Preview_video::Collect_frames() {
    KX_NULL_RETURN();
    if (!Started || !Frames.Is_ended()) return;
    Video_frames got;
    bool posted = false;
    for (Job_result<Video_frames>& r : Frames.Take_all()) {
        got = r.value;
        posted = true;
    }
    Frames = Job<Video_frames>();
    Started = false;
    Program = Str(got.program);
    Short_retry = got.round > 0;
    if (!posted) {
        Fail(Str("ffmpeg was stopped before it took a frame"));
        return;
    }
    if (got.no_program) {
        // The area says so: a user learns why no frames come.
        No_program = true;
        Load_failed = true;
        Invalidate();
        return;
    }
    if (!got.failure.empty()) {
        Fail(Str(got.failure));
        return;
    }
    const std::string stem = Base_name.Text();
    for (int64_t i = 1; i <= 4; ++i) {
        const std::string file = Frame_file(stem, static_cast<int>(i));
        const Ref<C_Bitmap> b = got.frames[i - 1] ? C_Bmp::Load_file(Str(file)) : Ref<C_Bitmap>();
        const int64_t h =
            b.Is_null() ? 0 : static_cast<int64_t>(std::floor(256.0 * double(b->Height) / double(std::max<int64_t>(1, b->Width))));
        if (i == 1 && Picture.Is_null()) {
            const int64_t width = got.frames[1] ? 2 * kCell_width : kCell_width;
            const int64_t height = got.frames[2] ? 2 * h : h;
            if (height > 0) {
                Picture = C_Bitmap::Create_sized(width, height, 32);
                Ref<C_Canvas> c = Picture->Canvas();
                c->Fill_color = Color_value(0xFF000000);
                c->Clear();
            }
        }
        Path_delete(Str(file));
        if (b.Is_null() || Picture.Is_null()) continue;
        Ref<C_Canvas> c = Picture->Canvas();
        const int64_t saved_unit = c->Unit;
        c->Unit = PIXELS;
        const double x = (i == 2 || i == 4) ? double(kCell_width) : 0.0;
        const double y = i >= 3 ? double(h) : 0.0;
        b->Draw_to_canvas(c, Rect_make(x, y, double(kCell_width), double(h)));
        c->Unit = saved_unit;
    }
    Has_picture = !Picture.Is_null();
    if (!Has_picture) {
        Fail(Str("ffmpeg's frame could not be read"));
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
