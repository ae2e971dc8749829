// Real restarts: after a change of language the program started again from its
// own path comes back on the session in the chosen language; after it was ended
// by a signal a plain start comes back on the session it had.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/basic_types.h"
#include "base/settings/config.h"
#include "base/system/process.h"
#include "base/system/sysinfo.h"
#include "base/text/text.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"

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

namespace {

// Polls until the file exists.
bool Wait_for_file(const std::string& path) {
    return kx_test::Wait_until([&] { return access(path.c_str(), F_OK) == 0; });
}

}  // namespace

// Ended by SIGTERM (a logout, a service manager, `kill`) or SIGHUP (its
// terminal closed), the window closes as by its close box: the session is
// marked closed, and the next plain start comes back on it, dark and named.
// Before, the session stayed marked open and a plain start began a new, light one.
TEST(Kestrel_restart, A_window_ended_by_a_signal_comes_back_on_its_dark_named_session) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        // The children keep their settings in a home of their own.
        class Temp_dir home;
        Env_scope h("HOME", home.Path());
        Env_scope config("XDG_CONFIG_HOME", home / ".config");
        Env_scope data("XDG_DATA_HOME", home / ".local/share");
        Env_scope cache("XDG_CACHE_HOME", home / ".cache");
        Env_scope state("XDG_STATE_HOME", home / ".local/state");
        Env_scope platform("QT_QPA_PLATFORM", "offscreen");
        const std::string ready = home / "ready", reported = home / "reported";

        Ref<C_Process> running;
        {
            Env_scope mode("KX_PROBE_MODE", "set");
            Env_scope out("KX_PROBE_OUT", ready);
            running = C_Process::Start_args(Str(KX_SESSION_PROBE), DynAStr(), false);
        }
        ASSERT_TRUE(Wait_for_file(ready));
        const std::string id = Str_trim(Read_file(ready)).Text();
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(kill(static_cast<pid_t>(running->process_id), signal), 0);
        kx_test::Wait_until([&] { return running->Is_finished(); });
        if (!running->Is_finished()) running->Terminate();
        EXPECT_EQ(running->Exit_code(), 0) << "ended by the signal, not by its own close";

        Env_scope mode("KX_PROBE_MODE", "report");
        Env_scope out("KX_PROBE_OUT", reported);
        EXPECT_EQ(Run_wait_exit_code(Str(KX_SESSION_PROBE), DynAStr()), 0);
        EXPECT_EQ(Read_file(reported), "Dark\nWork\n" + id + "\n");
    }
}

// A fresh start, left as it came (nothing saved it yet), ended by SIGTERM,
// SIGINT or SIGHUP: the close saves the session as the close box does, and a
// plain start comes back on it. Before, nothing at all reached the settings.
TEST(Kestrel_restart, A_fresh_window_ended_by_a_signal_keeps_its_session) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        class Temp_dir home;
        Env_scope h("HOME", home.Path());
        Env_scope config("XDG_CONFIG_HOME", home / ".config");
        Env_scope data("XDG_DATA_HOME", home / ".local/share");
        Env_scope cache("XDG_CACHE_HOME", home / ".cache");
        Env_scope state("XDG_STATE_HOME", home / ".local/state");
        Env_scope platform("QT_QPA_PLATFORM", "offscreen");
        const std::string ready = home / "ready", reported = home / "reported";

        Ref<C_Process> running;
        {
            Env_scope mode("KX_PROBE_MODE", "fresh");
            Env_scope out("KX_PROBE_OUT", ready);
            running = C_Process::Start_args(Str(KX_SESSION_PROBE), DynAStr(), false);
        }
        ASSERT_TRUE(Wait_for_file(ready));
        ASSERT_EQ(kill(static_cast<pid_t>(running->process_id), signal), 0);
        kx_test::Wait_until([&] { return running->Is_finished(); });
        if (!running->Is_finished()) running->Terminate();
        EXPECT_EQ(running->Exit_code(), 0) << "ended by the signal, not by its own close";
        ASSERT_TRUE(Wait_for_file(ready + ".closed"));
        const std::string id = Read_file(ready + ".closed");
        EXPECT_FALSE(id.empty()) << "the close saved no session";

        Env_scope mode("KX_PROBE_MODE", "report");
        Env_scope out("KX_PROBE_OUT", reported);
        EXPECT_EQ(Run_wait_exit_code(Str(KX_SESSION_PROBE), DynAStr()), 0);
        EXPECT_EQ(Read_file(reported), "Light\n\n" + id + "\n");
    }
}
