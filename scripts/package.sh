#!/usr/bin/env bash
# Builds the Debian package getsource into dist/ (build folder build-package): an optimised
# build with Debian's hardening flags, stripped, packed by CPack's DEB generator (dependencies
# from dpkg-shlibdeps), then checked by lintian (pedantic, with informational tags), which must
# report no error and no warning.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh"
build="$root/build-package"
dist="$root/dist"

# Debian's compiler and linker flags (hardening: stack protector, fortify, relro, now).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
# Only the packaged targets are built, and the tests are left out of the build (no GoogleTest
# needed): CPack then installs them alone.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DGETSOURCE_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DGETSOURCE_PACKAGE_LAYOUT=ON \
  -DCMAKE_STRIP="$root/packaging/strip-for-debian.sh" \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" --target getsource getsource-window getsource-archive -j"$(nproc)"

rm -rf "$dist"
mkdir -p "$dist"
(cd "$build" && cpack -B "$dist" >/dev/null)
rm -rf "$dist/_CPack_Packages"
deb=$(ls "$dist"/getsource_*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "== lintian"
lintian --pedantic -I --fail-on error,warning "$deb"
