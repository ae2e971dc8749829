// The text previewer: the beginning of a file in a fixed-pitch font, long
// lines wrapped behind a mark, a scroll bar, selection copied to the
// clipboard, and a picture named like the file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/streams/memory_stream.h"
#include "base/system/os_calls.h"
#include "base/text/encodings.h"
#include "base/text/text.h"
#include "base/text/ui_text_ids.h"
#include "draw/canvas.h"
#include "draw/jpeg.h"
#include "draw/png.h"
#include "draw/webp.h"
#include "gui/native/clipboard.h"
#include "panel/panel_host.h"
#include "preview/preview.h"

// Shows the start of a file as wrapped rows of text, with a picture beside it when one is found.
// Load starts a job that reads the bytes, and a later Load, called from a tick or a paint, turns
// them into Lines. Paint_text lays Lines out from First_line on and keeps the resulting Rows,
// which the mouse methods use to turn a point into a line and column. Those columns count a tab as
// four blanks and include both ends, so layout, highlighting and copying have to expand tabs
// alike. The picture takes a second job, started by the first paint that has lines.
KX_DEFINE(C_Preview_text)
KX_DEFINE(C_Preview_descr)

namespace {

// Milliseconds that the copy notice and the highlight of a just copied selection stay up.
// Paint_text tests their age against it, and Mouse_move uses it to ask for the repaint that
// removes them.
constexpr double kText_notice_ms = 2000.0;
constexpr int64_t kText_black = Color_value(0xFF000000);
constexpr int64_t kText_white = Color_value(0xFFFFFFFF);
// The bytes run alpha, blue, green, red from the top, so 0xFFFF0000 is blue, not red.
constexpr int64_t kText_blue = Color_value(0xFFFF0000);
constexpr int64_t kText_cyan = Color_value(0xFFFFFF00);
constexpr int64_t kText_pale_red = Color_value(0xFF8080FF);  // half-way from red to white
constexpr int64_t kText_light_grey = Color_value(0xFFC0C0C0);

// An empty line counts as blank too, since the search then finds nothing.
bool Is_blank_text_line(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Each tab becomes the same number of blanks wherever it stands; there are no tab stops. With four
// blanks "a\tb" is six columns long.
Str Tabs_as_blanks(std::string_view line, std::string_view blanks) { return Str_replace_all(line, "\t", blanks); }

// A letter (its cases differ), a digit or "_".
bool Is_word_char(const Str& c) {
    const std::string_view v = c.View();
    if (v.size() == 1 && ((v[0] >= '0' && v[0] <= '9') || v[0] == '_')) return true;
    // A letter of a script without upper and lower case fails this test, so a double click on it
    // selects that one character.
    return !v.empty() && Str_lower(v) != Str_upper(v);
}

struct Text_position {
    int64_t line, column;
    bool operator<(const Text_position& o) const { return line != o.line ? line < o.line : column < o.column; }
};

// 64 MiB. A larger file still ends the search, but its bytes stay empty and no picture is shown.
constexpr size_t kText_picture_max_bytes = size_t(64) << 20;

// A picture decoded from its bytes, full size, by its extension; null for any other.
Ref<C_Bitmap> Decode_text_picture(const Str& path, const std::string& bytes) {
    // Empty bytes mean a file that was empty, too large or unreadable.
    if (bytes.empty()) return Ref<C_Bitmap>();
    Ref<C_Memory_stream_contig> stream = C_Memory_stream_contig::Create();
    stream->Set_size(int64_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), stream->bytes.Raw_data());
    const Str ext = Path_ext_lower(path);
    const std::string_view e = ext.View();
    if (e == ".jpg" || e == ".jpeg") return C_Jpeg::Load_stream(stream, 0);
    if (e == ".png") return C_Png::Load_stream(stream, 0);
    if (e == ".gif") return C_Gif::Load_stream(stream)->Current_bitmap();
    if (e == ".webp") return C_WebP::Load_stream(stream);
    return Ref<C_Bitmap>();
}

// The first candidate (or its ".jpg"/".jpeg" twin) that is a regular file,
// read whole when it has a picture's size; a FIFO is never opened. Runs in
// the picture job.
Text_picture_read Read_text_picture(const std::vector<std::string>& candidates, Job_context<Text_picture_read>& c) {
    Text_picture_read out;
    struct stat st {};
    int fd = -1;
    for (const std::string& candidate : candidates) {
        if (!c.Go_on()) return out;  // a cancel stops between names
        // The name itself goes first, then its twin: "a.jpg" is followed by "a.jpeg". The
        // extension is compared in lower case, so "A.JPG" gets a twin as well.
        std::vector<std::string> names{candidate};
        const Str ext = Path_ext_lower(Str(candidate));
        if (ext.View() == ".jpg") names.push_back(Path_change_ext(Str(candidate), Str(".jpeg")).Text());
        if (ext.View() == ".jpeg") names.push_back(Path_change_ext(Str(candidate), Str(".jpg")).Text());
        for (const std::string& name : names) {
            Os_result<int> opened = Open_regular_for_reading(name, &st);
            if (!opened.Ok()) continue;
            fd = opened.Value();
            out.path = name;
            break;
        }
        if (fd >= 0) break;
    }
    if (fd < 0) return out;
    if (st.st_size > 0 && size_t(st.st_size) <= kText_picture_max_bytes) {
        out.bytes.resize(size_t(st.st_size));
        size_t got = 0;
        // A read may return fewer bytes than asked for, so it goes on from where the last one
        // ended. An error, or a file that has shrunk meanwhile, ends the loop, and the buffer is
        // then cut to what really came.
        while (got < out.bytes.size()) {
            const ssize_t n = kx_os::Pread(fd, out.bytes.data() + got, out.bytes.size() - got, off_t(got));
            if (n <= 0) break;
            got += size_t(n);
        }
        out.bytes.resize(got);
    }
    kx_os::Close(fd);
    return out;
}

}  // namespace

