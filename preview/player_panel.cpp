// The audio player's panel: six controls over a position bar, the file type
// in large letters and an MP3's ID3v1 lines; the mouse on those controls.
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "base/files/fs_helpers.h"
#include "base/system/os_calls.h"
#include "base/system/sound.h"
#include "base/text/ui_texts.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "preview/audio_tags.h"
#include "preview/player_host.h"
#include "preview/preview.h"

namespace {

constexpr int64_t kSilver = 0xFFC0C0C0, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kDark_grey = 0xFF404040,
                  kNavy = 0xFF800000;

int64_t Color(int64_t c) { return Color_value(static_cast<uint32_t>(c)); }

double Right(const Rect& r) { return r.x + r.width; }
double Bottom(const Rect& r) { return r.y + r.height; }
// Takes d off all four sides: the 20 x 20 play button shrunk by 4 leaves 12 x 12. A side shorter
// than 2 * d comes out negative.
Rect Shrunk(const Rect& r, double d) { return Rect_make(r.x + d, r.y + d, r.width - 2 * d, r.height - 2 * d); }

void Line(C_Canvas& c, double x1, double y1, double x2, double y2) { c.Line(Point_make(x1, y1), Point_make(x2, y2)); }

void Shape(C_Canvas& c, std::initializer_list<Point> points, bool closed) {
    DynARec<Point> p;
    for (const Point& q : points) p.Append(q);
    c.Polygon(p, closed);
}

void Box(C_Canvas& c, const Rect& r, int64_t fill, int64_t pen) {
    c.Fill_color = Color(fill);
    c.Pen_color = Color(pen);
    c.Rectangle(r);
}

// Raised is white at the top and left and black at the bottom and right; sunken swaps them. The
// pen is left black, which the next-track, pause and play symbols rely on.
void Frame(C_Canvas& c, const Rect& r, bool sunken) {
    c.Pen_color = Color(sunken ? kWhite : kBlack);
    Line(c, r.x, Bottom(r), Right(r), Bottom(r));
    Line(c, Right(r), r.y, Right(r), Bottom(r));
    c.Pen_color = Color(sunken ? kBlack : kWhite);
    Line(c, r.x, r.y, r.x, Bottom(r) - 1);
    Line(c, r.x, r.y, Right(r) - 1, r.y);
    c.Pen_color = Color(kBlack);
}

// A text drawn white, then dark grey one point up and to the left.
void Embossed(C_Canvas& c, double x, double y, const Str& text) {
    c.Pen_color = Color(kWhite);
    c.Text_out(Point_make(x, y), text);
    c.Pen_color = Color(kDark_grey);
    c.Text_out(Point_make(x - 1, y - 1), text);
    c.Pen_color = Color(kBlack);
}

// The dot counts only after the last slash: "/a.b/song" gives "" and "song.mp3" gives "MP3". The
// cast to unsigned char keeps bytes of 128 and more in toupper's range.
Str Upper_ext(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return Str();
    std::string e(path.substr(dot + 1));
    for (char& ch : e) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return Str(std::move(e));
}

Str Label(std::string_view key) { return Ui_text("Preview_audio_player", key); }

}  // namespace

// Paint only asks whether the result is 0 or more; a negative one draws the button unavailable.
int64_t Previous_track_index(const DynAStr& history, const Str& path);

