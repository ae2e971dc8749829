// The about box: an information panel (a logo of the product's initials, the
// name, the copyright, the version, the platform and a slogan) and, behind a
// check box, the change history read from the text built into the program,
// in English or, for the language code "RU", in Russian.
#pragma once

#include <string_view>

#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/memo.h"
#include "gui/screen.h"
#include "gui/form.h"

KX_DECLARE(C_About)

// One version of the history: its header as shown, and per item the kind
// letter ("A", "C" or "F") followed by the item's text.
struct St_update__C_About : Structure_any {
    Str Header;
    Rec_array<DynAStr> Lines;
};

// The words the history's keywords and kinds are shown with.
struct About_words {
    Str version = "Version";
    Str by = "by";
    Str added = "Added:";
    Str changed = "Changed:";
    Str fixed = "Fixed:";
};

// The history text's reader, free of any window. The text is built like this:
//   CREATED (2026-12-1), VER "0.1" BY "someone":
//       ADDED: "English", "Russian";
//       FIXED: "A long English text is con-"
//              "tinued on the next line", "Russian"
//              "text".
//   UPDATED (2026-12-7), VER "0.2":
// A text is one or more double-quoted pieces; a piece ending in "-" joins
// the next without the hyphen, one ending in a blank joins it directly, any
// other is followed by one blank. ";" or "." ends an item.
namespace kx_about {

// The piece between the next two double quotes from `cursor` (a byte
// offset), moving `cursor` just past the closing quote; without both quotes
// the empty text, and `cursor` moves to the end.
Str Next_quoted(std::string_view text, int64_t& cursor);
// The text of an item whose value (the line after its keyword's colon) is
// `value`, continued on lines[next_line...] when it does not end on its own
// line: the Russian text when `russian`, else the English one.
Str Item_text(std::string_view value, const DynAStr& lines, int64_t next_line, bool russian, int64_t& cursor);
// Whether the history is shown in Russian: the code "RU" exactly.
bool Is_russian(std::string_view language_code);
// The versions of the history lines, oldest first. Lines that are neither a
// header nor an item, and items of an unknown kind, are ignored.
void Parse_history(const DynAStr& lines, bool russian, const About_words& words, DynARec<St_update__C_About>& updates);
// The memo's text: the newest version first, each header, then its items
// indented under their kind's word, then an empty line; CR LF line ends.
Str History_text(const DynARec<St_update__C_About>& updates, const About_words& words);
// The information panel's version line from a shown header: the word, the
// quoted version number, then the date in its brackets ("Version 0.3
// (2026-12-14)"); a missing part is left out, and "" without a number.
Str Version_line(std::string_view header, std::string_view version_word);

}  // namespace kx_about

class C_About : public C_Dialog {
    KX_CLASS(C_About)
public:
    // The main window is known before Init, which reads its language and zoom.
    explicit C_About(const Ref<C_Screen>& screen = Ref<C_Screen>(), const Ref<C_Form>& main_window = Ref<C_Form>());

    Ref<C_Paintbox> Info_box;          // "MEMO": the information panel
    Ref<C_Button> Ok_button;           // "OK"
    Ref<C_Memo> History_memo;          // "LIST_CHANGES"
    Ref<C_Checkbox> Show_history_box;  // "SHOW_HISTORY"
    Weak<C_Form> Main_window;  // the main window (its Tool_host)
    Str Version_text;                  // the newest version's header
    DynARec<St_update__C_About> Updates;  // oldest first
    int64_t Cursor = 0;                // byte offset in the text being read

    void Init() override;
    void Release_fields() override;
    void On_click() override;
    void On_mouse_up() override;
    void On_change() override;
    void On_paint_control() override;
    bool Is_control_hidden() override;

    // Colours, caption, size and place over the main window, then the
    // history from the built-in text into Updates and the memo.
    void Load_history();
    Str Next_quoted(const Str& text);
    Str Item_text(const Str& value, const DynAStr& lines, int64_t next_line);

private:
    void Build_controls();
    void Paint_info();
    About_words Words();
};
