#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) into
# build-fuzz and runs each for the number of seconds given as $1 (default 60).
#
# Naming rule: a target fuzz_<name> is built from fuzz/fuzz_<name>.cpp and registered in
# fuzz/CMakeLists.txt; its seed inputs are committed in fuzz/seeds/<name>/. Every target that
# has such a seeds folder is built and run. New corpus entries go to fuzz/corpus-run/<name>/
# (not committed); crash inputs to build-fuzz/crashes/<name>/.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
seconds=${1:-60}
build="$root/build-fuzz"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DGETSOURCE_SANITIZE=ON -DGETSOURCE_FUZZ=ON >/dev/null

status=0
for seeds in "$root"/fuzz/seeds/*/; do
  name=$(basename "$seeds")
  cmake --build "$build" --target "fuzz_$name" -j2 >/dev/null
  corpus="$root/fuzz/corpus-run/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  echo "fuzz_$name: ${seconds}s"
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "$corpus" "$seeds" 2>"$build/fuzz_$name.log"; then
    echo "fuzz_$name FAILED; see $build/fuzz_$name.log and $crashes" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$name.log" || true
done
exit $status
