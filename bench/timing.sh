# Timing helpers of the transfer benchmarks (sourced, not run).

# timed_fetch OUT EXPECTED command...: the seconds one run of command takes; it must leave OUT
# equal to EXPECTED, else the benchmark stops.
timed_fetch() {
  local out=$1 expected=$2 start end
  shift 2
  rm -f "$out"
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  cmp -s "$out" "$expected" || { echo "$(basename "$0"): $1 fetched a wrong file" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

# median_of "SAMPLES": the median of blank-separated numbers.
median_of() {
  tr ' ' '\n' <<<"$1" | grep . | sort -g |
    awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}