Str Text_line_clean(std::string_view line) {
    // Takes off trailing blanks and control characters, including the "\r" of a "\r\n" ending. The
    // cast matters: where char is signed, the bytes of non-ASCII letters are negative and would be
    // cut off as well.
    size_t end = line.size();
    while (end > 0 && static_cast<unsigned char>(line[end - 1]) < 33) --end;
    // Leading blanks stay. With the tabs gone here, the four-blank expansion done later changes
    // nothing in a loaded line; it matters for lines that arrive by another way.
    return Tabs_as_blanks(line.substr(0, end), "  ");
}

DynAStr Text_lines_of(std::string_view bytes) {
    // Bytes that aren't UTF-8 show as replacement characters.
    const std::string text = Utf8_repair(bytes);
    DynAStr parts, lines;
    // A lone "\r" separates lines just when the text has no "\n" at all. "a\r\nb" splits into
    // "a\r" and "b", and cleaning the line removes the "\r".
    if (!text.empty()) Str_split(parts, text, text.find('\n') != std::string::npos ? "\n" : "\r");
    for (const Str& part : parts) lines.Append(Text_line_clean(part.View()));
    // Loaded once, even when empty.
    if (lines.Count() == 0) lines.Append(Str());
    return lines;
}

Text_layout Layout_text(const DynAStr& lines, int64_t first_line, const St_rect& r, double char_width,
                        double line_height) {
    Text_layout out;
    const double bottom = r.y + r.height;
    const int64_t a = std::max<int64_t>(1, static_cast<int64_t>(std::floor(r.width / char_width)));
    const int64_t b = std::max<int64_t>(1, static_cast<int64_t>(std::floor((r.width - line_height / 2) / char_width)));
    // Starts one row above the area because y is moved down before each row is placed.
    double y = r.y - line_height;
    auto add = [&](int64_t line, int64_t first, int64_t last, double x, bool continued) {
        Text_row row;
        row.Bounds = Rect_make(x, y, double(last - first + 1) * char_width, line_height);
        row.Line = line;
        row.First_col = first;
        row.Last_col = last;
        row.Continued = continued;
        out.Rows.Append(row);
    };
    for (int64_t i = std::max<int64_t>(0, first_line); i < lines.Count(); ++i) {
        // The test is on the top of the next row, so the last row may reach past the bottom; the
        // clip set in Paint cuts it off.
        if (y + line_height > bottom) break;
        // Set before the line is placed, so a blank line or one whose wrapped rows run out of room
        // still counts as shown.
        out.Last_line = i;
        y += line_height;
        const Str& raw = lines.Get(i);
        if (Is_blank_text_line(raw.View())) {
            // No row is added either, so Row_at finds nothing in the gap and the line can't be
            // clicked.
            y -= line_height / 2;  // a blank line takes half a line
            continue;
        }
        const int64_t length = Tabs_as_blanks(raw.View(), "    ").Length();
        if (length <= a) {
            add(i, 0, length - 1, r.x, false);
            continue;
        }
        add(i, 0, a - 1, r.x, false);
        for (int64_t from = a; from < length; from += b) {
            if (y + line_height > bottom) return out;
            y += line_height;
            add(i, from, std::min(length, from + b) - 1, r.x + line_height / 2, true);
        }
    }
    return out;
}

