// A real restart after a change of language: the program started again from
// its own path comes back on the session in the chosen language.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/basic_types.h"
#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "tests/common/temp_dir.h"

namespace {

// Sets an environment variable for the children and puts the old value back.
class Env_scope {
public:
    Env_scope(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~Env_scope() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
    Env_scope(const Env_scope&) = delete;
    Env_scope& operator=(const Env_scope&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(Kestrel_restart, A_real_restart_comes_back_in_the_chosen_language) {
    const std::string german = Program_user_data_dir().Text() + "Deutsch_DE.lng";
    DynAStr lines;
    lines.Append("[{Kestrel}]"), lines.Append("Address=Adresse:");
    ASSERT_TRUE(C_Basic_types::Lng_write_file(Str(german), lines));
    class Temp_dir dir;  // "class": sysinfo.h has a Temp_dir function too
    const std::string out = dir / "report";

    // Under a virtual X server where one is installed, as on a desktop;
    // else on the offscreen platform, which restarts the same way.
    const Str xvfb = Program_find("xvfb-run");
    if (xvfb.Empty()) std::fputs("xvfb-run is not installed: the restart runs on the offscreen platform\n", stderr);
    Env_scope platform("QT_QPA_PLATFORM", xvfb.Empty() ? "offscreen" : "xcb");
    Env_scope code("KX_PROBE_CODE", "DE");
    Env_scope report("KX_PROBE_OUT", out);
    DynAStr arguments;
    if (!xvfb.Empty()) arguments.Append("-a");
    arguments.Append(KX_LANGUAGE_PROBE);
    const int32_t exit_code = Run_wait_exit_code(xvfb.Empty() ? Str(KX_LANGUAGE_PROBE) : xvfb, arguments);

    const std::string reported = Read_file(out);
    C_Config::Open_write("Kestrel", false, Str())->Delete_value("Language");
    std::remove(german.c_str());
    EXPECT_EQ(exit_code, 0);
    // The new instance read the stored code, loaded the file and got the
    // session argument (its identifier is whatever saving the settings gave).
    EXPECT_TRUE(reported.starts_with("DE\nAdresse:\n/session:")) << reported;
}
