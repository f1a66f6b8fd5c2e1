#!/usr/bin/env bash
# Runs every benchmark on a Release build and writes bench/results.md.
# usage: bench/run.sh [RUNS] [decode,encode,memory,members,transfer,smb,parallel,smallfiles,startup]   (defaults: 5, all)
# Needs about 3 GB free under ${BENCH_WORK:-/tmp/getsource-bench}.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
runs=${1:-5}
only=${2:-decode,encode,memory,members,transfer,smb,parallel,smallfiles,startup}
# The benchmark's references, servers and display; lighttpd and apache2 are started by the
# benchmark on ports of its own, never as services.
"$root/scripts/install-deps.sh" jlha-utils libdeflate-tools bc python3 time lighttpd apache2 xvfb \
  libxcb-damage0-dev
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-release" -j"$(nproc)" --target getsource-archive archive_to_lha members_bench transfer_bench \
  getsource bare_qt first_paint
work=${BENCH_WORK:-/tmp/getsource-bench}
mkdir -p "$work"
[[ ",$only," != *,transfer,* ]] || "$root/bench/ftp_servers.sh" "$work/ftp-servers"
python3 "$root/bench/bench.py" "$root/build-release" "$work" "$root/bench/results.md" --runs "$runs" --only "$only"
