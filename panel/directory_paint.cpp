// Cell painting of the folder view. The table lays out rows and cells and
// calls Paint_cell twice per cell (background pass, then text pass); this
// file chooses each cell's colours, font and text shadow and draws the view's
// own marks: last-use stripes, the hover hatch, subfolder colour fills and the
// name hint. For the tab strip it colours the view's own tab, marks the
// current one, and draws the colour bar and the sound wave.
//
// Paint_cell runs for every visible cell on every repaint: what a cycle asks
// more than once (folder colours, the network test, selection membership) is
// asked once per table paint cycle, and nothing here touches the file system.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text/text.h"
#include "content/readable.h"
#include "draw/bitmap.h"
#include "draw/paint_tabs.h"
#include "panel/directory.h"

namespace {

// The names and values together give the byte order: alpha on top, then blue, green and red, so a
// value copied from an RGB source needs its outer colour bytes swapped.
constexpr int64_t kWhite = Color_value(0xFFFFFFFF);
constexpr int64_t kBlack = Color_value(0xFF000000);
constexpr int64_t kDark_grey = Color_value(0xFF404040);
constexpr int64_t kSilver = Color_value(0xFFC0C0C0);
constexpr int64_t kYellow = Color_value(0xFF00FFFF);
constexpr int64_t kRed = Color_value(0xFF0000FF);
constexpr int64_t kBlue = Color_value(0xFFFF0000);

// Lower-cases an ASCII extension into `buffer` without allocating; other
// extensions (rare) go through the full case mapping into `spill`.
std::string_view Lower_extension(std::string_view name, char (&buffer)[32], Str& spill) {
    // The last dot decides: "a.tar.gz" gives "gz", ".profile" gives "profile", and a name that
    // ends in a dot gives an empty extension, as does one without a dot.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view ext = name.substr(dot + 1);
    // An extension of exactly 32 bytes still fits, since no terminator is written. The view
    // returned points into buffer or spill, so the caller has to keep both alive while using it.
    if (ext.size() > sizeof buffer) {
        spill = Str_lower(ext);
        return spill.View();
    }
    for (size_t i = 0; i < ext.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(ext[i]);
        // A byte of 0x80 or more is not ASCII and can't be lowered alone. What was already written
        // to buffer is abandoned and the whole extension is mapped again.
        if (ch >= 0x80) {
            spill = Str_lower(ext);
            return spill.View();
        }
        buffer[i] = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
    return {buffer, ext.size()};
}

// One period of the wave over 17 points, as offsets from the middle line in heights.
constexpr double kWave[17] = {0, -0.22, -0.35, -0.45, -0.5, -0.45, -0.35, -0.22, 0,
                              0.22, 0.35, 0.45, 0.5, 0.45, 0.35, 0.22, 0};

}  // namespace

// The cell being painted, as the steps below see it.
struct C_Directory::Cell {
    C_Paint_table& table;
    C_Canvas& canvas;
    int64_t row = 0;       // the table's row index (-1: header)
    int64_t column = 0;
    int64_t pos = 0;       // position in Visible (compact: of this column's item)
    int64_t item = 0;      // position in Names
    bool folder = false;
    Rect rect;
    // Read from the table at the moment of asking, not stored in the cell, so the answer changes
    // within one call when a step such as Paint_last_use_stripes writes Paint_pass.
    bool Background() const { return table.Paint_state.Paint_pass != 0; }
    bool Header() const { return row < 0; }
};

// Answers kept for one paint cycle and refilled on demand. The known flags are separate from the
// values because any colour, and false for the network test, can be a real answer.
struct C_Directory::Paint_memo {
    int64_t cycle = -1;
    bool dir_color_known = false;
    int64_t dir_color = 0;
    bool network_known = false;
    bool network = false;
    std::unordered_map<std::string, int64_t> subfolder_colors;
    std::vector<bool> selected;  // by position; used for large selections
    bool selected_bits = false;
    // What the background pass laid under each cell of the row being painted,
    // so the text pass can keep its print readable on it.
    int64_t grounds_row = -2;
    // Indexed by column. The row beside it starts at -2 because -1 is the header, so no row
    // matches until a cell has been noted.
    std::vector<int64_t> grounds;
};

// A replaceable function pointer: the tab painter asks through it which file is playing, and
// unless it is reassigned the view's own preview answers.
Str (*C_Directory::Playing_audio_file)(C_Directory& view) = [](C_Directory& view) {
    return view.Preview->Playing_file();
};

// The accessors below reach the memo through here, so whichever asks first in a new cycle triggers
// the reset. The object is made once and then reused, which keeps references to it valid across
// calls.
C_Directory::Paint_memo& C_Directory::Memo() {
    if (!paint_memo_) paint_memo_ = std::make_shared<Paint_memo>();
    Paint_memo& m = *paint_memo_;
    const Ref<C_Paint_table> table = Table.Lock();
    const int64_t cycle = table.Is_null() ? -1 : table->Paint_state.Cycle;
    // Without a table the cycle is -1, and the memo is then emptied on every call, so nothing
    // remembered outside a paint can go stale.
    if (m.cycle != cycle || cycle < 0) {
        m.cycle = cycle;
        // The buttons, the cursor and the switches as they are for this cycle.
        if (cycle >= 0) Read_window_options();
        m.dir_color_known = m.network_known = false;
        m.subfolder_colors.clear();
        m.grounds_row = -2;
        // From 17 selected items on, a bitmap replaces searching the selection for every cell. It
        // is a snapshot: a selection changed within the cycle shows in the next one, while a
        // smaller selection is asked directly.
        m.selected_bits = Selected.Count() > 16;
        if (m.selected_bits) {
            m.selected.assign(static_cast<size_t>(Names.Count()), false);
            // Positions outside Names are skipped, as setting their bit would write past the
            // bitmap.
            for (int64_t p : Selected)
                if (p >= 0 && p < Names.Count()) m.selected[static_cast<size_t>(p)] = true;
        }
    }
    return m;
}

int64_t C_Directory::Memo_dir_color() {
    Paint_memo& m = Memo();
    if (!m.dir_color_known) {
        m.dir_color = Window_dir_color(Path);
        m.dir_color_known = true;
    }
    return m.dir_color;
}

// The bare name is enough as key because all entries belong to this view's Path and are dropped
// with the cycle. Path and name are joined without a separator, so Path has to end in a slash.
int64_t C_Directory::Memo_subfolder_color(const Str& name) {
    Paint_memo& m = Memo();
    const auto at = m.subfolder_colors.find(name.Text());
    if (at != m.subfolder_colors.end()) return at->second;
    const int64_t c = Window_dir_color(Path + name);
    m.subfolder_colors.emplace(name.Text(), c);
    return c;
}

bool C_Directory::Memo_network_path() {
    Paint_memo& m = Memo();
    if (!m.network_known) {
        m.network = C_Cached_dir::Is_network_path(Path);
        m.network_known = true;
    }
    return m.network;
}

// The size test covers names appended after the bitmap was built: they count as not selected until
// the next cycle. A negative position means no item and is not selected either.
bool C_Directory::Is_selected_position(int64_t item) {
    if (item < 0) return false;
    Paint_memo& m = Memo();
    if (m.selected_bits) return item < static_cast<int64_t>(m.selected.size()) && m.selected[static_cast<size_t>(item)];
    return Selected.Contains(item);
}

// ---- Row colour operations

void C_Directory::Set_item_text_color(bool is_folder, int64_t item) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    C_Canvas& canvas = *table->Canvas;
    // In the compact view this size wins, because Paint_compact_marks runs after Paint_list_cell
    // has set its own: a line height of 20 gives 16 here instead of 15.
    canvas.Font->Size = table->Line_height() - 4;
    // A folder's pen is left alone here; Paint_row_kind sets it later from the configured folder
    // colour.
    if (is_folder) return;
    char buffer[32];
    Str spill;
    canvas.Pen_color = Window_extension_color(Lower_extension(Names.Get(item).View(), buffer, spill));
}