// The blocks share one canvas and its font, so a block that changes the pen width puts it back for
// the next one.
void C_Preview_audio::Paint(const Ref<C_Canvas>& canvas, const St_rect& R) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Player_host_of(Owner)->Pause_other_audio(Ref_of<QX9_object>(this));
    Rect = R;
    const ::Rect B = Shrunk(R, 2), I = Shrunk(R, 6);
    Control_rects.Clear();
    // The order is the contract with Mouse_down and Mouse_up, which act on the index. The position
    // bar, 3, has the second row to itself, while 4 to 6 go on along the first row, ending 180
    // points in.
    const ::Rect rects[7] = {Rect_make(I.x, I.y, 20, 20),       Rect_make(I.x + 24, I.y, 20, 20),
                             Rect_make(I.x + 48, I.y, 20, 20),  Rect_make(I.x, I.y + 24, I.width, 20),
                             Rect_make(I.x + 72, I.y, 60, 20),  Rect_make(I.x + 136, I.y, 20, 20),
                             Rect_make(I.x + 160, I.y, 20, 20)};
    for (const ::Rect& r : rects) Control_rects.Append(r);
    // The rectangles are already stored here, so hit tests work even after a paint without a
    // canvas.
    if (canvas.Is_null()) return;
    C_Canvas& c = *canvas;
    const Player_shared& s = Player_host_of(Owner)->Player_state();
    const Ref<C_Font> font = c.Font;
    font->Name = "Arial";
    font->Bold = 0;
    Box(c, B, kSilver, kSilver);
    const bool mid = Is_ext(".mid"), mp3 = Is_ext(".mp3");
    const double pen = c.Pen_width;

    // 0: previous track, drawn unavailable when the history holds nothing before this file.
    {
        const ::Rect& r = rects[0];
        Frame(c, r, Pressed_control == 0);
        const bool available = Previous_track_index(s.Play_history, Path) >= 0;
        const ::Rect b = Rect_make(r.x + 5, r.y + 6, 8, 8);
        c.Pen_width = 2;
        for (int k = 0; k < 2; ++k) {
            const double dx = 5.0 * k;
            auto chevron = [&] {
                Shape(c, {Point_make(Right(b) - 4 + dx, b.y), Point_make(b.x + dx, b.y + b.height / 2),
                          Point_make(Right(b) - 4 + dx, Bottom(b))}, false);
            };
            // Unavailable takes two passes: white in place, then dark grey one point up and left
            // over it, the same relief Embossed gives texts.
            c.Pen_color = Color(available ? kBlack : kWhite);
            chevron();
            if (!available) {
                c.Pen_color = Color(kDark_grey);
                c.Move_origin(-1, -1);
                chevron();
                c.Reset_origin();
            }
        }
        c.Pen_width = pen;
        c.Pen_color = Color(kBlack);
    }
    // 1: next track.
    {
        const ::Rect& r = rects[1];
        Frame(c, r, Pressed_control == 1);
        const ::Rect b = Rect_make(r.x + 5, r.y + 6, 8, 8);
        c.Pen_width = 2;
        for (int k = 0; k < 2; ++k)
            Shape(c, {Point_make(b.x + 5.0 * k, b.y), Point_make(Right(b) - 4 + 5.0 * k, b.y + b.height / 2),
                      Point_make(b.x + 5.0 * k, Bottom(b))}, false);
        c.Pen_width = pen;
    }
    // 2: play or pause.
    {
        const ::Rect& r = rects[2];
        Frame(c, r, Pressed_control == 2);
        const ::Rect b = Shrunk(r, 4);
        if (Is_playing()) {
            c.Pen_width = 3;
            Line(c, b.x + b.width / 3, b.y, b.x + b.width / 3, Bottom(b));
            Line(c, Right(b) - b.width / 3, b.y, Right(b) - b.width / 3, Bottom(b));
            c.Pen_width = pen;
        } else {
            c.Fill_color = c.Pen_color;
            Shape(c, {Point_make(b.x + 3, b.y + 3), Point_make(b.x + 3, Bottom(b) - 3),
                      Point_make(Right(b) - 3, b.y + b.height / 2)}, true);
        }
    }
    // 4: the volume wedge.
    {
        const ::Rect& r = rects[4];
        Box(c, r, kSilver, kBlack);
        const Point p0 = Point_make(r.x, Bottom(r)), p1 = Point_make(Right(r), r.y), p2 = Point_make(Right(r), Bottom(r));
        const int64_t level = mp3 ? kNavy : kDark_grey;
        // The filled part is a smaller triangle of the same slope: at volume 25 it reaches 15 of
        // the 60 points across and 5 of the 20 up. At 0 there is no area to fill.
        if (s.Volume > 0) {
            const double vx = r.x + r.width * s.Volume / 100, vy = Bottom(r) - r.height * s.Volume / 100;
            c.Fill_color = Color(level);
            c.Pen_color = Color(level);
            Shape(c, {p0, Point_make(vx, vy), Point_make(vx, Bottom(r))}, true);
        }
        const bool pressed = Pressed_control == 4;
        c.Pen_color = Color(pressed ? kWhite : kBlack);
        c.Line(p1, p2);
        c.Line(p0, p2);
        c.Pen_color = Color(pressed ? kBlack : kWhite);
        c.Line(p0, p1);
        const double size = font->Size;
        font->Size = 10;
        const Str volume(std::to_string(static_cast<int64_t>(s.Volume)));
        c.Pen_color = Color(kWhite);
        c.Text_out(Point_make(r.x + 2, r.y + 1), volume);
        c.Pen_color = Color(kBlack);
        c.Text_out(Point_make(r.x + 1, r.y), volume);
        font->Size = size;
    }
    // 3: the position bar, with the length and the time played.
    {
        const ::Rect& r = rects[3];
        Box(c, r, kSilver, kBlack);
        const int64_t played = mid ? kDark_grey : kNavy;
        Box(c, Rect_make(r.x, r.y, r.width * std::max(0.0, Position / 100), r.height), played, played);
        Frame(c, r, Pressed_control == 3);
        font->Size = 16;
        // The length is looked up only once there is a position. It is taken as milliseconds:
        // 245000 at Position 20 shows "04:05" on the right and 49000, "00:49", on the left. A
        // length under one second gives no text, and then neither time is drawn.
        if (Position > 0) {
            const double length = Sound_file_control(Play_path(Path), 5, 0);
            const Str total = Player_time_text(length);
            if (!total.Empty()) {
                const ::Rect e = c.Text_extent(total);
                Embossed(c, Right(r) - e.width - 2, r.y + (r.height - e.height) / 2, total);
                const Str elapsed = Player_time_text(length * Position / 100);
                if (!elapsed.Empty()) Embossed(c, r.x + 2, r.y + (r.height - e.height) / 2, elapsed);
            }
        }
    }
    // 5: continue.
    {
        const ::Rect& r = rects[5];
        Box(c, r, kSilver, kBlack);
        const ::Rect b = Shrunk(r, 5);
        c.Pen_width = 2;
        Line(c, b.x, b.y, b.x, Bottom(b));
        Line(c, b.x, Bottom(b), b.x - 2, Bottom(b) - 2);
        Line(c, b.x, Bottom(b), b.x + 2, Bottom(b) - 2);
        for (double y : {b.y, b.y + 3, b.y + 6, b.y + 9}) Line(c, b.x + 5, y, Right(b), y);
        c.Pen_width = pen;
        // Drawn last, over the black border from Box; sunken shows that the switch is on.
        Frame(c, r, s.Auto_advance);
    }
    // 6: shuffle.
    {
        const ::Rect& r = rects[6];
        Box(c, r, kSilver, kBlack);
        const ::Rect b = Rect_make(r.x + 2, r.y + 7, 14, 6);
        c.Pen_width = 2;
        // The fill is the pen's current colour, so the pen must be set before each call; t is the
        // tip.
        auto head = [&](Point t) {
            c.Fill_color = c.Pen_color;
            Shape(c, {t, Point_make(t.x - 3, t.y + 2), Point_make(t.x - 3, t.y - 2)}, true);
        };
        Shape(c, {Point_make(b.x, b.y), Point_make(b.x + 3, b.y), Point_make(Right(b) - 3, Bottom(b)),
                  Point_make(Right(b), Bottom(b))}, false);
        head(Point_make(Right(b) + 1, Bottom(b)));
        auto crossing = [&] {
            Shape(c, {Point_make(b.x, Bottom(b)), Point_make(b.x + 3, Bottom(b)), Point_make(Right(b) - 3, b.y),
                      Point_make(Right(b), b.y)}, false);
        };
        crossing();
        // The crossing line stands out: silver copies one point to either side.
        c.Pen_color = Color(kSilver);
        c.Move_origin(-1, -1);
        crossing();
        // Moves add up: (-1, -1) and then (2, 2) leave the origin at (1, 1), the other side of the
        // line.
        c.Move_origin(2, 2);
        crossing();
        c.Reset_origin();
        c.Pen_color = Color(kBlack);
        crossing();
        head(Point_make(Right(b) + 1, b.y));
        c.Pen_width = pen;
        Frame(c, r, s.Random_order);
    }
    if (Is_playing()) Host_of(Owner)->Tab_strip()->Invalidate();
    // The file type in large letters.
    {
        font->Size = 30;
        font->Bold = 1;
        c.Pen_color = Color(kWhite);
        c.Text_out(Point_make(Right(rects[3]) - 60, Bottom(I) - 23), Upper_ext(Path.View()));
        // Draw_tag_line writes its values at the size found here, so 30 must not stay set.
        font->Size = 16;
        font->Bold = 0;
        c.Pen_color = Color(kBlack);
    }
    if (!mp3) return;
    // The tag is read by a job, on every mount: the window never waits on a file.
    if (Tag_path != Path.Text()) Start_tag_read();
    // Until the job has ended Tag_bytes is empty, so the decode is not valid and the paint stops
    // below; a later paint takes the answer.
    Take_tag();
    if (Genre_names.Count() == 0) Fill_genre_names(Genre_names);
    const Id3v1_tag tag = Id3v1_decode(Tag_bytes, Genre_names);
    if (!tag.valid) return;
    const double x = rects[3].x;
    double y = Bottom(rects[3]) + 3;
    // The pointers lead into the local tag, which outlives the loop. A valid tag shows all five
    // labels, even beside empty values; the genre stands apart because it depends on Has_genre.
    const std::pair<const char*, const Str*> lines[] = {{"Songname", &tag.Title}, {"Artist", &tag.Artist},
                                                        {"Album", &tag.Album},    {"Year", &tag.Year},
                                                        {"Comment", &tag.Comment}};
    for (const auto& [key, value] : lines) {
        Draw_tag_line(canvas, Point_make(x, y), Label(key), *value);
        y += 16;
    }
    if (tag.Has_genre) Draw_tag_line(canvas, Point_make(x, y), Label("Genre"), tag.Genre);
}

