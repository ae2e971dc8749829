// STAND-IN for the find-files window until it is built: the face that the
// main window uses (its controls by name, the result-sort state and the stop
// flag), recording what is done to it, so that the main window's find
// launcher is built and tested now. Searching does nothing here.
#pragma once

#include "dialogs/form_common.h"
#include "draw/paint_table.h"
#include "gui/button.h"
#include "gui/combo.h"
#include "gui/edit.h"

KX_DECLARE(C_Find)

class C_Find : public C_Form_common {
    KX_CLASS(C_Find)
public:
    using C_Form_common::C_Form_common;
    Ref<C_Combo> Search_in;          // "SEARCH_IN": 0 the folder, 1 the marked items, 2 every volume
    Ref<C_Edit> Path_search_in;      // "PATH_SEARCH_IN": the folder to search
    Ref<C_Edit> File_name_pattern;   // "FILE_NAME_PATTERN"
    Ref<C_Button> Ok_button;         // "OK": enabled while no search runs
    Ref<C_Button> Cancel_button;     // "CANCEL": enabled while a search runs
    Ref<C_Paint_table> Found_table;  // "PAINT_FOUND": the results
    int64_t Sort_column = -1;        // result sort: -1 none
    bool Sort_descending = false;
    bool Stop = false;               // set by the main window's close query; a search ends at its next check
    int64_t Results_cleared = 0;     // recorded: how often the results were emptied

    void Init() override;
    void Release_fields() override;
    // Empties the results table and resets the result sort.
    void Clear_results();
    // The buttons as a running search (or none) sets them.
    void Set_search_running(bool running);
};
