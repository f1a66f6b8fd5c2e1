#!/usr/bin/env bash
# Runs getsource on the bundled demo: a copy of the program in demo-run/program with a site list
# naming one LOCAL site, a share folder holding the language-1 archive made from demo/ (members
# of all four methods: demo/NON, demo/RLE, demo/LZH and demo/LH5 each coded with its own), and a
# fresh source folder. Then shows the files written and the exit code. With a display the
# window is seen; without one the program writes its status lines to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

echo "== Building (folder build)"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" --target getsource getsource-archive -j2 >/dev/null

run="$root/demo-run"
program="$run/program"
share="$run/share"
archive_folder="$share/demo-server/DovazuVizu/Source/Source1"
source="$run/source"
rm -rf "$run"
mkdir -p "$program" "$archive_folder" "$source"

cp "$root/build/app/getsource" "$program/"
# The LOCAL site's share \\demo-server is reached below the profile's ShareRoot.
printf 'Demo|Bundled demo share|LOCAL|demo-server|||\r\n' >"$program/StreamSiteList.txt"
printf '[Options]\r\nShareRoot=%s\r\n' "$share" >"$program/streamconfig.txt"

echo "== Demo archive"
(cd "$root/demo" && "$root/build/tools/getsource-archive" create "$archive_folder/Source_1.lzh" \
    -m NON NON -m RLE RLE -m LZH LZH -m LH5 LH5)
"$root/build/tools/getsource-archive" list "$archive_folder/Source_1.lzh"

echo "== Running: getsource 1 $source"
status=0
"$program/getsource" 1 "$source" || status=$?

echo "== Files written under $source"
(cd "$source" && find . -type f | sort)
# Each file of demo/METHOD/ must have landed at its path below METHOD.
total=0
same=0
while IFS= read -r file; do
  total=$((total + 1))
  cmp -s "$root/demo/$file" "$source/${file#*/}" && same=$((same + 1))
done < <(cd "$root/demo" && find . -type f -printf '%P\n')
echo "$same of $total files match the demo folder"
echo "== Exit code: $status"
