#!/usr/bin/env bash
# TryAllSites across the network lab: a first mirror whose connects are never answered (its
# packets vanish) is passed over after MirrorConnectSeconds, and the next mirror serves the run;
# a cancel while the black-holed mirror is tried ends the run within a second.
# usage: test_failover.sh GETSOURCE GETSOURCE_ARCHIVE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../peers/netlab.sh"
source "$here/lab_program.sh"
LAB_GETSOURCE=$1 LAB_ARCHIVE_TOOL=$2

lab_up client dead live
lab_help_archive 1
lab_delay live 10
for host in dead live; do
  lab_start_vsftpd "$host" "$LAB_SERVED"
  lab_start_nginx "$host" "$LAB_SERVED"
done
lab_partition dead

# The site list line of mirror host $2 for protocol $1.
site_of() {
  case $1 in
    ftp) lab_ftp_site "Mirror-$2" "$2" ;;
    http) lab_http_site "Mirror-$2" "$2" ;;
  esac
}

# Sets up a run over the dead mirror, then the live one, with the [Options] lines $2.
setup_mirrors() {
  lab_program_setup "$(site_of "$1" dead)"$'\r\n'"$(site_of "$1" live)" "TryAllSites=1 $2"
}

# Passed over after the limit, the next mirror serves the run: case name, protocol, [Options]
# lines, the least and the most milliseconds the run may take.
while read -r name protocol options least most; do
  setup_mirrors "$protocol" "${options//,/ }"
  lab_program_start client
  lab_program_wait 60
  lab_expect_done
  elapsed=$((LAB_END_MS - LAB_START_MS))
  ((elapsed >= least && elapsed <= most)) ||
    LAB_PROBLEMS+=("took $elapsed ms, not $least-$most")
  lab_check "$name"
done <<'EOF'
ftp-2s          ftp   MirrorConnectSeconds=2  2000   9000
http-2s         http  MirrorConnectSeconds=2  2000   9000
ftp-default-10s ftp   Retries=0               10000  17000
EOF

# A single site is no mirror: its connect keeps the long limit, and a cancel ends the wait.
lab_program_setup "$(site_of ftp dead)" "TryAllSites=1 MirrorConnectSeconds=1"
lab_program_start client
lab_wait_for_text "Connecting to Mirror-dead"
sleep 2.5
kill -0 "$LAB_PID" 2>/dev/null || LAB_PROBLEMS+=("ended before the cancel")
lab_cancel
lab_expect_cancelled 1000
lab_check "ftp: a single site still waits past MirrorConnectSeconds; a cancel ends the run within 1 s"

# A cancel while the dead mirror's connect is awaited.
for protocol in ftp http; do
  setup_mirrors "$protocol" "MirrorConnectSeconds=30"
  lab_program_start client
  lab_wait_for_text "Connecting to Mirror-dead"
  sleep 1.5
  lab_cancel
  lab_expect_cancelled 1000
  lab_check "$protocol: a cancel while the dead mirror is tried ends the run within 1 s"
done

lab_summary
