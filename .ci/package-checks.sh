# Checks shared by the scripts that look over one artefact of the release (.ci/package-deb,
# .ci/package-tarball, .ci/package-zip), sourced after .ci/lib.sh and ci_scratch. Sets the
# release's version, architecture and artefact paths from build/release, and $shared: the
# folder where one script leaves a report or a debug file that a later one checks against
# (the driver .ci/packages makes it and names it in MESHCONV_CI_PACKAGES_SHARED).
#   check_sample NAME COMMAND...                     COMMAND converts the sample, quietly, to MESH.expected
#   has TEXT PATTERN MESSAGE                         fails with MESSAGE unless TEXT matches PATTERN
#   check_linux_hardening PROGRAM SYMBOLS NAME       PIE, BIND_NOW, RELRO, NX stack, CET, stack protector, fortify
#   check_debug_link PROGRAM DEBUG OBJCOPY NAME      the debug link names DEBUG and holds its CRC-32
#   check_symbolized SCRIPT REPORT DEBUG NAME ARG... the symbolizer maps every frame of REPORT
#   check_refused SCRIPT REPORT DEBUG NAME ARG...    the symbolizer refuses a debug file of another program
#   check_addr2line DEBUG TOOLPREFIX NAME            addr2line names run_conversion's source line

top=$PWD
sample=$top/samples/worked-example
shared=${MESHCONV_CI_PACKAGES_SHARED:-}
[[ -n $shared && -d $shared ]] || ci_fail "run by .ci/packages, which builds the release once for all its checks"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[[ -n $version ]] || ci_fail "no project version in build/release/CMakeCache.txt"
arch=$(dpkg --print-architecture)
packages=build/packages
deb=$packages/meshconv_${version}_${arch}.deb
dbgsym=$packages/meshconv-dbgsym_${version}_${arch}.deb
tarball=$packages/meshconv-${version}-linux-${arch}.tar.gz
tar_debug=$packages/meshconv-${version}-linux-${arch}.debug
zip=$packages/meshconv-${version}-win64.zip
exe_debug=$packages/meshconv.exe.debug
linux_wheel=$packages/meshconv-${version}-py3-none-manylinux_2_17_x86_64.whl
windows_wheel=$packages/meshconv-${version}-py3-none-win_amd64.whl
symbolizer=$packages/meshconv-symbolize.py
artefacts=("$deb" "$dbgsym" "$tarball" "$tar_debug" "$zip" "$exe_debug" "$linux_wheel" "$windows_wheel" "$symbolizer")

# Runs a converter ($@) in a fresh directory holding the sample and compares the result.
check_sample() {
    local name=$1 dir
    shift
    dir=$(mktemp -d "$scratch/run.XXXX")
    cp "$sample/mesh_export.txt" "$dir/"
    local status=0
    (cd "$dir" && "$@" >"$dir/out" 2>"$dir/err") || status=$?
    [[ $status -eq 0 ]] || ci_fail "$name: exit status $status: $(cat "$dir/err")"
    [[ ! -s $dir/out && ! -s $dir/err ]] || ci_fail "$name: printed something: $(cat "$dir/out" "$dir/err")"
    cmp "$dir/MESH" "$sample/MESH.expected" || ci_fail "$name: MESH differs from MESH.expected"
    ci_say "$name: the sample's MESH matches MESH.expected"
}
# Fails with $3 unless the text $1 matches the pattern $2.
has() { grep -q -- "$2" <<<"$1" || ci_fail "$3"; }
# The hardening of a Linux program: PIE, relocations read-only and bound at the start, the
# CET shadow-stack mark; the stack protector and the fortified functions where its symbols
# ($2: the program or its debug file) show them.
check_linux_hardening() {
    local program=$1 symbols=$2 name=$3
    has "$(readelf -h "$program")" 'Type: *DYN' "$name: not position-independent"
    has "$(readelf -d "$program")" 'BIND_NOW' "$name: no BIND_NOW"
    has "$(readelf -d "$program")" 'Flags: NOW PIE' "$name: FLAGS_1 lacks NOW PIE"
    has "$(readelf -lW "$program")" 'GNU_RELRO' "$name: no RELRO segment"
    has "$(readelf -lW "$program")" 'GNU_STACK .* RW ' "$name: the stack is executable"
    has "$(readelf -n "$program")" 'x86 feature: .*SHSTK' "$name: no CET shadow-stack property"
    has "$(nm -D "$symbols" 2>/dev/null; nm "$symbols" 2>/dev/null)" '__stack_chk_fail' \
        "$name: no stack-protector reference"
    has "$(nm -D "$symbols" 2>/dev/null; nm "$symbols" 2>/dev/null)" '__[a-z]*_chk' "$name: no fortified function"
    ci_say "$name: PIE, BIND_NOW, RELRO, non-executable stack, CET (SHSTK), stack protector, fortify"
}

