#!/usr/bin/env bash
# Builds the libFuzzer target (the fuzz preset, clang) and runs it for a bounded time,
# starting from a seed corpus made of the test fixtures and the shipped sample.
#
#   tools/fuzz.sh [seconds]      (default 60)
# A finding is written to build/fuzz/findings/ and makes the script fail.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [seconds]" >&2
    exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=$root/build/fuzz

echo "== building the fuzz target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The corpus grows while fuzzing; it lives in the build tree, the fixtures stay as they are.
corpus=$build/corpus
findings=$build/findings
mkdir -p "$corpus" "$findings"
for seed in "$root"/tests/fixtures/* "$root"/samples/*/mesh_export.txt; do
    [[ -f $seed ]] && cp "$seed" "$corpus/seed-$(basename "$(dirname "$seed")")-$(basename "$seed")"
done

echo "== fuzzing for $seconds s"
"$build/fuzz/meshconv_fuzz" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1
