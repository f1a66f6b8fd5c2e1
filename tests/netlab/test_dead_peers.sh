#!/usr/bin/env bash
# The real getsource across the network lab when its server goes away unseen: during a
# partition the server drops the connection and its reset is lost, so only the keepalive probes
# after the partition tell the program that its peer is gone. With Retries the run goes on from
# the bytes held and ends byte-exact; without, it fails within about a minute of the link's
# return, never hangs. Also the same sites reached over IPv6.
# usage: test_dead_peers.sh GETSOURCE GETSOURCE_ARCHIVE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../peers/netlab.sh"
source "$here/lab_program.sh"
LAB_GETSOURCE=$1 LAB_ARCHIVE_TOOL=$2

lab_up_help_servers

# Cuts the server off for 20 s in the middle of the download and, a second in, drops the
# server's side of every connection with the client: its resets vanish in the partition.
# Sets $HEALED_MS, when the link came back.
server_gives_up_unseen() {
  lab_wait_for_bytes 1000000 && lab_partition server
  sleep 1
  lab_exec server ss -K dst "$(lab_addr client)" >/dev/null 2>&1
  lab_exec server ss -K dst "$(lab_addr6 client)" >/dev/null 2>&1
  sleep 19
  lab_heal server
  HEALED_MS=$(lab_now_ms)
}

protocols=(ftp ftp-passive http https)

for protocol in "${protocols[@]}"; do
  lab_program_for "$protocol" "Retries=3"
  lab_program_start client
  server_gives_up_unseen
  lab_program_wait 120
  lab_expect_done
  lab_has_text "Resuming at" || LAB_PROBLEMS+=("no resumed attempt")
  lab_check "$protocol: the server gone unseen during a partition, with Retries: resumed"
done

for protocol in "${protocols[@]}"; do
  lab_program_for "$protocol" ""
  lab_program_start client
  server_gives_up_unseen
  lab_program_wait 120
  [ "$LAB_EXIT" = 10 ] || LAB_PROBLEMS+=("exit $LAB_EXIT, not 10")
  ((LAB_END_MS - HEALED_MS <= 60000)) ||
    LAB_PROBLEMS+=("failed $((LAB_END_MS - HEALED_MS)) ms after the link came back")
  lab_check "$protocol: the server gone unseen during a partition, without Retries: an error within a minute"
done

lab_summary