// ---- C_Preview_text

void C_Preview_text::Release_fields() {
    Lines.Clear();
    Descr_file = Str();
    Font = Ref<C_Font>();
    Rows.Clear();
    Picture = Ref<C_Bitmap>();
    // A preview left: its read still queued never runs, a running one stops at its next piece.
    Reading.Request_stop();
    Reading = Job<Text_read>();
    Picture_reading.Request_stop();
    Picture_reading = Job<Text_picture_read>();
    Picture_looking = false;
    C_Preview::Release_fields();
}

Str C_Preview_text::Font_name() {
    KX_NULL_RETURN(Str());
    return Str("Courier New");
}
// Paint_text turns this into the bold setting of the font.
bool C_Preview_text::Font_flag() { return false; }

void C_Preview_text::Set_selection(int64_t start_line, int64_t start_column, int64_t end_line,
                                   int64_t end_column) {
    // Both ends are inclusive and may come in reverse order while Selectable is set, since the
    // readers sort them. A marked region in a preview that isn't Selectable is painted as given,
    // so its start must come first. Nothing is repainted here.
    KX_NULL_RETURN();
    Sel_start_line = start_line;
    Sel_start_column = start_column;
    Sel_end_line = end_line;
    Sel_end_column = end_column;
}

// The window never reads the file itself: a job does, on every mount, and
// a later load (the tick's, or a paint's) takes the lines.
void C_Preview_text::Load() {
    KX_NULL_RETURN();
    // Busy means a read was started and its answer not yet taken. Until the job ends, this returns
    // at once and Lines stays as it is.
    if (Busy) {
        if (!Reading.Is_ended()) return;
        Text_read read;
        // A job that ended without posting leaves read empty. Text_lines_of still returns one
        // empty line for it, so the file counts as loaded and isn't read again.
        for (Job_result<Text_read>& r : Reading.Take_all()) read = std::move(r.value);
        Reading = Job<Text_read>();
        Busy = false;
        Load_ms = read.ms;
        Lines = Text_lines_of(read.bytes);
        return;
    }
    if (Lines.Count() > 0) return;
    // The job captures this copy and not the preview itself, which may be released while the read
    // still runs.
    const std::string path = Path.Text();
    Busy = true;
    // The user waits on it: ahead of a re-listing of the folder on a slow mount's lane.
    Reading = Job<Text_read>::Start(Job_lane_user_first(Job_lane_of_path(path)), [path](Job_context<Text_read>& c) {
        // The clock starts inside the job, so Load_ms leaves out the time spent queued on the
        // lane.
        const auto start = std::chrono::steady_clock::now();
        Text_read read;
        // A FIFO, device or folder is never opened; a missing file reads as nothing.
        if (Entry_exists(path)) {
            try {
                read.bytes = File_read_all(Str(path), [&c] { return !c.Stop_requested(); }).Text();
            } catch (const std::exception&) {
                // A failed read is posted as an empty text; nothing of a partial read is shown.
                read.bytes.clear();
            }
        }
        read.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        c.Post(std::move(read));
    });
}

