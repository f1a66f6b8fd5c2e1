#!/usr/bin/env bash
# Soak test: many whole runs of the real getsource, without a display, against a LOCAL share,
# vsftpd (FTP) and nginx (HTTP) on loopback. Each run is one of:
#   complete  left alone;
#   cancel    sent SIGTERM (the cancel without a display) at a random moment within the run's
#             expected duration, the quickest complete run of that site so far;
#   cut       (FTP and HTTP) the server side drops the connection after a random number of bytes
#             of the download;
#   resume    (FTP and HTTP) as cut, but only once, with [Options] Retries=3 and VerifyDigest=1:
#             the program must go on from the bytes it got and end with exit 0 and every file
#             equal, the archive matching the digest published beside it;
#   stall     (FTP and HTTP) the server side stops answering after a random number of bytes of
#             the download, or never answers at all, with every connection left open; a SIGTERM
#             follows at a random moment, and the program must end within cancel_limit seconds.
# Cuts, resumes and stalls are made by scripts/soak_relay.py between getsource and the server. For HTTP
# it relays the connection itself. For FTP in active mode the server opens the data connection
# to the client, so the relay rewrites the client's PORT command to a listener of its own,
# relays the data connection too, and at the cut closes both sides of the data and control
# connections (a stall leaves them open and silent).
# After every run: exit code 0 only with every file complete and equal to the original tree,
# 10 with the language's data removed; no Temp left; nothing written in the run's scratch folder
# (program folder, HOME, TMPDIR, working folder) outside the source folder. An error dialog
# (a dropped connection, a short archive) takes its first button, Abort, so it ends with 10.
# The single-instance lock file lives in a runtime folder of the soak's own, outside that check.
#
# usage: scripts/soak.sh [RUNS [SEED]]   (defaults: 210 runs, seed 1; or SOAK_RUNS, SOAK_SEED)
# Prints counts by site and kind and by outcome, failures with details; exits 1 on any failure.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
runs=${1:-${SOAK_RUNS:-210}}
seed=${2:-${SOAK_SEED:-1}}
run_timeout=60
cancel_limit=10  # seconds from the SIGTERM to the program's end
"$root/scripts/install-deps.sh" >/dev/null

echo "== Building (folder build)"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" --target getsource getsource-archive -j2 >/dev/null || exit 1
archive_tool="$root/build/tools/getsource-archive"

work=$(mktemp -d /tmp/getsource-soak.XXXXXX)
chmod 755 "$work"
server_pids=()
# Stops the servers; keeps the work folder only when something failed.
finish() {
  [ "$BASHPID" = "$$" ] || return 0  # a background subshell ending is not the soak ending
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  if [ "${failures:-0}" -eq 0 ]; then rm -rf "$work"; fi
}
trap finish EXIT

# Writes deterministic test files for one method below $1 (text-like, runs, or random bytes).
make_files() {
  python3 - "$1" "$2" "$seed" <<'EOF'
import os, random, sys
folder, kind, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(f"{seed}-{kind}")
words = "the lesson verb noun repeat aloud listen answer chapter table word".split()
def text(n):
    out = []
    while sum(map(len, out)) < n:
        out.append(" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + ".\n")
    return "".join(out)[:n].encode()
def runs(n):
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.randrange(256)]) * rng.choice([1, 2, 5, 40, 300])
    return bytes(out[:n])
makers = {"text": text, "runs": runs, "random": rng.randbytes}
plans = {"NON": [("random", 900000), ("text", 1000), ("text", 0)],
         "RLE": [("runs", 400000), ("text", 5000)],
         "LZH": [("text", 500000), ("random", 400000)],
         "LH5": [("text", 1400000), ("random", 900000), ("runs", 200000), ("text", 1)]}
for i, (maker, size) in enumerate(plans[kind]):
    path = os.path.join(folder, f"deep{i % 2}", f"{kind.lower()}-{i}-{maker}.bin")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(makers[maker](size))
EOF
}

echo "== Archive (seed $seed)"
fixture="$work/fixture"
expected="$work/expected"
served="$work/served"
archive_folder="$served/DovazuVizu/Source/Source1"
mkdir -p "$expected/data/sources/source1" "$archive_folder" "$work/share" "$work/runtime"
chmod 700 "$work/runtime"
create_args=()
for method in NON RLE LZH LH5; do
  make_files "$fixture/$method/data/sources/source1/$method" "$method"
  cp -r "$fixture/$method/data/sources/source1/$method" "$expected/data/sources/source1/"
  create_args+=(-m "$method" "$fixture/$method")
