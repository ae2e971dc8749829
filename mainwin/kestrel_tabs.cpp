// The main window's start-up, caption, tabs, address row and closing.
#include "base/settings/config.h"
#include "base/system/sysinfo.h"
#include "base/text/ui_text_ids.h"
#include "base/threads/global_var.h"
#include "base/time/random_soft.h"
#include "draw/paint_table.h"
#include "draw/paint_tabs.h"
#include "draw/paint_turtle.h"
#include "mainwin/kestrel.h"

void C_Kestrel::Start() {
    KX_NULL_RETURN();
    Random = Make<C_Random_soft>();
    Set_caption("Kestrel");
    Table->Set_caret_width(-1);
    Table_2->Set_caret_width(-1);
    for (int64_t i = 1; i < Param_count(); ++i) {
        const Str p = Param_str(i);
        if (!p.View().starts_with("/session:")) continue;
        Session_id = Str(p.View().substr(9));
        Load_settings();
        break;
    }
    Link_to_monitor_button->Set_back_color(Color_value(0xFF000000));
    Tabs->Max_tab_width = 200;
    if (Tabs->Item_count() == 0) {
        Load_last_session();
        Geometry_pending = true;
    }
    for (const auto& b : {History_back_button, History_forward_button, Level_up_button, Favorites_button})
        b->Fill_color = Color_value(0xFF008000);  // stored only: the first paint shows it
    Place_address_row();
}

void C_Kestrel::Update_caption() {
    KX_NULL_RETURN();
    Set_caption(Str("Kestrel [") + Ui_text(Ui_id("Kestrel", "Tabs_cnt")) + " " +
                std::to_string(Tabs->Item_count()) + "] " + Session_name);
}

bool C_Kestrel::Copy_or_move_visible() { return false; }

void C_Kestrel::Stop_searches() {}

bool C_Kestrel::On_close_query() {
    KX_NULL_RETURN(false);
    try {
        bool refused = false;
        if (Copy_or_move_visible()) {
            if (!Ask_yes_no(Ui_text(Ui_id("Kestrel", "Please_wait_copy_move")))) return false;
            refused = true;
        }
        Stop_searches();
        return refused;
    } catch (const std::exception& e) {
        Error_log_add(e);
        return false;
    }
}

void C_Kestrel::On_close() {
    KX_NULL_RETURN();
    // Without a session there is no section: "Closed" and "Time" in the
    // settings root would pass for a session of their own.
    if (!Session_id.Empty()) {
        const Ref<C_Config> section = C_Config::Open_write(Settings_root_name(), false, Session_id);
        section->Write_int("Closed", 1);
        section->Write_str("Time", Date_time_format(Date_time_now(), "[YYYY-MM-DD HH:mm:ss]"));
    }
    C_Global_var::Set_int("App_closed", 1);
    C_Form_common::On_close();
}