void C_Directory::Set_item_back_color(int64_t item) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    C_Canvas& canvas = *table->Canvas;
    if (item >= 0) {
        canvas.Fill_color = Window_theme_back_color(Color_average(Memo_dir_color(), kWhite));
    } else if (Is_file_panel) {
        canvas.Fill_color = kSilver;
    } else {
        // The root test is not remembered, but it is reached only when the remembered path test
        // says no.
        const bool network = Memo_network_path() || C_Cached_dir::Is_network_root(Path);
        canvas.Fill_color = network ? kSilver : kYellow;
    }
}

void C_Directory::Set_row_colors(int64_t item) {
    // Runs after Paint_row_kind and overrides its pen for deleted and selected items. It also
    // leaves Row_text_color, Row_back_color and Row_selected behind for later cells and steps, so
    // it has to come before the stripes and the folder fill that read Row_selected.
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    C_Canvas& canvas = *table->Canvas;
    const int64_t row = table->Paint_state.Painted_row;
    const bool data_row = row >= 0;
    const Str& name = Names.Get(item);
    const bool folder = Is_folder_name(name.View());
    // Silver lasts only if the item is not selected: the selection branch below sets the pen
    // again.
    if (data_row && (Items.Get(item).attributes & kAttr_deleted_here) != 0) canvas.Pen_color = kSilver;
    // The whole-row call (hook column -1) stands for column 0.
    const bool first_cell = table->Paint_state.Paint_pass && table->Hook_column <= 0;
    // In the list view the row's base colours are worked out at its first background cell and
    // reused by the other cells. In the compact view neighbouring cells show different items, so
    // each works out its own.
    if (first_cell || Compact) {
        Row_back_color = Window_theme_back_color(kWhite);
        if (folder) {
            const int64_t c = Color_value(static_cast<uint32_t>(Options.Dir_color));
            Row_text_color = Window_theme_fore_color(c);
        } else {
            char buffer[32];
            Str spill;
            Row_text_color = Window_extension_color(Lower_extension(name.View(), buffer, spill));
        }
    }
    if (data_row && Is_selected_position(item)) {
        canvas.Fill_color = Color_invert_lightness(Row_back_color);
        canvas.Pen_color = Row_back_color;
        // The print takes the ground colour and its shadow the item's own colour. When the two are
        // equal the shadow would merge with the print, so the pen moves halfway to white for a
        // dark colour, or to black for a light one.
        if (Row_text_color == Row_back_color)
            canvas.Pen_color = Window_theme_back_color(
                Color_average(Row_text_color, Color_is_dark(Row_text_color) ? kWhite : kBlack));
        table->Emboss_color = Row_text_color;
        table->Emboss_twice = folder;
        table->Emboss_offset = Pixels_to_points(1);
        Row_selected = true;
    } else {
        // Emboss_offset is left as Paint_row_kind set it, so an unselected folder keeps its shadow
        // and a file stays without one.
        table->Emboss_twice = 0;
        table->Emboss_color = Window_theme_back_color(kBlack);
        Row_selected = false;
    }
}

