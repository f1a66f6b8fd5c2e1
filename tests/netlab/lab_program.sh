# The real getsource in the network lab (tests/peers/netlab.sh): a help archive for the servers,
# the program in a folder of its own beside its site list and profile, started without a display
# in a lab host, and checks of how a run ended. Source after netlab.sh and lab_up.
#   lab_help_archive MIB[K]     writes $LAB_SERVED/DovazuVizu/Source/Source1/Source_1.lzh, one
#                               stored member of MIB MiB (with K: KiB) of random bytes
#                               ($LAB_EXPECTED holds what the run must expand)
#   lab_program_setup SITELIST [OPTIONS]   a fresh program folder ($LAB_PROGRAM) whose site list
#                               is SITELIST (lines without line ends) and whose profile has the
#                               [Options] lines OPTIONS (separated by blanks)
#   lab_program_for PROTOCOL [OPTIONS]   lab_program_setup for a site of PROTOCOL (ftp,
#                               ftp-passive, http, https, smb) on the lab host "server"
#   lab_program_start HOST      starts the run in HOST; sets $LAB_PID
#   lab_program_wait SECONDS    waits for its end, killing it after SECONDS; sets $LAB_EXIT
#                               ("hung" when killed)
#   lab_wait_for_bytes N        waits until the download in Temp holds N bytes
#   lab_wait_for_text TEXT      waits until the run's standard error holds TEXT
#   lab_cancel                  sends the cancel (SIGTERM), waits; sets $LAB_EXIT and
#                               $LAB_CANCEL_MS (from the signal to the end)
#   lab_expect_done / lab_expect_cancelled   checks the run's end and its files
#   lab_check NAME              ends a test case: counts it, prints PASS or FAIL with the reasons
# $LAB_GETSOURCE and $LAB_ARCHIVE_TOOL name the program and getsource-archive.

LAB_FAILED=0
LAB_PASSED=0
LAB_PROBLEMS=()
LAB_SERVED=
LAB_EXPECTED=

lab_now_ms() { echo $(($(date +%s%N) / 1000000)); }

lab_help_archive() {
  local size=$1 fixture="$LAB_DIR/fixture" bytes
  LAB_SERVED="$LAB_DIR/served"
  LAB_EXPECTED="$fixture/expected"
  local folder="$LAB_SERVED/DovazuVizu/Source/Source1"
  rm -rf "$fixture" "$folder"
  mkdir -p "$LAB_EXPECTED/data/sources/source1" "$folder"
  if [[ $size == *K ]]; then bytes=$((${size%K} << 10)); else bytes=$((size << 20)); fi
  head -c "$bytes" /dev/urandom >"$LAB_EXPECTED/data/sources/source1/help.bin"
  "$LAB_ARCHIVE_TOOL" create "$folder/Source_1.lzh" -m NON "$LAB_EXPECTED" >/dev/null ||
    lab_fail "cannot write the help archive"
  chmod -R a+rX "$LAB_SERVED"
}

lab_program_setup() {
  LAB_PROGRAM="$LAB_DIR/program"
  rm -rf "$LAB_PROGRAM"
  mkdir -p "$LAB_PROGRAM/bin" "$LAB_PROGRAM/home" "$LAB_PROGRAM/runtime" "$LAB_PROGRAM/source"
  chmod 700 "$LAB_PROGRAM/runtime"
  cp "$LAB_GETSOURCE" "$LAB_PROGRAM/bin/getsource"
  printf '%s\r\n' "$1" >"$LAB_PROGRAM/bin/StreamSiteList.txt"
  printf '[Options]\r\n' >"$LAB_PROGRAM/bin/streamconfig.txt"
  [ -n "${2:-}" ] && printf '%s\r\n' $2 >>"$LAB_PROGRAM/bin/streamconfig.txt"
  return 0
}

lab_program_start() {
  LAB_START_MS=$(lab_now_ms)
  LAB_CANCEL_MS=
  # ip and env exec the program, so $! is its own process id.
  ip netns exec "$(lab_ns "$1")" env -i PATH=/usr/bin:/bin HOME="$LAB_PROGRAM/home" \
    XDG_RUNTIME_DIR="$LAB_PROGRAM/runtime" "$LAB_PROGRAM/bin/getsource" 1 \
    "$LAB_PROGRAM/source" >/dev/null 2>"$LAB_PROGRAM/stderr" &
  LAB_PID=$!
}

lab_program_wait() {
  local deadline=$(($(lab_now_ms) + $1 * 1000))
  while kill -0 "$LAB_PID" 2>/dev/null && (($(lab_now_ms) < deadline)); do sleep 0.05; done
  if kill -0 "$LAB_PID" 2>/dev/null; then
    kill -KILL "$LAB_PID"
    wait "$LAB_PID" 2>/dev/null
    LAB_EXIT=hung
  else
    wait "$LAB_PID"
    LAB_EXIT=$?
  fi
  LAB_END_MS=$(lab_now_ms)
}