namespace {

// The last 128 bytes of a regular file (a FIFO is never opened); "" when it
// can't be read. Runs in the tag job.
std::string Tail_of(const std::string& path) {
    struct stat st {};
    Os_result<int> fd = Open_regular_for_reading(path, &st);
    if (!fd.Ok()) return std::string();
    // A file of 5000 bytes is read from 4872 on, one of 50 bytes from 0.
    const off_t from = st.st_size > 128 ? st.st_size - 128 : 0;
    std::string tail(static_cast<size_t>(st.st_size - from), '\0');
    const ssize_t n = kx_os::Pread(fd.Value(), tail.data(), tail.size(), from);
    kx_os::Close(fd.Value());
    // A failed read gives an empty answer; a short one, as when the file shrank after the open,
    // keeps just the bytes that came.
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return tail;
}

}  // namespace

// Tag_path is recorded before the answer comes, so further paints of the same file neither start a
// second job nor retry an unreadable file. Clearing Tag_bytes keeps the previous file's tag from
// showing under the new path.
void C_Preview_audio::Start_tag_read() {
    Tag_job.Request_stop();
    Tag_bytes.Clear();
    Tag_path = Path.Text();
    // The job gets its own copy of the path and no pointer to the previewer, so a later change of
    // Path does not reach it.
    const std::string path = Tag_path;
    Tag_job = Job<std::string>::Start(Job_lane_of_path(path), [path](Job_context<std::string>& c) { c.Post(Tail_of(path)); });
    Tag_pending = true;
}