void C_Preview_text::Withdraw() {
    KX_NULL_RETURN();
    // The picture beside the text (a description's too) is looked for again by the next paint.
    if (Picture_looking && !Picture_reading.Is_ended()) {
        Picture_reading.Request_stop();
        Picture_reading = Job<Text_picture_read>();
        Picture_looking = false;
        // Without this reset Paint_text would take the search as done and never start it again.
        Picture_looked_for = false;
    }
    if (!Busy || Reading.Is_null() || Reading.Is_ended()) return;  // an answer that came is kept
    Reading.Request_stop();
    Reading = Job<Text_read>();
    Busy = false;  // the next load reads it again
}

void C_Preview_text::Timer_tick() {
    KX_NULL_RETURN();
    if (Busy && Reading.Is_ended()) {
        // Busy is still set, so this call takes the finished read and doesn't start another.
        Load();
        Invalidate();
    }
    if (Picture_looking && Picture_reading.Is_ended()) {
        Take_picture();
        if (!Picture.Is_null()) Invalidate();
    }
}

// The names to try are made here; whether one exists, and its bytes, come
// from a job: the window never waits on the file system.
void C_Preview_text::Look_for_picture() {
    // Set before the option is tested, so with pictures turned off the later paints don't come
    // back here.
    Picture_looked_for = true;
    Panel_options options;
    Host_of(Owner)->Fill_panel_options(options);
    if (!options.Preview_images) return;
    std::vector<std::string> candidates;
    // A description may name its picture in its last line. Paint_text has already dropped the
    // trailing blank lines, so this is the last one with text. A name with a "/" is tried as it
    // stands first, then under the folder of Descr_file.
    if (!Descr_file.Empty() && Lines.Count() > 0) {
        const Str last = Str_trim(Lines.Get(Lines.Count() - 1).View());
        const Str ext = Path_ext_lower(last);
        const std::string_view e = ext.View();
        if (e == ".jpg" || e == ".jpeg" || e == ".gif" || e == ".png" || e == ".webp") {
            if (last.View().find('/') != std::string_view::npos) candidates.push_back(last.Text());
            candidates.push_back((Path_dir(Descr_file) + last).Text());
        }
    }
    // The order is the preference: for "/a/notes.txt" it is notes.jpg (with notes.jpeg as its
    // twin), notes.gif, notes.png, notes.webp, all after any picture named by the description.
    for (const char* ext : {".jpg", ".gif", ".png", ".webp"}) candidates.push_back(Path_change_ext(Path, Str(ext)).Text());
    Picture_looking = true;
    Picture_reading = Job<Text_picture_read>::Start(Job_lane_of_path(Path.View()),
                                                   [candidates](Job_context<Text_picture_read>& c) {
                                                       c.Post(Read_text_picture(candidates, c));
                                                   });
}

void C_Preview_text::Take_picture() {
    // Called on each paint that has text, so it does nothing until a search has ended.
    if (!Picture_looking || !Picture_reading.Is_ended()) return;
    Picture_looking = false;
    Text_picture_read found;
    for (Job_result<Text_picture_read>& r : Picture_reading.Take_all()) found = std::move(r.value);
    Picture_reading = Job<Text_picture_read>();
    if (found.path.empty()) return;
    // The job only read the bytes; they are decoded here, on the caller's side. If that gives no
    // picture, Picture_looked_for stays set and the later paints don't search again.
    Picture = Decode_text_picture(Str(found.path), found.bytes);
}

