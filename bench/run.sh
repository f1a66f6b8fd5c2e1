#!/usr/bin/env bash
# Runs every benchmark on a Release build and writes bench/results.md.
# usage: bench/run.sh [RUNS] [decode,encode,memory,members,transfer,smb,parallel,smallfiles]   (defaults: 5, all)
# Needs about 3 GB free under ${BENCH_WORK:-/tmp/getsource-bench}.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
runs=${1:-5}
only=${2:-decode,encode,memory,members,transfer,smb,parallel,smallfiles}
"$root/scripts/install-deps.sh"
for p in jlha-utils libdeflate-tools bc python3 time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
done
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" --target getsource-archive archive_to_lha members_bench transfer_bench
work=${BENCH_WORK:-/tmp/getsource-bench}
mkdir -p "$work"
python3 "$root/bench/bench.py" "$root/build-release" "$work" "$root/bench/results.md" --runs "$runs" --only "$only"
