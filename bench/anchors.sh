#!/bin/sh
# Whole-program anchors: runs build/bench_anchors (see bench/anchors.cpp),
# which makes the data, times bench_tools beside the system programs in
# interleaved pairs and prints the median ratio of each.
#
#   bench/anchors.sh [BUILD_DIR] [benchmark options]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
[ -x "$build/bench_anchors" ] || { echo "no $build/bench_anchors: build first (scripts/build)" >&2; exit 1; }
exec "$build/bench_anchors" "$@"
