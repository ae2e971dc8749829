/*
 * Builds the window that the main-window tests run on and brings it to a known state. Started
 * makes its folders and points HOME at them before it creates the Kestrel_fixture, because the
 * first tab is taken from HOME; on the way out the window goes before HOME is put back. The
 * fixture arranges the tabs before it shows the window. Listings are filled in by jobs, so
 * Settle_listings ticks the window until both panels report theirs complete. The application
 * itself is initialised before the first test.
 */
#include "tests/mainwin/kestrel_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "panel/directory.h"
#include "tests/common/wait.h"

void Open_folder_tabs(C_Kestrel& k) {
    // Arranged as the start would: nothing is saved yet.
    Set_for_now<bool> loading(k.Loading_settings, true);
    // Only a start with a single Computer tab is rearranged; any other set of tabs is kept. HOME
    // must be set, since a std::string cannot be made from a null pointer.
    if (k.Tabs->Item_count() == 1 && Is_computer_path(k.Current_content()->Get_path())) {
        k.Remove_all_tabs();
        std::string home = std::getenv("HOME");
        if (!home.ends_with('/')) home += '/';
        k.Add_tab(k.New_folder_content(Str(home)));
        k.Add_tab(k.New_folder_content(Str("/")));
        k.Select_tab(0);
        k.Update_caption();
    }
    if (!k.Split_view_on()) k.Toggle_split_view();
}

Kestrel_fixture::Kestrel_fixture(bool as_a_user_starts) {
    screen = Make<C_Screen>();
    screen->quiet = 1;
    window = Make<C_Kestrel>(screen);
    if (!as_a_user_starts) Open_folder_tabs(*window);
    window->Show();
    window->Process_messages();
}

Kestrel_fixture::~Kestrel_fixture() {
    window->Release_fields();
    screen->Release_fields();
}

void Kestrel_fixture::Resize(double width, double height) {
    window->Set_size(2, width, height);
    window->Process_messages();
    window->Place_address_row();
    window->Update_controls();
    window->Process_messages();
}

St_point Extension_filter_button_middle(C_Kestrel& k, std::string_view extension) {
    const Ref<C_Directory> d = Ref_cast<C_Directory>(k.Current_content());
    St_filter_drawn__C_Directory wanted;
    wanted.Kind = FILTER_EXT;
    wanted.Text = Str(extension);
    const int64_t i = d->Find_filter_button(wanted);
    if (i < 0) return Point_make(-1, -1);
    const St_rect bar = k.Filters_box->Bounds();
    const St_rect r = d->Filter_buttons.Get(i).Drawn_rect;
    // The button's rectangle is relative to the bar, so the bar's origin is added: a bar at x 100
    // with a button at 20 that is 40 wide gives 140.
    return Point_make(bar.x + r.x + r.width / 2, bar.y + r.y + r.height / 2);
}

void Settle_listings(C_Kestrel& k) {
    // The listings come from jobs: their answer ends the wait, not a count of
    // ticks. A tick comes first: it takes what a listing already holds.
    k.Refresh_tick_step();
    kx_test::Wait_until(
        [&] {
            // Both contents are fetched again on each check. One that is missing or is not a
            // folder view casts to null and counts as settled, so it cannot hold up the wait.
            const Ref<C_Directory> a = Ref_cast<C_Directory>(k.Current_content());
            const Ref<C_Directory> b = Ref_cast<C_Directory>(k.Second_content());
            return (a.Is_null() || a->Listing_complete) && (b.Is_null() || b->Listing_complete);
        },
        [&] { k.Refresh_tick_step(); });
}

Started::Started() : old_home(std::getenv("HOME")) {
    std::filesystem::create_directories(home.Path() + "/alpha/inner");
    std::filesystem::create_directories(home.Path() + "/beta");
    home.Write("gamma.txt", "g");
    setenv("HOME", home.Path().c_str(), 1);
    f = new Kestrel_fixture();
    Settle_listings(*f->window);
}

Started::~Started() {
    delete f;
    setenv("HOME", old_home.c_str(), 1);
}

namespace {
class Kestrel_environment : public ::testing::Environment {
public:
    void SetUp() override { C_QX9_form::Init_application(); }
};
// The constant exists to make the registration run during static initialisation, before main
// starts the tests. GoogleTest owns the environment and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Kestrel_environment);
}  // namespace

std::vector<std::string> Tab_paths(C_Kestrel& k) {
    std::vector<std::string> paths;
    for (int64_t i = 0; i < k.Tabs->Item_count(); ++i)
        paths.push_back(Ref_cast<C_Prototype>(k.Tabs->Objects.Get(i)).Lock()->Get_path().Text());
    return paths;
}
