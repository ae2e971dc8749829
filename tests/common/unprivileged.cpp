/*
 * Runs test bodies in forked children and brings their verdict back to the parent.
 * Run_unprivileged and Run_as_user differ only in the drop step they pass to Run_as, which forks,
 * drops, runs the body and sends one tagged text through a pipe. Run_in_child keeps the identity
 * and reports through the exit status alone. Hand_over_tree and Drop_privileges both ask
 * Unprivileged_user_find, so the new owner of a tree is the user the child becomes; hand the tree
 * over before the body runs.
 */
#include "tests/common/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/common/fork_child.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

bool Unprivileged_user_find(Unprivileged_user& out, std::string& why) {
    if (geteuid() != 0) {
        out = Unprivileged_user{geteuid(), getegid()};
        return true;
    }
    for (const char* name : {"nobody", "daemon", "_apt"}) {
        const passwd* pw = getpwnam(name);
        // An entry with uid 0 is passed over, since dropping to it would leave the child root.
        if (pw != nullptr && pw->pw_uid != 0) {
            out = Unprivileged_user{pw->pw_uid, pw->pw_gid};
            return true;
        }
    }
    why = "no unprivileged account (nobody, daemon) in the user database";
    return false;
}

void Hand_over_tree(const std::string& path) {
    if (geteuid() != 0) return;
    Unprivileged_user u;
    std::string why;
    // With no account found the tree stays root's; Run_unprivileged then fails its drop for the
    // same reason and reports a skip.
    if (!Unprivileged_user_find(u, why)) return;
    // The folders above (the test home, its tmp) stay root's: they only
    // need the search bit for others.
    for (std::string up = fs::path(path).parent_path().string(); up.size() > 1;
         up = fs::path(up).parent_path().string()) {
        struct stat st;
        // lstat doesn't follow links, so the climb stops at a link instead of changing the mode of
        // its target.
        if (lstat(up.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
        // Only the search bit is added: 0700 becomes 0701, so others can pass through the folder
        // but not list it.
        if ((st.st_mode & S_IXOTH) == 0) chmod(up.c_str(), (st.st_mode & 07777) | S_IXOTH);
        if (up == Test_home()) break;
    }
    // The error code keeps the walk from throwing; the first error ends it, and what was reached
    // by then stays handed over.
    std::error_code ec;
    (void)lchown(path.c_str(), u.uid, u.gid);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        (void)lchown(it->path().c_str(), u.uid, u.gid);
}

namespace {

// Drops every privilege of the child; answers "" when done, else why not.
std::string Drop_privileges() {
    if (geteuid() != 0) return std::string();
    Unprivileged_user u;
    std::string why;
    if (!Unprivileged_user_find(u, why)) return why;
    // Groups go first, then the gid, and the uid last: after setuid the process no longer has the
    // right to change the other two.
    if (setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (setgid(u.gid) != 0) return std::string("setgid: ") + std::strerror(errno);
    if (setuid(u.uid) != 0) return std::string("setuid: ") + std::strerror(errno);
    // setuid called by root also replaces the real and saved ids, so a try to get back to 0 has to
    // fail; if it works, the body must not run.
    if (geteuid() == 0 || setuid(0) == 0) return "root could not be dropped";
    return std::string();
}

// write may take only part of the text, so the rest is sent in further rounds. An error other than
// EINTR ends it silently, and the parent sees a shorter text.
void Write_whole(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

Child_outcome Run_unprivileged(const std::function<std::string()>& body) { return Run_as(Drop_privileges, body); }

Child_outcome Run_as_user(const std::string& name, const std::function<std::string()>& body) {
    // Capturing the name by reference is enough, because the child calls this before Run_as
    // returns.
    return Run_as([&name]() -> std::string {
        const passwd* pw = getpwnam(name.c_str());
        if (!pw) return "no user " + name;
        if (geteuid() != 0) return "not root: the test can't become " + name;
        // As a login does: the user's own groups too.
        if (initgroups(name.c_str(), pw->pw_gid) != 0) return std::string("initgroups: ") + std::strerror(errno);
        if (setgid(pw->pw_gid) != 0) return std::string("setgid: ") + std::strerror(errno);
        if (setuid(pw->pw_uid) != 0) return std::string("setuid: ") + std::strerror(errno);
        if (geteuid() == 0 || setuid(0) == 0) return "root could not be dropped";
        setenv("USER", name.c_str(), 1);
        return std::string();
    }, body);
}

Throwaway_user::Throwaway_user(const std::string& name) : name_(name) {
    if (geteuid() != 0) {
        why_ = "not root: no user can be made";
        return;
    }
    const std::string command = "useradd -M -s /usr/sbin/nologin " + name + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        why_ = "useradd could not be run";
        return;
    }
    char buf[512];
    std::string said;
    while (fgets(buf, sizeof buf, p)) said += buf;
    const int status = pclose(p);
    // A zero status means useradd exited normally with code 0; the lookup then confirms that the
    // account can be found.
    made_ = status == 0 && getpwnam(name.c_str()) != nullptr;
    if (!made_) why_ = "useradd " + name + " failed: " + said;
}

Throwaway_user::~Throwaway_user() {
    // An account that existed before makes useradd fail, so made_ stays false and that account
    // isn't deleted here.
    if (!made_) return;
    const std::string command = "userdel " + name_ + " >/dev/null 2>&1";
    (void)system(command.c_str());
}

// Answers 0 for an unknown name, which is root's id too, so check Made() first.
uid_t Throwaway_user::Uid() const {
    const passwd* pw = getpwnam(name_.c_str());
    return pw ? pw->pw_uid : 0;
}

gid_t Throwaway_user::Gid() const {
    const passwd* pw = getpwnam(name_.c_str());
    return pw ? pw->pw_gid : 0;
}

Child_outcome Run_as(const std::function<std::string()>& drop, const std::function<std::string()>& body) {
    Child_outcome out;
    int pipe_fds[2];
    // Close-on-exec keeps a program started by the body from holding the write end open, which
    // would delay the parent's end of file.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        out.failure = std::string("pipe: ") + std::strerror(errno);
        return out;
    }
    const pid_t pid = kx_test::Fork_child();
    if (pid < 0) {
        out.failure = std::string("fork: ") + std::strerror(errno);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return out;
    }
    if (pid == 0) {
        close(pipe_fds[0]);
        // First byte: 'S' skipped, 'R' ran; then the text.
        const std::string why = drop();
        if (!why.empty()) {
            Write_whole(pipe_fds[1], "S" + why);
            _exit(0);
        }
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& e) {
            answer = std::string("exception: ") + e.what();
        } catch (...) {
            answer = "unknown exception";
        }
        // The tag is sent even when the answer is empty, so a pass is the single byte "R" and no
        // bytes at all means the child ended early.
        Write_whole(pipe_fds[1], "R" + answer);
        _exit(0);  // no atexit handlers, no test teardown in the child
    }
    // The parent's own write end must be closed, or the read loop would never meet the end of
    // file.
    close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    // Reading to the end comes before waitpid: a child with an answer larger than the pipe's
    // buffer would block in write while the parent waited for it.
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (text.empty()) {
        out.failure = WIFSIGNALED(status) ? "child ended by signal " + std::to_string(WTERMSIG(status))
                                          : "child ended with code " + std::to_string(WEXITSTATUS(status));
        return out;
    }
    out.skipped = text[0] == 'S';
    // "Rbad mode" gives the failure "bad mode", and "R" alone gives "", a pass.
    out.failure = text.substr(1);
    if (out.skipped) out.failure = "cannot run as an unprivileged user: " + out.failure;
    return out;
}

namespace {
volatile int In_forked_child = 0;
}  // namespace

// A forked child keeps the parent's heap but not the threads that own parts of
// it (job workers), so the leak check at its exit would report their memory.
extern "C" __attribute__((used, visibility("default"))) int __lsan_is_turned_off() {
    return In_forked_child;
}

int Run_in_child(const std::function<void()>& body) {
    const pid_t pid = kx_test::Fork_child();
    // -1000 lies outside both the exit codes (0 to 255) and the negated signal numbers.
    if (pid < 0) return -1000;
    if (pid == 0) {
        // Set before the body runs, because the body may end the process itself. The parent's copy
        // stays 0, so its own leak check still works.
        In_forked_child = 1;
        try {
            body();
        } catch (...) {
            _exit(99);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A body that calls exit(3) gives 3; one killed by signal 9 gives -9.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}
