#!/usr/bin/env bash
# The real getsource against vsftpd, nginx and smbd across the network lab, when the link between
# them goes dead: a partition that ends while TCP still retries (the run completes, byte-exact),
# one that never ends (a cancel ends the run within a second), and a server whose connects are
# never answered (a single site waits; a cancel ends the run within a second).
# usage: test_partitions.sh GETSOURCE GETSOURCE_ARCHIVE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../peers/netlab.sh"
source "$here/lab_program.sh"
LAB_GETSOURCE=$1 LAB_ARCHIVE_TOOL=$2

lab_up_help_servers
lab_start_smbd server "$LAB_SERVED"

protocols=(ftp ftp-passive http https smb)

# A partition of three seconds in the middle of the download: TCP's retransmissions carry the
# run across it.
for protocol in "${protocols[@]}"; do
  lab_program_for "$protocol" ""
  lab_program_start client
  lab_wait_for_bytes 1000000 && lab_partition server
  sleep 3
  lab_heal server
  lab_program_wait 60
  lab_expect_done
  lab_check "$protocol: a partition of 3 s during the download is survived"
done

# A partition that never ends, then the cancel: the run ends at once, whatever the dead link
# still owes it (the FTP clean-up's ABOR reply, a TLS close).
for protocol in "${protocols[@]}"; do
  lab_program_for "$protocol" ""
  lab_program_start client
  lab_wait_for_bytes 1000000 && lab_partition server
  sleep 1
  lab_cancel
  lab_expect_cancelled 1000
  lab_heal server
  lab_check "$protocol: a cancel during an endless partition ends the run within 1 s"
done

# Connects never answered on a single site: past MirrorConnectSeconds the run still waits
# (a single site keeps its long connect timeout), and the cancel ends it within a second.
lab_drop_syn server
for protocol in ftp http https smb; do
  lab_program_for "$protocol" "MirrorConnectSeconds=1"
  lab_program_start client
  lab_wait_for_text "Connecting"
  sleep 2
  kill -0 "$LAB_PID" 2>/dev/null || LAB_PROBLEMS+=("ended before the cancel")
  lab_cancel
  lab_expect_cancelled 1000
  lab_check "$protocol: connects never answered, a cancel after 2 s ends the run within 1 s"
done
# A single FTP site whose connects are never answered, and no cancel: the connect limit's error
# ends the run after 120 s (headless, the dialog's first button, Abort: exit 10), never a hang.
lab_program_for ftp
lab_program_start client
lab_program_wait 150
[ "$LAB_EXIT" = 10 ] || LAB_PROBLEMS+=("exit $LAB_EXIT, not 10")
lab_has_text "Connect timed out." || LAB_PROBLEMS+=("no \"Connect timed out.\"")
((LAB_END_MS - LAB_START_MS >= 119000)) || LAB_PROBLEMS+=("ended before the connect limit")
lab_check "ftp: connects never answered, no cancel: the connect limit's error after 120 s"
lab_heal server

lab_summary