done
archive="$archive_folder/Source_1.lzh"
"$archive_tool" create "$archive" "${create_args[@]}" || exit 1
(cd "$archive_folder" && sha256sum Source_1.lzh >Source_1.lzh.sha256)  # as a site publishes it
chmod -R a+rX "$served"
ln -s "$served" "$work/share/soakhost"  # the LOCAL site's share \\soakhost
archive_size=$(stat -c %s "$archive")
echo "$(find "$expected" -type f | wc -l) files, $(du -sb "$expected" | cut -f1) bytes; archive $archive_size bytes"

echo "== Servers"
command -v vsftpd >/dev/null && command -v nginx >/dev/null || { echo "soak: vsftpd or nginx missing" >&2; exit 1; }
ftp_port=$(free_port)
peer_config vsftpd.conf "$work/vsftpd.conf" ADDRESS=127.0.0.1 "PORT=$ftp_port" "ROOT=$served" \
  "LOG=$work/vsftpd.log"
vsftpd "$work/vsftpd.conf" &
server_pids+=($!)
wait_listening "$ftp_port" vsftpd
http_port=$(free_port)
mkdir -p "$work/nginx"
peer_config nginx-http.conf "$work/nginx.conf" "PORT=$http_port" "ROOT=$served" "RUN=$work/nginx"
nginx -p "$work/nginx" -c "$work/nginx.conf" &
server_pids+=($!)
wait_listening "$http_port" nginx
echo "vsftpd on $ftp_port, nginx on $http_port"

scratch="$work/scratch"
# The site list line for site kind $1, reaching FTP or HTTP on port $2.
site_line() {
  case $1 in
    LOCAL) printf 'Share|Soak share|LOCAL|soakhost|||\r\n' ;;
    FTP) printf 'Ftp|Soak vsftpd|FTP|127.0.0.1:%s|anonymous|soak@example.org||||||0\r\n' "$2" ;;
    HTTP) printf 'Web|Soak nginx|HTTP|127.0.0.1:%s||||||||0\r\n' "$2" ;;
  esac
}

# Makes a fresh scratch folder: the program beside its site list and profile (with the options
# lines $3, if any), HOME, TMPDIR and an empty source folder.
prepare_scratch() {
  rm -rf "$scratch"
  mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/source"
  program_folder "$scratch/program"
  site_line "$1" "$2" >"$scratch/program/StreamSiteList.txt"
  printf '[Options]\r\nShareRoot=%s\r\n%s' "$work/share" "${3:-}" >"$scratch/program/streamconfig.txt"
}

# Every path in the scratch folder outside the source folder, with its size and time.
scratch_listing() {
  find "$scratch" -path "$scratch/source" -prune -o -printf '%P %y %s %T@\n' | sort
}

# Starts getsource without a display in the scratch folder; sets $program_pid.
start_program() {
  (cd "$scratch/home" && exec env -i PATH=/usr/bin:/bin HOME="$scratch/home" \
    TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$work/runtime" \
    timeout -s KILL "$run_timeout" "$scratch/program/getsource" 1 "$scratch/source" \
    >/dev/null 2>"$work/stderr") &
  program_pid=$!  # timeout's, which passes a SIGTERM on to the program
}

# Waits for the program; sets $exit_code ("hung" when it outlived run_timeout and was killed).
wait_program() {
  wait "$program_pid"
  exit_code=$?
  [ "$exit_code" = 137 ] && exit_code=hung
}

# What is wrong with the run's result, or nothing.
check_run() {
  local action=$1
  [ -e "$scratch/source/Temp" ] && echo "Temp left;"
  [ -n "$cancel_ms" ] && ((cancel_ms > cancel_limit * 1000)) &&
    echo "ended ${cancel_ms} ms after the SIGTERM;"
  [ "$(scratch_listing)" != "$listing_before" ] &&
    echo "written outside the source folder: $(diff <(echo "$listing_before") <(scratch_listing) | grep '^[<>]' | head -3 | tr '\n' ' ');"
  case $exit_code in
    0) diff -rq "$expected" "$scratch/source" >"$work/diff" 2>&1 ||
         echo "exit 0 but files differ: $(head -3 "$work/diff" | tr '\n' ' ');" ;;
    10) [ "$action" = complete ] && echo "exit 10 on an undisturbed run;"
        [ "$action" = resume ] && echo "exit 10 after a cut with retries left;"
        [ -n "$(find "$scratch/source" -type f | head -1)" ] &&
          echo "exit 10 but files left: $(find "$scratch/source" -type f | head -3 | tr '\n' ' ');" ;;
    # Killed by the SIGTERM before its main had run (loading the libraries takes a while on a
    # busy machine): nothing could be held yet, and nothing may have been written.
    143) [ "$action" != complete ] && [ ! -s "$work/stderr" ] && [ -z "$(ls -A "$scratch/source")" ] ||
           echo "exit 143 after the program had begun;" ;;
    *) echo "exit $exit_code;" ;;
  esac
}

