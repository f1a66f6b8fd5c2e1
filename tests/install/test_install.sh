#!/usr/bin/env bash
# The install layout, from `cmake --install BUILD` into a fresh prefix: getsource-archive in bin,
# getsource in lib/getsource with a relative link in bin and its window module beside it (not
# executable, written by its owner alone), both manual pages; each program prints the version,
# and getsource started through the link finds its files beside the real executable.
set -euo pipefail
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/getsource-archive" ] || fail "no bin/getsource-archive"
[ -x "$prefix/lib/getsource/getsource" ] || fail "no lib/getsource/getsource"
[ "$(readlink "$prefix/bin/getsource")" = ../lib/getsource/getsource ] ||
  fail "bin/getsource is no link to ../lib/getsource/getsource"
[ "$(stat -c %a "$prefix/lib/getsource/getsource-window.so" 2>/dev/null)" = 644 ] ||
  fail "no lib/getsource/getsource-window.so of mode 644"
for page in getsource getsource-archive; do
  gzip -t "$prefix/share/man/man1/$page.1.gz" || fail "no manual page $page(1)"
  # Rendered without a warning, and no @NAME@ of the page's source left or eaten by CMake.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$prefix/share/man/man1/$page.1.gz" \
    2>&1 >"$prefix/$page.txt")
  [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
  ! grep -q '@[A-Z_]*@' "$prefix/$page.txt" || fail "$page(1) holds an unfilled @NAME@"
done
grep -qE 'USER +user@proxyUser@host' "$prefix/getsource.txt" ||
  fail "getsource(1) lost the proxy kind 4's @proxyUser@"

[ "$("$prefix/bin/getsource" --version)" = "getsource $version" ] || fail "getsource --version"
[ "$("$prefix/bin/getsource-archive" --version)" = "getsource-archive $version" ] ||
  fail "getsource-archive --version"

# An empty site list beside the real executable, none beside the link: the refusal names it.
: >"$prefix/lib/getsource/StreamSiteList.txt"
status=0
err=$(env -i PATH=/usr/bin:/bin HOME="$prefix" XDG_RUNTIME_DIR="$prefix" \
  "$prefix/bin/getsource" 1 "$prefix/src" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qxF "Empty site list $prefix/lib/getsource/StreamSiteList.txt" <<<"$err" ||
  fail "the site list beside the real executable was not read: $err"
echo "install layout OK"
