# Helpers for the CI scripts, sourced by each of them.
#   ci_name=NAME                      set before sourcing: the prefix of every line the helpers print
#   ci_say TEXT...                    prints "NAME: TEXT"
#   ci_fail TEXT...                   prints "NAME: FAILED: TEXT" on standard error and exits with 1
#   ci_install_missing [--with-recommends] PKG...
#                                     installs with apt-get the Debian packages of PKG that are not
#                                     installed (the only way these scripts install anything);
#                                     without their recommended packages unless asked
#   ci_at_exit COMMAND                runs COMMAND (a string for eval) when the script exits, the
#                                     last one registered first, whatever failed
#   ci_scratch [MODE]                 makes a scratch folder (under $TMPDIR) in $scratch, with MODE
#                                     (0700 unless given), removed at exit; called before any
#                                     ci_at_exit, its removal runs after every other clean-up
#   ci_leftovers PLACE...             the processes whose command line names one of the PLACEs,
#                                     whose working folder lies in one, or whose environment
#                                     names one (TMPDIR, WINEPREFIX), as "PID COMMAND" lines
#   ci_end_leftovers LABEL PLACE...   names and kills every such process still there after a
#                                     short grace (a process just ending is not a leftover);
#                                     fails when it found any

ci_say() { printf '%s: %s\n' "${ci_name:-ci}" "$*"; }
ci_fail() { printf '%s: FAILED: %s\n' "${ci_name:-ci}" "$*" >&2; exit 1; }

ci_install_missing() {
    local p missing=() recommends=--no-install-recommends
    if [[ ${1:-} == --with-recommends ]]; then recommends=; shift; fi
    for p in "$@"; do
        if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) != "install ok installed" ]]; then
            missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    ci_say "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $recommends "${missing[@]}" >/dev/null
}

ci_exit_steps=()
ci_run_exit_steps() {
    local i
    for ((i = ${#ci_exit_steps[@]} - 1; i >= 0; i--)); do
        eval "${ci_exit_steps[i]}" || true
    done
}
ci_at_exit() {
    ci_exit_steps+=("$1")
    trap ci_run_exit_steps EXIT
}

ci_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/meshconv-${ci_name:-ci}.XXXXXX")
    chmod "${1:-0700}" "$scratch"
    ci_at_exit 'rm -rf "$scratch"'
}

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
