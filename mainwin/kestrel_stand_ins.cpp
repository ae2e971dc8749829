// STAND-INS, each replaced in one place by the issue that builds the real one:
// settings and sessions (Load_settings, Load_last_session, Save_settings)
// the Computer view (New_computer_view_content) and the theme and colours
// (Theme_fore_color, Theme_back_color, Dir_color, Path_exists, Translate_char).
#include "base/files/files.h"
#include "base/files/fs_helpers.h"
#include "base/text/ui_text_ids.h"
#include "mainwin/kestrel.h"

// STAND-IN (sessions): no session is read; the window starts with its defaults.
void C_Kestrel::Load_settings() {}

// STAND-IN (sessions): there is no last session to restore.
void C_Kestrel::Load_last_session() {}

// STAND-IN (sessions): nothing is written.
void C_Kestrel::Save_settings() {}

// STAND-IN (theme): the identity theme.
int64_t C_Kestrel::Theme_fore_color(int64_t color) { return color; }
int64_t C_Kestrel::Theme_back_color(int64_t color) { return color; }

// STAND-IN (colours): every folder gets the colour scheme's folder colour.
int64_t C_Kestrel::Dir_color(const Str& /*path*/) { return Scheme_dir_color; }

// STAND-IN (theme): a path ending with "/" exists when it is a folder, any
// other when something of that name exists.
bool C_Kestrel::Path_exists(const Str& path) {
    if (path.View().ends_with('/')) return Dir_exists(path);
    return Entry_exists(path.Text());
}

// STAND-IN (theme): typed characters are not translated.
Str C_Kestrel::Translate_char(const Str& c) { return c; }

KX_DECLARE(C_Computer_stand_in)
// STAND-IN (Computer view): a content that only names itself.
class C_Computer_stand_in : public C_Prototype {
    KX_CLASS(C_Computer_stand_in)
public:
    Str Kind_name() override { return Str("Directory"); }  // null-safe
    Str Tab_title() override { return Ui_text(Ui_id("Kestrel", "Computer")); }  // null-safe
};
KX_DEFINE(C_Computer_stand_in)

Ref<C_Prototype> C_Kestrel::New_computer_view_content() {
    KX_NULL_RETURN(Ref<C_Prototype>());
    const Ref<C_Computer_stand_in> view = Make<C_Computer_stand_in>();
    view->Path = kComputer_path;
    view->Main_window = Ref_of(this);
    view->Table = Table;
    return view;
}
