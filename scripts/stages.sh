# Sourced by the build scripts: `stage NAME command...` runs the command and
# notes how long it took, on stderr and in $KX_STAGE_LOG when that is set.
stage() {
    stage_name=$1
    shift
    stage_start=$(date +%s)
    "$@"
    stage_secs=$(($(date +%s) - stage_start))
    printf 'stage %-12s %4d s\n' "$stage_name" "$stage_secs" >&2
    [ -z "${KX_STAGE_LOG:-}" ] || printf '%-12s %4d s\n' "$stage_name" "$stage_secs" >>"$KX_STAGE_LOG"
}