// Paints over a row that is already drawn: a filled box covers the normal characters, then the
// same ones go on top in the other colour. The point given must therefore be exactly where the row
// put them.
void C_Preview_text::Draw_selected(const Ref<C_Canvas>& canvas, const St_point& at, const Str& text) {
    const Host_ref host = Host_of(Owner);
    const int64_t pen = canvas->Pen_color, fill = canvas->Fill_color;
    const St_rect extent = canvas->Text_extent(text);
    canvas->Pen_color = host->Theme_back_color(kText_black);
    canvas->Fill_color = host->Theme_back_color(kText_black);
    canvas->Rectangle(Rect_make(at.x, at.y, extent.width, extent.height));
    canvas->Pen_color = host->Theme_fore_color(kText_white);
    canvas->Text_out(Point_make(at.x, at.y), text);
    canvas->Pen_color = pen;
    canvas->Fill_color = fill;
}

void C_Preview_text::Paint(const Ref<C_Canvas>& canvas, const St_rect& area) {
    KX_NULL_RETURN();
    Rect = area;
    // Put back on both ways out, because the canvas goes on being used by others after an
    // exception here.
    const St_rect clip = canvas->Clip_rect;
    canvas->Clip_rect = area;
    try {
        Paint_text(canvas, area);
    } catch (...) {
        canvas->Clip_rect = clip;
        throw;
    }
    canvas->Clip_rect = clip;
}

