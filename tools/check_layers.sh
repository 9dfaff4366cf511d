#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. The layers, lowest first; a
# file may include headers of its own layer and of the layers below it. Tests, benchmarks,
# fuzz targets and tools sit above every layer.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(
  platform
  db/errors
  db/storage
  db/bitmaps
  db/expressions
  db/engine
  db/sql
  db/components
  controls
  game
  app
)

level_of() {
  local path=$1 i
  for i in "${!layers[@]}"; do
    case "$path" in "${layers[$i]}"/*) echo "$i"; return ;; esac
  done
  echo -1
}

status=0
while IFS= read -r file; do
  own=$(level_of "$file")
  ((own >= 0)) || continue
  while IFS= read -r included; do
    other=$(level_of "$included")
    if ((other > own)); then
      echo "$file includes $included: ${layers[$own]} may not include ${layers[$other]}" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp' '*.hpp' '*.cc')
if ((status == 0)); then echo "layers: every include points down"; fi
exit "$status"
