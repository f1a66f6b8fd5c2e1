#!/usr/bin/env bash
# SMB benchmark: a 512 MiB file on a Samba share on 127.0.0.1:445 (tests/peers/smb.conf), read by
# the program's LOCAL protocol with no share mounted (libsmbclient) and by smbclient's get, in the
# same run, interleaved; both read the same client configuration. Prints a Markdown table of
# medians. Needs root (port 445); waits while a Samba test holds the port.
# usage: smb_bench.sh BUILD_DIR WORK_DIR RUNS
set -euo pipefail
build=$1 work=$2 runs=$3
. "$(dirname "$0")/../scripts/lib.sh"
user=nobody
password=Bench-Pass-42

exec 9>/tmp/getsource-samba-445.lock
flock -w 600 9

tmp=$(mktemp -d "$work/smb.XXXXXX")
chmod 755 "$tmp"
for d in private lock state cache pid ncalrpc; do mkdir -m 700 "$tmp/$d"; done
mkdir -m 755 "$tmp/share" "$tmp/public" "$tmp/out"
peer_config smb.conf "$tmp/smb.conf" "DIR=$tmp"
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$tmp/smb.conf" -a -s "$user" >/dev/null
printf 'username = %s\npassword = %s\n' "$user" "$password" > "$tmp/auth"
chmod 600 "$tmp/auth"
head -c $((512 * 1024 * 1024)) /dev/urandom > "$tmp/share/big.bin"
chmod 644 "$tmp/share/big.bin"

# smbd makes a process group of its own, which it takes along when it ends.
smbd --foreground -s "$tmp/smb.conf" & smbd_pid=$!
trap 'kill $smbd_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT
wait_listening 445 smbd

source "$root/bench/timing.sh"
fetch() { timed_fetch "$tmp/out/big.bin" "$tmp/share/big.bin" "$@"; }

ours="" theirs=""
for ((i = 0; i < runs; i++)); do
  ours+="$(SMB_USER=$user SMB_PASSWORD=$password fetch "$build/bench/transfer_bench" smb '127.0.0.1\share' big.bin "$tmp/out/big.bin") "
  theirs+="$(fetch smbclient //127.0.0.1/share -A "$tmp/auth" -c "get big.bin $tmp/out/big.bin") "
done
ours=$(median_of "$ours")
theirs=$(median_of "$theirs")

echo "## SMB (512 MiB from Samba on loopback, written to a local file)"
echo
echo "| reader | seconds | MiB/s |"
echo "|---|---|---|"
printf '| ours (LOCAL site, libsmbclient) | %.3f | %.0f |\n' "$ours" "$(echo "512 / $ours" | bc -l)"
printf '| smbclient get | %.3f | %.0f |\n' "$theirs" "$(echo "512 / $theirs" | bc -l)"
echo
printf 'Throughput ours / smbclient: %.2f (goal: at least 0.9).\n' "$(echo "$theirs / $ours" | bc -l)"
echo
