#!/usr/bin/env bash
# Transfer benchmark: a 512 MiB file over loopback from vsftpd (FTP, active mode) and from nginx
# (HTTP), fetched by the program's protocol objects and by curl from the same servers in the
# same run, interleaved. Prints a Markdown table of medians.
# usage: transfer_bench.sh BUILD_DIR WORK_DIR RUNS
set -euo pipefail
build=$1 work=$2 runs=$3
. "$(dirname "$0")/../scripts/lib.sh"
tmp=$(mktemp -d "$work/transfer.XXXXXX")
serve="$tmp/root"
mkdir -p "$serve" "$tmp/run"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$serve/big.bin"
chmod 755 "$serve"; chmod 644 "$serve/big.bin"

ftp_port=$(free_port)
http_port=$(free_port)
peer_config vsftpd.conf "$tmp/vsftpd.conf" ADDRESS=127.0.0.1 "PORT=$ftp_port" "ROOT=$serve" \
  "LOG=$tmp/run/vsftpd.log"
peer_config nginx-http.conf "$tmp/nginx.conf" "PORT=$http_port" "ROOT=$serve" "RUN=$tmp/run"
/usr/sbin/vsftpd "$tmp/vsftpd.conf" & vsftpd_pid=$!
/usr/sbin/nginx -c "$tmp/nginx.conf" -p "$tmp/run" -e "$tmp/run/error.log" & nginx_pid=$!
trap 'kill $vsftpd_pid $nginx_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
wait_listening "$ftp_port" vsftpd
wait_listening "$http_port" nginx

source "$root/bench/timing.sh"
fetch() { timed_fetch "$tmp/out.bin" "$serve/big.bin" "$@"; }

declare -A samples
for ((i = 0; i < runs; i++)); do
  samples[ours_ftp]+="$(fetch "$build/bench/transfer_bench" ftp "127.0.0.1:$ftp_port" big.bin "$tmp/out.bin") "
  samples[curl_ftp]+="$(fetch curl -s -P 127.0.0.1 -o "$tmp/out.bin" "ftp://127.0.0.1:$ftp_port/big.bin") "
  samples[ours_http]+="$(fetch "$build/bench/transfer_bench" http "127.0.0.1:$http_port" big.bin "$tmp/out.bin") "
  samples[curl_http]+="$(fetch curl -s -o "$tmp/out.bin" "http://127.0.0.1:$http_port/big.bin") "
done

echo "## Transfers (512 MiB over loopback, written to a local file)"
echo
echo "| protocol | ours (s) | curl (s) | ours MiB/s | curl MiB/s | ours / curl throughput | goal |"
echo "|---|---|---|---|---|---|---|"
for proto in ftp http; do
  ours=$(median_of "${samples[ours_$proto]}")
  curl=$(median_of "${samples[curl_$proto]}")
  printf '| %s | %.3f | %.3f | %.0f | %.0f | %.2f | >= 0.9 |\n' "${proto^^}" "$ours" "$curl" \
    "$(echo "512 / $ours" | bc -l)" "$(echo "512 / $curl" | bc -l)" "$(echo "$curl / $ours" | bc -l)"
done
echo
