# Network lab for tests and benchmarks: a few hosts, each in a network namespace of its own,
# joined by veth pairs to a bridge in a further namespace. Only these namespaces hold the lab's
# private addresses (10.77.0.0/24 and fd00:77::/64), and every run has its own namespace names,
# so runs in parallel do not meet. Needs root, iproute2, nftables, vde_switch and wirefilter.
#
# Source this file from bash, then:
#   lab_up HOST...              makes the hosts (names of letters and digits, 6 at most) and
#                               sets a trap that calls lab_down on exit or a signal
#   lab_addr HOST / lab_addr6 HOST   the host's IPv4 / IPv6 address
#   lab_exec HOST CMD...        runs CMD inside the host's namespace
#   lab_delay HOST MS [JITTER] [BYTES_PER_S]
#                               delays every packet to and from HOST by MS (+- JITTER) ms, and
#                               limits its link's bandwidth; the round trip between two hosts is
#                               twice the sum of their delays. Again on the same host: new values
#   lab_loss HOST PERCENT       drops PERCENT % of the packets HOST receives and of those it
#                               sends (0: none); HOST then sends one TCP segment per packet, so
#                               that a drop is one segment
#   lab_partition HOST [PEER]   drops everything between HOST and PEER (every other host when no
#                               PEER is named), both ways; packets vanish, nothing is refused
#   lab_drop_syn HOST           drops the TCP connection requests HOST receives: its servers
#                               never answer a connect
#   lab_heal HOST               ends HOST's partitions and dropped SYNs (its loss stays)
#   lab_start_vsftpd HOST ROOT [active|passive|both]   vsftpd on port 21 of HOST serving ROOT
#                               in active mode only (the default), passive mode only, or both
#   lab_start_nginx HOST ROOT [EXTRA]      nginx on port 80 of HOST serving ROOT; EXTRA is
#                               nginx text added inside its http block
#   lab_start_nginx_tls HOST ROOT          nginx with TLS on port 443 of HOST, with a
#                               certificate of a private authority: $LAB_DIR/ca.pem
#   lab_start_smbd HOST ROOT    smbd on port 445 of HOST whose share "public" (guests welcome)
#                               serves ROOT
#   lab_down                    stops every process in the lab's namespaces, removes them
# $LAB_DIR is a folder of the lab's own (logs, configs), removed by lab_down.

LAB_PEERS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$LAB_PEERS/../../scripts/lib.sh"
LAB_ID=gs$$
LAB_NET=$LAB_ID-net
LAB_HOSTS=()
LAB_DIR=

lab_fail() {
  echo "netlab: $*" >&2
  exit 1
}

# Fails loudly when a tool the lab needs is missing or the caller is not root.
lab_check_tools() {
  [ "$(id -u)" -eq 0 ] || lab_fail "needs root (network namespaces)"
  local tool
  for tool in ip nft vde_switch wirefilter bridge; do
    command -v "$tool" >/dev/null || lab_fail "$tool is missing (scripts/install-deps.sh)"
  done
}

lab_ns() { echo "$LAB_ID-$1"; }

lab_index() {
  local i
  for i in "${!LAB_HOSTS[@]}"; do
    [ "${LAB_HOSTS[$i]}" = "$1" ] && { echo $((i + 2)); return; }
  done
  lab_fail "no lab host $1"
}

lab_addr() { echo "10.77.0.$(lab_index "$1")"; }
lab_addr6() { echo "fd00:77::$(lab_index "$1")"; }

lab_exec() {
  local host=$1
  shift
  ip netns exec "$(lab_ns "$host")" "$@"
}

lab_net() { ip netns exec "$LAB_NET" "$@"; }

lab_up() {
  lab_check_tools
  LAB_DIR=$(mktemp -d /tmp/netlab.XXXXXX)
  chmod 755 "$LAB_DIR"
  trap lab_down EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  ip netns add "$LAB_NET" || lab_fail "cannot make namespace $LAB_NET"
  lab_net ip link add br0 type bridge
  lab_net ip link set br0 up
  local host
  for host in "$@"; do lab_add_host "$host"; done
  for host in "$@"; do lab_static_neighbours "$host"; done
}

# One host: its namespace, its link eth0 to the bridge (the bridge's end is l-HOST), its
# addresses, and an nftables table whose chains the fault functions fill.
lab_add_host() {
  local host=$1 ns
  [[ $host =~ ^[a-z0-9]{1,6}$ ]] || lab_fail "host name $host: 1-6 letters or digits"
  ns=$(lab_ns "$host")
  LAB_HOSTS+=("$host")
  ip netns add "$ns" || lab_fail "cannot make namespace $ns"
  ip link add eth0 netns "$ns" type veth peer name "l-$host" netns "$LAB_NET"
  lab_net ip link set "l-$host" master br0 up
  lab_exec "$host" ip link set lo up
  # Each connection starts afresh, not from what the last one to the same peer learnt of the
  # path: runs that follow each other stay comparable.
  lab_exec "$host" sysctl -qw net.ipv4.tcp_no_metrics_save=1
  lab_exec "$host" ip addr add "$(lab_addr "$host")/24" dev eth0
  lab_exec "$host" ip addr add "$(lab_addr6 "$host")/64" dev eth0 nodad
  lab_exec "$host" ip link set eth0 up
  lab_exec "$host" nft -f - <<EOF
table inet lab {
  chain cut { }
  chain loss { }
  chain input { type filter hook input priority 0; jump cut; jump loss; }
  chain output { type filter hook output priority 0; jump cut; jump loss; }
}
EOF
}