void C_Preview_audio::Withdraw() {
    KX_NULL_RETURN();
    // The tag shown in the area is asked again by the next paint. A copy made
    // for playing is the user's own action and goes on, as does the play.
    if (!Tag_pending || Tag_job.Is_ended()) return;
    Tag_job.Request_stop();
    Tag_job = Job<std::string>();
    Tag_pending = false;
    // An empty Tag_path no longer matches Path, which is what makes Paint call Start_tag_read
    // again. A job that has already ended is not dropped: its answer waits for Take_tag.
    Tag_path.clear();
}

// The tag job's answer, once it has ended; true when it brought one.
bool C_Preview_audio::Take_tag() {
    if (!Tag_pending || !Tag_job.Is_ended()) return false;
    Tag_pending = false;
    std::string tail;
    for (Job_result<std::string>& r : Tag_job.Take_all()) tail = std::move(r.value);
    Tag_job = Job<std::string>();
    // Start_tag_read emptied Tag_bytes, so it ends up with this tail alone.
    for (const char ch : tail) Tag_bytes.Append(static_cast<uint8_t>(ch));
    return !tail.empty();
}

// The label is small and 5 points lower; the value stands 60 points to the right at the caller's
// font size, which is why the size is put back between the two.
void C_Preview_audio::Draw_tag_line(const Ref<C_Canvas>& canvas, const St_point& at, const Str& label,
                                    const Str& value) {
    KX_NULL_RETURN();
    const Ref<C_Font> font = canvas->Font;
    const double size = font->Size;
    font->Size = 11;
    canvas->Text_out(Point_make(at.x, at.y + 5), Str(std::string(label.View()) + ":"));
    font->Size = size;
    std::string v(value.View());
    // Line breaks inside a tag value become blanks, so the value keeps to its own 16-point row.
    for (char& ch : v)
        if (ch == '\r' || ch == '\n') ch = ' ';
    canvas->Text_out(Point_make(at.x + 60, at.y), Str(std::move(v)));
}

