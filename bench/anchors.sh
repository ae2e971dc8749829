#!/bin/sh
# Whole-program anchors: runs build/bench_anchors (see bench/anchors.cpp),
# which makes the data, times bench_tools beside the system programs in
# interleaved pairs and prints the median ratio of each.
#
#   bench/anchors.sh [BUILD_DIR] [benchmark options]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
# The duplicate finder is measured against jdupes and fdupes: install them when missing.
for p in jdupes fdupes; do
    command -v "$p" >/dev/null 2>&1 || { apt-get install -y "$p" >/dev/null 2>&1 || sudo apt-get install -y "$p" >/dev/null 2>&1 || echo "$p not installed: its pair is left out" >&2; }
done
[ -x "$build/bench_anchors" ] || { echo "no $build/bench_anchors: build first (scripts/build)" >&2; exit 1; }
exec "$build/bench_anchors" "$@"