void C_Preview_text::Paint_text(const Ref<C_Canvas>& canvas, const St_rect& r) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    Load();
    // Lines is empty while the read is under way, and a single empty line stands for an empty
    // file; neither has anything to draw.
    if (Lines.Count() == 0 || (Lines.Count() == 1 && Lines.Get(0).Empty())) return;
    const Host_ref host = Host_of(Owner);
    const Ref<C_Font> kept_font = canvas->Font;
    // The name and weight are copied because they are changed below in the font object itself;
    // setting the same font again wouldn't bring them back.
    const Str kept_name = kept_font->Name;
    const uint8_t kept_bold = kept_font->Bold;
    const int64_t kept_pen = canvas->Pen_color;
    struct Restore {
        const Ref<C_Canvas>& c;
        const Ref<C_Font>& font;
        const Str& name;
        uint8_t bold;
        int64_t pen;
        // Runs on an exception too. It holds references to kept_font and kept_name, which are
        // declared before it and so outlive it.
        ~Restore() {
            font->Name = name;
            font->Bold = bold;
            c->Set_font(font);
            c->Pen_color = pen;
        }
    } restore{canvas, kept_font, kept_name, kept_bold, kept_pen};

    canvas->Pen_color = host->Theme_fore_color(kText_black);
    canvas->Font->Name = Font_name();
    canvas->Font->Bold = Font_flag() ? 1 : 0;
    canvas->Set_font(canvas->Font);
    if (!Font.Is_null()) {
        // Read before the switch: a preview with its own Font keeps that face but follows the size
        // of the canvas's font.
        const double size = canvas->Font->Size;
        canvas->Set_font(Font);
        Font->Size = size;
        canvas->Set_font(Font);
    }
    // Must come before Look_for_picture, which reads the last line, and before the scroll bar is
    // measured by the line count. One line is left in any case.
    while (Lines.Count() > 1 && Is_blank_text_line(Lines.Get(Lines.Count() - 1).View()))
        Lines.Delete_range(Lines.Count() - 1, 1);

    if (Picture.Is_null() && !Picture_looked_for) Look_for_picture();
    // A search started just above has rarely ended by now; Timer_tick then takes its picture and
    // asks for a repaint.
    Take_picture();
    if (!Picture.Is_null()) {
        const double w = Convert_units(POINTS, PIXELS, double(Picture->Width));
        const double h = Convert_units(POINTS, PIXELS, double(Picture->Height));
        // Keeps the proportions and never enlarges: w 400 and h 200 in an area of 200 by 300 give
        // s = min(0.5, 1.5, 1) = 0.5, a picture of 200 by 100 in the lower right corner. It is
        // drawn before the text, which goes on top of it.
        const double s = std::min({r.width / w, r.height / h, 1.0});
        if (s > 0) {
            const double units_w = w * s, units_h = h * s;
            const int64_t unit = canvas->Unit;
            canvas->Unit = POINTS;
            Picture->Draw_to_canvas(canvas, Rect_make(r.x + r.width - units_w, r.y + r.height - units_h, units_w, units_h));
            canvas->Unit = unit;
        }
    }

    const St_rect q = canvas->Text_extent(Str("Q"));
    // An extent of zero leaves the earlier value, because Layout_text and Row_at divide by the
    // character width.
    if (q.width > 0) Char_width = q.width;
    if (q.height > 0) Line_height = q.height;
    const Text_layout layout = Layout_text(Lines, First_line, r, Char_width, Line_height);
    // Kept for Row_at, so a click is matched against what was last painted.
    Rows = layout.Rows;

    // The highlighted part: a selection while it is dragged or just copied,
    // a marked region always.
    const bool copied_lately =
        Copied_at.value != 0 && Date_time_diff_ms(Date_time_now(), Copied_at) <= kText_notice_ms;
    const bool show = Selectable ? (Dragging || copied_lately) : true;
    Text_position s{Sel_start_line, Sel_start_column}, e{Sel_end_line, Sel_end_column};
    // Just the local copies are swapped. The stored ends keep their direction during a drag, where
    // the start is fixed and the mouse moves the end.
    if (Selectable && e < s) std::swap(s, e);

    for (const Text_row& row : layout.Rows) {
        // The same expansion as in Layout_text; with another width the row's columns would cut the
        // line at the wrong places.
        const Str line = Tabs_as_blanks(Lines.Get(row.Line).View(), "    ");
        if (row.Continued) {
            const double y = row.Bounds.y, lh = Line_height;
            // A triangle pointing right in the indent of the continued row: for a line height of
            // 12 it runs from 3 to 9 down the row and is about 5 wide.
            DynARec<Point> mark;
            mark.Append(Point_make(r.x + 1, y + lh * 0.25));
            mark.Append(Point_make(r.x + 1, y + lh * 0.75));
            mark.Append(Point_make(r.x + 1 + lh * 1.71 / 4, y + lh / 2));
            const int64_t pen = canvas->Pen_color, fill = canvas->Fill_color;
            canvas->Pen_color = host->Theme_fore_color(kText_blue);
            canvas->Fill_color = host->Theme_back_color(kText_cyan);
            canvas->Polygon(mark, true);
            canvas->Pen_color = pen;
            canvas->Fill_color = fill;
        }
        canvas->Text_out(Point_make(row.Bounds.x, row.Bounds.y), Text_sub(line.View(), row.First_col, row.Last_col));
        if (!show) continue;
        // An empty range: a line outside the selection keeps to = -2, and the test after the
        // clamping skips it.
        int64_t from = -1, to = -2;
        const int64_t i = row.Line, last = line.Length() - 1;
        if (Selectable) {
            if (i > s.line && i < e.line) from = 0, to = last;
            else if (i == s.line && e.line > i) from = s.column, to = last;
            else if (i == e.line && s.line < i) from = 0, to = e.column;
            else if (i == s.line && i == e.line) from = s.column, to = e.column;
        } else if (s.line <= i && i <= e.line) {
            from = i > s.line ? 0 : s.column;
            to = i < e.line ? last : e.column;
        }
        // Cuts the line's range down to this row: columns 10 to 20 on a row holding 14 to 26
        // become 14 to 20, drawn from the row's left edge.
        from = std::max(from, row.First_col);
        to = std::min(to, row.Last_col);
        if (from > to) continue;
        Draw_selected(canvas, Point_make(row.Bounds.x + double(from - row.First_col) * Char_width, row.Bounds.y),
                      Text_sub(line.View(), from, to));
    }
    const int64_t count = Lines.Count();
    // Counts lines of the text, not rows: a wrapped line is one.
    Shown_lines = layout.Last_line - First_line + 1;

    if (count > Shown_lines) {
        const int64_t fill = canvas->Fill_color;
        Track = Rect_make(r.x + 1, r.y + r.height - 10, r.width - 2, 9);
        canvas->Rectangle(Track);
        Thumb = Rect_make(Track.x + double(First_line) / double(count) * Track.width, Track.y - 10,
                          double(Shown_lines) / double(count) * Track.width, 19);
        // A long text would leave too thin a thumb: a width of 3 becomes 10, and x moves 3.5 to
        // the left so that the middle stays in place.
        if (Thumb.width < 10) {
            Thumb.x -= (10 - Thumb.width) / 2;
            Thumb.width = 10;
        }
        canvas->Fill_color = kText_light_grey;
        canvas->Rectangle(Thumb);
        canvas->Fill_color = fill;
    }

    if (copied_lately) {
        // Tells Mouse_move that there is a notice to take away once its time is over.
        Notice_shown = true;
        const int64_t fill = canvas->Fill_color;
        canvas->Font->Name = Str("Arial");
        canvas->Font->Bold = 1;
        canvas->Set_font(canvas->Font);
        const Str text = Ui_text(Ui_id("Preview_text", "COPIED"));
        const St_rect x = canvas->Text_extent(text);
        const double left = r.x + (r.width - x.width) / 2, top = r.y + (r.height - x.height) / 2;
        canvas->Fill_color = host->Theme_back_color(kText_pale_red);
        canvas->Rectangle(Rect_make(left - x.width / 10, top - x.height / 10, x.width * 1.2, x.height * 1.2));
        canvas->Text_out(Point_make(left, top), text);
        canvas->Fill_color = fill;
    }
}

