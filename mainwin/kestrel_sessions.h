// The window-free rules of the stored sessions (kestrel_sessions.cpp): the
// time texts, the tabs' sort values, the identifier's seed, the zoom range
// and which sessions a trim removes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time/date_time.h"
#include "runtime/str.h"

namespace kx_sessions {

// "YYYY-MM-DD HH:mm:ss", as every session's "Time" and root entry hold it.
Str Time_text(Date_time t);
// The date of such a text; the zero date when it is not a valid date and
// time of day (a session that was never saved, a damaged value).
Date_time Parse_time(std::string_view text);

// A tab's "_sort" value: the quoted order name, ",desc" when descending;
// "" (no value) for BY_NAME ascending.
Str Sort_text(uint8_t order, bool descending);
// Reads it back; an unknown name leaves `order` as it is.
void Parse_sort_text(std::string_view text, uint8_t& order, bool& descending);
// "'BY_SIZE'" -> BY_SIZE; anything else, also a name without its quotes, BY_NAME.
uint8_t Sort_order_from_text(const Str& text);
// The quoted name of a sort order, as the settings store it.
Str Sort_order_text(uint8_t order);

// The seed of the identifier's second number, from the current time in
// milliseconds: its last nine digits, then below 1000000.
int64_t Identifier_seed(double ms);

// The stored zoom within the range the window can show (0.2 .. 4).
double Clamp_scale(double scale);

// One "session " + identifier entry of the settings root, with its "Time".
struct Entry {
    std::string id;
    std::string time;
};
// The identifiers a trim removes so that at most ten sessions stay (nine
// after a trim): the oldest by "Time" (an unreadable time counts as the
// oldest; equal times by identifier), never the running session.
std::vector<std::string> Sessions_to_trim(std::vector<Entry> entries, std::string_view running);

// An identifier names its settings key; one that is empty or would reach
// another key's subkey ("\") is not a session's.
bool Is_session_id(std::string_view id);

// "[Today] 09:12:05", "[Yesterday] ..." or the stored text unchanged.
Str Session_time_label(const Str& stored);

// A command-line argument names the session this instance was started for.
bool Started_for_a_session();

}  // namespace kx_sessions
