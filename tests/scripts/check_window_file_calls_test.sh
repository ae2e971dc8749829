#!/bin/sh
# The window-calls check over a small tree: what it lists, what its allow
# list lets through (rules of the hit's own file only), and what it never
# looks at (comments, method calls, folders outside the window folders).
# Usage: check_window_file_calls_test.sh <source root>
set -eu
src=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/scripts" "$root/fileops" "$root/search" "$root/panel" "$root/base"
cat > "$root/scripts/window_file_calls.allow" <<'RULES'
# comment lines and blank lines are no rules

fileops/a.cpp Entry_exists(local)  # the program's own folder
fileops/a.cpp kx_os::Fstatat(AT_FDCWD, x  # after its May_block guard
panel/c.cpp   # a rule without a call allows nothing
RULES
cat > "$root/fileops/a.cpp" <<'CODE'
    if (Entry_exists(local)) x();
    if (Is_same_file(a, b)) y();
    // Entry_exists(path) in a comment
    kx_os::Fstatat(AT_FDCWD, x, &st, 0);
    kx_os::Fstatat(AT_FDCWD, y, &st, 0);
    if (File_exists_literal(p)) z();
    reader.open(path); s.stat(path); kx_copy::Free_name(p);
CODE
printf '%s\n' '    return Entry_exists(local);' > "$root/search/b.h"
printf '%s\n' '    Dir_list(folder, names);' > "$root/panel/c.cpp"
printf '%s\n' '    Dir_list(folder, names);' > "$root/base/d.cpp"

fail=0
out=$(sh "$src/scripts/check_window_file_calls" "$root") && code=0 || code=$?
expected='fileops/a.cpp:2:    if (Is_same_file(a, b)) y();
fileops/a.cpp:5:    kx_os::Fstatat(AT_FDCWD, y, &st, 0);
fileops/a.cpp:6:    if (File_exists_literal(p)) z();
panel/c.cpp:1:    Dir_list(folder, names);
search/b.h:1:    return Entry_exists(local);'
listed=$(printf '%s\n' "$out" | sed 1d | sort)
if [ "$code" -ne 1 ]; then echo "exit $code, expected 1"; fail=1; fi
if [ "$listed" != "$expected" ]; then printf 'listed:\n%s\nexpected:\n%s\n' "$listed" "$expected"; fail=1; fi

cat >> "$root/scripts/window_file_calls.allow" <<'RULES'
fileops/a.cpp Is_same_file(  # in a job body
fileops/a.cpp kx_os::  # in a job body
fileops/a.cpp File_exists_literal(  # in a job body
search/b.h Entry_exists(  # in a job body
panel/c.cpp Dir_list(  # in a job body
RULES
out=$(sh "$src/scripts/check_window_file_calls" "$root") && code=0 || code=$?
if [ "$code" -ne 0 ]; then printf 'all allowed, yet exit %s:\n%s\n' "$code" "$out"; fail=1; fi
exit $fail
