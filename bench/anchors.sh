#!/bin/sh
# Whole-program anchors: build/bench_tools beside the system program doing the
# same work on the same generated data, run in turn (ours, anchor, anchor,
# ours, ...) as fresh processes, and the median of the per-pair wall-time
# ratios ours / anchor printed for each.
#
#   bench/anchors.sh [BUILD_DIR]
#
# KX_ANCHOR_PAIRS (5) pairs per figure; KX_ANCHOR_FILES (100000) files in the
# tree; KX_ANCHOR_COPY_MB (1024) size of the copied file; KX_ANCHOR_LINES
# (1000000) lines to sort. Everything is made under a temporary folder and
# removed at the end.
set -eu

build=${1:-build}
tools="$(cd "$build" && pwd)/bench_tools"
[ -x "$tools" ] || { echo "no $tools: build first (scripts/build)" >&2; exit 1; }
pairs=${KX_ANCHOR_PAIRS:-5}
files=${KX_ANCHOR_FILES:-100000}
copy_mb=${KX_ANCHOR_COPY_MB:-1024}
lines=${KX_ANCHOR_LINES:-1000000}

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-anchors-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The tools read settings and write logs under the home folders: keep them here.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"

now() { date +%s%N; }

# Runs "$1" and then "$2" (each a shell command line) $pairs times, swapping
# the order every other pair; "$3", when given, runs before each of them
# (untimed). Prints the label, the median ratio and the median times.
pair() {
    label=$1 ours=$2 anchor=$3 prep=${4:-:}
    : >"$work/ratios"
    sh -c "$prep" && sh -c "$ours" >/dev/null 2>&1 || true
    sh -c "$prep" && sh -c "$anchor" >/dev/null 2>&1 || true
    i=0
    while [ "$i" -lt "$pairs" ]; do
        if [ $((i % 2)) -eq 0 ]; then
            sh -c "$prep"; t0=$(now); sh -c "$ours" >/dev/null 2>&1 || true; t1=$(now)
            sh -c "$prep"; t2=$(now); sh -c "$anchor" >/dev/null 2>&1 || true; t3=$(now)
            a=$((t1 - t0)) b=$((t3 - t2))
        else
            sh -c "$prep"; t0=$(now); sh -c "$anchor" >/dev/null 2>&1 || true; t1=$(now)
            sh -c "$prep"; t2=$(now); sh -c "$ours" >/dev/null 2>&1 || true; t3=$(now)
            a=$((t3 - t2)) b=$((t1 - t0))
        fi
        echo "$a $b" >>"$work/ratios"
        i=$((i + 1))
    done
    awk -v label="$label" '
        { r[NR] = $1 / $2; a[NR] = $1; b[NR] = $2 }
        function median(x, n,   i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
            return n % 2 ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
        }
        END { printf "%-46s %7.2f %10.1f %10.1f\n", label, median(r, NR), median(a, NR) / 1e6, median(b, NR) / 1e6 }
    ' "$work/ratios"
}

echo "making the data in $work ..."
mkdir -p "$work/tree"
(
    cd "$work/tree"
    per=$((files / 1000 + 1))
    d=0
    while [ $((d * 100)) -lt "$files" ]; do
        mkdir -p "d$((d / per))/s$d"
        i=0
        while [ "$i" -lt 100 ]; do printf '%*s' $(((d + i) % 97)) '' >"d$((d / per))/s$d/f$i.txt"; i=$((i + 1)); done
        d=$((d + 1))
    done
)
mkdir -p "$work/small"
i=0
while [ "$i" -lt 10000 ]; do printf 'small file %d\n' "$i" >"$work/small/f$i"; i=$((i + 1)); done
head -c $((copy_mb * 1048576)) /dev/urandom >"$work/big.bin"
awk -v n="$lines" 'BEGIN { srand(1); for (i = 0; i < n; i++) printf "line %d of the text to sort %x\n", int(rand() * 1e9), i }' \
    >"$work/lines.txt"
sync

printf '\n%-46s %7s %10s %10s\n' "ours / anchor (fresh processes)" "ratio" "ours ms" "anchor ms"
pair "totals / du -sb" "'$tools' totals '$work/tree'" "du -sb '$work/tree'"
pair "find by pattern / find -iname" "'$tools' find '$work/tree' '%7.txt'" "find '$work/tree' -iname '*7.txt'"
pair "list 10,000 files / ls -lU" "'$tools' list '$work/small'" "ls -lU '$work/small'"
pair "sort $lines lines / LC_ALL=C sort" "'$tools' sort '$work/lines.txt' '$work/sorted.a'" \
    "LC_ALL=C sort '$work/lines.txt' -o '$work/sorted.b'"
pair "grep a word / grep -c -F" "'$tools' grep 'text to sort 1' '$work/lines.txt'" \
    "grep -c -F 'text to sort 1' '$work/lines.txt'"
pair "File_copy ${copy_mb} MiB / cp --reflink=never" "'$tools' copy '$work/big.bin' '$work/copy.a'" \
    "cp --reflink=never '$work/big.bin' '$work/copy.b'" "rm -f '$work/copy.a' '$work/copy.b'"
pair "File_copy 10,000 small files / cp -r" "'$tools' copy-files '$work/small' '$work/small.a'" \
    "cp -r '$work/small' '$work/small.b'" "rm -rf '$work/small.a' '$work/small.b'"
