// A form with every standard control in top, left, fill and bottom columns,
// rendered for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/listbox.h"
#include "gui/memo.h"
#include "gui/progress.h"
#include "tests/gui/recording_form.h"

namespace {

// Builds one form with labels, buttons, check boxes, a list, an edit, a combo, a memo and a
// progress bar, shows it and saves a grab of it as a PNG under KX_RENDER_DIR. The assertions check
// only that the grab reports success and that the file exists; how it looks is for the viewer. No
// New_ call names a column, so the order of the Add_column and New_ calls matters.
TEST(Render_tool, Controls_gallery_every_control_in_every_kind_of_column) {
    Ref<C_Screen> screen = Make<C_Screen>();
    Ref<Recording_form> form = Make<Recording_form>(screen);
    form->Set_caption("Kestrel controls");
    form->Set_size(2, 520, 360);
    St_sizes_col__C_Form side = C_Form::New_sizes_col();
    side.size = 130;
    form->Add_column("TOP", 3, C_Form::New_sizes_col());
    New_label(form, "Path:");
    New_button(form, "GO", "Go");
    New_checkbox(form, "HIDDEN", "Hidden files");
    form->Add_column("LEFT", 1, side);
    Ref<C_Listbox> list = New_listbox(form, "LIST", false);
    list->Set_text("Documents\r\nMusic\r\nPictures\r\nVideos");
    list->Set_stretch(true);
    form->Add_column("FILL", 0, C_Form::New_sizes_col());
    New_label(form, "Name");
    New_edit(form, "NAME")->Set_text("report.txt");
    New_label(form, "Kind");
    Ref<C_Combo> kind = New_combo(form, "KIND", "Text\r\nImage\r\nArchive");
    kind->Set_item_index(0);
    Ref<C_Memo> memo = New_memo(form, "NOTES", 2);
    memo->Set_text("A memo with a few lines\r\nof text, wrapping at the column's edge.");
    memo->Set_stretch(true);
    Ref<C_Progress> progress = New_progress(form, "PROGRESS");
    progress->Set_position(60);
    form->Add_column("BOTTOM", 4, C_Form::New_sizes_col());
    form->Set_column_arrangement(4);
    New_checkbox(form, "ALL", "Apply to all");
    New_button(form, "CANCEL", "Cancel");
    New_button(form, "OK", "OK")->Make_default();
    form->Show();
    // Runs the pending messages between show and grab, so that the picture is not taken with work
    // still queued.
    form->Process_messages();
    std::filesystem::create_directories(KX_RENDER_DIR);
    const std::string path = std::string(KX_RENDER_DIR) + "/controls_gallery.png";
    EXPECT_TRUE(C_QX9_form::Grab_to_png(form->native_handle, Str(path)));
    EXPECT_TRUE(std::filesystem::exists(path));
    // The form goes before the screen it was made with; the last pump then handles what the
    // disposals left queued.
    Ref_dispose_now(form);
    Ref_dispose_now(screen);
    C_QX9_form::Process_messages();
}

}  // namespace