void C_Preview_text::Changed() {
    // With the flag off, a scroll or a new selection shows at the next paint that comes for
    // another reason.
    if (Repaint_on_change) Invalidate();
}

bool C_Preview_text::Row_at(const St_point& at, int64_t& line, int64_t& column) {
    for (const Text_row& row : Rows) {
        // Both edges belong to the row, so a point on the border of two touching rows goes to the
        // upper one. On a miss, line and column are left unset.
        if (at.y < row.Bounds.y || at.y > row.Bounds.y + row.Bounds.height) continue;
        line = row.Line;
        // A point beside the row snaps to its nearer end. Inside, 20 to the right of the row's
        // start with characters 7 wide is First_col + 2; the minimum holds the exact right edge to
        // the last column.
        if (at.x < row.Bounds.x) column = row.First_col;
        else if (at.x > row.Bounds.x + row.Bounds.width) column = row.Last_col;
        else column = std::min(row.Last_col, row.First_col + static_cast<int64_t>((at.x - row.Bounds.x) / Char_width));
        return true;
    }
    return false;
}

bool C_Preview_text::Mouse_move(const St_point& at, int64_t button) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    if (Copy_enabled && Notice_shown && Date_time_diff_ms(Date_time_now(), Copied_at) >= kText_notice_ms) {
        Notice_shown = false;
        Invalidate();
    }
    if (button != 1) return false;
    const int64_t count = Lines.Count();
    // The first test also guards against an old Thumb and Track, which the paint doesn't update
    // when the whole text fits.
    if (count > Shown_lines && at.y >= Thumb.y && Track.width > 0) {
        // Places the line under the pointer: with 100 lines and a track 200 wide, 50 in gives
        // floor(101 * 0.25) = 25.
        int64_t first = static_cast<int64_t>(std::floor(double(count + 1) * (at.x - Track.x) / Track.width));
        // Scrolling stops one line past a full page: with 100 lines and 20 shown, the last start
        // is 81. With one line shown this gives count itself, which the next test brings back to
        // the last line; a pointer left of the track gives a negative value, raised to 0.
        if (first + Shown_lines > count) first = count - Shown_lines + 1;
        if (first >= count) first = count - 1;
        if (first < 0) first = 0;
        if (first != First_line) {
            First_line = first;
            Changed();
        }
        return true;
    }
    if (!Selectable) return false;
    int64_t line = 0, column = 0;
    if (Row_at(at, line, column)) {
        // The first move with the button down starts the selection, and later ones move its end. A
        // point that hits no row leaves the end where it was.
        if (Dragging) {
            Sel_end_line = line;
            Sel_end_column = column;
        } else {
            Dragging = true;
            Set_selection(line, column, line, column);
        }
    }
    Changed();
    return false;
}

