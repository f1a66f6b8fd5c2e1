#!/usr/bin/env bash
# The real getsource across the network lab over IPv6: FTP (active mode with EPRT, passive with
# EPSV) and HTTP sites written as bracketed IPv6 addresses, and a name with addresses of both
# families whose IPv6 connects are never answered, which the program reaches over IPv4 after
# its head start instead of waiting out the connect limit.
# usage: test_ipv6_sites.sh GETSOURCE GETSOURCE_ARCHIVE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../peers/netlab.sh"
source "$here/lab_program.sh"
LAB_GETSOURCE=$1 LAB_ARCHIVE_TOOL=$2

lab_up client server
lab_help_archive 1
lab_delay server 5
v6=$(lab_addr6 server)
# vsftpd on both families of the server: IPv4 on port 21, IPv6 on port 2121.
lab_start_vsftpd server "$LAB_SERVED" both
dir="$LAB_DIR/vsftpd6"
mkdir -p "$dir"
LAB_LISTEN=$v6 lab_peer_config vsftpd.conf "$dir/vsftpd.conf" "ADDRESS=$v6" PORT=2121 "ROOT=$LAB_SERVED" \
  "LOG=$dir/vsftpd.log"
sed -i -e 's/^listen=YES/listen=NO/' -e 's/^listen_ipv6=NO/listen_ipv6=YES/' \
  -e 's/^listen_address=/listen_address6=/' -e 's/^pasv_enable=NO/pasv_enable=YES/' \
  "$dir/vsftpd.conf"
lab_exec server setsid -f vsftpd "$dir/vsftpd.conf" </dev/null >"$dir/out.log" 2>&1
# nginx on port 80 of IPv4 and 8080 of IPv6.
lab_start_nginx server "$LAB_SERVED" "server { listen [$v6]:8080; root $LAB_SERVED; }"
for _ in $(seq 100); do
  lab_exec client bash -c "exec 3<>/dev/tcp/$v6/2121" 2>/dev/null && break
  sleep 0.1
done

# Sites written as IPv6 addresses.
cases=("ftp|Lab|Lab FTP|FTP|[$v6]:2121|anonymous|lab@example.org||||||0|"
       "ftp|Lab|Lab FTP|FTP|[$v6]:2121|anonymous|lab@example.org||||||0|FtpPassive=1"
       "http|Lab|Lab HTTP|HTTP|[$v6]:8080||||||||0|")
for entry in "${cases[@]}"; do
  site=${entry#*|}
  options=${site##*|}
  site=${site%|*}
  lab_program_setup "$site" "$options"
  lab_program_start client
  lab_program_wait 60
  lab_expect_done
  lab_check "${entry%%|*} at [$v6] ${options:-as configured}: byte-exact"
done

# A name of both families whose IPv6 connects get no answer: the IPv4 address, tried 250 ms
# after the first, wins, long before the 120 s connect limit.
hosts="/etc/netns/$(lab_ns client)/hosts"
mkdir -p "$(dirname "$hosts")"
printf '%s labserver\n%s labserver\n' "$v6" "$(lab_addr server)" >"$hosts"
trap 'rm -rf "$(dirname "$hosts")"; lab_down' EXIT
lab_exec server nft add rule inet lab cut iifname eth0 ip6 nexthdr tcp \
  tcp flags '& (syn | ack) == syn' drop
for site in "Lab|Lab FTP|FTP|labserver|anonymous|lab@example.org||||||0" \
            "Lab|Lab HTTP|HTTP|labserver||||||||0"; do
  lab_program_setup "$site" ""
  lab_program_start client
  lab_program_wait 30
  lab_expect_done
  ((LAB_END_MS - LAB_START_MS < 10000)) || LAB_PROBLEMS+=("took $((LAB_END_MS - LAB_START_MS)) ms")
  lab_check "$(cut -d'|' -f3 <<<"$site") at a name whose IPv6 address never answers: over IPv4"
done
lab_heal server

lab_summary
