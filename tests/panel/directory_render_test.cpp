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

}  // namespace

TEST(Directory_render, Detailed_and_compact_views_of_a_fixture_folder) {
    Render(false, "panel_detailed.png");
    Render(true, "panel_compact.png");
}
