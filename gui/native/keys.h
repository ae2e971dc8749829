// The one table between the toolkit's key codes and the Windows virtual-key
// codes that the rest of the program speaks. Every window reads keys through it.
#pragma once

#include <cstdint>

// Virtual-key code of a toolkit key (an int of Qt::Key) with its keypad flag;
// 0 for keys without one.
int Vk_from_qt_key(int qt_key, bool keypad);
// The toolkit key of a virtual-key code (0 when none); *keypad tells whether
// the key lives on the keypad. Used to synthesise input.
int Qt_key_from_vk(int vk, bool* keypad);

// Virtual-key codes the program names.
enum Vk : int {
    kVk_back = 8, kVk_tab = 9, kVk_clear = 12, kVk_return = 13, kVk_shift = 16, kVk_control = 17,
    kVk_menu = 18, kVk_pause = 19, kVk_capital = 20, kVk_escape = 27, kVk_space = 32,
    kVk_prior = 33, kVk_next = 34, kVk_end = 35, kVk_home = 36, kVk_left = 37, kVk_up = 38,
    kVk_right = 39, kVk_down = 40, kVk_print = 42, kVk_snapshot = 44, kVk_insert = 45,
    kVk_delete = 46, kVk_help = 47, kVk_lwin = 91, kVk_rwin = 92, kVk_apps = 93,
    kVk_numpad0 = 96, kVk_multiply = 106, kVk_add = 107, kVk_subtract = 109, kVk_decimal = 110,
    kVk_divide = 111, kVk_f1 = 112, kVk_f24 = 135, kVk_numlock = 144, kVk_scroll = 145,
    kVk_lshift = 160, kVk_rshift = 161, kVk_lcontrol = 162, kVk_rcontrol = 163, kVk_lmenu = 164,
    kVk_rmenu = 165, kVk_oem_1 = 186, kVk_oem_plus = 187, kVk_oem_comma = 188,
    kVk_oem_minus = 189, kVk_oem_period = 190, kVk_oem_2 = 191, kVk_oem_3 = 192,
    kVk_oem_4 = 219, kVk_oem_5 = 220, kVk_oem_6 = 221, kVk_oem_7 = 222, kVk_oem_102 = 226,
};