void C_Directory::Compute_last_use_highlight(int64_t item) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    C_Canvas& canvas = *table->Canvas;
    const File_info_rec& rec = Items.Get(item);
    const bool folder = Is_folder_name(Names.Get(item).View());
    // The created field serves as the last-use time here. An item is scored only if that time is
    // set and later than its modification, so one that was merely written gets no stripes.
    const bool applies = Options.Store_time_used && table->Paint_state.Painted_row >= 0 && rec.created.value != 0 &&
                         rec.created.value > rec.modified.value && !Memo_network_path();
    Use_percent = 0;
    if (applies) {
        // The bounds are kept once found, so the walk over all items is not repeated for each
        // cell; it runs again when Oldest_use_time is back at zero or below.
        if (Oldest_use_time.value <= 0) {
            // Items without a stored time (0) take no part in the bounds.
            bool any = false;
            for (const File_info_rec& r : Items) {
                if (r.created.value == 0) continue;
                // The first timed item sets both bounds outright. Oldest_use_time is zero or
                // negative on entry, so a plain comparison would leave it there.
                if (!any || r.created.value < Oldest_use_time.value) Oldest_use_time = r.created;
                if (!any || r.created.value > Newest_use_time.value) Newest_use_time = r.created;
                any = true;
            }
            const Date_time now = Date_time_now();
            // Ages count back from now, or from the newest stored time if that lies in the future.
            if (now.value > Newest_use_time.value) Newest_use_time = now;
        }
        // Uses older than 100 days all count as 100 days old, so one very old item can't stretch
        // the scale until the rest look equally recent.
        const double span = std::min(100.0, Date_time_diff_days(Newest_use_time, Oldest_use_time));
        if (span > 0) {
            const double age = std::min(span, Date_time_diff_days(Newest_use_time, rec.created));
            const double r = age / span;
            // The exponent makes the score fall fast at first. With a span of 100 days, an age of
            // 10 gives 0.1 to the power 0.3, about 0.501, hence a score of 50; an age of 25 gives
            // 35; the full span gives 0, which counts as unscored.
            Use_percent = r > 0 ? 100 - static_cast<int64_t>(std::trunc(std::pow(r, 0.3) * 100)) : 100;
        } else {
            Use_percent = 100;
        }
    }
    // Taken before a low score is zeroed below, so the last line can still tell a low score from
    // none.
    const bool scored = Use_percent > 0;
    if (scored) {
        int64_t h = Options.Highlight_percents;
        // Above 40 means an age below roughly 18 percent of the span; lower scores are zeroed and
        // leave no stripes.
        Row_striped = Use_percent > 40;
        if (Row_striped) {
            const bool selected = Is_selected_position(item);
            if (selected) Use_percent = h = 100;
            const int64_t p = canvas.Pen_color, f = canvas.Fill_color;
            Stripe_color = f;
            // The pen colour enters with half of Use_percent, and the result is weighed against
            // the fill with h. A score of 80 enters with 40; a selected row, with both set to 100
            // above, uses 50 and 100.
            Stripe_back_color = Color_mix(Color_mix(p, f, Use_percent / 2), f, h);
            const double pixel = Pixels_to_points(1);
            table->Emboss_offset = selected ? -pixel : pixel;
            table->Emboss_color = selected ? Window_theme_back_color(kWhite)
                                           : folder ? Window_theme_back_color(kBlack) : f;
            table->Emboss_twice = 1;
        } else {
            Use_percent = 0;
        }
    }
    if (!scored && !folder) table->Emboss_offset = 0;
}

