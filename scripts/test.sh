#!/usr/bin/env bash
# Runs every test: the full build under CTest, the archive and codec tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer (the expansion on several
# threads), a short run of each fuzz target, and the Debian package built, installed, run and
# removed.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
"$root/scripts/install-deps.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$jobs"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DGETSOURCE_ARCHIVE_ONLY=ON -DGETSOURCE_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
(cd "$root/build-asan" && ctest --output-on-failure -j"$jobs")

cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGETSOURCE_ARCHIVE_ONLY=ON -DGETSOURCE_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j"$jobs"
(cd "$root/build-tsan" && TSAN_OPTIONS="suppressions=$root/tests/tsan.supp" ctest --output-on-failure -j"$jobs")

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" 20
fi

"$root/scripts/package-check.sh"
