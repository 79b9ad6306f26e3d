# Wine for the CI scripts, sourced by .ci/windows, .ci/package-zip and .ci/wheels: the 64-bit tools, the
# packages they come in, and a fresh Wine prefix served by one wineserver.
#   wine_missing_packages        the Debian packages of Wine that the machine lacks
#   wine_start DIR               makes the prefix DIR/prefix and sets $wine and $wineserver
#   wine_stop                    ends the wineserver and this prefix's processes (at exit)

find_wine_tool() {  # the 64-bit tool: Debian keeps it in /usr/lib/wine, others on the PATH
    local name
    for name in "$@"; do
        if [[ -x /usr/lib/wine/$name ]]; then echo "/usr/lib/wine/$name"; return; fi
        if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
    done
}

wine_missing_packages() {
    [[ -n "$(find_wine_tool wine64)" ]] || echo wine64
    # The preloader reserves Wine's fixed addresses before the loader runs; without it,
    # address randomisation now and then takes one of them and a Wine process fails to start.
    [[ -e /usr/lib/wine/wine64-preloader ]] || echo wine64-preloader
}

wine_server_pid=
wine_start() {
    local dir=$1
    wine=$(find_wine_tool wine64 wine)
    wineserver=$(find_wine_tool wineserver64 wineserver)
    export WINEPREFIX=$dir/prefix
    export WINEARCH=win64
    export WINEDEBUG=-all
    # No .NET or HTML engine: the prefix is made in seconds and asks nothing.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    # One wineserver for the whole run, so that each Wine process starts at once. It serves
    # the prefix folder, which must exist before it starts.
    mkdir -p "$WINEPREFIX"
    "$wineserver" --foreground --persistent &
    wine_server_pid=$!
    # Making a prefix is chatty; show what it said only when it fails. The services it starts
    # keep the streams it had, so they get the log file rather than the run's output.
    if ! "$wine" wineboot --init >"$dir/wineboot.log" 2>&1; then
        cat "$dir/wineboot.log" >&2
        return 1
    fi
    # A process that dies by an exception is not handed to Wine's crash debugger, which prints
    # a long dump and takes a second or more: the debugger named here does not exist, so the
    # process ends at once with the exception code.
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
        /t REG_SZ /d meshconv-ci-no-crash-debugger /f >/dev/null 2>&1 || true
}

wine_stop() {
    if [[ -n $wine_server_pid ]]; then
        # The server ends the Wine processes of this prefix (services, explorer) with itself;
        # killed by its id alone it would leave them running without it.
        "$wineserver" --kill 2>/dev/null || true
        kill "$wine_server_pid" 2>/dev/null || true
        wait "$wine_server_pid" 2>/dev/null || true
        wine_server_pid=
    fi
}
