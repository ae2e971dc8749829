// The program's message box: a small dialog of its own forms (so that it
// carries the program's colours and fonts) with the text above an Ok button,
// or Yes and No buttons.
#include "base/text/ui_text_ids.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/memo.h"
#include "gui/native/qx9_drawing.h"
#include "gui/screen.h"

KX_DECLARE(C_Message_box)

// Closes with the name of its default or cancel button, and clicks a focused
// button on Space (or Enter), as the common dialogs do.
class C_Message_box : public C_Dialog {
    KX_CLASS(C_Message_box)
public:
    using C_Dialog::C_Dialog;
    Ref<C_Control> key_control;

    void Release_fields() override {
        key_control = Ref<C_Control>();
        C_Dialog::Release_fields();
    }
    void On_click() override {
        KX_NULL_RETURN();
        Close_on_default_or_cancel(Ref_of(this));
    }
    bool On_key_down() override {
        KX_NULL_RETURN(false);
        key_control = event_sender;
        return false;
    }
    bool On_key_press() override {
        KX_NULL_RETURN(false);
        key_control = event_sender;
        return false;
    }
    bool On_key_up() override {
        KX_NULL_RETURN(false);
        Key_up_clicks(Ref_of(this), key_control);
        return false;
    }
};

KX_DEFINE(C_Message_box)

namespace {

// A one-line message sits one line lower, under an empty first line.
Str Box_text(const Str& text) {
    const std::string_view v = text.View();
    if (text.Length() < 100 && v.find('\n') == std::string_view::npos && v.find('\r') == std::string_view::npos)
        return "\r\n" + text;
    return text;
}

void Add_buttons(const Ref<C_Form>& box, bool question) {
    if (!question) {
        Ref<C_Button> ok = New_button(box, "OK", Ui_text(Ui_id("Form_containing_controls", "Ok")));
        ok->Make_default();
        ok->Make_cancel();
        return;
    }
    {
        const uint8_t was = box->creating;
        box->creating = 1;
        New_button(box, "Y", Ui_text(Ui_id("Form_containing_controls", "Yes")))->Make_default();
        New_button(box, "N", Ui_text(Ui_id("Form_containing_controls", "No")))->Make_cancel();
        box->creating = was;
    }
    box->Layout_column(box->Column_handle("C2"));
}

}  // namespace

bool C_Form::Message_box(const Str& text, bool question) {
    KX_NULL_RETURN(false);
    KX_HOLD_SELF();
    Ref<C_Message_box> box = Make<C_Message_box>(registry);
    box->Set_caption(program_name_in_message_boxes ? Str("kestrel") : message_box_caption);
    box->Set_taskbar_button(true);
    box->Set_size(2, 300, 140);
    const St_rect o = Bounds();
    box->Set_position(0, o.x + o.width / 2, o.y + o.height / 2);
    box->Set_column_style_flag(true);
    box->Add_column("C2", 4, New_sizes_col());
    box->Set_column_arrangement(2);
    Add_buttons(box, question);
    box->Add_column("C1", 0, New_sizes_col());
    Ref<C_Memo> memo = New_memo(box, "M1", 39);
    memo->Set_back_color(C_QX9_drawing::System_color(4));
    memo->Set_text_color(C_QX9_drawing::System_color(5));
    memo->Set_stretch(true);
    memo->Set_text(Box_text(text));
    Prepare_message_box(box);
    const Str answer = box->Run_modal(Ref_of(this));
    Ref_dispose_now(box);
    return answer.View() == "Y";
}
