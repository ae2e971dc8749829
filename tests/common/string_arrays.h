// String arrays from and to plain vectors, for comparing lines in tests.
#pragma once

#include <string>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/str.h"

using Lines = std::vector<std::string>;

inline DynAStr Array_of(const Lines& lines) {
    DynAStr a;
    for (const auto& l : lines) a.Append(Str(l));
    return a;
}

inline Lines Lines_of(const DynAStr& a) {
    Lines l;
    for (const Str& s : a) l.push_back(s.Text());
    return l;
}
