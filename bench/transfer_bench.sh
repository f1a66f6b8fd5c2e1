#!/usr/bin/env bash
# Transfer benchmark: one file over loopback from each server, fetched by the program's protocol
# objects and by curl from the same server in the same run, interleaved: 512 MiB from vsftpd
# (FTP) and nginx (HTTP), 256 MiB from proftpd, pure-ftpd (FTP), lighttpd and apache2 (HTTP).
# FTP runs in active mode for both. Each server runs in the foreground on a free loopback port
# with its configuration from tests/peers. Prints a Markdown table of medians.
# proftpd and pure-ftpd come from their Debian packages unpacked into FTP_SERVERS_DIR (default
# WORK_DIR/ftp-servers; bench/ftp_servers.sh makes it): as packages they conflict with vsftpd.
# usage: transfer_bench.sh BUILD_DIR WORK_DIR RUNS [SERVER,...]   (default: all six)
set -euo pipefail
build=$1 work=$2 runs=$3
servers=${4:-vsftpd,nginx,proftpd,pure-ftpd,lighttpd,apache2}
ftp_servers=${FTP_SERVERS_DIR:-$work/ftp-servers}
. "$(dirname "$0")/../scripts/lib.sh"
tmp=$(mktemp -d "$work/transfer.XXXXXX")
serve="$tmp/root"
mkdir -p "$serve" "$tmp/run"
chmod 755 "$tmp" "$serve"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$serve/big.bin"
head -c $((256 * 1024 * 1024)) "$serve/big.bin" > "$serve/part.bin"
chmod 644 "$serve/big.bin" "$serve/part.bin"
server_pid=""
trap '[ -z "$server_pid" ] || kill $server_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT

# fill TEMPLATE PORT: the configuration tests/peers/TEMPLATE for this run, as a file.
fill() {
  peer_config "$1" "$tmp/$1" ADDRESS=127.0.0.1 "PORT=$2" "ROOT=$serve" "RUN=$tmp/run" \
    "LOG=$tmp/run/vsftpd.log"
  echo "$tmp/$1"
}
# pure-ftpd has no anonymous folder of its own choosing: a virtual user has the served folder.
# Its password is hashed with SHA-512 crypt: pure-pw's own hash (argon2id, 1023 passes) makes
# each logon take seconds, which would be timed as the transfer's.
pure_ftpd_user() {
  echo "bench:$(openssl passwd -6 -salt benchsalt bench-pass):$(id -u ftp):$(id -g ftp)::$serve/./::::::::::::" \
    > "$tmp/run/pure.passwd"
  "$ftp_servers/usr/bin/pure-pw" mkdb "$tmp/run/pure.pdb" -f "$tmp/run/pure.passwd"
}

# start SERVER PORT: starts SERVER in the background on PORT and sets server_pid.
start() {
  case $1 in
    vsftpd) /usr/sbin/vsftpd "$(fill vsftpd.conf "$2")" & ;;
    nginx) /usr/sbin/nginx -c "$(fill nginx-http.conf "$2")" -p "$tmp/run" -e "$tmp/run/error.log" & ;;
    proftpd) "$ftp_servers/usr/sbin/proftpd" -n -q -c "$(fill proftpd.conf "$2")" & ;;
    pure-ftpd) pure_ftpd_user
               "$ftp_servers/usr/sbin/pure-ftpd" -S "127.0.0.1,$2" -l "puredb:$tmp/run/pure.pdb" \
                 -E -A -f none >/dev/null & ;;
    lighttpd) /usr/sbin/lighttpd -D -f "$(fill lighttpd.conf "$2")" & ;;
    apache2) /usr/sbin/apache2 -f "$(fill apache2.conf "$2")" -DFOREGROUND & ;;
  esac
  server_pid=$!
  wait_listening "$2" "$1"
}

stop() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

source "$root/bench/timing.sh"

echo "## Transfers (over loopback, written to a local file; FTP in active mode)"
echo
echo "| server | protocol | MiB | ours (s) | curl (s) | ours MiB/s | curl MiB/s | ours / curl throughput | goal |"
echo "|---|---|---|---|---|---|---|---|---|"
for server in ${servers//,/ }; do
  case $server in
    vsftpd|proftpd|pure-ftpd) proto=ftp ;;
    *) proto=http ;;
  esac
  case $server in
    vsftpd|nginx) file=big.bin mib=512 goal=">= 0.9" ;;
    *) file=part.bin mib=256 goal=">= 0.95" ;;
  esac
  user=() login=""
  if [ "$server" = pure-ftpd ]; then
    user=(-u bench:bench-pass) login="FTP_USER=bench FTP_PASSWORD=bench-pass"
  fi
  port=$(free_port)
  start "$server" "$port"
  ours_cmd=(env $login "$build/bench/transfer_bench" "$proto" "127.0.0.1:$port" "$file" "$tmp/out.bin")
  curl_cmd=(curl -s "${user[@]}" -o "$tmp/out.bin" "$proto://127.0.0.1:$port/$file")
  [ "$proto" = ftp ] && curl_cmd+=(-P 127.0.0.1)
  ours="" curl=""
  for ((i = 0; i < runs; i++)); do
    ours+="$(timed_fetch "$tmp/out.bin" "$serve/$file" "${ours_cmd[@]}") "
    curl+="$(timed_fetch "$tmp/out.bin" "$serve/$file" "${curl_cmd[@]}") "
  done
  stop
  ours=$(median_of "$ours")
  curl=$(median_of "$curl")
  printf '| %s | %s | %d | %.3f | %.3f | %.0f | %.0f | %.2f | %s |\n' "$server" "${proto^^}" "$mib" \
    "$ours" "$curl" "$(echo "$mib / $ours" | bc -l)" "$(echo "$mib / $curl" | bc -l)" \
    "$(echo "$curl / $ours" | bc -l)" "$goal"
done
echo
