#!/usr/bin/env bash
# Benchmark (not a test): builds the release program and the tools, generates a 70x70x70
# block mesh (343000 elements, 1014300 connections, about 84 MB) and a 1000-element mesh into
# bench-out/, converts each in the default mode and with FORT_BUFFERED=yes, on every processor,
# confined to two and to one (taskset), and prints wall time, input MB/s and peak resident
# memory beside the write floors and the targets. A 100x100x100 mesh (1000000 elements,
# 2970000 connections, about 250 MB) is converted with MESHCONV_EXTENDED_NAMES on every
# processor, in both modes and with MESHCONV_CHECK, its time and peak memory shown beside the
# 343000-element one's. The instructions per export line, both
# threads together, are counted with callgrind on a 30x30x30 mesh (skipped with a notice
# where valgrind is missing): unlike wall time they do not move with the machine's load.
#
#   tools/bench.sh             REPEAT=n keeps the fastest of n runs per conversion (default 3);
#                              PRESET=release-static measures the static program of the tarball
#                              (default: release, the program of the Debian package)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
repeat=${REPEAT:-3}
out=$root/bench-out
preset=${PRESET:-release}
bin=$root/build/$preset

echo "== building the $preset program and the benchmark tools"
cmake --preset "$preset" -DMESHCONV_TOOLS=ON >/dev/null
cmake --build --preset "$preset" >/dev/null

echo "== generating the meshes into bench-out/"
mkdir -p "$out/large" "$out/small" "$out/extended"
"$bin/tools/generate_mesh" 70 "$out/large/mesh_export.txt"
"$bin/tools/generate_mesh" 10 "$out/small/mesh_export.txt"
"$bin/tools/generate_mesh" 100 "$out/extended/mesh_export.txt"

# The processors of each confinement: all of them, the first two and the first one this
# shell may use.
allowed=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status 2>/dev/null || true)
first_cpus() {  # first_cpus <n>: the first n processors of the allowed list, comma-separated
    awk -v n="$1" -v list="$allowed" 'BEGIN {
        split(list, parts, ","); got = 0; out = ""
        for (i = 1; i in parts && got < n; i++) {
            m = split(parts[i], r, "-"); lo = r[1]; hi = (m == 2 ? r[2] : r[1])
            for (c = lo; c <= hi && got < n; c++) { out = out (got ? "," : "") c; got++ }
        }
        print (got == n ? out : "")
    }'
}
declare -A cpus=([many]="")
cores=(many)
if command -v taskset >/dev/null 2>&1 && [[ -n $allowed ]]; then
    for n in 2 1; do
        if [[ -n $(first_cpus $n) ]]; then
            cpus[$n]=$(first_cpus $n)
            cores+=("$n")
        fi
    done
else
    echo "(taskset or the processor list is missing: only the run on every processor)"
fi

# convert <dir> <mode> <cores>: sets wall (seconds) and rss (KiB) of the fastest of $repeat runs.
convert() {
    local dir=$1 mode=$2 core=$3 best="" best_rss="" i t0 t1 status ns run_rss
    local env_args=("PATH=$PATH")
    local confine=()
    if [[ $mode == buffered ]]; then env_args+=("FORT_BUFFERED=yes"); fi
    if [[ $mode == checked ]]; then env_args+=("MESHCONV_CHECK=yes"); fi
    if [[ $dir == "$out/extended" ]]; then env_args+=("MESHCONV_EXTENDED_NAMES=yes"); fi
    if [[ $core != many ]]; then confine=(taskset -c "${cpus[$core]}"); fi
    for ((i = 0; i < repeat; i++)); do
        rm -f "$dir/MESH"
        status=0
        t0=$(date +%s%N)
        (cd "$dir" && env -i "${env_args[@]}" /usr/bin/time -v -o "$dir/time.txt" "${confine[@]}" "$bin/meshconv" </dev/null) || status=$?
        t1=$(date +%s%N)
        if ((status != 0)); then
            echo "meshconv failed in $dir ($mode, $core): exit status $status" >&2
            exit 1
        fi
        ns=$((t1 - t0))
        run_rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")
        if [[ -z $best || $ns -lt $best ]]; then
            best=$ns
            best_rss=$run_rss
        fi
    done
    wall=$(awk -v ns="$best" 'BEGIN {printf "%.3f", ns / 1e9}')
    rss=$best_rss
}

# The MESH must have its exact size, and be the same with and without buffering.
check_mesh() {
    local dir=$1 elements connections expected actual
    read -r elements connections < <(head -n 1 "$dir/mesh_export.txt")
    expected=$((82 * (elements + connections) + 20))
    actual=$(stat -c %s "$dir/MESH")
    if ((actual != expected)); then
        echo "MESH in $dir has $actual bytes, expected $expected" >&2
        exit 1
    fi
}

