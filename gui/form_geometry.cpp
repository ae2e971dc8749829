// Saved window geometry: the outer width, height, left and top of a form in a
// settings key, as reals in points.
#include "base/settings/config.h"
#include "gui/form.h"

namespace {

// The mask's letters; "*" or an empty mask picks all four.
struct Geometry_mask {
    bool w, h, l, t;
    explicit Geometry_mask(const Str& mask) {
        const std::string_view m = mask.View();
        const bool all = m.empty() || m.find('*') != std::string_view::npos;
        auto has = [&](char c) { return all || m.find(c) != std::string_view::npos; };
        w = has('W');
        h = has('H');
        l = has('L');
        t = has('T');
    }
};

}  // namespace

void C_Form::Save_geometry(const Str& root_name, const Str& section, const Str& mask) {
    if (native_handle.Is_none() || Window_state() == 1) return;
    // A window that never loaded its geometry would overwrite a good one with its defaults.
    if (creating || !geometry_loaded || !Is_visible()) return;
    const Geometry_mask m(mask);
    Ref<C_Config> key = C_Config::Open_write(root_name, false, section);
    if (m.w) key->Write_real("Width", Width());
    if (m.h) key->Write_real("Height", Height());
    if (m.l) key->Write_real("Left", Left());
    if (m.t) key->Write_real("Top", Top());
}

void C_Form::Load_geometry(const Str& root_name, const Str& section, const Str& mask) {
    Ref<C_Config> key = C_Config::Open_read(root_name, false, section);
    const Geometry_mask m(mask);
    const bool has_w = m.w && key->Has_value("Width");
    const bool has_h = m.h && key->Has_value("Height");
    if (has_w && has_h) {
        Set_size(0, key->Read_real("Width"), key->Read_real("Height"));
    } else {
        if (has_w) Set_width(key->Read_real("Width"));
        if (has_h) Set_height(key->Read_real("Height"));
    }
    const bool has_l = m.l && key->Has_value("Left");
    const bool has_t = m.t && key->Has_value("Top");
    if (has_l && has_t) {
        Set_position(0, key->Read_real("Left"), key->Read_real("Top"));
    } else {
        if (has_l) Set_left(key->Read_real("Left"));
        if (has_t) Set_top(key->Read_real("Top"));
    }
    geometry_loaded = 1;
}
