# Shell functions the scripts of scripts/ and bench/ share (sourced, not run). Sets root to the
# project folder.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# free_port: a free TCP port on 127.0.0.1 at the time of the call.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# wait_listening PORT NAME: waits up to ten seconds until something listens on 127.0.0.1:PORT;
# fails loudly, naming the server NAME, when nothing does.
wait_listening() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$(basename "$0"): nothing listens on port $1 ($2)" >&2
  exit 1
}

# peer_config TEMPLATE TARGET KEY=VALUE...: writes the peer config template tests/peers/TEMPLATE
# to TARGET with each @KEY@ replaced by its VALUE.
peer_config() {
  local template=$1 target=$2 text pair
  shift 2
  text=$(<"$root/tests/peers/$template")
  for pair in "$@"; do text=${text//@${pair%%=*}@/${pair#*=}}; done
  printf '%s\n' "$text" >"$target"
}

# program_folder DIR: a copy of the program of the build folder build in DIR, where it looks for
# its site list and profile file.
program_folder() {
  mkdir -p "$1"
  cp "$root/build/app/getsource" "$1/"
}