declare -A expected_ms counts
failures=0
failure_lines=()
# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# Sets random_value to a random integer in [0, $1] from bash's seeded generator (in this shell,
# not a subshell, so that the sequence follows the seed), wide enough for byte counts.
random_below() { random_value=$(((RANDOM * 32768 + RANDOM) % ($1 + 1))); }

# One whole run of site kind $1 with action $2; records its outcome.
soak_run() {
  local site=$1 action=$2 port relay_pid relay_out="$work/relay.out" detail="" started
  local ending=cut cancelled_at="" options=""
  cancel_ms=""
  case $site in FTP) port=$ftp_port ;; HTTP) port=$http_port ;; *) port=0 ;; esac
  if [ "$action" = resume ]; then
    ending=once
    options=$'Retries=3\r\nVerifyDigest=1\r\n'
  fi
  if [ "$action" = cut ] || [ "$action" = stall ] || [ "$action" = resume ]; then
    random_below $((archive_size + 600))
    local cut_at=$random_value
    if [ "$action" = stall ]; then
      ending=stall
      ((RANDOM % 4 == 0)) && ending=silent
    fi
    python3 "$root/scripts/soak_relay.py" "${site,,}" "$port" "$cut_at" "$ending" >"$relay_out" &
    relay_pid=$!
    for _ in $(seq 50); do [ -s "$relay_out" ] && break; sleep 0.05; done
    port=$(head -1 "$relay_out")
    detail="$ending at byte $cut_at"
  fi
  prepare_scratch "$site" "$port" "$options"
  listing_before=$(scratch_listing)
  started=$(now_ms)
  start_program
  if [ "$action" = cancel ] || [ "$action" = stall ]; then
    random_below $((expected_ms[$site] * 12 / 10))
    local delay_ms=$random_value
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    cancelled_at=$(now_ms)
    kill -TERM "$program_pid" 2>/dev/null || { detail="ended before"; cancelled_at=""; }
    detail="SIGTERM at ${delay_ms} ms $detail"
  fi
  wait_program
  local elapsed=$(($(now_ms) - started))
  [ -n "$cancelled_at" ] && cancel_ms=$(($(now_ms) - cancelled_at))
  if [ -n "${relay_pid:-}" ]; then
    kill -TERM "$relay_pid" && wait "$relay_pid"
    detail="$detail ($(tail -1 "$relay_out"))"
  fi
  # The quickest complete run is the measure least disturbed by the machine's other work.
  if [ "$action" = complete ] && [ "$exit_code" = 0 ] &&
    ((elapsed < ${expected_ms[$site]:-999999})); then expected_ms[$site]=$elapsed; fi
  local problems
  problems=$(check_run "$action")
  counts["$site $action exit $exit_code"]=$((${counts["$site $action exit $exit_code"]:-0} + 1))
  if [ -n "$problems" ]; then
    failures=$((failures + 1))
    failure_lines+=("run $run_number: $site $action, $detail: $problems stderr: $(tail -3 "$work/stderr" | tr '\n' '|')")
    cp "$work/stderr" "$work/failure-$run_number.stderr"
  fi
}

echo "== $runs runs"
RANDOM=$seed
started_all=$(now_ms)
sites=(LOCAL FTP HTTP)
for ((run_number = 1; run_number <= runs; run_number++)); do
  if ((run_number <= 3)); then
    site=${sites[run_number - 1]} action=complete  # measures each site's duration
  else
    site=${sites[RANDOM % 3]}
    if [ "$site" = LOCAL ]; then
      actions=(complete cancel cancel)
    else
      actions=(complete cancel cut cut stall resume resume)
    fi
    action=${actions[RANDOM % ${#actions[@]}]}
  fi
  soak_run "$site" "$action"
  ((run_number % 25 == 0)) && echo "  $run_number runs, $failures failures"
done

echo "== Summary (seed $seed, $(((($(now_ms) - started_all) + 500) / 1000)) s)"
echo "expected durations: LOCAL ${expected_ms[LOCAL]} ms, FTP ${expected_ms[FTP]} ms, HTTP ${expected_ms[HTTP]} ms"
for key in "${!counts[@]}"; do printf '%-28s %d\n' "$key" "${counts[$key]}"; done | sort
total_0=0 total_10=0 total_143=0
for key in "${!counts[@]}"; do
  case $key in
    *"exit 0") total_0=$((total_0 + counts[$key])) ;;
    *"exit 10") total_10=$((total_10 + counts[$key])) ;;
    *"exit 143") total_143=$((total_143 + counts[$key])) ;;
  esac
done
echo "runs: $runs; exit 0 (complete): $total_0; exit 10 (cancelled): $total_10;" \
  "SIGTERM before main: $total_143; failures: $failures"
for line in "${failure_lines[@]}"; do echo "FAIL $line"; done
if [ "$failures" -gt 0 ]; then
  echo "work folder kept: $work"
  exit 1
fi