// Needs Stripe_color and Stripe_back_color from Compute_last_use_highlight. The canvas settings
// are put back at the end because the callers go on reading the pen and fill.
void C_Directory::Paint_last_use_stripes(bool selected) {
    KX_NULL_RETURN();
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    C_Canvas& canvas = *table->Canvas;
    const Rect r = table->Paint_state.Cell_rect;
    const Rect clip = canvas.Clip_rect;
    const int64_t pen = canvas.Pen_color, fill = canvas.Fill_color, pen_style = canvas.Pen_style;
    const double pen_width = canvas.Pen_width;
    canvas.Clip_rect = r;
    canvas.Pen_color = canvas.Fill_color = Stripe_back_color;
    canvas.Rectangle(r);
    const double pixel = Pixels_to_points(1);
    // The cell was filled to its edge, and the stripes are clipped one pixel inside it, which
    // leaves a thin frame in the back colour.
    canvas.Clip_rect = Rect_inflate(r, -pixel, -pixel);
    canvas.Pen_style = SOLID_PEN;
    canvas.Pen_color = Stripe_color;
    canvas.Pen_width = static_cast<double>(Points_to_pixels(3));
    // The extra 16 carries the slanted lines past the right edge: a width of 100 gives n = 11, so
    // twelve lines, the last running from 95 to 113.
    const int64_t n = static_cast<int64_t>(std::trunc((r.width + 16) / 10));
    const double top = r.y, bottom = Rect_bottom(r);
    for (int64_t i = 0; i <= n; ++i) {
        const double x = r.x + 10.0 * static_cast<double>(i);
        // Selected rows lean the other way. The lines overshoot the cell by 3 above and below so
        // that the clip, not the pen's end, finishes them.
        if (selected)
            canvas.Line(Point_make(x, top - 3), Point_make(x - 12, bottom + 3));
        else
            canvas.Line(Point_make(x - 15, top - 3), Point_make(x + 3, bottom + 3));
    }
    canvas.Clip_rect = clip;
    canvas.Pen_color = pen;
    canvas.Fill_color = fill;
    canvas.Pen_width = pen_width;
    canvas.Pen_style = pen_style;
    // The table neither fills this cell nor lays its highlight over the stripes.
    table->Paint_state.Paint_pass = 0;
    table->Paint_state.Fill_cells = 0;
    // In the list view the flag serves several cells of the row, so columns 0 to 2 leave it
    // standing and later ones drop it. In the compact view it belongs to one item and must not
    // reach the next cell.
    if (Compact || table->Paint_state.Paint_column > 2) Row_striped = false;
}

