// Disk commands (mount a disk image, dismount it, eject a volume) run
// udisksctl, which may wait long: on the user's authorization, on a busy or
// slow drive. Each runs as a job; the view's tick shows how it went.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/threads/job.h"
#include "panel/panel_host.h"

// What a disk command says when it ends.
struct Disk_report {
    std::string text;         // "" says nothing
    bool in_message = false;  // in a message box, else on the status line
    bool failed = false;      // on the status line in red
};

// The disk work of one view, one command at a time.
class Disk_command {
public:
    // Runs `work` (plain values only: it runs on a worker) as a job. False,
    // and nothing started, while the last command still runs.
    bool Start(std::function<Disk_report()> work);
    bool Running() const { return !job_.Is_ended(); }
    // The view's tick: the report of an ended command, on the host.
    void Take(const Host_ref& host);
    // The view goes away: nothing is reported (udisksctl itself runs on).
    void Drop();
    // Tests: waits at most ms for the command to end.
    bool Wait_ended(int64_t ms) const { return job_.Wait_ended(ms); }

private:
    Job<Disk_report> job_;
};

// Ejects the volume that holds the path (blocking: for a job). A refusal is
// failed; an eject that left the drive powered says so plainly.
Disk_report Eject_volume(const std::string& path);
