#!/usr/bin/env bash
# Builds the release program and converts DIRECTORY/mesh_export.txt into DIRECTORY/MESH.
# Without an argument it converts the sample in samples/worked-example and compares the
# result with the MESH.expected beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake --workflow --preset release >/dev/null
program="$top/build/release/meshconv"

if [ $# -eq 0 ]; then
  sample="$top/samples/worked-example"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$sample/mesh_export.txt" "$work/"
  (cd "$work" && "$program")
  if cmp -s "$work/MESH" "$sample/MESH.expected"; then
    echo "sample converted: MESH matches samples/worked-example/MESH.expected"
    cat "$work/MESH"
  else
    echo "sample converted, but MESH differs from samples/worked-example/MESH.expected" >&2
    exit 1
  fi
else
  cd "$1"
  exec "$program"
fi