declare -A walls rsses
for core in "${cores[@]}"; do
    for mesh in large small; do
        dir=$out/$mesh
        echo "== converting the $mesh mesh on $core processor(s) ($repeat runs per mode)"
        convert "$dir" default "$core"
        walls[$mesh.default.$core]=$wall rsses[$mesh.default.$core]=$rss
        check_mesh "$dir"
        mv "$dir/MESH" "$dir/MESH.default"
        convert "$dir" buffered "$core"
        walls[$mesh.buffered.$core]=$wall rsses[$mesh.buffered.$core]=$rss
        check_mesh "$dir"
        if ! cmp -s "$dir/MESH" "$dir/MESH.default"; then
            echo "MESH of the $mesh mesh differs with FORT_BUFFERED=yes ($core processor(s))" >&2
            exit 1
        fi
        rm -f "$dir/MESH.default" "$dir/time.txt"
    done
done

# The mesh past 359999 elements, on every processor: both modes and the names check, which
# must find nothing in it (a finding would end the run with status 91 to 93).
dir=$out/extended
echo "== converting the extended mesh on many processor(s) ($repeat runs per mode)"
for mode in default buffered checked; do
    convert "$dir" "$mode" many
    walls[extended.$mode.many]=$wall rsses[extended.$mode.many]=$rss
    check_mesh "$dir"
    if [[ $mode == default ]]; then
        mv "$dir/MESH" "$dir/MESH.default"
    elif ! cmp -s "$dir/MESH" "$dir/MESH.default"; then
        echo "MESH of the extended mesh differs in the $mode mode" >&2
        exit 1
    fi
done
rm -f "$dir/MESH.default" "$dir/time.txt"

# All cores on the 1000000-element mesh: the pure-I/O limit (reading the export and writing as
# many bytes in 1 MiB blocks) and the MESH-shaped one (write_floor.cpp), buffered on every
# processor and confined to one, the default
# mode; peak memory and the threads each run started (counted with strace where it is there).
threads_of() {  # threads_of <dir> <env...>: the threads the conversion had at its peak, besides the first
    local dir=$1
    shift
    if ! command -v strace >/dev/null 2>&1; then
        echo "n/a"
        return
    fi
    rm -f "$dir/MESH"
    (cd "$dir" && env -i "PATH=$PATH" MESHCONV_EXTENDED_NAMES=yes "$@" strace -f -qq -e trace=clone,clone3 \
        -o "$dir/clones.txt" "$bin/meshconv" </dev/null)
    grep -cE '^[0-9]+ +clone3?\(' "$dir/clones.txt" || true
    rm -f "$dir/clones.txt"
}
echo "== all cores on the extended mesh: the pure-I/O limit, buffered on every processor and on one"
io_floor="" mesh_floor=""
for ((i = 0; i < repeat; i++)); do
    floors=$("$bin/tools/write_floor" "$dir/mesh_export.txt" "$dir/floor.tmp" blocks)
    b=$(awk -F= '$1 == "block_floor_seconds" {print $2}' <<<"$floors")
    m=$(awk -F= '$1 == "mesh_floor_seconds" {print $2}' <<<"$floors")
    if [[ -z $io_floor ]] || awk "BEGIN {exit !($b < $io_floor)}"; then io_floor=$b; fi
    if [[ -z $mesh_floor ]] || awk "BEGIN {exit !($m < $mesh_floor)}"; then mesh_floor=$m; fi
done
declare -A all_threads
convert "$dir" buffered many
walls[extended.buffered.all]=$wall rsses[extended.buffered.all]=$rss
check_mesh "$dir"
all_threads[buffered.all]=$(threads_of "$dir" FORT_BUFFERED=yes)
if [[ -n ${cpus[1]:-} ]]; then
    convert "$dir" buffered 1
    walls[extended.buffered.one]=$wall rsses[extended.buffered.one]=$rss
    check_mesh "$dir"
    all_threads[buffered.one]=$(threads_of "$dir" FORT_BUFFERED=yes taskset -c "${cpus[1]}")
fi
all_threads[default.all]=$(threads_of "$dir")
rm -f "$dir/MESH" "$dir/time.txt"

per_line="skipped: valgrind is missing"
if command -v valgrind >/dev/null 2>&1; then
    echo "== counting instructions with callgrind on the 30x30x30 mesh"
    mkdir -p "$out/count"
    "$bin/tools/generate_mesh" 30 "$out/count/mesh_export.txt"
    rm -f "$out/count/MESH"
    (cd "$out/count" && env -i "PATH=$PATH" FORT_BUFFERED=yes valgrind --tool=callgrind \
        --callgrind-out-file="$out/count/callgrind.out" "$bin/meshconv" </dev/null 2>"$out/count/valgrind.txt")
    check_mesh "$out/count"
    instructions=$(awk '/Collected :/ {print $NF}' "$out/count/valgrind.txt")
    read -r elements connections < <(head -n 1 "$out/count/mesh_export.txt")
    per_line=$(awk -v i="$instructions" -v l="$((elements + connections))" 'BEGIN {printf "%.0f", i / l}')