double C_Directory::Advance_wave_phase() {
    KX_NULL_RETURN(0.0);
    const Date_time now = Date_time_now();
    if (Wave_time.value == 0) Wave_time = now;
    const double steps = std::floor(Date_time_diff_ms(now, Wave_time) / 30.0);
    if (steps > 0) {
        // Wrapping at 100 is invisible: that phase shifts the wave by one tab width, which is four
        // whole periods of the curve in Paint_tab_bar_and_wave.
        Wave_phase = std::fmod(Wave_phase + steps, 100.0);
        // Advanced by whole steps rather than set to now, so the remainder counts next time: after
        // 100 ms the phase moves 3 steps, the time moves 90 ms, and 10 ms carry over. Frequent
        // repaints therefore don't slow the wave.
        Wave_time = Date_time_add_ms(Wave_time, static_cast<int64_t>(steps) * 30);
    } else if (steps < 0) {
        Wave_time = now;  // the clock went back
    }
    return Wave_phase;
}

// ---- List cells

void C_Directory::Paint_cell(const Str& control_name) {
    KX_NULL_RETURN();
    if (control_name == "TABS")
        Paint_tab_cell();
    else
        Paint_list_cell();
}

void C_Directory::Paint_list_cell() {
    const Ref<C_Paint_table> table = Table.Lock();
    if (table.Is_null()) return;
    St_paint_state__C_Paint_table& ps = table->Paint_state;
    Cell c{*table, *table->Canvas};
    c.row = ps.Painted_row;
    c.column = ps.Paint_column;
    c.rect = ps.Cell_rect;
    Last_cell_rect = c.rect;
    c.canvas.Clip_rect = c.rect;
    c.canvas.Font->Size = table->Line_height() - 5;
    c.pos = c.row;
    c.item = Visible.Get(c.pos);
    c.folder = Is_folder_name(Names.Get(c.item).View());
    // Comes before everything that uses the item, because the compact view replaces the cell's
    // position, item and folder flag.
    if (Compact) {
        Paint_compact_marks(c);
    } else if (c.Header() && c.Background() && c.column == 0) {
        Name_hint_shown = false;
    }
    Paint_row_kind(c);
    c.canvas.Font->Bold = (c.folder && Options.Dir_bold) || Options.All_bold;
    Set_row_colors(c.item);
    // Taken after the selection and deletion colours but before the readability adjustment, so the
    // hint gets the row's own colour.
    const int64_t pen = c.canvas.Pen_color;
    if (Is_file_panel) ps.Remainder_color = Memo_dir_color();
    if (Compact) c.canvas.Clip_rect = c.rect;
    // Done in the background pass because a list name that doesn't fit has its cell text emptied,
    // which has to happen before the text pass prints it.
    if (c.Background() && !c.Header() && c.pos == Hover_row && (Compact || c.column == 0)) {
        Name_hint_color = pen;
        Paint_name_hint(c);
    }
    // What the background pass laid under each cell, so the text pass keeps
    // its print readable on it (a cell left alone shows the canvas fill; the
    // header's cells are filled again in the text pass).
    Paint_memo& m = Memo();
    const auto note_ground = [&](int64_t color) {
        if (m.grounds_row != c.row) {
            m.grounds_row = c.row;
            // One row is remembered at a time, so noting a cell of another row forgets the earlier
            // one; a text pass that finds no match falls back to the canvas fill.
            m.grounds.clear();
        }
        const auto at = static_cast<size_t>(std::max<int64_t>(0, c.column));
        // Columns skipped so far are filled in with the current canvas colour: a first note for
        // column 2 also gives columns 0 and 1 an entry.
        if (m.grounds.size() <= at) m.grounds.resize(at + 1, c.canvas.Fill_color);
        m.grounds[at] = color;
    };
    if (!c.Background()) {
        const auto at = static_cast<size_t>(std::max<int64_t>(0, c.column));
        const bool known = !c.Header() && m.grounds_row == c.row && at < m.grounds.size();
        c.canvas.Pen_color = kx_theme::Readable_on(c.canvas.Pen_color, known ? m.grounds[at] : c.canvas.Fill_color);
    }
    // Placed after the colours are chosen, so names keep their print during a drag while hatch,
    // stripes and folder fills are left out. The ground is still noted for the text pass.
    if (Drag_guard_holds()) {
        if (c.Background()) note_ground(c.canvas.Fill_color);
        return;
    }
    int64_t ground = c.canvas.Fill_color;
    if (!c.Background() && !c.Header() && c.pos == Hover_row && !Name_hint_shown && Options.Cursor_in_window) {
        Paint_hover_hatch(c);
    } else if (c.Background() && !Compact && Row_striped && !Memo_network_path()) {
        // Compact cells are excluded by the condition because Paint_compact_marks has already
        // drawn theirs.
        Paint_last_use_stripes(Row_selected);
        ground = Stripe_back_color;
    }
    if (Paint_folder_fill(c)) ground = c.canvas.Fill_color;
    if (c.Background()) {
        note_ground(ground);
        return;
    }
    if (!Compact && c.column == 1) c.canvas.Clip_rect = Rect_empty();
}