# The debug link of a program ($1) names its debug file ($2) and holds that file's CRC-32,
# which debuggers check before they use it (gzip's trailer holds the same CRC); $3: objcopy.
check_debug_link() {
    local program=$1 debug=$2 objcopy=$3 name=$4 linked crc
    "$objcopy" --dump-section .gnu_debuglink="$scratch/link" "$program" "$scratch/link.elf" ||
        ci_fail "$name: no debug link"
    linked=$(tr '\0' '\n' <"$scratch/link" | head -n 1)
    [[ $linked == "$(basename "$debug")" ]] || ci_fail "$name: the debug link names $linked"
    crc=$(tail -c 4 "$scratch/link" | od -An -tx1 | tr -d ' \n')
    [[ $crc == "$(gzip -c "$debug" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')" ]] ||
        ci_fail "$name: the debug link's CRC $crc is not that of $debug"
    rm -f "$scratch/link" "$scratch/link.elf"
    ci_say "$name: linked to $linked, CRC $crc"
}

# The symbolizer ($1: the script, with python3) maps the listing of a report ($2) with the
# debug file $3 (and any further arguments): the program's load address, page-aligned, and
# every frame of the program in its function, with its source file and line, from the listing
# code at the top to main at the bottom.
check_symbolized() {
    local script=$1 report=$2 debug=$3 name=$4 out frames
    shift 4
    out=$(python3 "$script" "$report" "$debug" "$@") || ci_fail "$name: the symbolizer failed on $report"
    has "$out" '^[^ ]* loaded at 0x[0-9A-F]*000 (' "$name: no load address: $out"
    has "$out" '^#0  .*platform::walk_stack(.* at src/platform/\(posix\|win32\)/stack_walk\.cpp:[0-9]' \
        "$name: the first frame is not the walker's: $out"
    has "$out" 'runtime::connect_unit(.* at src/runtime/units/connect_unit\.cpp:[0-9]' "$name: no connect_unit: $out"
    has "$out" 'convert::run_conversion() at src/convert/run_conversion\.cpp:[0-9]' "$name: no run_conversion: $out"
    has "$out" ' main at src/main\.cpp:[0-9]' "$name: no main: $out"
    frames=$(grep -c '^[^ ]*  *[0-9A-F]\{16\}  ' "$report")
    [[ $(grep -c '^#' <<<"$out") -eq $frames ]] || ci_fail "$name: not one line for each of the $frames frames: $out"
    ci_say "$name: $(head -1 <<<"$out"); $(grep -c 'inlined into' <<<"$out") inlined calls"
}
# The symbolizer refuses a debug file ($3) that is not of the program of the report ($2).
check_refused() {
    local script=$1 report=$2 debug=$3 name=$4 status=0 out
    shift 4
    out=$(python3 "$script" "$report" "$debug" "$@" 2>&1) || status=$?
    [[ $status -eq 1 ]] || ci_fail "$name: the symbolizer's status is $status, not 1: $out"
    has "$out" '^meshconv-symbolize: .*\(does not match\|is not the debug file of\)' "$name: $out"
    ci_say "$name: refused: ${out:0:120}..."
}

# addr2line with a debug file ($1, with the tools of $2) names a source file and line of the
# conversion for the address of run_conversion.
check_addr2line() {
    local debug=$1 prefix=$2 name=$3 address line
    address=$("${prefix}nm" -C "$debug" | awk 'NF == 3 && $2 ~ /^[Tt]$/ && $3 == "convert::run_conversion()" && !n++ {print $1}')
    [[ -n $address ]] || ci_fail "$name: no run_conversion in $debug"
    line=$("${prefix}addr2line" -e "$debug" "0x$address")
    [[ $line =~ ^(\./)?src/convert/run_conversion\.cpp:[0-9]+$ ]] || ci_fail "$name: addr2line 0x$address: $line"
    ci_say "$name: addr2line -e $(basename "$debug") 0x$address: $line"
}
