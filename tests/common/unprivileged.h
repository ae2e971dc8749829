// Permission cases as an ordinary user. The suite runs as root in CI, where
// no permission check ever fails; these helpers run a test body in a forked
// child that first drops to an unprivileged user (65534 "nobody", or another
// unprivileged account it finds). Run as an ordinary user, the child keeps
// its identity, which is already unprivileged.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

struct Unprivileged_user {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The identity the child will run as. Answers false, with `why`, when the
// suite runs as root and no unprivileged account can be found.
bool Unprivileged_user_find(Unprivileged_user& out, std::string& why);

// Gives a folder tree (no link followed) to the unprivileged user and lets it
// reach the folder through the test home, so a body can make and change
// files there. Does nothing when the suite is not root.
void Hand_over_tree(const std::string& path);

// The child's answer: `skipped` with the reason when it could not drop to an
// unprivileged user; otherwise `failure` is what the body answered ("" when
// it passed), or how the child ended when it crashed.
struct Child_outcome {
    bool skipped = false;
    std::string failure;
};

// Runs `body` in a forked child as the unprivileged user. The body answers ""
// when its checks passed, else what failed (GoogleTest assertions inside a
// child don't reach the parent). The child never returns to the caller.
Child_outcome Run_unprivileged(const std::function<std::string()>& body);

// A user made for one test (useradd; removed again by userdel), when the
// suite runs as root; otherwise Made() is false and Why_not() says why.
class Throwaway_user {
public:
    explicit Throwaway_user(const std::string& name);
    ~Throwaway_user();
    Throwaway_user(const Throwaway_user&) = delete;
    Throwaway_user& operator=(const Throwaway_user&) = delete;
    bool Made() const { return made_; }
    const std::string& Why_not() const { return why_; }
    uid_t Uid() const;
    gid_t Gid() const;

private:
    std::string name_;
    bool made_ = false;
    std::string why_;
};

// Runs `body` in a forked child as the named ordinary user, with its groups,
// as a login would. Skipped (with the reason) when that can't be done.
Child_outcome Run_as_user(const std::string& name, const std::function<std::string()>& body);
// The child's common part: `drop` answers "" once the child is who it
// should be, else why it can't (the body is then skipped).
Child_outcome Run_as(const std::function<std::string()>& drop, const std::function<std::string()>& body);

// Runs `body` in a forked child under the same identity, for cases that end
// the process (a fault plan's "exit"). Answers the child's exit code (0 when
// the body returned, 99 when it raised), or minus the signal that ended it.
int Run_in_child(const std::function<void()>& body);

// In a test: runs the body unprivileged, skipping the test with the reason
// when that can't be done, and failing it with the body's answer.
#define KX_RUN_UNPRIVILEGED(body)                                   \
    do {                                                            \
        const Child_outcome kx_outcome_ = Run_unprivileged(body);   \
        if (kx_outcome_.skipped) GTEST_SKIP() << kx_outcome_.failure; \
        EXPECT_EQ(kx_outcome_.failure, "");                         \
    } while (0)
