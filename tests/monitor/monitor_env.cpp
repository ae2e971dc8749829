/*
 * Sets up a monitor over made-up volumes and takes it down again. The constructor makes real
 * folders, describes them in a fake mount table and answers for volume types and labels through
 * probes, all before Build creates the monitor. The table and probes are shared by the whole
 * process, so the destructor must reset them.
 */
#include "tests/monitor/monitor_env.h"

#include <stdlib.h>

#include <filesystem>

#include "base/settings/config.h"
#include "content/settings_root.h"

Monitor_env::Volumes_dir::Volumes_dir() {
    std::string pattern = Test_home() + "/vols-XXXXXX";
    // mkdtemp fills in the X's within pattern's own buffer, so on success pattern is the path.
    path = mkdtemp(pattern.data()) ? pattern : std::string();
}

Monitor_env::Volumes_dir::~Volumes_dir() { Remove_tree(path); }

Monitor_env::Monitor_env(bool build) {
    c = vols / "c";
    d = vols / "d";
    e = vols / "e";
    inner = c + "/inner";
    for (const std::string& p : {c, d, e, inner}) std::filesystem::create_directories(p);
    // The last line names mount 31 as its parent, which nests inner in c.
    mountinfo = "31 1 8:1 / " + c + " rw - ext4 /dev/fixture_c rw\n" +   //
                "32 1 11:0 / " + d + " ro - iso9660 /dev/sr0 ro\n" +     //
                "33 1 8:17 / " + e + " rw - vfat /dev/fixture_e rw\n" +  //
                "34 31 8:33 / " + inner + " rw - ext4 /dev/fixture_i rw\n";
    Volume_fixture_set(mountinfo);
    C_Monitor_files_changing::Volume_type_probe = [this](const Str& mount) -> uint8_t {
        if (mount.Text() == d) return kDrive_cdrom;
        if (mount.Text() == e) return kDrive_removable;
        return kDrive_fixed;
    };
    C_Monitor_files_changing::Volume_label_probe = [this](const Str& mount) -> Str {
        if (mount.Text() == c) return Str("Win");
        if (mount.Text() == inner) return Str("Inner");
        return Str();
    };
    screen = Make<C_Screen>();
    screen->quiet = 1;
    if (build) Build();
}

void Monitor_env::Build() {
    m = Make<C_Monitor_files_changing>(screen);
    m->Pointer_inside_override = 0;
}

// The window goes first, while its volumes and probes still stand. Stored settings are deleted
// last, including any it saved while closing.
Monitor_env::~Monitor_env() {
    if (!m.Is_null()) Ref_dispose_now(m);
    screen->Release_fields();
    C_Monitor_files_changing::Volume_type_probe = nullptr;
    C_Monitor_files_changing::Volume_label_probe = nullptr;
    Volume_fixture_set("");
    const Ref<C_Config> cfg = C_Config::Open_write(Str(kSettings_root), false, Str("Monitor_disk"));
    for (const char* v : {"Log_height", "Width_1_pulse", "Alerts_on", "Left", "Top", "Width", "Height"})
        cfg->Delete_value(Str(v));
}

std::vector<std::string> Monitor_env::Area_names() const {
    std::vector<std::string> names;
    for (int64_t i = 0; i < m->Areas.Count(); ++i) names.push_back(m->Areas.Get(i).name.Text());
    return names;
}

int64_t Monitor_env::Area_index(const std::string& name) const {
    for (int64_t i = 0; i < m->Areas.Count(); ++i)
        if (m->Areas.Get(i).name.Text() == name) return i;
    return -1;
}