// The compact view: each cell shows its own item, running down the columns.
void C_Directory::Paint_compact_marks(Cell& c) {
    // Set again for each cell, since stripes drawn in an earlier one switch it off.
    if (c.Background()) c.table.Paint_state.Fill_cells = 1;
    if (c.column > 0) {
        // With 20 rows per column, row 3 of column 2 shows position 43. Column 0 keeps the
        // position and item Paint_list_cell already found.
        c.pos = Rows_per_column() * c.column + c.pos;
        c.item = Visible.Get(c.pos);
        c.folder = Is_folder_name(Names.Get(c.item).View());
    }
    // Both colours have to be on the canvas before the highlight is computed, as the stripe colour
    // is mixed from the current pen and fill.
    Set_item_text_color(c.folder, c.item);
    Set_item_back_color(c.item);
    if (c.Background() && Options.Store_time_used) {
        Compute_last_use_highlight(c.item);
        if (Row_striped) {
            // Brings Row_selected up to date for this cell's item; otherwise the stripes would
            // lean by the previous cell's selection.
            Set_row_colors(c.item);
            Paint_last_use_stripes(Row_selected);
        }
    }
}

// Pen, fill and text shadow by the kind of row: header, folder or file.
void C_Directory::Paint_row_kind(Cell& c) {
    C_Paint_table& t = c.table;
    const double pixel = Pixels_to_points(1);
    const double shadow = Options.Scale < 1 ? pixel / 2 : pixel;
    if (c.Header()) {
        c.canvas.Pen_color = Window_theme_back_color(kWhite);
        c.canvas.Fill_color = Window_theme_back_color(kDark_grey);
        // The fill stops one pixel short on the left and right, leaving a gap between neighbouring
        // header cells.
        c.canvas.Rectangle(Rect_make(c.rect.x + pixel, c.rect.y, c.rect.width - 2 * pixel, c.rect.height));
        t.Emboss_color = Window_theme_back_color(kBlack);
        t.Emboss_offset = shadow;
    } else if (c.folder) {
        // On a light fill a shadow under the folder's coloured name only blurs it.
        t.Emboss_offset = Options.Dark_theme ? shadow : 0;
        const int64_t dir = Color_value(static_cast<uint32_t>(Options.Dir_color));
        c.canvas.Pen_color = Window_theme_fore_color(dir);
        t.Emboss_color = Window_theme_back_color(kBlack);
    } else {
        char buffer[32];
        Str spill;
        c.canvas.Pen_color = Window_extension_color(Lower_extension(Names.Get(c.item).View(), buffer, spill));
        // A file name has no shadow by default; Set_row_colors turns it on again for a selected
        // one.
        t.Emboss_offset = 0;
    }
}

// A name wider than its cell is drawn whole by the overlay instead.
void C_Directory::Paint_name_hint(Cell& c) {
    const Str& name = Names.Get(c.item);
    if (Compact) {
        // The compact view hands the name over without measuring it and leaves Name_hint_shown and
        // the rectangle untouched.
        Name_hint_text = name;
        return;
    }
    const Str& text = c.table.Row_texts.Get(c.column);
    // Measures the cell's text, which may differ from the name. Font size and boldness have to be
    // set by now, or the width would not match what is printed.
    if (c.canvas.Text_extent(text).width <= c.rect.width) return;
    Name_hint_shown = true;
    Name_hint_rect = c.rect;
    // The hint may run to the table's right edge: in a table 600 wide, a cell starting at 20 gives
    // it 580.
    Name_hint_rect.width = c.table.Get_width() - c.rect.x;
    Name_hint_text = name;
    // Emptied so the name is not printed a second time, cut off, under the overlay. It comes last
    // because text refers to this same entry.
    c.table.Row_texts.Set(c.column, Str());
}

