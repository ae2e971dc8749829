/*
 * Runs slow disk work off the window's thread: Start hands it to a job, which posts one report,
 * and Take, called repeatedly, shows that report once the job has ended.
 */
#include "panel/disk_command.h"

#include <utility>

#include "base/system/volumes.h"
#include "draw/colors.h"

bool Disk_command::Start(std::function<Disk_report()> work) {
    if (Running()) return false;
    // One lane for every udisksctl call: a command waiting on a password
    // prompt holds back the next one, never the window.
    job_ = Job<Disk_report>::Start(Job_lane_named("udisksctl"),
                                   [work = std::move(work)](Job_context<Disk_report>& c) { c.Post(work()); });
    return true;
}

void Disk_command::Take(const Host_ref& host) {
    if (job_.Is_null() || !job_.Is_ended()) return;
    Disk_report report;
    for (Job_result<Disk_report>& r : job_.Take_all()) report = std::move(r.value);
    // Read before job_ is replaced below, since the failure belongs to the ended job.
    const Os_error failure = job_.Failure();
    job_ = Job<Disk_report>();
    // A failed job may have posted nothing, so its error text becomes the report, in red on the
    // status line.
    if (failure.Failed()) report = Disk_report{failure.Text(), false, true};
    if (report.text.empty()) return;
    if (report.in_message)
        host->Show_message(Str(report.text));
    else
        host->Status_message(Str(report.text), 8, report.failed ? Color_value(0xFF0000FF) : 0);
}

void Disk_command::Drop() {
    job_.Request_stop();
    job_ = Job<Disk_report>();
}

Disk_report Eject_volume(const std::string& path) {
    Str message;
    const bool ejected = Drive_eject(Str(path), &message);
    return Disk_report{message.Text(), false, !ejected};
}
