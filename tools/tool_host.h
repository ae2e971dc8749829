// Tool_host: what the main window's tool windows ask of it, beyond what its
// panels ask (Panel_host). The main window implements it; a tool window finds
// it behind its Main_window form (Tool_host_of), and one without a main
// window gets the answers below.
#pragma once

#include <cstdint>

#include "content/color_scheme.h"
#include "fileops/delete.h"
#include "panel/panel_host.h"

class Tool_host : public Panel_host {
public:
    // The language of the texts ("EN", "RU", ...).
    virtual Str Ui_language();
    // Gives a dialog the window's session colours over the designed base colour.
    virtual void Set_window_colors(const Ref<C_Form>& window, int64_t base);
    // Applies a zoom factor to the whole window.
    virtual void Set_scale(double factor);
    // The second panel's table of the split view.
    virtual Ref<C_Paint_table> Split_table();

    // ---- Last-use highlighting.
    virtual bool Time_used_stored();
    virtual void Set_time_used_stored(bool on);
    virtual int64_t Highlight_percent();
    virtual void Set_highlight_percent(int64_t percent);

    // ---- The colour scheme: the folder look, the font and the colour groups.
    virtual kx_scheme::Scheme Color_scheme();
    // Takes the scheme as it is (the groups too); nothing is repainted.
    virtual void Apply_color_scheme(const kx_scheme::Scheme& scheme);
    // Reads a scheme file into the window; false when it is no scheme or holds no extension.
    virtual bool Read_color_scheme(const Str& path);

    // ---- The delete window that a folder walk feeds, made on first use when `make`.
    virtual Ref<C_Delete> Feeder_delete_window(bool make);

    // ---- The stored sessions' names and times, parallel: the window's lists
    // themselves (arrays are shared handles), so a sort of them is the window's.
    virtual DynAStr Stored_session_names();
    virtual DynAStr Stored_session_times();
};

using Tool_host_ref = Host_handle<Tool_host>;
inline Tool_host_ref Tool_host_of(const Weak<C_Form>& window) { return Tool_host_ref(window); }
