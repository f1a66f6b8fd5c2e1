#!/usr/bin/env bash
# Runs getsource on the bundled demo: a copy of the program in demo-run/program with a site list
# naming one LOCAL site, a share folder holding the language-1 archive made from demo/ (members
# of all four methods: demo/NON, demo/RLE, demo/LZH and demo/LH5 each coded with its own), and a
# fresh source folder. Then shows the files written and the exit code. With a display the
# window is seen; without one the program writes its status lines to standard error.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$root/scripts/demo-lib.sh"
"$root/scripts/install-deps.sh"

echo "== Building (folder build)"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" --target getsource getsource-archive -j2 >/dev/null

run="$root/demo-run"
program="$run/program"
share="$run/share"
archive=$(demo_archive_path "$share")
source="$run/source"
rm -rf "$run"
mkdir -p "$source"

program_folder "$program"
# The LOCAL site's share \\demo-server is reached below the profile's ShareRoot.
demo_site_list >"$program/StreamSiteList.txt"
demo_profile "$share" >"$program/streamconfig.txt"

echo "== Demo archive"
make_demo_archive "$root/build/tools/getsource-archive" "$archive"
"$root/build/tools/getsource-archive" list "$archive"

echo "== Running: getsource 1 $source"
status=0
"$program/getsource" 1 "$source" || status=$?

echo "== Files written under $source"
(cd "$source" && find . -type f | sort)
demo_files_matching "$source" || true
echo "== Exit code: $status"
