# Helpers for the CI scripts, sourced by .ci/run.
#   ci_leftovers PLACE...             the processes whose command line names one of the PLACEs,
#                                     whose working folder lies in one, or whose environment
#                                     names one (TMPDIR, WINEPREFIX), as "PID COMMAND" lines
#   ci_end_leftovers LABEL PLACE...   names and kills every such process still there after a
#                                     short grace (a process just ending is not a leftover);
#                                     fails when it found any

ci_leftovers() {
    ci_environment_names() {  # whether a variable of the process's environment names the place $1
        local setting
        for setting in "${environment[@]}"; do
            [[ ${setting#*=} == "$1" || ${setting#*=} == "$1"/* ]] && return 0
        done
        return 1
    }
    # This shell and its ancestors are spared: the script that asks may well run from there.
    local -A spared=()
    local pid=$BASHPID
    while [[ -n $pid && $pid -gt 1 ]]; do
        spared[$pid]=1
        pid=$(ps -o ppid= -p "$pid" | tr -d ' ')
    done
    local entry words cwd place
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [[ -z ${spared[$pid]:-} ]] || continue
        local -a parts=()
        { mapfile -d '' parts <"$entry/cmdline"; } 2>/dev/null || continue
        ((${#parts[@]})) || continue  # a kernel thread, or a process already gone
        words=${parts[*]}
        cwd=$(readlink "$entry/cwd" 2>/dev/null) || cwd=
        local -a environment=()
        { mapfile -d '' environment <"$entry/environ"; } 2>/dev/null || true
        for place in "$@"; do
            place=${place%/}
            if [[ $words == *"$place/"* || $cwd == "$place" || $cwd == "$place"/* ]] || ci_environment_names "$place"; then
                printf '%s %s\n' "$pid" "$words"
                break
            fi
        done
    done
}

ci_end_leftovers() {
    local label=$1 found tries pid words
    shift
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        found=$(ci_leftovers "$@")
        [[ -n $found ]] || return 0
        sleep 0.5
    done
    printf '%s left processes behind; ending them:\n%s\n' "$label" "$found" >&2
    while read -r pid words; do
        kill -KILL "$pid" 2>/dev/null || true
    done <<<"$found"
    return 1
}