// Finds the control in the rectangles of the last paint, so before the first paint a press does
// nothing. Pressed_control remembers it for Mouse_move and Mouse_up until the release.
bool C_Preview_audio::Mouse_down(const St_point& at, int64_t) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Player_shared& s = Player_host_of(Owner)->Player_state();
    for (int64_t i = 0; i < Control_rects.Count(); ++i) {
        const ::Rect r = Control_rects.Get(i);
        if (!Rect_contains_point(r, at)) continue;
        Pressed_control = static_cast<int32_t>(i);
        switch (i) {
            case 0: Previous_track(); break;
            case 1: Stop(); break;  // the next track follows on release
            case 2:
                Toggle_play();
                Apply_volume_and_save();
                break;
            case 3:
                // A .mid file keeps its position: no seek and no start of play.
                if (Is_ext(".mid")) return false;
                // Percent of the bar's width: 50 points into a bar of 200 gives 25.
                Position = (at.x - r.x) * 100 / r.width;
                if (!Is_playing()) Toggle_play();
                Apply_position();
                Apply_volume_and_save();
                break;
            case 4:
                // The wedge is 60 points wide, so a press 45 points in gives volume 75.
                s.Volume = (at.x - r.x) * 100 / r.width;
                Apply_volume_and_save();
                break;
            case 5:
                // s is the state all the window's players share, so the switch holds for them too.
                s.Auto_advance = !s.Auto_advance;
                Host_of(Owner)->Save_settings();
                break;
            case 6:
                s.Random_order = !s.Random_order;
                Host_of(Owner)->Save_settings();
                break;
            default: break;
        }
        Repaint_control(i);
        return false;
    }
    return false;
}

// Goes on with a drag begun in Mouse_down on the bar or the wedge; a move with no press or another
// control pressed does nothing. A new position is applied at each step but Apply_volume_and_save
// waits for the release, while a volume drag runs it at each step.
bool C_Preview_audio::Mouse_move(const St_point& at, int64_t) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (Pressed_control != 3 && Pressed_control != 4) return false;
    Repaint_control(3);
    const ::Rect r = Control_rects.Get(Pressed_control);
    if (Pressed_control == 3) {
        if (Is_ext(".mid")) return false;
        Position = (at.x - r.x) * 100 / r.width;
        if (!Is_playing()) Toggle_play();
        Apply_position();
    } else {
        Player_host_of(Owner)->Player_state().Volume = (at.x - r.x) * 100 / r.width;
        Apply_volume_and_save();
    }
    Repaint_control(Pressed_control);
    return false;
}

// The control that was pressed counts, wherever the mouse is released. For the next track this is
// the second half: Mouse_down stopped the play, and Next_track now goes on.
void C_Preview_audio::Mouse_up(const St_point&, int64_t) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    if (Pressed_control < 0) return;
    if (Pressed_control == 1) Next_track(true);
    if (Pressed_control == 3) Apply_volume_and_save();
    // Reset before the repaint, so that Paint no longer draws the control pressed.
    Pressed_control = -1;
    Repaint_table();
}
