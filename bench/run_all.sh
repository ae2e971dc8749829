#!/bin/sh
# The benchmarks whose figures the README quotes, run one after the other,
# then one table of them all: the run the README's figures come from.
#
#   bench/run_all.sh [BUILD_DIR]        (build first: scripts/build)
#
# Runs, each printing its own table into a log under BUILD_DIR/bench-runs/:
#   bench_copy_move       F5 of 10,000 small files / cp -a + sync,
#                         F6 of 10,000 files within one file system / mv
#   bench_window_listing  10,000 and 100,000 files: listing pace beside ls -l
#                         (no keys), key answers (a Down every 10 ms); a folder
#                         of 10,000 links beside ls -lL
#   bench_preview_idle    the window at rest: a sound row / a text row, and with
#                         no preview (share of a processor)
#   bench_anchors         the find window's text search / grep -rilF
# The window benchmarks (bench_copy_move too) run under xvfb-run when no X display is set. Started
# as root, bench_copy_move runs its pairs as "nobody". The load average at the
# start and the end is printed with the table: quote the figures as from a
# quiet machine only when it stayed well below the number of processors.
# The table also names the machine's mounts that may block (FUSE, network,
# autofs): with one present the window looks where each link leads before
# it follows it, the path an ordinary desktop (gvfs, portals) takes.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
for b in bench_copy_move bench_window_listing bench_preview_idle bench_anchors bench_tools kestrel_fileop_driver; do
    [ -x "$build/$b" ] || { echo "no $build/$b: build first (scripts/build)" >&2; exit 1; }
done
stamp=$(date -u +%Y%m%d-%H%M%S)
logs="$build/bench-runs/$stamp"
mkdir -p "$logs"
x() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1000x24" "$@"; fi
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Mounts whose calls may wait: FUSE without a local device, network and automounts.
blocking_mounts() {
    awk '$3 ~ /^fuse($|\.)|^(nfs|nfs4|cifs|smb3|9p|afs|ceph|glusterfs|autofs)$/ { n++; t = t " " $3 } END { print (n ? n " (" substr(t, 2) ")" : "none") }' /proc/self/mounts
}
start_load=$(load)
started=$(date +%s)
step() {
    name=$1
    shift
    echo "== $name ($(date -u +%H:%M:%S), load $(load))"
    t0=$(date +%s)
    "$@" >"$logs/$name.log" 2>&1 || echo "$name ended with status $?" | tee -a "$logs/$name.log"
    echo "   $(($(date +%s) - t0)) s, log $logs/$name.log"
}
step copy_move x "$build/bench_copy_move" '--benchmark_filter=^F[56] of 10,000'
step window_listing x "$build/bench_window_listing" 10000 100000 links:10000
step preview_idle x "$build/bench_preview_idle"
step anchors "$build/bench_anchors" '--benchmark_filter=^find text'

# One table: each program's own summary, as it printed it.
{
    echo
    echo "Kestrel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?')"
    echo "$(nproc) processors; load average at the start $start_load, at the end $(load); $(($(date +%s) - started)) s in all"
    echo "mounts that may block: $(blocking_mounts)"
    for name in copy_move preview_idle anchors; do
        echo
        echo "-- bench_$name"
        sed -n '/^Paired medians/,$p' "$logs/$name.log" | sed '1d'
    done
    echo
    echo "-- bench_window_listing"
    sed -n '/^Listing pace/,$p' "$logs/window_listing.log"
} | tee "$logs/table.txt"
