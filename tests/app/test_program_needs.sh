#!/usr/bin/env bash
# The executable links neither Qt nor libxcb, so that a run without a display maps neither; the
# window module beside it brings Qt where there is a display.
set -euo pipefail
program=$1
module=$2
needed() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
program_needs=$(needed "$program")
grep -qx 'libc.so.6' <<<"$program_needs" || { echo "FAIL: no libc among the needs of $program" >&2; exit 1; }
if grep -E 'Qt|xcb' <<<"$program_needs"; then
  echo "FAIL: $program needs the libraries above" >&2
  exit 1
fi
grep -qx 'libQt6Widgets.so.6' <<<"$(needed "$module")" || { echo "FAIL: $module needs no Qt Widgets" >&2; exit 1; }
echo "the program needs no Qt"
