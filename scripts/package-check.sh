#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with apt-get, and runs what it
# installed: both programs' --version, getsource-archive on a round trip of the demo folder, and
# getsource without a display on the bundled demo share, its site list and profile file beside
# the installed executable. Then removes those files and the package, also after a failure.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$root/scripts/demo-lib.sh"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

"$root/scripts/package.sh"

program_dir=/usr/lib/getsource
work=$(mktemp -d)
clean_up() {
  $sudo_cmd rm -f "$program_dir/StreamSiteList.txt" "$program_dir/streamconfig.txt"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get remove -y -qq getsource >/dev/null || true
  rm -rf "$work"
}
trap clean_up EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== Installing the package"
(cd "$root" && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq ./dist/*.deb)
version=$(dpkg-query -W -f='${Version}' getsource)
[ "$(getsource --version)" = "getsource $version" ] || fail "getsource --version"
[ "$(getsource-archive --version)" = "getsource-archive $version" ] ||
  fail "getsource-archive --version"

echo "== Installed getsource-archive: round trip of the demo folder"
archive=$(demo_archive_path "$work/share")
make_demo_archive getsource-archive "$archive"
getsource-archive test "$archive"
getsource-archive extract -C "$work/expanded" "$archive"
demo_files_matching "$work/expanded" || fail "the round trip changed files"

echo "== Installed getsource without a display on the demo share"
demo_site_list | $sudo_cmd tee "$program_dir/StreamSiteList.txt" >/dev/null
demo_profile "$work/share" | $sudo_cmd tee "$program_dir/streamconfig.txt" >/dev/null
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM getsource 1 "$work/source" || status=$?
[ "$status" -eq 0 ] || fail "getsource ended with exit status $status"
demo_files_matching "$work/source" || fail "getsource did not expand the demo archive"
[ ! -e "$work/source/Temp" ] || fail "Temp was left behind"
echo "package check OK"
