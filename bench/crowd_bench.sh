#!/usr/bin/env bash
# Many clients at once against one rate-limited server, across the network lab: CLIENTS copies
# of getsource (Retries=5) start together in one lab host against nginx in another, which serves
# RATE requests a second (limit_req, no burst) and answers 503 to the excess. The server's log
# gives the requests of each second; the benchmark prints the peak and the seconds until every
# client got its archive, for each program given (say, one without the back-off's jitter and one
# with it). Needs root.
# usage: crowd_bench.sh GETSOURCE_ARCHIVE PROGRAM... [-- CLIENTS [RATE]]   (defaults: 200, 20)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
archive_tool=$1
shift
programs=()
while (($#)) && [ "$1" != -- ]; do programs+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
clients=${1:-200}
rate=${2:-20}
source "$root/tests/peers/netlab.sh"
source "$root/tests/netlab/lab_program.sh"
LAB_ARCHIVE_TOOL=$archive_tool

lab_up client server
lab_delay server 10
lab_help_archive 4K
log="$LAB_DIR/access.log"

# nginx from the HTTP peer config, with a request log of times and statuses, the one rate limit
# over all clients, and room for every client's connection.
start_limited_nginx() {
  local dir="$LAB_DIR/nginx-crowd"
  mkdir -p "$dir"
  LAB_LISTEN=$(lab_addr server) lab_peer_config nginx-http.conf "$dir/nginx.conf" PORT=80 \
    "ROOT=$LAB_SERVED" "RUN=$dir"
  sed -i -e "s|access_log off;|log_format crowd '\$msec \$status'; access_log $log crowd; \
limit_req_zone \$server_port zone=crowd:1m rate=${rate}r/s; limit_req_status 503;|" \
    -e "s|worker_connections 64;|worker_connections 4096;|" \
    -e "s|^\( *\)root \(.*\);|&\n\1limit_req zone=crowd;|" "$dir/nginx.conf"
  lab_start_server server 80 "$dir/out.log" nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
}
start_limited_nginx

# Starts the clients of program $1 at once, waits for them; prints how many ended with 0.
run_crowd() {
  local program=$1 i pids=() done=0
  LAB_GETSOURCE=$program
  lab_program_setup "$(lab_http_site Crowd server)" "Retries=5"
  for ((i = 0; i < clients; i++)); do
    mkdir -p "$LAB_PROGRAM/c$i/runtime" "$LAB_PROGRAM/c$i/source"
    chmod 700 "$LAB_PROGRAM/c$i/runtime"
  done
  for ((i = 0; i < clients; i++)); do
    ip netns exec "$(lab_ns client)" env -i PATH=/usr/bin:/bin HOME="$LAB_PROGRAM/home" \
      XDG_RUNTIME_DIR="$LAB_PROGRAM/c$i/runtime" timeout -s KILL 300 "$LAB_PROGRAM/bin/getsource" \
      1 "$LAB_PROGRAM/c$i/source" >/dev/null 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" && done=$((done + 1)); done
  echo "$done"
}

# Requests per second in the log: the peak, the peak once the first two seconds are over (the
# clients' first requests, and the retries of the first back-off step of a second, fall in them), the total, the 503s, and the seconds from the first request to the last;
# the requests of each second go to standard error.
summarise() {
  python3 - "$log" <<'EOF'
import collections, sys
rows = [line.split() for line in open(sys.argv[1])]
times = [float(t) for t, _ in rows]
start = min(times)
per_second = collections.Counter(int(t - start) for t in times)
refused = sum(1 for _, status in rows if status == "503")
later = max((n for second, n in per_second.items() if second >= 2), default=0)
print(f"{max(per_second.values())} | {later} | {len(rows)} | {refused} | {max(times) - start:.1f}")
print(" ".join(str(per_second.get(s, 0)) for s in range(max(per_second) + 1)), file=sys.stderr)
EOF
}

echo "## $clients clients at once, nginx serving $rate requests/s (limit_req, 503 to the excess), Retries=5"
echo
echo "| program | clients done | peak requests/s | peak from the third second on | requests | 503 answers | first to last request (s) |"
echo "|---|---|---|---|---|---|---|"
for program in "${programs[@]}"; do
  : >"$log"  # nginx appends
  done_count=$(run_crowd "$program")
  echo "| $program | $done_count | $(summarise 2>>"$LAB_DIR/series") |"
done
echo
echo "Requests of each second, one line per program:"
echo
sed 's/^/    /' "$LAB_DIR/series"
echo