# Every other host's MAC address, fixed: with many hosts, ARP and neighbour discovery under load
# would otherwise add their own losses.
lab_static_neighbours() {
  local host=$1 other mac
  for other in "${LAB_HOSTS[@]}"; do
    [ "$other" = "$host" ] && continue
    mac=$(lab_exec "$other" cat /sys/class/net/eth0/address)
    lab_exec "$host" ip neigh replace "$(lab_addr "$other")" lladdr "$mac" dev eth0 nud permanent
    lab_exec "$host" ip neigh replace "$(lab_addr6 "$other")" lladdr "$mac" dev eth0 nud permanent
  done
}

# The host's link then runs l-HOST - bridge d-HOST - tap a-HOST - vde_switch (a hub) -
# wirefilter - tap b-HOST - br0, and wirefilter delays both directions.
lab_delay() {
  local host=$1 ms=$2 jitter=${3:-0} band=${4:-} dir
  lab_index "$host" >/dev/null
  dir="$LAB_DIR/vde-$host"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir"
    lab_net ip link add "d-$host" type bridge
    lab_net ip tuntap add dev "a-$host" mode tap
    lab_net ip tuntap add dev "b-$host" mode tap
    lab_net ip link set "l-$host" master "d-$host"
    lab_net ip link set "a-$host" master "d-$host" up
    lab_net ip link set "b-$host" master br0 up
    lab_net ip link set "d-$host" up
    lab_net vde_switch --daemon --hub --tap "a-$host" --sock "$dir/switch" \
      --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1 ||
      lab_fail "vde_switch for $host did not start (see $dir/switch.log)"
  else
    kill "$(cat "$dir/filter.pid")" 2>/dev/null
  fi
  local args=(-v "$dir/switch:tap://b-$host" -d "$ms+$jitter" --pidfile "$dir/filter.pid")
  [ -n "$band" ] && args+=(-b "$band")
  rm -f "$dir/filter.pid"
  lab_net setsid -f sh -c 'sleep infinity | exec wirefilter "$@"' wirefilter "${args[@]}" \
    </dev/null >"$dir/filter.log" 2>&1
  local _
  for _ in $(seq 50); do [ -s "$dir/filter.pid" ] && return 0; sleep 0.1; done
  lab_fail "wirefilter for $host did not start (see $dir/filter.log)"
}

lab_loss() {
  local host=$1 percent=$2
  lab_exec "$host" nft flush chain inet lab loss
  # 65535: the veth's own default.
  lab_exec "$host" ip link set dev eth0 gso_max_segs $((percent > 0 ? 1 : 65535))
  ((percent > 0)) || return 0
  lab_exec "$host" nft add rule inet lab loss numgen random mod 100 lt "$percent" counter drop
}

lab_partition() {
  local host=$1 peer=${2:-} rule
  if [ -z "$peer" ]; then
    lab_exec "$host" nft add rule inet lab cut iifname eth0 drop
    lab_exec "$host" nft add rule inet lab cut oifname eth0 drop
    return
  fi
  for rule in "ip saddr $(lab_addr "$peer")" "ip daddr $(lab_addr "$peer")" \
              "ip6 saddr $(lab_addr6 "$peer")" "ip6 daddr $(lab_addr6 "$peer")"; do
    lab_exec "$host" nft add rule inet lab cut "$rule" drop
  done
}

lab_drop_syn() {
  lab_exec "$1" nft add rule inet lab cut iifname eth0 tcp flags '& (syn | ack) == syn' drop
}

lab_heal() { lab_exec "$1" nft flush chain inet lab cut; }

# Writes the peer config template $1 to $2 with KEY=VALUE pairs filled in (scripts/lib.sh), and
# the loopback address the templates listen on replaced by $LAB_LISTEN.
lab_peer_config() {
  peer_config "$@"
  sed -i "s/127\.0\.0\.1/$LAB_LISTEN/g" "$2"
}

# Starts a server in the host's namespace in the background and waits until it listens on
# port $2; the lab's teardown stops it.
lab_start_server() {
  local host=$1 port=$2 log=$3 _
  shift 3
  lab_exec "$host" setsid -f "$@" </dev/null >"$log" 2>&1
  for _ in $(seq 100); do
    lab_exec "$host" bash -c "exec 3<>/dev/tcp/$(lab_addr "$host")/$port" 2>/dev/null && return 0
    sleep 0.1
  done
  lab_fail "$1 on $host does not listen on port $port (see $log)"
}

