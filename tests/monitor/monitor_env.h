// A monitor window over fixture volumes, with a settable clock.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/system/volumes.h"
#include "base/threads/job.h"
#include "base/time/date_time.h"
#include "gui/screen.h"
#include "monitor/monitor_files_changing.h"
#include "tests/common/temp_dir.h"

// The clock behind Date_time_now while a Test_clock lives; starts at a fixed day.
struct Test_clock {
    static inline double ms = 0;
    static Date_time Now() { return Date_time_from_ms(ms); }
    Test_clock() {
        ms = Date_time_to_ms(Date_time_from_ymd(2026, 6, 1)) + 12 * 3600 * 1000.0;
        Date_time_clock_set(&Now);
    }
    ~Test_clock() { Date_time_clock_set(nullptr); }
    static void Advance(double by_ms) { ms += by_ms; }
};

// Volumes: "c" fixed (label "Win"), "d" optical, "e" removable without a
// label, "c/inner" fixed and mounted inside "c" (label "Inner").
struct Monitor_env {
    // Outside the temporary folder, which is the "Temp" group's.
    struct Volumes_dir {
        std::string path;
        Volumes_dir();
        ~Volumes_dir();
        std::string operator/(const std::string& name) const { return path + "/" + name; }
    } vols;
    Test_clock clock;
    Ref<C_Screen> screen;
    Ref<C_Monitor_files_changing> m;
    std::string c, d, e, inner;
    std::string mountinfo;  // the fixture's mount table

    explicit Monitor_env(bool build = true);
    ~Monitor_env();
    void Build();
    // The window's step with the clock moved on first.
    void Step_after(double ms) {
        Test_clock::Advance(ms);
        m->Step();
    }
    std::vector<std::string> Area_names() const;
    int64_t Area_index(const std::string& name) const;
    const Area_monitor& Area(const std::string& name) const { return m->Areas.Get(Area_index(name)); }
};