// While a button is held over the list for a drag, the marks stay away.
bool C_Directory::Drag_guard_holds() {
    if (!Options.Left_button_down && !Options.Right_button_down) return false;
    // A press of up to 600 ms still counts as a click, so the marks don't flicker away each time a
    // button goes down.
    return Date_time_diff_ms(Date_time_now(), Options.Mouse_down_time) > 600;
}

void C_Directory::Paint_hover_hatch(const Cell& c) {
    C_Canvas& cv = c.canvas;
    const Rect clip = cv.Clip_rect;
    const int64_t pen = cv.Pen_color;
    cv.Clip_rect = c.rect;
    cv.Pen_color = kSilver;
    const double left = c.rect.x, top = c.rect.y, h = c.rect.height, bottom = Rect_bottom(c.rect);
    // Lines stand 4 apart and rise at 45 degrees, so the last must start a cell height beyond the
    // right edge to reach the bottom corner: width 100 and height 20 give n = 30, ending at 120.
    const int64_t n = static_cast<int64_t>(std::trunc(c.rect.width + h + 2)) / 4;
    for (int64_t i = 0; i <= n; ++i) {
        const double x = left + 4.0 * static_cast<double>(i);
        cv.Line(Point_make(x - h, bottom), Point_make(x, top));
    }
    cv.Clip_rect = clip;
    cv.Pen_color = pen;
}

// Columns 1 to 3 of a subfolder row take the subfolder's colour; the
// header's take the parent folder's when the first name is a folder.
bool C_Directory::Paint_folder_fill(const Cell& c) {
    // Nothing is drawn here. The colours are left on the canvas, and the result tells
    // Paint_list_cell to note the new fill as the cell's ground.
    if (!c.Background() || Compact || !Is_file_panel || c.column < 1 || c.column > 3) return false;
    const Str& name = Names.Get(c.item);
    if (!Is_folder_name(name.View())) return false;
    C_Canvas& cv = c.canvas;
    if (c.Header()) {
        std::string_view p = Path.View();
        // Without this the search would find the trailing slash and yield the folder itself:
        // "/a/b/" becomes "/a/b", whose last slash gives the parent "/a/". A path with no slash
        // left is used as it is.
        if (!p.empty() && p.back() == '/') p.remove_suffix(1);
        const size_t slash = p.rfind('/');
        cv.Fill_color = Window_dir_color(Str(slash == std::string_view::npos ? p : p.substr(0, slash + 1)));
        return true;
    }
    int64_t pen = Window_theme_fore_color(Color_value(static_cast<uint32_t>(Options.Dir_color)));
    int64_t fill = Memo_subfolder_color(name);
    if (Options.Grayscale_back) fill = Window_color_to_gray(fill);
    c.table.Emboss_color = Window_theme_back_color(kBlack);
    // A selected row swaps the two, so the subfolder's colour moves to the print and still shows.
    if (Row_selected) std::swap(pen, fill);
    cv.Pen_color = pen;
    cv.Fill_color = fill;
    return true;
}

// ---- Tab cells

bool C_Directory::Track_active_tab(C_Paint_tabs& tabs) {
    KX_NULL_RETURN(false);
    const double left = tabs.Tab_left(tabs.Active_tab());
    // The tolerance keeps rounding noise from requesting a repaint at every tab cell. The stored
    // place changes only on a real move, so slow drift adds up until it counts.
    if (std::fabs(left - Active_tab_left) <= 0.1) return false;
    Active_tab_left = left;
    Window_repaint("FILTERS");
    return true;
}