fi

echo "== timing the write floors, each beside one more default conversion of the large mesh"
# The fastest of $repeat runs of each floor. Each floor run follows a default conversion on
# every processor, so that the two are compared as the machine is at that moment: the fastest
# of these conversions and of the ones above is the one compared with the record floor.
record_floor_seconds="" threaded_floor_seconds="" block_floor_seconds=""
side_default=${walls[large.default.many]}
for ((i = 0; i < repeat; i++)); do
    runs=$repeat
    repeat=1
    convert "$out/large" default many
    repeat=$runs
    check_mesh "$out/large"
    rm -f "$out/large/MESH" "$out/large/time.txt"
    if awk "BEGIN {exit !($wall < $side_default)}"; then side_default=$wall; fi
    floors=$("$bin/tools/write_floor" "$out/large/mesh_export.txt" "$out/large/floor.tmp")
    floor() { awk -F= -v k="$1" '$1 == k {print $2}' <<<"$floors"; }
    records=$(floor records)
    output_bytes=$(floor output_bytes)
    r=$(floor record_floor_seconds) t=$(floor threaded_record_floor_seconds) b=$(floor block_floor_seconds)
    if [[ -z $record_floor_seconds ]] || awk "BEGIN {exit !($r < $record_floor_seconds)}"; then record_floor_seconds=$r; fi
    if [[ -z $threaded_floor_seconds ]] || awk "BEGIN {exit !($t < $threaded_floor_seconds)}"; then threaded_floor_seconds=$t; fi
    if [[ -z $block_floor_seconds ]] || awk "BEGIN {exit !($b < $block_floor_seconds)}"; then block_floor_seconds=$b; fi
done

input_mb() { awk -v b="$(stat -c %s "$out/$1/mesh_export.txt")" 'BEGIN {printf "%.1f", b / 1e6}'; }
rate() { awk -v mb="$(input_mb "$1")" -v s="$2" 'BEGIN {printf "%.1f", (s > 0 ? mb / s : 0)}'; }

echo
printf '%-8s %-9s %-10s %9s %11s %14s\n' mesh mode processors "wall s" "input MB/s" "peak RSS KiB"
for core in "${cores[@]}"; do
    for mesh in large small; do
        for mode in default buffered; do
            printf '%-8s %-9s %-10s %9s %11s %14s\n' "$mesh" "$mode" "$core" "${walls[$mesh.$mode.$core]}" \
                "$(rate "$mesh" "${walls[$mesh.$mode.$core]}")" "${rsses[$mesh.$mode.$core]}"
        done
    done
done
for mode in default buffered checked; do
    printf '%-8s %-9s %-10s %9s %11s %14s\n' extended "$mode" many "${walls[extended.$mode.many]}" \
        "$(rate extended "${walls[extended.$mode.many]}")" "${rsses[extended.$mode.many]}"
done
echo "(extended: 1000000 elements with MESHCONV_EXTENDED_NAMES; checked: the default mode with MESHCONV_CHECK)"
echo
echo "input of the large mesh: $(input_mb large) MB; MESH: $records records, $output_bytes bytes"
echo "record floor: $records separate 82-byte write() calls: $record_floor_seconds s"
echo "  the same with a second, idle thread in the process: $threaded_floor_seconds s (the default mode's own floor)"
echo "block floor:  reading the input and writing $output_bytes bytes in 1 MiB blocks: $block_floor_seconds s"
echo "wall times are the fastest of $repeat runs on a machine that may be shared: they are noisy"
echo

verdict() { if awk "BEGIN {exit !($1)}"; then echo ok; else echo MISSED; fi; }
ratio_to() { awk -v w="$1" -v f="$2" 'BEGIN {printf "%.2f", (f > 0 && w != "" ? w / f : 0)}'; }
echo "all cores, 1000000 elements ($(input_mb extended) MB in), $(nproc 2>/dev/null || echo '?') processors on this machine:"
printf '  %-34s %9s %9s %14s %8s\n' run "wall s" "x limit" "peak RSS KiB" threads
printf '  %-34s %9s %9s %14s %8s\n' "pure-I/O limit (1 MiB blocks)" "$io_floor" "1.00" "" ""
printf '  %-34s %9s %9s %14s %8s\n' "MESH-shaped I/O (128 KiB writes)" "$mesh_floor" "$(ratio_to "$mesh_floor" "$io_floor")" "" ""
printf '  %-34s %9s %9s %14s %8s\n' "buffered, every processor" "${walls[extended.buffered.all]}" \
    "$(ratio_to "${walls[extended.buffered.all]}" "$io_floor")" "${rsses[extended.buffered.all]}" "${all_threads[buffered.all]}"