# Waits up to 30 s for a condition (a command); notes a problem when it never holds.
lab_wait_until() {
  local what=$1 _
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    kill -0 "$LAB_PID" 2>/dev/null || break
    sleep 0.05
  done
  LAB_PROBLEMS+=("never saw $what")
  return 1
}

lab_has_bytes() {
  local size
  size=$(stat -c %s "$LAB_PROGRAM/source/Temp/Source_1.lzh" 2>/dev/null) && ((size >= $1))
}
lab_wait_for_bytes() { lab_wait_until "$1 bytes downloaded" lab_has_bytes "$1"; }

lab_has_text() { grep -qF -- "$1" "$LAB_PROGRAM/stderr" 2>/dev/null; }
lab_wait_for_text() { lab_wait_until "\"$1\"" lab_has_text "$1"; }

lab_cancel() {
  local sent
  sent=$(lab_now_ms)
  kill -TERM "$LAB_PID"
  lab_program_wait 20
  LAB_CANCEL_MS=$((LAB_END_MS - sent))
}

lab_expect_done() {
  [ "$LAB_EXIT" = 0 ] || LAB_PROBLEMS+=("exit $LAB_EXIT, not 0")
  diff -r "$LAB_EXPECTED" "$LAB_PROGRAM/source" >/dev/null ||
    LAB_PROBLEMS+=("the expanded files differ from the archive's")
}

# A cancelled run: exit 10 within $1 ms of the signal (default 1000), nothing left behind.
lab_expect_cancelled() {
  local limit=${1:-1000}
  [ "$LAB_EXIT" = 10 ] || LAB_PROBLEMS+=("exit $LAB_EXIT, not 10")
  ((LAB_CANCEL_MS <= limit)) || LAB_PROBLEMS+=("ended $LAB_CANCEL_MS ms after the cancel")
  [ -e "$LAB_PROGRAM/source/Temp" ] && LAB_PROBLEMS+=("Temp left")
  [ -e "$LAB_PROGRAM/source/data/sources/source1" ] && LAB_PROBLEMS+=("data folder left")
  return 0
}

lab_check() {
  if ((${#LAB_PROBLEMS[@]} == 0)); then
    echo "PASS $1 ($((LAB_END_MS - LAB_START_MS)) ms${LAB_CANCEL_MS:+, ended $LAB_CANCEL_MS ms after the cancel})"
    LAB_PASSED=$((LAB_PASSED + 1))
  else
    echo "FAIL $1: ${LAB_PROBLEMS[*]}"
    sed 's/^/    stderr: /' "$LAB_PROGRAM/stderr" | tail -8
    LAB_FAILED=$((LAB_FAILED + 1))
  fi
  LAB_PROBLEMS=()
}

# Prints the counts; the exit status fails the test when a case failed.
lab_summary() {
  echo "$LAB_PASSED passed, $LAB_FAILED failed"
  ((LAB_FAILED == 0))
}

# The site list line of an anonymous FTP site, or an HTTP site, on HOST; $3 is the scheme of
# an HTTP host (https://).
lab_ftp_site() { echo "$1|Lab FTP|FTP|$(lab_addr "$2")|anonymous|lab@example.org||||||0"; }
lab_http_site() { echo "$1|Lab HTTP|HTTP|${3:-}$(lab_addr "$2")||||||||0"; }

# A fresh program folder for protocol $1 against the lab host "server"; $2: further [Options]
# lines. An smb site is read over SMB: $LAB_DIR/no-shares, where no share is mounted, is its
# ShareRoot.
lab_program_for() {
  case $1 in
    ftp) lab_program_setup "$(lab_ftp_site Lab server)" "${2:-}" ;;
    ftp-passive) lab_program_setup "$(lab_ftp_site Lab server)" "FtpPassive=1 ${2:-}" ;;
    http) lab_program_setup "$(lab_http_site Lab server)" "${2:-}" ;;
    https) lab_program_setup "$(lab_http_site Lab server https://)" "CaFile=$LAB_DIR/ca.pem ${2:-}" ;;
    smb)
      mkdir -p "$LAB_DIR/no-shares"
      lab_program_setup "Lab|Lab share|LOCAL|$(lab_addr server)\public|||" \
        "ShareRoot=$LAB_DIR/no-shares ${2:-}"
      ;;
  esac
}

# lab_up_help_servers: a client and a server host, the server holding a help archive of 4 MiB
# behind a link of 1 MB/s (a download then takes four seconds, so a fault lands inside it),
# served by vsftpd (active and passive), nginx and nginx over TLS.
lab_up_help_servers() {
  lab_up client server
  lab_help_archive 4
  lab_delay server 5 0 1000000
  lab_start_vsftpd server "$LAB_SERVED" both
  lab_start_nginx server "$LAB_SERVED"
  lab_start_nginx_tls server "$LAB_SERVED"
}