Str C_Preview_text::Selected_text() {
    KX_NULL_RETURN(Str());
    Text_position s{Sel_start_line, Sel_start_column}, e{Sel_end_line, Sel_end_column};
    if (e < s) std::swap(s, e);
    auto line = [&](int64_t i) { return Tabs_as_blanks(Lines.Get(i).View(), "    "); };
    if (s.line == e.line) return Text_sub(line(s.line).View(), s.column, e.column);
    // Works from lines, not rows, so a wrapped line is copied without a break in it. The large end
    // column stands for the rest of the line. Tabs are copied as four blanks, as they are shown.
    std::string out = Text_sub(line(s.line).View(), s.column, INT32_MAX).Text();
    for (int64_t i = s.line + 1; i < e.line; ++i) out += "\r\n" + line(i).Text();
    out += "\r\n" + Text_sub(line(e.line).View(), 0, e.column).Text();
    return Str(out);
}

void C_Preview_text::Copy_to_clipboard(const Str& text) {
    Clipboard_set_text(text);
    // Only a copy the clipboard really holds is confirmed.
    if (Clipboard_get_text() != text) return;
    // Starts the notice and keeps the selection highlighted now that the drag is over.
    Copied_at = Date_time_now();
    Changed();
}

void C_Preview_text::Mouse_up(const St_point&, int64_t) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // A plain click never set Dragging, so it copies nothing.
    if (!Dragging || !Copy_enabled || !Selectable) return;
    Dragging = false;
    Text_position s{Sel_start_line, Sel_start_column}, e{Sel_end_line, Sel_end_column};
    // The drag has ended, so the stored ends can now be put in order.
    if (e < s) Set_selection(e.line, e.column, s.line, s.column);
    Copy_to_clipboard(Selected_text());
}

void C_Preview_text::Double_click(const St_point& at, int64_t button) {
    KX_NULL_RETURN();
    KX_HOLD_SELF();
    // Keeps the Mouse_up that follows from copying a drag selection over the word.
    Dragging = false;
    if (button != 1) return;
    int64_t line = 0, column = 0;
    if (!Row_at(at, line, column)) return;
    const Str text = Tabs_as_blanks(Lines.Get(line).View(), "    ");
    const int64_t length = text.Length();
    // Both ends are inclusive: in "int foo_1 = 2" a click on column 6 widens to 4 and 8 and copies
    // "foo_1". On a blank or a sign they stay put, and that one character is copied.
    int64_t left = column, right = column;
    if (Is_word_char(Text_char_at(text, column))) {
        while (left > 0 && Is_word_char(Text_char_at(text, left - 1))) --left;
        while (right + 1 < length && Is_word_char(Text_char_at(text, right + 1))) ++right;
    }
    Set_selection(line, left, line, right);
    Copy_to_clipboard(Text_sub(text.View(), left, right));
}

// ---- C_Preview_descr: the lines come from the main window.

void C_Preview_descr::Load() {}
// Used by Paint_text for the description in place of the fixed-pitch face. The empty Load above
// leaves the lines it was handed as they are when a paint calls it.
Str C_Preview_descr::Font_name() {
    KX_NULL_RETURN(Str());
    return Str("Arial");
}
bool C_Preview_descr::Font_flag() { return true; }
