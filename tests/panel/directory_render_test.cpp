// Renders of the folder view on a small fixture folder, detailed and compact,
// for a person to look at (build/renders).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/native/qx9_form.h"
#include "tests/common/temp_dir.h"
#include "tests/panel/panel_form.h"

namespace {

void Make_fixture(const Temp_dir& dir) {
    dir.Write("Documents/readme.txt", "x");
    dir.Write("Music/a.mp3", "x");
    dir.Write("Pictures/b.png", "x");
    dir.Write("movie.mkv.part", std::string(3 << 20, 'x'));
    dir.Write(".bashrc", "x");
    dir.Write("report.doc", std::string(150000, 'x'));
    dir.Write("report.txt", std::string(1536, 'x'));
    dir.Write("file10.log", "x");
    dir.Write("file2.log", "xx");
    dir.Write("[2019] Holiday.jpg", std::string(40000, 'x'));
    dir.Write("notes.md", std::string(700, 'x'));
}

void Render(bool compact, const char* file) {
    Temp_dir dir;
    Make_fixture(dir);
    Ref<Panel_form> f = Make_panel_form(420, 220);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    d->Compact = compact;
    Tick_until_complete(d);
    d->Setup_columns();
    d->Select_item(d->Position_of(Str("report.doc")));
    f->table->Invalidate();
    f->Process_messages();
    EXPECT_EQ(d->Visible.Count(), 10);
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(f->native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
}

// The painted marks: a selection, a row this panel deleted, rows used
// lately (striped), the hovered row, in either theme.
void Render_marks(bool compact, bool dark, const char* file) {
    Temp_dir dir;
    Make_fixture(dir);
    dir.Write("a-very-long-name-that-does-not-fit-in-its-column.txt", "x");
    Ref<Panel_form> f = Make_panel_form(460, 240);
    Ref<C_Directory> d = Panel_on(f, dir.Path());
    d->Compact = compact;
    d->Options.Dark_theme = dark;
    Tick_until_complete(d);
    d->Setup_columns();
    d->Select_item(d->Position_of(Str("report.doc")));
    d->Select_item(d->Position_of(Str("Music/")));
    const int64_t gone = d->Position_of(Str("file2.log"));
    d->Items.Kx_storage()[static_cast<size_t>(gone)].attributes |= C_Directory::kAttr_deleted_here;
    // Lately used: stamped after their modification, the newest today.
    d->Options.Store_time_used = true;
    const struct {
        const char* name;
        double days_ago;
    } used[] = {{"notes.md", 0}, {"report.doc", 1}, {"Pictures/", 2}, {"report.txt", 30}};
    for (const auto& u : used) {
        File_info_rec& r = d->Items.Kx_storage()[static_cast<size_t>(d->Position_of(Str(u.name)))];
        r.modified = Date_time_add_days(Date_time_now(), -60);
        r.created = Date_time_add_days(Date_time_now(), -u.days_ago);
    }
    d->Reset_use_times();
    // Hovered: in the detailed view the long name (its hint), in the compact view a short one.
    const int64_t hovered = d->Position_of(Str(compact ? "notes.md" : "a-very-long-name-that-does-not-fit-in-its-column.txt"));
    for (int64_t r = 0; r < d->Visible.Count(); ++r)
        if (d->Visible.Get(r) == hovered) d->Hover_row = r;
    f->table->Invalidate();
    f->Process_messages();
    if (!compact) {
        EXPECT_TRUE(d->Name_hint_shown);
        EXPECT_EQ(d->Name_hint_text, Str("a-very-long-name-that-does-not-fit-in-its-column.txt"));
    }
    // Painted again with the overlay, which draws that name whole, as the window shows it.
    f->overlay = true;
    f->table->Invalidate();
    f->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    EXPECT_TRUE(C_QX9_form::Grab_to_png(f->native_handle, Str(std::string(KX_RENDER_DIR "/") + file)));
}

}  // namespace

TEST(Render_tool, Panel_marks_in_the_detailed_and_compact_views_light_and_dark) {
    Render_marks(false, false, "panel_marks_detailed_light.png");
    Render_marks(false, true, "panel_marks_detailed_dark.png");
    Render_marks(true, false, "panel_marks_compact_light.png");
    Render_marks(true, true, "panel_marks_compact_dark.png");
}

TEST(Render_tool, Panel_detailed_and_compact_views_of_a_fixture_folder) {
    Render(false, "panel_detailed.png");
    Render(true, "panel_compact.png");
}
