#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with apt-get, and runs what it
# installed: both programs' --version, getsource-archive on a round trip of the demo folder,
# getsource without a display on the bundled demo share, its site list and profile file written
# to /etc/getsource through the links beside the installed executable, and getsource on an X
# server of the check's own, where it loads its window module. Then purges the package
# and checks that nothing of it is left, in /etc or beside the program; the purge runs after a
# failure too; before that it reinstalls over a site list kept beside the program, as earlier
# installations had it. An installation that is there already is never touched: the check refuses
# to run.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$root/scripts/demo-lib.sh"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
# apt-get that waits up to 10 minutes for another package manager run to finish.
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 "$@"
}
program_dir=/usr/lib/getsource
config_dir=/etc/getsource

# What of getsource is on this machine already: installed, removed with its configuration kept,
# half installed, or its folders; empty when nothing.
existing_installation() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' getsource 2>/dev/null || true)
  if [ -n "${status// /}" ] && [ "${status:1:1}" != n ]; then
    echo "the package getsource (dpkg status '${status% }')"
  fi
  for folder in "$config_dir" "$program_dir"; do
    if [ -e "$folder" ] || [ -L "$folder" ]; then echo "$folder"; fi
  done
}
found=$(existing_installation)
if [ -n "$found" ]; then
  echo "package check refused: getsource is installed here already (found: ${found//$'\n'/, })." >&2
  echo "The check installs and purges the package, which would replace that installation and" \
       "remove its site list. Run it where getsource is not installed, or purge it first" \
       "(apt-get purge getsource)." >&2
  exit 1
fi

"$root/scripts/package.sh"

work=$(mktemp -d)
xvfb=""
clean_up() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  if dpkg-query -W getsource >/dev/null 2>&1; then apt_get purge -y -qq getsource >/dev/null || true; fi
  rm -rf "$work"
}
trap clean_up EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "== Installing the package"
(cd "$root" && apt_get install -y -qq ./dist/*.deb)
version=$(dpkg-query -W -f='${Version}' getsource)
[ "$(getsource --version)" = "getsource $version" ] || fail "getsource --version"
[ "$(getsource-archive --version)" = "getsource-archive $version" ] ||
  fail "getsource-archive --version"
for name in StreamSiteList.txt streamconfig.txt; do
  [ "$(readlink "$program_dir/$name")" = "$config_dir/$name" ] ||
    fail "$program_dir/$name is no link to $config_dir/$name"
  dpkg-query -W -f='${Conffiles}\n' getsource | grep -q "^ $config_dir/$name " ||
    fail "$config_dir/$name is no conffile"
done

echo "== Installed getsource-archive: round trip of the demo folder"
archive=$(demo_archive_path "$work/share")
make_demo_archive getsource-archive "$archive"
getsource-archive test "$archive"
getsource-archive extract -C "$work/expanded" "$archive"
demo_files_matching "$work/expanded" || fail "the round trip changed files"

echo "== Installed getsource without a display on the demo share"
demo_site_list | $sudo_cmd tee "$config_dir/StreamSiteList.txt" >/dev/null
demo_profile "$work/share" | $sudo_cmd tee "$config_dir/streamconfig.txt" >/dev/null
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM getsource 1 "$work/source" || status=$?
[ "$status" -eq 0 ] || fail "getsource ended with exit status $status"
demo_files_matching "$work/source" || fail "getsource did not expand the demo archive"
[ ! -e "$work/source/Temp" ] || fail "Temp was left behind"

echo "== Installed getsource on an X server: the window module beside the program is loaded"
[ "$(stat -c '%U %a' "$program_dir/getsource-window.so")" = "root 644" ] ||
  fail "$program_dir/getsource-window.so is not root's with mode 644"
# Xvfb picks a free display itself and writes its number once it takes connections.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
wait_until() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
wait_until grep -q . "$work/display" || fail "Xvfb did not start"
display=:$(cat "$work/display")
printf '[Options]\nAdvanced=1\n' | $sudo_cmd tee "$config_dir/streamconfig.txt" >/dev/null
DISPLAY=$display getsource 1 "$work/source" 2>"$work/window.err" &
window=$!
wait_until grep -q getsource-window.so "/proc/$window/maps" ||
  fail "the window module was not loaded: $(cat "$work/window.err")"
kill "$window" "$xvfb"
wait "$window" "$xvfb" 2>/dev/null || true

echo "== Reinstalling over a site list kept beside the program, as earlier installations had it"
expected=$(demo_site_list)
$sudo_cmd rm "$program_dir/StreamSiteList.txt"
demo_site_list | $sudo_cmd tee "$program_dir/StreamSiteList.txt" >/dev/null
$sudo_cmd chmod 0640 "$program_dir/StreamSiteList.txt"
(cd "$root" && apt_get install -y -qq --reinstall ./dist/*.deb) >/dev/null
[ "$(readlink "$program_dir/StreamSiteList.txt")" = "$config_dir/StreamSiteList.txt" ] ||
  fail "the reinstall did not put the link back"
[ "$($sudo_cmd cat "$config_dir/StreamSiteList.txt")" = "$expected" ] ||
  fail "the site list kept beside the program did not move to $config_dir"
[ "$(stat -c %a "$config_dir/StreamSiteList.txt")" = 640 ] || fail "the moved site list lost its mode"

echo "== Purging the package"
apt_get purge -y -qq getsource >/dev/null
for gone in "$config_dir" "$program_dir" /usr/bin/getsource /usr/share/doc/getsource; do
  [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is left after the purge"
done
echo "package check OK"