lab_start_vsftpd() {
  local host=$1 served=$2 mode=${3:-active} dir="$LAB_DIR/vsftpd-$1"
  mkdir -p "$dir"
  LAB_LISTEN=$(lab_addr "$host") lab_peer_config vsftpd.conf "$dir/vsftpd.conf" \
    "ADDRESS=$(lab_addr "$host")" PORT=21 "ROOT=$served" "LOG=$dir/vsftpd.log"
  [ "$mode" = active ] || sed -i 's/^pasv_enable=NO/pasv_enable=YES/' "$dir/vsftpd.conf"
  [ "$mode" = passive ] && sed -i 's/^port_enable=YES/port_enable=NO/' "$dir/vsftpd.conf"
  lab_start_server "$host" 21 "$dir/out.log" vsftpd "$dir/vsftpd.conf"
}

lab_start_nginx() {
  local host=$1 served=$2 extra=${3:-} dir="$LAB_DIR/nginx-$1"
  mkdir -p "$dir"
  LAB_LISTEN=$(lab_addr "$host") lab_peer_config nginx-http.conf "$dir/nginx.conf" \
    PORT=80 "ROOT=$served" "RUN=$dir"
  lab_nginx_extra "$dir/nginx.conf" "$extra"
  lab_start_server "$host" 80 "$dir/out.log" nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
}

# Adds nginx text at the start of the config's http block.
lab_nginx_extra() {
  [ -n "$2" ] || return 0
  EXTRA=$2 python3 - "$1" <<'EOF'
import os, sys
path = sys.argv[1]
text = open(path).read().replace("http {", "http {\n" + os.environ["EXTRA"], 1)
open(path, "w").write(text)
EOF
}

lab_start_nginx_tls() {
  local host=$1 served=$2 dir="$LAB_DIR/nginx-tls-$1" addr
  addr=$(lab_addr "$host")
  mkdir -p "$dir"
  lab_make_certificate "$dir" "$addr"
  LAB_LISTEN=$addr lab_peer_config nginx-https.conf "$dir/nginx.conf" PORT=8080 TLS_PORT=443 \
    "ROOT=$served" "RUN=$dir" "CERT=$dir/server.pem" "KEY=$dir/server.key"
  lab_start_server "$host" 443 "$dir/out.log" nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf"
}

lab_start_smbd() {
  local host=$1 served=$2 dir="$LAB_DIR/smbd-$1" folder
  for folder in private lock state cache pid ncalrpc; do mkdir -p "$dir/$folder"; done
  LAB_LISTEN=$(lab_addr "$host") lab_peer_config smb.conf "$dir/smb.conf" "DIR=$dir"
  sed -i -e "s|interfaces = lo|interfaces = $(lab_addr "$host")/24|" \
    -e "s|path = $dir/public|path = $served|" "$dir/smb.conf"
  lab_start_server "$host" 445 "$dir/out.log" smbd --foreground --no-process-group -s "$dir/smb.conf"
}

# A private authority ($LAB_DIR/ca.pem, made once) and a certificate for the address $2 in $1.
lab_make_certificate() {
  local dir=$1 addr=$2
  if [ ! -e "$LAB_DIR/ca.pem" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=netlab test authority" \
      -keyout "$LAB_DIR/ca.key" -out "$LAB_DIR/ca.pem" >/dev/null 2>&1 ||
      lab_fail "openssl cannot make the authority"
  fi
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$addr" -keyout "$dir/server.key" \
    -out "$dir/server.csr" >/dev/null 2>&1 &&
  openssl x509 -req -in "$dir/server.csr" -CA "$LAB_DIR/ca.pem" -CAkey "$LAB_DIR/ca.key" \
    -CAcreateserial -days 2 -extfile <(echo "subjectAltName=IP:$addr") \
    -out "$dir/server.pem" >/dev/null 2>&1 || lab_fail "openssl cannot make the certificate"
}

lab_down() {
  local ns pids host
  for ns in "$LAB_NET" "${LAB_HOSTS[@]/#/$LAB_ID-}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill $pids 2>/dev/null
  done
  sleep 0.2
  for ns in "$LAB_NET" "${LAB_HOSTS[@]/#/$LAB_ID-}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
  done
  for host in "${LAB_HOSTS[@]}"; do
    [ -d "$LAB_DIR/vde-$host" ] || continue
    lab_net ip tuntap del dev "a-$host" mode tap 2>/dev/null
    lab_net ip tuntap del dev "b-$host" mode tap 2>/dev/null
  done
  for ns in "${LAB_HOSTS[@]/#/$LAB_ID-}" "$LAB_NET"; do ip netns del "$ns" 2>/dev/null; done
  LAB_HOSTS=()
  [ -n "$LAB_DIR" ] && rm -rf "$LAB_DIR"
  LAB_DIR=
  return 0
}
