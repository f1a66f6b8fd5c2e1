#!/usr/bin/env bash
# Transfer benchmark over the network lab (tests/peers/netlab.sh): a 64 MiB file from vsftpd
# (FTP active and passive mode) and nginx (HTTP, HTTPS) in one namespace to the program's
# protocol objects (bench/transfer_bench) and to curl in another, across a link with a round
# trip of 50 ms and of 200 ms, each without loss and with 1 % of the packets dropped each way.
# Ours and curl alternate run by run. Prints a Markdown table of medians and of our slowest run
# against curl's median. Needs root.
# usage: lab_transfer_bench.sh BUILD_DIR [RUNS [RTTS [LOSSES [KINDS]]]]
#        (defaults: 5, "50 200", "0 1", "ftp ftp_passive http https")
set -uo pipefail
build=$(cd "$1" && pwd)
runs=${2:-5}
rtts=${3:-50 200}
losses=${4:-0 1}
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/peers/netlab.sh"
source "$root/bench/timing.sh"

lab_up client server
serve="$LAB_DIR/served"
mkdir -p "$serve"
head -c $((64 << 20)) /dev/urandom >"$serve/big.bin"
chmod -R a+rX "$serve"
lab_start_vsftpd server "$serve" both
lab_start_nginx server "$serve"
lab_start_nginx_tls server "$serve"
server=$(lab_addr server)
out="$LAB_DIR/out.bin"

# Runs one fetch in the client and prints its seconds.
fetch() { timed_fetch "$out" "$serve/big.bin" lab_exec client "$@"; }
ours() { fetch env CA_FILE="$LAB_DIR/ca.pem" "$build/bench/transfer_bench" "$@" big.bin "$out"; }

# The commands of each kind, ours then curl's.
ours_ftp() { ours ftp "$server"; }
curl_ftp() { fetch curl -s -P "$(lab_addr client)" -o "$out" "ftp://$server/big.bin"; }
ours_ftp_passive() { ours ftp-passive "$server"; }
curl_ftp_passive() { fetch curl -s --ftp-pasv -o "$out" "ftp://$server/big.bin"; }
ours_http() { ours http "$server"; }
curl_http() { fetch curl -s -o "$out" "http://$server/big.bin"; }
ours_https() { ours http "https://$server"; }
curl_https() { fetch curl -s --cacert "$LAB_DIR/ca.pem" -o "$out" "https://$server/big.bin"; }

read -ra kinds <<<"${5:-ftp ftp_passive http https}"
echo "## Transfers over the lab (64 MiB, $runs runs each, ours and curl alternating)"
echo
echo "| RTT | loss | protocol | ours (s) | curl (s) | ours / curl throughput | our slowest / curl median |"
echo "|---|---|---|---|---|---|---|"
for rtt in $rtts; do
  # Half the round trip on the server's link, both ways.
  lab_delay server $((rtt / 2))
  for loss in $losses; do
    lab_loss server "$loss"
    declare -A samples=()
    for ((i = 0; i < runs; i++)); do
      for kind in "${kinds[@]}"; do
        samples[ours_$kind]+="$(ours_"$kind") "
        samples[curl_$kind]+="$(curl_"$kind") "
      done
    done
    for kind in "${kinds[@]}"; do
      ours_median=$(median_of "${samples[ours_$kind]}")
      curl_median=$(median_of "${samples[curl_$kind]}")
      slowest=$(tr ' ' '\n' <<<"${samples[ours_$kind]}" | grep . | sort -g | tail -1)
      printf '| %s ms | %s %% | %s | %.2f | %.2f | %.2f | %.2f |\n' "$rtt" "$loss" \
        "${kind/_/ }" "$ours_median" "$curl_median" "$(echo "$curl_median / $ours_median" | bc -l)" \
        "$(echo "$slowest / $curl_median" | bc -l)"
      echo "  ours: ${samples[ours_$kind]}curl: ${samples[curl_$kind]}" >&2
    done
  done
done
echo