void C_Directory::Paint_tab_cell() {
    const Host_ref w = Host();
    const Ref<C_Paint_tabs> strip = w->Tab_strip();
    if (w.Is_null() || strip.Is_null()) return;
    C_Paint_tabs& tabs = *strip;
    const int64_t painted = tabs.Painting_item;
    if (painted == -1) return;  // before the tabs: nothing of this view's is drawn yet
    C_Canvas& cv = *tabs.Canvas;
    Track_active_tab(tabs);
    const int64_t active = tabs.Active_tab();
    cv.Font->Bold = tabs.Objects.Get(active).Get() == this;
    if (Is_file_panel) cv.Fill_color = w->Dir_color(Path);
    if (w->Current_content().Get() == this) {
        tabs.Marks.Set(active, 1);
        // The mark takes the tab's colour before the fill is replaced on the next line; in the
        // other order it would take the replacement.
        tabs.Mark_color = cv.Fill_color;
        cv.Fill_color = w->Theme_fore_color(kWhite);
    } else if (Options.Copy_targets) {
        tabs.Marks.Set(active, 0);
        tabs.Mark_color = w->Theme_fore_color(kRed);
    } else {
        for (int64_t k = 0; k < tabs.Marks.Count(); ++k) tabs.Marks.Set(k, 0);
    }
    cv.Pen_color = w->Theme_fore_color(kBlack);
    if (painted == -2) Paint_tab_bar_and_wave(tabs);
}

void C_Directory::Paint_tab_bar_and_wave(C_Paint_tabs& tabs) {
    C_Canvas& cv = *tabs.Canvas;
    const double h = tabs.Get_height();
    const int64_t active = tabs.Active_tab();
    const int64_t pen = cv.Pen_color, fill = cv.Fill_color;
    if (Is_file_panel) {
        cv.Fill_color = cv.Pen_color = Window_dir_color(Path);
        cv.Rectangle(Rect_make(tabs.Tab_left(active) + 1, 3 * h / 4, tabs.Tab_width(active) - 2, h));
        cv.Pen_color = pen;
        cv.Fill_color = fill;
    }
    // The first tab, in tab order, whose folder holds the file being played.
    int64_t i = 0;
    for (; i < tabs.Objects.Count(); ++i) {
        const Ref<C_Directory> view = Ref_cast<C_Directory>(tabs.Objects.Get(i).Lock());
        if (view.Is_null()) continue;
        const Str file = Playing_audio_file(*view);
        if (!file.Empty() && Path_dir(file) == view->Path) break;
    }
    if (i >= tabs.Objects.Count()) return;
    const double W = tabs.Tab_width(i), H = h - 4, top = 2, m = top + H / 2;
    const double left = tabs.Tab_left(i);
    // The phase moves only when a wave is drawn. After a pause the elapsed time is taken in one go
    // and wrapped.
    const double phase = Advance_wave_phase();
    DynARec<Point> points;
    // Sixteen steps of a 64th of the tab's width make one period a quarter of the tab. The offsets
    // reach half of H both ways, so the curve spans the full height, and the phase shifts it left.
    for (int k = 0; k <= 16; ++k)
        points.Append(Point_make(left - W * phase / 100 + k * W / 64, m + H * kWave[k]));
    for (int rep = 0; rep < 7; ++rep) {
        // Fixed before the inner loop, which lengthens the list. Each round repeats all points but
        // the first, doubling the segments from 16 to 32 and finally to 2048. Whole periods are
        // repeated, so the joins are smooth, and the line still covers the tab when the phase has
        // moved it nearly one width left.
        const int64_t count = points.Count();
        for (int64_t j = 1; j < count; ++j)
            points.Append(Point_make(points.Get(points.Count() - 1).x + W / 64, points.Get(j).y));
    }
    Rect clip = Rect_make(left, top, W, H);
    // Other tabs show a narrower part of the wave. With H = 20 and a tab at 100, 120 wide, one
    // right of the active tab shows 120 to 220, and one left of it, moved back by 12, shows 108 to
    // 208.
    if (i != active) {
        clip.x += H;
        clip.width -= H;
        if (i < active) clip.x -= 0.6 * H;
    }
    const Rect saved_clip = cv.Clip_rect;
    cv.Clip_rect = clip;
    cv.Pen_color = kBlue;
    cv.Polygon(points, false);
    cv.Clip_rect = saved_clip;
    // The clip and pen are put back for whatever is painted next; the fill was already restored
    // after the colour bar.
    cv.Pen_color = pen;
}
