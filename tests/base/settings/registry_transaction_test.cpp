// Transactions of the settings store: a set of values written as one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "base/settings/config.h"
#include "base/settings/native_configuration.h"
#include "tests/common/fork_child.h"

namespace {

const Str kRoot = "Kestrel";

// What another process reads of the value now ("" when missing).
std::string Read_in_child(const Str& section, const Str& name) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = kx_test::Fork_child();
    if (child == 0) {
        close(fds[0]);
        const std::string v = C_Config::Open_read(kRoot, false, section)->Read_str(name).Text();
        _exit(write(fds[1], v.data(), v.size()) == static_cast<ssize_t>(v.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return out;
}

TEST(Registry_transaction, Other_processes_see_the_set_only_after_the_commit) {
    const Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Tx_commit");
    c->Write_str("a", "old");
    {
        Registry_transaction tx;
        c->Write_str("a", "new");
        C_Config::Open_write(kRoot, false, "Tx_commit\\Sub")->Write_str("b", "made");  // a new key too
        EXPECT_EQ(c->Read_str("a"), "new");  // the thread reads its own writes
        // A reader elsewhere still sees the last commit and is not held up.
        EXPECT_EQ(Read_in_child("Tx_commit", "a"), "old");
        EXPECT_EQ(Read_in_child("Tx_commit\\Sub", "b"), "");
        tx.Commit();
    }
    EXPECT_EQ(Read_in_child("Tx_commit", "a"), "new");
    EXPECT_EQ(Read_in_child("Tx_commit\\Sub", "b"), "made");
}

TEST(Registry_transaction, An_exception_rolls_back_every_write_and_delete) {
    const Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Tx_throw");
    c->Write_str("kept", "1");
    c->Write_int("n", 5);
    try {
        Registry_transaction tx;
        c->Write_int("n", 6);
        c->Delete_value("kept");
        C_Config::Open_write(kRoot, false, "Tx_throw\\New")->Write_int("x", 1);
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(c->Read_int("n"), 5);
    EXPECT_EQ(c->Read_str("kept"), "1");
    EXPECT_FALSE(Registry_key_exists("HKEY_CURRENT_USER\\Software\\Kestrel\\Tx_throw\\New"));
}

TEST(Registry_transaction, A_refused_inner_step_undoes_only_itself) {
    const Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Tx_inner");
    C_Config::Open_write(kRoot, false, "Tx_inner\\Parent\\Child")->Write_int("v", 1);
    {
        Registry_transaction tx;
        c->Write_int("before", 1);
        c->Delete_key("Parent");  // refused: it has a subkey; its own step rolls back
        c->Write_int("after", 2);
        tx.Commit();
    }
    EXPECT_EQ(c->Read_int("before"), 1);
    EXPECT_EQ(c->Read_int("after"), 2);
    EXPECT_EQ(C_Config::Open_read(kRoot, false, "Tx_inner\\Parent\\Child")->Read_int("v"), 1);
}

TEST(Registry_transaction, Nested_levels_commit_once_and_an_inner_rollback_dooms_the_whole) {
    const Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Tx_nested");
    c->Write_str("v", "0");
    {
        Registry_transaction outer;
        {
            Registry_transaction inner;
            c->Write_str("v", "1");
            inner.Commit();
        }
        EXPECT_EQ(Read_in_child("Tx_nested", "v"), "0");  // the inner commit is not the end
        outer.Commit();
    }
    EXPECT_EQ(Read_in_child("Tx_nested", "v"), "1");

    Registry_begin();
    c->Write_str("v", "2");
    { Registry_transaction inner; }  // ends without a commit
    EXPECT_THROW(Registry_commit(), Registry_error);
    EXPECT_EQ(c->Read_str("v"), "1");
}

TEST(Registry_transaction, Another_thread_waits_for_the_end) {
    const Ref<C_Config> c = C_Config::Open_write(kRoot, false, "Tx_thread");
    c->Write_int("v", 0);
    std::atomic<bool> wrote{false};
    std::thread other;
    {
        Registry_transaction tx;
        c->Write_int("v", 1);
        other = std::thread([&] {
            // Its own settings object: objects stay on the thread that made them.
            C_Config::Open_write(kRoot, false, "Tx_thread")->Write_int("w", 7);
            wrote = true;
        });
        usleep(100000);
        EXPECT_FALSE(wrote.load());  // it can't slip into this transaction
        tx.Commit();
    }
    other.join();
    EXPECT_TRUE(wrote.load());
    EXPECT_EQ(c->Read_int("v"), 1);
    EXPECT_EQ(c->Read_int("w"), 7);
}

}  // namespace
