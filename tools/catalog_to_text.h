// The folder listing export window "Catalog of ... to text": one folder, or
// several items of one folder, listed as text (names only, or with kind, size
// and date in TAB-separated columns; nested levels indented by four blanks)
// to the clipboard or a ".txt" file. The tree is read by a folder-tree worker
// (base/files/tree_dir.h) that the window polls every 20 ms; the file is
// written by a job. The options live as long as the window; closing only
// hides it.
#pragma once

#include <string>

#include "base/files/tree_dir.h"
#include "base/threads/job.h"
#include "base/threads/thread.h"
#include "base/time/date_time.h"
#include "dialogs/dialog_file.h"
#include "dialogs/form_common.h"
#include "draw/paintbox.h"
#include "gui/button.h"
#include "gui/checkbox.h"
#include "gui/combo.h"
#include "gui/timer.h"

KX_DECLARE(C_Catalog_to_text)

// What the listing shows; the window's options.
struct Catalog_options {
    bool compact = false;
    bool recursive = true;
    bool include_top = true;
    bool quotations = true;
    int64_t what = 0;  // 0 files and folders, 1 folders only, else files only
};

// The name as one whole field of a line, marked as the folder view shows
// it: a line break as "\u21B5", any other control character (a tab too) and
// each ill-formed UTF-8 sequence as "\uFFFD".
Str Catalog_visible_name(std::string_view name);
// That name, in double quotes when it holds a blank or a quote and
// quotations are on; a quote inside is doubled.
Str Catalog_quoted(const Str& name, bool quotations);
// The lines of a finished walk. `several`: the walk's start nodes are items
// of one folder (each gets a line of its own); else the single start node is
// the folder listed, whose own line `top_name` comes first with include_top.
DynAStr Catalog_lines(const Tree_dir_nodes& nodes, const Catalog_options& o, bool several, const Str& top_name);
// The lines joined by CR LF, no line end after the last.
Str Catalog_text(const DynAStr& lines);

class C_Catalog_to_text : public C_Form_common {
    KX_CLASS(C_Catalog_to_text)
public:
    using C_Form_common::C_Form_common;

    // What is listed: a folder (ending with "/") and names in it; no name
    // lists the folder itself, one name that item alone, several names those
    // items (kept apart: a name may hold any character but "/").
    Str Folder;
    DynAStr Names;
    Ref<C_Checkbox> Recursive;       // "RECURSIVE"
    Ref<C_Button> To_clipboard_button;  // "TO_CLIPBOARD"
    Ref<C_Timer> Timer_check;        // "TIMER_CHECK", 20 ms
    Ref<C_Dialog_file> Save_dialog;
    Ref<C_Checkbox> Compact;         // "COMPACT"
    Ref<C_Button> To_file_button;    // "TO_FILE"
    Ref<C_Button> Cancel_button;     // "CANCEL"
    Ref<C_Paintbox> P_progress;      // "P_PROGRESS"
    Ref<C_Checkbox> Sorted;          // "SORTED"
    Ref<C_Checkbox> Include_top;     // "INCLUDE_TOP"
    Ref<C_Checkbox> Quotations;      // "QUOTATIONS"
    Ref<C_Combo> What;               // "WHAT"
    Ref<C_Checkbox> Dirs1st;         // "DIRS1ST"
    bool To_clipboard = true;
    Ref<C_Tree_dir> Worker;
    Ref<C_Thread> Worker_thread;
    Date_time Start_time;
    Str Last_message;                // the last message shown (tests read it)
    // Scans that end sooner than this (ms) deliver to the clipboard silently.
    int64_t Quiet_ms = 1000;

    void Init() override;
    void Release_fields() override;
    void On_show() override;
    void On_click() override;
    void On_timer() override;
    void On_paint_control() override;
    bool On_close_query() override;

    // The main window's entry: what to list, then the window shows.
    void Open_items(const Str& folder, const DynAStr& names);
    // The caption's item text: the path, or the first path and the other names joined by ";".
    Str Item_text();
    void Start_listing(bool to_clipboard);
    // The timer's work: delivers the listing once the worker ended.
    void Poll();
    Catalog_options Options();
    bool Scanning() { return Timer_check->Enabled(); }
    // Tests: waits for the worker (and a file being written) and polls.
    void Finish();

private:
    void Build_window();
    void Deliver(const DynAStr& lines);
    void Paint_progress();
    void Show_message(const Str& text);

    Job<std::string> save_;  // writing the chosen file: its error text, "" when written
};
