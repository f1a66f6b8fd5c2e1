# Shell functions for a run on the bundled demo share, sourced by demo.sh and package-check.sh
# (which set root to the project folder).

# make_demo_archive TOOL ARCHIVE: writes the language-1 archive from demo/ with TOOL
# (getsource-archive): demo/NON, demo/RLE, demo/LZH and demo/LH5 each coded with its own method.
make_demo_archive() {
  mkdir -p "$(dirname "$2")"
  (cd "$root/demo" && "$1" create "$2" -m NON NON -m RLE RLE -m LZH LZH -m LH5 LH5)
}

# demo_site_list: the site list naming the LOCAL share \\demo-server.
demo_site_list() {
  printf 'Demo|Bundled demo share|LOCAL|demo-server|||\r\n'
}

# demo_profile SHARE: the profile file that finds \\demo-server below SHARE.
demo_profile() {
  printf '[Options]\r\nShareRoot=%s\r\n' "$1"
}

# demo_archive_path SHARE: where the share serves the language-1 archive.
demo_archive_path() {
  echo "$1/demo-server/DovazuVizu/Source/Source1/Source_1.lzh"
}

# demo_files_matching SOURCE: prints "M of N files match the demo folder" and succeeds when every
# file of demo/METHOD/ landed in SOURCE at its path below METHOD.
demo_files_matching() {
  local total=0 same=0 file
  while IFS= read -r file; do
    total=$((total + 1))
    cmp -s "$root/demo/$file" "$1/${file#*/}" && same=$((same + 1))
  done < <(cd "$root/demo" && find . -type f -printf '%P\n')
  echo "$same of $total files match the demo folder"
  [ "$same" -eq "$total" ]
}
