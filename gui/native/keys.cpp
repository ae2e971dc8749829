/*
 * Translates key codes between Qt's numbering and the kVk_ numbering, in both directions. Letters,
 * digits, function keys and keypad digits are worked out by offset; the rest is looked up in two
 * constant tables, one for the keypad and one for all other keys. Both directions scan the same
 * tables and take the first match, so the order of the rows decides the answer where several keys
 * share a code. A key with no counterpart gives 0. The way back need not return the key it started
 * from, because shifted and unshifted keys share codes.
 */
#include "gui/native/keys.h"

#include <Qt>

namespace {

struct Key_pair {
    int qt;
    int vk;
};

// Keys with a fixed code; letters, digits, F-keys and the keypad are ranges (below).
// Shifted punctuation shares its key's code, as on a US keyboard.
constexpr Key_pair kTable[] = {
    {Qt::Key_Backspace, kVk_back},       {Qt::Key_Tab, kVk_tab},
    {Qt::Key_Backtab, kVk_tab},          {Qt::Key_Clear, kVk_clear},
    {Qt::Key_Return, kVk_return},        {Qt::Key_Enter, kVk_return},
    {Qt::Key_Shift, kVk_shift},          {Qt::Key_Control, kVk_control},
    {Qt::Key_Alt, kVk_menu},             {Qt::Key_AltGr, kVk_rmenu},
    {Qt::Key_Pause, kVk_pause},          {Qt::Key_CapsLock, kVk_capital},
    {Qt::Key_Escape, kVk_escape},        {Qt::Key_Space, kVk_space},
    {Qt::Key_PageUp, kVk_prior},         {Qt::Key_PageDown, kVk_next},
    {Qt::Key_End, kVk_end},              {Qt::Key_Home, kVk_home},
    {Qt::Key_Left, kVk_left},            {Qt::Key_Up, kVk_up},
    {Qt::Key_Right, kVk_right},          {Qt::Key_Down, kVk_down},
    {Qt::Key_Select, 41},                {Qt::Key_Printer, kVk_print},
    {Qt::Key_Execute, 43},               {Qt::Key_Print, kVk_snapshot},
    {Qt::Key_SysReq, kVk_snapshot},      {Qt::Key_Insert, kVk_insert},
    {Qt::Key_Delete, kVk_delete},        {Qt::Key_Help, kVk_help},
    {Qt::Key_Super_L, kVk_lwin},         {Qt::Key_Super_R, kVk_rwin},
    {Qt::Key_Meta, kVk_lwin},            {Qt::Key_Menu, kVk_apps},
    {Qt::Key_Sleep, 95},                 {Qt::Key_NumLock, kVk_numlock},
    {Qt::Key_ScrollLock, kVk_scroll},    {Qt::Key_Back, 166},
    {Qt::Key_Forward, 167},              {Qt::Key_Refresh, 168},
    {Qt::Key_Stop, 169},                 {Qt::Key_Search, 170},
    {Qt::Key_Favorites, 171},            {Qt::Key_HomePage, 172},
    {Qt::Key_VolumeMute, 173},           {Qt::Key_VolumeDown, 174},
    {Qt::Key_VolumeUp, 175},             {Qt::Key_MediaNext, 176},
    {Qt::Key_MediaPrevious, 177},        {Qt::Key_MediaStop, 178},
    {Qt::Key_MediaTogglePlayPause, 179}, {Qt::Key_MediaPlay, 179},
    {Qt::Key_MediaPause, 179},           {Qt::Key_LaunchMail, 180},
    {Qt::Key_LaunchMedia, 181},          {Qt::Key_Launch0, 182},
    {Qt::Key_Launch1, 183},              {Qt::Key_Semicolon, kVk_oem_1},
    {Qt::Key_Colon, kVk_oem_1},          {Qt::Key_Equal, kVk_oem_plus},
    {Qt::Key_Plus, kVk_oem_plus},        {Qt::Key_Comma, kVk_oem_comma},
    {Qt::Key_Less, kVk_oem_comma},       {Qt::Key_Minus, kVk_oem_minus},
    {Qt::Key_Underscore, kVk_oem_minus}, {Qt::Key_Period, kVk_oem_period},
    {Qt::Key_Greater, kVk_oem_period},   {Qt::Key_Slash, kVk_oem_2},
    {Qt::Key_Question, kVk_oem_2},       {Qt::Key_QuoteLeft, kVk_oem_3},
    {Qt::Key_AsciiTilde, kVk_oem_3},     {Qt::Key_BracketLeft, kVk_oem_4},
    {Qt::Key_BraceLeft, kVk_oem_4},      {Qt::Key_Backslash, kVk_oem_5},
    {Qt::Key_Bar, kVk_oem_5},            {Qt::Key_BracketRight, kVk_oem_6},
    {Qt::Key_BraceRight, kVk_oem_6},     {Qt::Key_Apostrophe, kVk_oem_7},
    {Qt::Key_QuoteDbl, kVk_oem_7},       {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},                   {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},               {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},          {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},             {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
};

// Keypad keys (the toolkit marks them with its keypad modifier).
constexpr Key_pair kKeypad[] = {
    {Qt::Key_Asterisk, kVk_multiply},
    {Qt::Key_Plus, kVk_add},
    {Qt::Key_Minus, kVk_subtract},
    {Qt::Key_Period, kVk_decimal},
    {Qt::Key_Comma, kVk_decimal},
    {Qt::Key_Slash, kVk_divide},
    {Qt::Key_Enter, kVk_return},
};

}  // namespace

// The keypad has to be tried first, because its keys carry the same Qt codes as the main ones: 5
// gives kVk_numpad0 + 5 with the flag and '5' without it, and the asterisk gives kVk_multiply or
// '8'. A keypad key found in neither place, such as an arrow, goes on to the general ranges and
// table.
int Vk_from_qt_key(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return kVk_numpad0 + (key - Qt::Key_0);
        for (const Key_pair& p : kKeypad)
            if (p.qt == key) return p.vk;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVk_f1 + (key - Qt::Key_F1);
    for (const Key_pair& p : kTable)
        if (p.qt == key) return p.vk;
    return 0;
}

// The flag is optional and is cleared at the start, so each return that doesn't set it reports a
// main key. A caller needs both results to tell the two 5 keys apart, since both come back as
// Qt::Key_5.
int Qt_key_from_vk(int vk, bool* keypad) {
    if (keypad) *keypad = false;
    if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
    // Answers digits before the table is reached, so the rows for shifted digits serve only the
    // other direction: Qt::Key_Exclam gives '1', but '1' gives Qt::Key_1.
    if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
    if (vk >= kVk_f1 && vk <= kVk_f24) return Qt::Key_F1 + (vk - kVk_f1);
    if (vk >= kVk_numpad0 && vk <= kVk_numpad0 + 9) {
        if (keypad) *keypad = true;
        return Qt::Key_0 + (vk - kVk_numpad0);
    }
    // kVk_return is left out here so that it comes back as the main Qt::Key_Return from the
    // general table and not as the keypad's Enter. For kVk_decimal the period is found before the
    // comma.
    for (const Key_pair& p : kKeypad)
        if (p.vk == vk && vk != kVk_return) {
            if (keypad) *keypad = true;
            return p.qt;
        }
    // The first entry for a code is its unshifted key.
    for (const Key_pair& p : kTable)
        if (p.vk == vk) return p.qt;
    return 0;
}