if [[ -n ${walls[extended.buffered.one]:-} ]]; then
    printf '  %-34s %9s %9s %14s %8s\n' "buffered, taskset -c ${cpus[1]}" "${walls[extended.buffered.one]}" \
        "$(ratio_to "${walls[extended.buffered.one]}" "$io_floor")" "${rsses[extended.buffered.one]}" "${all_threads[buffered.one]}"
fi
printf '  %-34s %9s %9s %14s %8s\n' "default mode, every processor" "${walls[extended.default.many]}" \
    "$(ratio_to "${walls[extended.default.many]}" "$io_floor")" "${rsses[extended.default.many]}" "${all_threads[default.all]}"
echo "  (threads: those the run started besides the main one, the console-event thread among them)"
echo "  (MESH-shaped I/O: the same bytes read in 128 KiB requests and written as a buffered run may write"
echo "   them, the 7-byte ELEME record and then writes of at most 131072 bytes, so at offsets no page"
echo "   boundary divides, into room the file system finds write by write; the conversion reserves"
echo "   MESH's room ahead of its writes, which on ext4 takes it below this)"
echo
ratio=$(awk -v w="$side_default" -v f="$record_floor_seconds" 'BEGIN {printf "%.2f", (f > 0 ? w / f : 0)}')
grow_default=$(( ${rsses[large.default.many]} - ${rsses[small.default.many]} ))
echo "targets:"
all_ratio=$(ratio_to "${walls[extended.buffered.all]}" "$io_floor")
echo "  buffered on every processor within 1.5x the pure-I/O limit (4 processors or more): ${all_ratio}x  $(verdict "$all_ratio <= 1.5")"
mesh_ratio=$(ratio_to "${walls[extended.buffered.all]}" "$mesh_floor")
echo "    (${mesh_ratio}x the MESH-shaped I/O limit)"
echo "  buffered peak memory at most 32 MiB: ${rsses[extended.buffered.all]} KiB  $(verdict "${rsses[extended.buffered.all]} <= 32768")"
if [[ $per_line == skipped* ]]; then
    echo "  instructions per export line (callgrind, 30x30x30, buffered, every thread) <= 1500: $per_line"
else
    echo "  instructions per export line (callgrind, 30x30x30, buffered, every thread) <= 1500: $per_line  $(verdict "$per_line <= 1500")"
fi
echo "  default wall within 1.2x the record floor: $side_default s = ${ratio}x  $(verdict "$ratio <= 1.2")"
threaded_ratio=$(awk -v w="$side_default" -v f="$threaded_floor_seconds" 'BEGIN {printf "%.2f", (f > 0 ? w / f : 0)}')
echo "    (${threaded_ratio}x the record floor with a second thread)"
declare -A rate_target=([many]=250 [2]=150 [1]=100)
for core in "${cores[@]}"; do
    r=$(rate large "${walls[large.buffered.$core]}")
    echo "  buffered input rate on $core processor(s) >= ${rate_target[$core]} MB/s: $r MB/s  $(verdict "$r >= ${rate_target[$core]}")"
done
echo "  default peak memory within 1024 KiB of the small mesh: $(printf '%+d' "$grow_default") KiB  $(verdict "$grow_default <= 1024")"
echo "  buffered peak memory of the large mesh at most 32 MiB too: ${rsses[large.buffered.many]} KiB  $(verdict "${rsses[large.buffered.many]} <= 32768")"
echo "    (the blocks in flight hold 1/64 of the export, from 512 KiB up to 2 MiB, reached at 128 MB of"
echo "     export: $(printf '%+d' "$(( ${rsses[extended.buffered.all]} - ${rsses[large.buffered.many]} ))") KiB for the 1000000-element mesh against the large one; no more above)"
echo "    (the small mesh, one block, starts no worker: $(printf '%+d' "$(( ${rsses[large.buffered.many]} - ${rsses[small.buffered.many]} ))") KiB against it)"
grow_extended=$(( ${rsses[extended.default.many]} - ${rsses[small.default.many]} ))
echo "  extended (1000000 elements) peak memory within 1024 KiB of the small mesh: $(printf '%+d' "$grow_extended") KiB  $(verdict "$grow_extended <= 1024")"
grow_checked=$(( ${rsses[extended.checked.many]} - ${rsses[extended.default.many]} ))
echo "    (with MESHCONV_CHECK: $(printf '%+d' "$grow_checked") KiB more, the check's fixed bitmap)"
