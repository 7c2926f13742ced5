#!/usr/bin/env bash
# End to end through the built command-line front end: starts the development release server,
# then installs, updates, rolls back and removes under a temporary HOME, checking every answer,
# the progress events, the install tree and that the installed executables run; then starts the
# runtime, interrupts the cli (SIGINT, as Ctrl+C does) and checks that the runtime ended with it.
# Usage: e2e_cli.sh BIN_DIR [--https] [--failures DIR] [--windows WINDOWS_BIN_DIR WINE_PREFIX]
#   BIN_DIR   the build machine's programs: devserver, and the cli's test build unless --windows
#   --https   the server serves HTTPS with a certificate of its own, which the cli is told to trust
#   --failures a failed run leaves its timed trace, the server's log and the cli's last output in
#             a new directory under DIR, and says which: a rare failure can be read afterwards
#             even when the runner kept no output (later runs overwrite ctest's own log)
#   --windows the cli's test build, the demo runtime and the worker are WINDOWS_BIN_DIR's .exe
#             programs, run under Wine in WINE_PREFIX (scripts/wine-run) with a HOME outside the
#             ANSI code page; Wine turns the SIGINT into the console's Ctrl+C event. Exits 77
#             (skipped) when BIN_DIR has no devserver (build the dev preset first).
set -euo pipefail
# Everything here talks to 127.0.0.1: no proxy of the machine may stand in between.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
bin=$1
shift
https="" windows_bin="" wine_prefix="" failures=""
while [ $# -gt 0 ]; do
  case $1 in
    --https) https=1; shift ;;
    --failures) failures=$2; shift 2 ;;
    --windows) windows_bin=$2 wine_prefix=$3; shift 3 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
server=""
# Every command with the time it started, for the record of a failed run.
exec 9>"$work/trace"
BASH_XTRACEFD=9
PS4='+ ${EPOCHREALTIME} ${LINENO}: '
set -x
cleanup() {
  local status=$?
  set +x
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; fi
  if [ $status -ne 0 ] && [ $status -ne 77 ] && [ -n "$failures" ]; then
    local kept
    kept="$failures/$(date -u +%Y%m%d-%H%M%S)-${windows_bin:+windows-}${https:+https-}$$"
    mkdir -p "$kept"
    cp "$work"/trace "$work"/server.log "$work"/events "$work"/start.out "$work"/start.err "$kept"/ 2>/dev/null || true
    [ -z "$wine_prefix" ] || cp "$wine_prefix-home/wine-run.log" "$kept"/ 2>/dev/null || true
    echo "the failed run's records are in $kept" >&2
  fi
  [ -n "${E2E_KEEP:-}" ] && { echo "kept $work"; return; }
  rm -rf "$work"
}
trap cleanup EXIT

