// C_Attributes: the small window that shows one file or folder (its path,
// the hidden, system and read-only attributes as check boxes that act at
// once, its times and size) and, on request, its owner. The main window
// keeps one and keeps it in step with the panel's single selection while it
// is shown.
#pragma once

#include <string>
#include <string_view>

#include "base/files/files.h"
#include "base/threads/job.h"
#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/memo.h"
#include "gui/timer.h"

KX_DECLARE(C_Attributes)

// A whole number with a blank between groups of three digits from the right
// ("1234567" gives "1 234 567").
Str Size_group_digits(int64_t value);

// What a job read of the window's item (and changed first, when asked).
struct Attributes_read {
    std::string path;
    File_info_rec info;
    std::string owner;
    bool owner_read = false;  // owner holds the owner's text; info was not read
};

class C_Attributes : public C_Form_common {
    KX_CLASS(C_Attributes)
public:
    using C_Form_common::C_Form_common;

    Ref<C_Checkbox> HIDDEN;
    Ref<C_Checkbox> SYSTEM;
    Ref<C_Label> Created_label;
    Ref<C_Label> Modified_label;
    Ref<C_Label> Accessed_label;
    Ref<C_Edit> ACCESSED;
    Ref<C_Label> Size_label;
    Ref<C_Label> Path_label;
    Ref<C_Paintbox> PAINTBOX_1;
    Ref<C_Edit> CREATED;
    Ref<C_Edit> MODIFIED;
    Ref<C_Memo> NAME;
    Ref<C_Label> Spacer_1;
    Ref<C_Label> Spacer_2;
    Ref<C_Edit> SIZE;
    Ref<C_Label> Spacer_3;
    Ref<C_Checkbox> READONLY;
    Ref<C_Button> CANCEL;
    Ref<C_Button> GET_OWNER;
    Ref<C_Memo> M_OWNER;
    Ref<C_Timer> Read_timer;  // runs while a job reads the item
    Weak<C_Form> Main_window;
    Str Path;  // the item shown; "" shows nothing
    bool Refreshing = false;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    bool On_close_query() override;
    void On_click() override;
    void On_change() override;
    bool Is_control_disabled() override;
    void On_timer() override;

    // Fills the controls from the item at Path (a link's own information).
    // On a path that may block a job reads it: the window shows the path
    // alone, its boxes disabled, until the timer takes what the job read.
    void Refresh_from_path();
    // The owner's and group's names into M_OWNER.
    void Show_owner();
    // A job reads (or changes) the item.
    bool Reading() const { return !reading_.Is_null(); }
    // The timer's step: fills the window once the job has ended.
    void Take_read();
    // Tests: waits at most ms for the job to end.
    bool Wait_read(int64_t ms) const { return reading_.Wait_ended(ms); }

private:
    void Build_window();
    void Apply_attributes();
    void Update_hints();
    void Fill(const File_info_rec& info);
    // The item's attributes set to `letters` first when `apply`; the owner's
    // text in place of the information when `owner`.
    void Start_read(bool apply, const Str& letters, bool owner);
    Job<Attributes_read> reading_;
    // What the item at Path is, read by the last refresh.
    bool is_link_ = false;
    bool is_folder_ = false;
    bool dot_name_ = false;
};
