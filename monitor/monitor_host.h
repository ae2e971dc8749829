// Monitor_host: what the file-activity monitor asks of the main window beyond
// what a panel asks (Panel_host: colours, tabs, the current content). The main
// window implements it; a monitor without a main window gets the answers below.
#pragma once

#include <cstdint>

#include "gui/form.h"
#include "panel/panel_host.h"
#include "runtime/str.h"

class Monitor_host {
public:
    virtual ~Monitor_host() = default;
    // The settings section of the running session (its id), "" before the first save.
    virtual Str Session_section() { return Str(); }
    // The playing volume of sounds (0..100), the audio player's setting.
    virtual int64_t Sound_volume() { return 100; }
    // The monitor window was closed: the main window forgets it.
    virtual void Monitor_closed() {}
    // The main window is brought to the front after a log row was opened.
    virtual void Bring_to_front() {}
};

using Monitor_host_ref = Host_handle<Monitor_host>;
inline Monitor_host_ref Monitor_host_of(const Weak<C_Form>& window) { return Monitor_host_ref(window); }