# The server takes a port the system chose and names it; the test build of the cli is told.
server_args=(--port 0 --dir "$work/releases")
[ -n "$https" ] && server_args+=(--https)
if [ -n "$windows_bin" ]; then
  [ -x "$bin/devserver" ] || { echo "SKIP: no devserver in $bin (build the dev preset first)"; exit 77; }
  # A home whose name is outside the ANSI code page; Wine reads the command line as UTF-8.
  export HOME="$work/h$(printf '\xc5\x8d')me-Zo$(printf '\xc3\xab')"
  export LC_ALL=C.UTF-8
  mkdir -p "$HOME"
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  exe=.exe
  server_args+=(--platform windows --bin-dir "$windows_bin")
  cli_path=$windows_bin/druvanta-cli-e2e.exe
  # run PROGRAM ARGUMENT...: a Windows program (its Unix path) under this HOME; its exit status
  # passes through. (cmd takes no quotes here: Wine would hand them over escaped, so no path
  # may hold a blank.)
  run() { "$here/scripts/wine-run" "$wine_prefix" cmd /c "set HOME=$(windows_path "$HOME")&& $(windows_path "$1") ${*:2}"; }
  run_cli() { run "$cli_path" "$@"; }
  run_installed() { run "$@"; }
  # How the process of a Windows program shows in ps: its Windows path and arguments.
  process_args() { printf '%s' "$(windows_path "$1")"; [ $# -gt 1 ] && printf ' %s' "${@:2}"; return 0; }
  local_path() { windows_path "$1"; }
else
  export HOME=$work/home
  mkdir -p "$HOME"
  exe=""
  cli_path=$bin/druvanta-cli-e2e
  run_cli() { "$cli_path" "$@"; }
  run_installed() { "$@"; }
  process_args() { printf '%s' "$*"; }
  local_path() { printf '%s' "$1"; }
fi

"$bin/devserver" "${server_args[@]}" >"$work/server.log" 2>&1 &
server=$!
base=""
curl_tls=()
serving=""
for _ in $(seq 300); do
  base=$(sed -n 's|^devserver: serving .* at \(https*://127.0.0.1:[0-9]*\),.*|\1|p' "$work/server.log")
  # Over HTTPS the server made its certificate in its directory before it named its address.
  [ -n "$https" ] && curl_tls=(--cacert "$work/releases/devserver-cert.pem")
  [ -n "$base" ] && curl -sf "${curl_tls[@]}" "$base/releases/runtime/latest/manifest.json" >/dev/null && { serving=1; break; }
  kill -0 $server 2>/dev/null || break
  sleep 0.1
done
# The walk-through needs the server: without it the cli would be told no address at all.
[ -n "$serving" ] || { cat "$work/server.log"; echo "FAIL: release server did not start" >&2; exit 1; }
export DRUVANTA_TEST_RELEASE_BASE_URL=$base
[ -n "$https" ] && export DRUVANTA_TEST_EXTRA_CA_FILE=$(local_path "$work/releases/devserver-cert.pem")

fail() { echo "FAIL: $*" >&2; exit 1; }
# call EXPECTED_STATUS EXPECTED_ANSWER COMMAND: runs it, keeps its events in $work/events.
call() {
  local status=0 answer
  answer=$(run_cli --json "$3" 2>"$work/events") || status=$?
  [ "$status" = "$1" ] || fail "$3 exited $status, expected $1 (answer $answer)"
  [ "$answer" = "$2" ] || fail "$3 answered $answer, expected $2"
}
events_are() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(cat "$work/events")" = "$expected" ] || { echo "events:"; cat "$work/events"; fail "events differ from: $expected"; }
}
event() { printf '{"op":"%s","component":"%s","phase":"%s","pct":%s,"message":"%s"}' "$@"; }
publish() { curl -sf "${curl_tls[@]}" --data "" "$base/admin/publish?component=$1&version=$2" >/dev/null; }
# The pid of this test's process whose arguments are exactly the given text (its environment
# names this test's release server: another walk-through may run the same command at once);
# empty when there is none.
pid_of() {
  local pid
  for pid in $(ps -eo pid=,args= | ARGS=$1 awk '{ pid = $1; sub(/^ *[0-9]+ /, "") } $0 == ENVIRON["ARGS"] { print pid }'); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "DRUVANTA_TEST_RELEASE_BASE_URL=$base"; then
      echo "$pid"
      return
    fi
  done
}
root=$HOME/.druvanta-runtime
target_runtime=druvanta-runtime$exe
state() {
  printf '{"runtimeVersion":%s,"runtimePrevious":%s,"runtimeBinaryPresent":%s,"installedRuntimeVersions":[%s],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":%s,"previous":%s}]}' "$@"
}

call 0 "$(state null null false '' null null)" runtime_state
call 1 '"Install the runtime before installing an engine"' install_engine
events_are ""

call 0 '"0.3.0"' install_runtime
grep -q "^$(event install_runtime runtime download 0.0 'Downloading…')\$" "$work/events" || fail "no 0% download event"
tail -n 4 "$work/events" >"$work/last4"
[ "$(cat "$work/last4")" = "$(printf '%s\n' "$(event install_runtime runtime verify null 'Verifying checksum…')" \
    "$(event install_runtime runtime extract null 'Installing runtime…')" "$(event install_runtime runtime activate null 'Activating…')" \
    "$(event install_runtime runtime done null 'Runtime 0.3.0 ready')")" ] || fail "runtime events end wrongly: $(cat "$work/events")"
[ -x "$root/runtime/versions/0.3.0/$target_runtime" ] || fail "runtime 0.3.0 not installed"
[ ! -e "$root/tmp/runtime-0.3.0.download" ] || fail "download left behind"

call 0 '"1.0.0"' install_engine
grep -q '"message":"cuda engine 1.0.0 ready"' "$work/events" || fail "no engine done event"
grep -vq '"op":"install_engine","component":"cuda"' "$work/events" && fail "engine event with another op or component"

publish runtime 0.4.0
call 0 '"0.4.0"' update_runtime
grep -vq '"op":"update_runtime"' "$work/events" && fail "update_runtime event with another op"
publish cuda 1.1.0
call 0 '"1.1.0"' update_engine
call 0 "$(state '"0.4.0"' '"0.3.0"' true '"0.3.0","0.4.0"' '"1.1.0"' '"1.0.0"')" runtime_state

worker=$(find "$root/engine/cuda/versions/1.1.0" -type f -name 'engine-cuda-*')
[ -n "$worker" ] || fail "engine worker missing"
[ "$(basename "$worker")" = "$(basename "$(dirname "$worker")")$exe" ] || fail "worker $worker not named after its target"
run_installed "$root/runtime/versions/0.4.0/$target_runtime" --once | grep -q "druvanta demo runtime started" || fail "runtime does not run"
DRUVANTA_RUNTIME_ENGINE=cuda run_installed "$worker" --once | grep -q "worker started: .*DRUVANTA_RUNTIME_ENGINE=cuda" ||
  fail "worker does not run"

# start_runtime holds the runtime until interrupted, then stops it and exits 0.
runtime_args=$(process_args "$root/runtime/versions/0.4.0/$target_runtime")
run_cli --json start_runtime >"$work/start.out" 2>"$work/start.err" &
holder=$!
runtime_pid=""
for _ in $(seq 300); do
  runtime_pid=$(pid_of "$runtime_args")
  [ -n "$runtime_pid" ] && break
  kill -0 $holder 2>/dev/null || fail "start_runtime ended at once: $(cat "$work/start.out" "$work/start.err")"
  sleep 0.1
done
[ -n "$runtime_pid" ] || fail "the runtime did not start"
cli_pid=$(pid_of "$(process_args "$cli_path" --json start_runtime)")
[ -n "$cli_pid" ] || fail "no cli process holding the runtime"
# The cli answered (its start is over and it holds the runtime) and the runtime told what it
# got: both still run then, while nothing stops them. Read where the cli writes: under Wine its
# output reaches start.out only when it ends (scripts/wine-run).
held_output() { LC_ALL=C tr -d '\r' <"/proc/$cli_pid/fd/1" 2>/dev/null; }
for _ in $(seq 300); do
  held_output | grep -qx true && held_output | LC_ALL=C grep -aq "^druvanta demo runtime started" && break
  kill -0 $holder 2>/dev/null || fail "start_runtime ended before it was interrupted: $(cat "$work/start.out" "$work/start.err")"
  sleep 0.1
done
held_output | grep -qx true || fail "start_runtime did not answer: $(held_output)"
held_output | LC_ALL=C grep -aq "^druvanta demo runtime started" || fail "the runtime said nothing: $(held_output)"
kill -0 "$runtime_pid" 2>/dev/null || fail "the runtime ended by itself"
kill -0 $holder 2>/dev/null || fail "start_runtime ended before it was interrupted: $(cat "$work/start.out" "$work/start.err")"
kill -INT "$cli_pid"
for _ in $(seq 300); do kill -0 $holder 2>/dev/null || break; sleep 0.1; done
kill -0 $holder 2>/dev/null && fail "start_runtime did not end after the interrupt"
status=0
wait $holder || status=$?
[ "$status" = 0 ] || fail "start_runtime exited $status after the interrupt: $(cat "$work/start.out" "$work/start.err")"
# The runtime writes to the same output: its line and the answer come in either order.
grep -qx true "$work/start.out" || fail "start_runtime answered $(cat "$work/start.out")"
# (Bytes, not text: the demo runtime prints paths in the ANSI code page on Windows.)
LC_ALL=C grep -aq "^druvanta demo runtime started: .*DRUVANTA_RUNTIME_ENGINE=cuda" "$work/start.out" ||
  fail "the runtime did not get the engine: $(cat "$work/start.out")"
for _ in $(seq 50); do kill -0 "$runtime_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$runtime_pid" 2>/dev/null && fail "the runtime outlived the interrupted cli"

call 0 '"0.3.0"' rollback_runtime
call 1 '"nothing to roll back: no previous version retained"' rollback_runtime
call 0 '"1.0.0"' rollback_engine
call 0 "$(state '"0.3.0"' null true '"0.3.0","0.4.0"' '"1.0.0"' null)" runtime_state
call 0 null remove_engine
[ ! -e "$root/engine/cuda" ] || fail "engine directory still there"
call 0 null remove_runtime
call 0 "$(state null null false '' null null)" runtime_state
call 1 '"nothing to roll back: no previous version retained"' rollback_runtime
echo "PASS"
