#!/usr/bin/env bash
# Benchmark (not a test): builds the release program and the tools, generates a 70x70x70
# block mesh (343000 elements, 1014300 connections, about 84 MB) and a 1000-element mesh into
# bench-out/, converts each in the default mode and with FORT_BUFFERED=yes, and prints wall
# time, input MB/s and peak resident memory beside the write floors and the targets.
#
#   tools/bench.sh             REPEAT=n keeps the fastest of n runs per conversion (default 3)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
repeat=${REPEAT:-3}
out=$root/bench-out
bin=$root/build/release

echo "== building the release program and the benchmark tools"
cmake --preset release -DMESHCONV_TOOLS=ON >/dev/null
cmake --build --preset release >/dev/null

echo "== generating the meshes into bench-out/"
mkdir -p "$out/large" "$out/small"
"$bin/tools/generate_mesh" 70 "$out/large/mesh_export.txt"
"$bin/tools/generate_mesh" 10 "$out/small/mesh_export.txt"

# convert <dir> <mode>: sets wall (seconds) and rss (KiB) of the fastest of $repeat runs.
convert() {
    local dir=$1 mode=$2 best="" best_rss="" i t0 t1 status ns run_rss
    local env_args=("PATH=$PATH")
    if [[ $mode == buffered ]]; then env_args+=("FORT_BUFFERED=yes"); fi
    for ((i = 0; i < repeat; i++)); do
        rm -f "$dir/MESH"
        status=0
        t0=$(date +%s%N)
        (cd "$dir" && env -i "${env_args[@]}" /usr/bin/time -v -o "$dir/time.txt" "$bin/meshconv" </dev/null) || status=$?
        t1=$(date +%s%N)
        if ((status != 0)); then
            echo "meshconv failed in $dir ($mode): exit status $status" >&2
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
for mesh in large small; do
    dir=$out/$mesh
    echo "== converting the $mesh mesh ($repeat runs per mode)"
    convert "$dir" default
    walls[$mesh.default]=$wall rsses[$mesh.default]=$rss
    check_mesh "$dir"
    mv "$dir/MESH" "$dir/MESH.default"
    convert "$dir" buffered
    walls[$mesh.buffered]=$wall rsses[$mesh.buffered]=$rss
    check_mesh "$dir"
    if ! cmp -s "$dir/MESH" "$dir/MESH.default"; then
        echo "MESH of the $mesh mesh differs with FORT_BUFFERED=yes" >&2
        exit 1
    fi
    rm -f "$dir/MESH.default" "$dir/time.txt"
done

echo "== timing the write floors"
floors=$("$bin/tools/write_floor" "$out/large/mesh_export.txt" "$out/large/floor.tmp")
floor() { awk -F= -v k="$1" '$1 == k {print $2}' <<<"$floors"; }
records=$(floor records)
output_bytes=$(floor output_bytes)
record_floor_seconds=$(floor record_floor_seconds)
block_floor_seconds=$(floor block_floor_seconds)

input_mb() { awk -v b="$(stat -c %s "$out/$1/mesh_export.txt")" 'BEGIN {printf "%.1f", b / 1e6}'; }
rate() { awk -v mb="$(input_mb "$1")" -v s="$2" 'BEGIN {printf "%.1f", (s > 0 ? mb / s : 0)}'; }

echo
printf '%-6s %-9s %9s %11s %14s\n' mesh mode "wall s" "input MB/s" "peak RSS KiB"
for mesh in large small; do
    for mode in default buffered; do
        printf '%-6s %-9s %9s %11s %14s\n' "$mesh" "$mode" "${walls[$mesh.$mode]}" \
            "$(rate "$mesh" "${walls[$mesh.$mode]}")" "${rsses[$mesh.$mode]}"
    done
done
echo
echo "input of the large mesh: $(input_mb large) MB; MESH: $records records, $output_bytes bytes"
echo "record floor: $records separate 82-byte write() calls: $record_floor_seconds s"
echo "block floor:  reading the input and writing $output_bytes bytes in 1 MiB blocks: $block_floor_seconds s"
echo

verdict() { if awk "BEGIN {exit !($1)}"; then echo ok; else echo MISSED; fi; }
limit=$(awk -v f="$record_floor_seconds" 'BEGIN {printf "%.3f", 1.4 * f}')
buffered_rate=$(rate large "${walls[large.buffered]}")
grow_default=$(( ${rsses[large.default]} - ${rsses[small.default]} ))
grow_buffered=$(( ${rsses[large.buffered]} - ${rsses[small.buffered]} ))
echo "targets:"
echo "  default wall within 1.4x the record floor (<= $limit s): ${walls[large.default]} s  $(verdict "${walls[large.default]} <= $limit")"
echo "  buffered input rate >= 150 MB/s: $buffered_rate MB/s  $(verdict "$buffered_rate >= 150")"
echo "  default peak memory within 1024 KiB of the small mesh: $(printf '%+d' "$grow_default") KiB  $(verdict "$grow_default <= 1024")"
echo "  buffered peak memory within 1536 KiB of the small mesh: $(printf '%+d' "$grow_buffered") KiB  $(verdict "$grow_buffered <= 1536")"
