// The archive listing preview: the archiver runs from an argument vector with
// its standard output in a private file; a later paint reads that output once
// the archiver has ended and shows the archive's top level, folders first.
#include <sys/stat.h>

#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_texts.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "preview/archivers.h"
#include "preview/preview.h"

namespace {

using Archive_host_ref = Host_handle<Archive_host>;

// The context is the address of the host handle on Start_archiver's stack, so this callback is
// valid only while that function runs and must not be kept for later.
Str Program_of_host(void* context, const Str& type) {
    return (*static_cast<Archive_host_ref*>(context))->Archiver_program(type, false);
}

Str Zip_text(std::string_view key) { return Ui_text("Preview_zip_7z_rar_catalog", key); }
Str Setup_text(std::string_view key) { return Ui_text("Setup_zip_7z_rar", key); }

// The slash test keeps a dot in a folder's name from counting: "/a.b/c" has its last dot before
// its last slash and gives an empty text, while "/a/x.tar.gz" gives "GZ".
std::string Upper_ext(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
    std::string e(path.substr(dot + 1));
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

// Answers -1 when the file can't be looked at, which compares as below the size limit, so an
// output that is not there is never taken for one that grew too large. A symbolic link is measured
// itself, not its target.
int64_t File_size_of(const std::string& path) {
    struct stat st {};
    return kx_os::Fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

void C_Preview_zip::Release_fields() {
    // Comes first because End_job still needs Process and the name in Out_path to end the run and
    // remove its output.
    End_job();
    Listing.Clear();
    Out_path = Str();
    Missing_program = Str();
    C_Preview::Release_fields();
}

bool C_Preview_zip::Size_not_counted() { return true; }

// Ends an archiver still running (only our own process, only while it runs)
// and removes its output.
void C_Preview_zip::End_job() {
    Kind_check.Request_stop();
    Kind_check = Job<bool>();
    Checking = false;
    if (!Process.Is_null() && !Process->Is_finished()) Process->Terminate();
    Process = Ref<C_Process>();
    if (!Out_path.Empty()) kx_os::Unlink(Out_path.Text());
    Busy = false;
}

void C_Preview_zip::Withdraw() {
    KX_NULL_RETURN();
    // Only the look at the file's kind waits on its mount's lane; an
    // archiver already listing is a program of its own and goes on.
    if (!Checking || Kind_check.Is_ended()) return;
    End_job();  // the next paint looks again
}

// Moves the listing on by at most one stage per call and never waits: start the look at the file's
// kind, then start the archiver, then read its output. Paint and Timer_tick both call it until
// there are entries or Failed is set. Busy is true in both waiting stages; Checking tells them
// apart.
void C_Preview_zip::Run_listing_job() {
    KX_NULL_RETURN();
    if (Listing.Count() > 0 || Failed) return;
    // Has to be tested before Busy: both flags are set during the kind check, when no archiver has
    // been started yet and the Busy branch would use Process.
    if (Checking) {
        if (!Kind_check.Is_ended()) return;
        // Stays false if the job ended without posting an answer, so an unknown kind is treated
        // like a file that isn't regular.
        bool regular = false;
        for (Job_result<bool>& r : Kind_check.Take_all()) regular = r.value;
        Kind_check = Job<bool>();
        Checking = false;
        // Cleared before Start_archiver, which sets it again only once a process really runs. A
        // start that fails thus leaves it false, and Timer_tick repaints to show the failure.
        Busy = false;
        // Only a regular file goes to an archiver: opening a FIFO would release its writer.
        if (!regular) {
            Failed = true;
            return;
        }
        Start_archiver();
        return;
    }
    if (Busy) {
        // An output past the limit fails at once: the archiver is ended.
        if (File_size_of(Out_path.Text()) > kListing_max_bytes) {
            Process->Terminate();
            (void)Process->Is_finished();
        }
        if (!Process->Is_finished()) return;
        Read_listing();
        // Counted from the start of the kind check, so it includes that check and the delay until
        // a paint or tick noticed the archiver's end.
        Load_ms = Date_time_diff_ms(Date_time_now(), Job_start);
        Busy = false;
        return;
    }
    Job_start = Date_time_now();
    // The file's kind is looked at by a job: the window never waits on a mount.
    const std::string archive = Path.Text();
    // The job captures a copy of the path and not this object, so it can finish on a slow mount
    // after the preview has let go of it.
    Kind_check = Job<bool>::Start(Job_lane_of_path(archive), [archive](Job_context<bool>& c) {
        // Flags of 0 follow symbolic links, unlike File_size_of: a link to a regular file passes,
        // a link to a FIFO doesn't.
        struct stat st {};
        c.Post(kx_os::Fstatat(AT_FDCWD, archive, &st, 0) == 0 && S_ISREG(st.st_mode));
    });
    Checking = true;
    Busy = true;
}

void C_Preview_zip::Start_archiver() {
    Archive_host_ref host(Owner);
    const Str type = Archive_type_of(Path.View());
    const Archiver_command c = Archiver_list_command(Path, host->Archiver_open_choice(type), &Program_of_host, &host);
    Output_style = static_cast<uint8_t>(c.style);
    if (c.program.Empty() || Program_find(c.program.View()).Empty()) {
        // Kept for Paint, which names the program below the setup link. The other failures leave
        // this field alone.
        Missing_program = c.program;
        Failed = true;
        return;
    }
    Ref<C_Random_soft> random = Make<C_Random_soft>();
    Process_start_options o;
    o.new_session = true;  // no terminal: an archiver can't wait for a password
    for (int attempt = 0; attempt < 100; ++attempt) {
        o.stdout_file = Str(Private_temp_dir().Text() + "KZz_" + std::to_string(random->Next(1000000)) + ".out");
        if (!Entry_exists(o.stdout_file.Text())) break;
    }
    // Recorded before the start, so that End_job and the failure branch below know which file to
    // remove.
    Out_path = o.stdout_file;
    Process = C_Process::Start_with(c.program, c.args, o);
    if (Process->process_id == 0) {
        kx_os::Unlink(Out_path.Text());
        Failed = true;
        return;
    }
    Busy = true;
}

// The archiver ends between paints: the tick takes its output and paints
// the listing, so it appears without a mouse move.
void C_Preview_zip::Timer_tick() {
    KX_NULL_RETURN();
    // Busy falls when a listing is read or a stage fails, and only then is a repaint asked for.
    // Going from the kind check to a running archiver ends with Busy true again and paints
    // nothing.
    if (!Busy) return;
    KX_HOLD_SELF();
    Run_listing_job();
    if (!Busy) Invalidate();
}

void C_Preview_zip::Read_listing() {
    KX_NULL_RETURN();
    const std::string path = Out_path.Text();
    std::string output;
    // The size is checked again because the archiver may have passed the limit after the last look
    // and then ended by itself; such an output is dropped whole rather than parsed in part.
    if (File_size_of(path) <= kListing_max_bytes) output = Read_small_file(path, kListing_max_bytes);
    kx_os::Unlink(path);
    Process = Ref<C_Process>();
    Parse_listing(Listing_lines(output));
}

void C_Preview_zip::Parse_listing(const DynAStr& lines) {
    KX_NULL_RETURN();
    const bool rar = Archive_type_of(Path.View()) == "rar";
    // Output_style was set by Start_archiver along with the command. It can't be derived from the
    // file's type here, because the user may have one type listed by another type's archiver.
    Failed = !Archive_listing_parse(lines, static_cast<Listing_style>(Output_style), rar, Listing);
    // Drops entries gathered before the parse failed; Paint looks at the count first and would
    // otherwise show them instead of the setup link.
    if (Failed) Listing.Clear();
}

void C_Preview_zip::Paint(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Rect = area;
    Run_listing_job();
    if (canvas.Is_null()) return;
    C_Canvas& c = *canvas;
    const Ref<C_Font> font = c.Font;
    font->Name = "Arial";
    font->Bold = 0;
    const Host_ref host = Host_of(Owner);
    if (Listing.Count() > 0) {
        const ::Rect a = Rect_make(area.x + 2, area.y + 2, area.width - 4, area.height - 4);
        const int64_t fill = c.Fill_color, pen = c.Pen_color;
        c.Fill_color = c.Pen_color = Color_value(0xFFC0C0C0);
        c.Rectangle(a);
        c.Fill_color = fill;
        c.Pen_color = pen;
        const Str mark(Upper_ext(Path.View()));
        if (!mark.Empty()) {
            const double size = font->Size;
            // The extension is sized by its length: in a box 200 wide, "7Z" gets size 50 and "ZIP"
            // about 33. It is drawn twice, 2 apart, to look heavier, and before the entries, so
            // that they lie on top of it.
            font->Size = a.width / static_cast<double>(mark.Length()) / 2;
            font->Bold = 1;
            c.Pen_color = host->Theme_back_color(Color_value(0xFFFFFFFF));
            const double w = c.Text_extent(mark).width;
            c.Text_out(Point_make(a.x + a.width - w, a.y), mark);
            c.Text_out(Point_make(a.x + a.width - w - 2, a.y), mark);
            font->Size = size;
            font->Bold = 0;
            c.Pen_color = pen;
        }
        const ::Rect clip = c.Clip_rect;
        double y = a.y;
        for (const Str& entry : Listing) {
            if (a.y + a.height - y <= 0) break;
            // The parser marks a folder by a trailing slash: "src/" is shown in bold as "[ src ]".
            const bool folder = !entry.Empty() && entry.View().back() == '/';
            Str text = entry;
            if (folder) {
                font->Bold = 1;
                text = Str("[ " + std::string(entry.View().substr(0, entry.View().size() - 1)) + " ]");
            }
            // An empty name is measured as a blank, so its row still has a height and y moves on.
            const double h = c.Text_extent(text.Empty() ? Str(" ") : text).height;
            c.Clip_rect = Rect_make(a.x, y, a.width, h);
            c.Text_out(Point_make(a.x + 1, y), text);
            font->Bold = 0;
            c.Clip_rect = clip;
            y += h;
        }
        return;
    }
    // Neither entries nor a failure means that a stage is still running, and nothing is drawn.
    if (!Failed) return;
    const Str first = Zip_text("Setup"), second = Zip_text("archiver");
    const ::Rect e1 = c.Text_extent(first), e2 = c.Text_extent(second);
    const double W = std::max(e1.width, e2.width), H = e1.height + e2.height;
    const double left = area.x + (area.width - W) / 2, top = area.y + (area.height - H) / 2;
    // The box reaches a tenth past the text on each side: text 100 by 40 gets a box of 120 by 48,
    // starting 10 to the left and 4 above.
    Link_rect = Rect_make(left - W * 0.1, top - H * 0.1, W * 1.2, H * 1.2);
    Link_hover = Rect_contains_point(Link_rect, Mouse_point);
    const int64_t fill = c.Fill_color;
    if (Link_hover) c.Fill_color = host->Theme_back_color(Color_value(0xFF00FFFF));
    c.Rectangle(Link_rect);
    c.Fill_color = fill;
    c.Text_out(Point_make(left + (W - e1.width) / 2, top), first);
    c.Text_out(Point_make(left + (W - e2.width) / 2, top + e1.height), second);
    if (Missing_program.Empty()) return;
    // Why: the program is not on the search path.
    const Str why(Setup_text("TestFail").Text() + " " + Missing_program.Text() + " " + Setup_text("ToPath").Text());
    const ::Rect w = c.Text_extent(why);
    const ::Rect clip = c.Clip_rect;
    c.Clip_rect = area;
    // A line wider than the area would start left of it: 300 in 200 gives -50. The lower bound of
    // 2 keeps its beginning visible, and the clip cuts its end.
    c.Text_out(Point_make(std::max(area.x + 2, area.x + (area.width - w.width) / 2),
                          Link_rect.y + Link_rect.height + 4), why);
    c.Clip_rect = clip;
}

bool C_Preview_zip::Mouse_move(const St_point& at, int64_t) {
    KX_NULL_RETURN(false);
    Mouse_point = at;
    // Link_hover is what the last paint drew, and only Paint updates it. Comparing against it asks
    // for a repaint when the pointer crosses the link's edge, not at every move.
    if (Rect_contains_point(Link_rect, at) != Link_hover) Host_of(Owner)->Main_table()->Invalidate_rect(Link_rect);
    return false;
}

bool C_Preview_zip::Mouse_down(const St_point& at, int64_t) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    // Failed is tested too, since Link_rect keeps its last place whether or not the link is shown.
    if (Failed && Rect_contains_point(Link_rect, at)) Host_handle<Archive_host>(Owner)->Open_archiver_setup();
    return false;
}
