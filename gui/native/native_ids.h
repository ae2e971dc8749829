// Typed handles of the native layer. Each names one kind of native object
// (a form, a column, a control, and the bitmaps, fonts and timers of the
// drawing and control work) by the integer that the language side stores and
// compares; a handle of one kind never converts to another, so a column can't
// reach a routine that wants a form. Value 0 names no object (except for
// fonts, whose handles are indexes into the font list, slot 0 included).
#pragma once

#include <cstdint>
#include <type_traits>

template <class Tag, class Rep = int64_t>
class Native_id {
public:
    constexpr Native_id() = default;
    // From the stored integer; explicit, so a plain number or another kind never slips in.
    constexpr explicit Native_id(Rep value) : value_(value) {}
    constexpr Rep Value() const { return value_; }
    constexpr bool Is_none() const { return value_ == 0; }  // not meaningful for Font_id
    friend constexpr bool operator==(Native_id, Native_id) = default;

private:
    Rep value_ = 0;
};

using Form_id = Native_id<struct Form_id_tag>;
using Column_id = Native_id<struct Column_id_tag>;
using Control_id = Native_id<struct Control_id_tag>;
using Bitmap_id = Native_id<struct Bitmap_id_tag>;
using Font_id = Native_id<struct Font_id_tag, int32_t>;
using Timer_id = Native_id<struct Timer_id_tag>;

// Zero-cost: a handle is its integer, passed in a register.
static_assert(sizeof(Form_id) == sizeof(int64_t) && std::is_trivially_copyable_v<Form_id>);
static_assert(sizeof(Font_id) == sizeof(int32_t) && std::is_trivially_copyable_v<Font_id>);
static_assert(!std::is_convertible_v<Column_id, Form_id> && !std::is_convertible_v<int64_t, Form_id>);
