#!/usr/bin/env bash
# End to end through the built command-line front end: starts the development release server,
# then installs, updates, rolls back and removes under a temporary HOME, checking every answer,
# the progress events, the install tree and that the installed executables run.
# Usage: e2e_cli.sh BIN_DIR
set -euo pipefail
# Everything here talks to 127.0.0.1: no proxy of the machine may stand in between.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
bin=$1
work=$(mktemp -d)
export HOME=$work/home
mkdir -p "$HOME"
# The server takes a port the system chose and names it; the test build of the cli is told.
"$bin/devserver" --port 0 --dir "$work/releases" >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
base=""
for _ in $(seq 100); do
  base=$(sed -n 's|^devserver: serving .* at \(http://127.0.0.1:[0-9]*\),.*|\1|p' "$work/server.log")
  [ -n "$base" ] && curl -sf "$base/releases/runtime/latest/manifest.json" >/dev/null && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log"; echo "FAIL: release server did not start" >&2; exit 1; }
  sleep 0.1
done
export DRUVANTA_TEST_RELEASE_BASE_URL=$base

fail() { echo "FAIL: $*" >&2; exit 1; }
# call EXPECTED_STATUS EXPECTED_ANSWER COMMAND: runs it, keeps its events in $work/events.
call() {
  local status=0 answer
  answer=$("$bin/druvanta-cli-e2e" --json "$3" 2>"$work/events") || status=$?
  [ "$status" = "$1" ] || fail "$3 exited $status, expected $1 (answer $answer)"
  [ "$answer" = "$2" ] || fail "$3 answered $answer, expected $2"
}
events_are() {
  local expected
  expected=$(printf '%s\n' "$@")
  [ "$(cat "$work/events")" = "$expected" ] || { echo "events:"; cat "$work/events"; fail "events differ from: $expected"; }
}
event() { printf '{"op":"%s","component":"%s","phase":"%s","pct":%s,"message":"%s"}' "$@"; }
root=$HOME/.druvanta-runtime
target_runtime=druvanta-runtime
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

curl -sf --data "" "$base/admin/publish?component=runtime&version=0.4.0" >/dev/null
call 0 '"0.4.0"' update_runtime
grep -vq '"op":"update_runtime"' "$work/events" && fail "update_runtime event with another op"
curl -sf --data "" "$base/admin/publish?component=cuda&version=1.1.0" >/dev/null
call 0 '"1.1.0"' update_engine
call 0 "$(state '"0.4.0"' '"0.3.0"' true '"0.3.0","0.4.0"' '"1.1.0"' '"1.0.0"')" runtime_state

worker=$(find "$root/engine/cuda/versions/1.1.0" -type f -name 'engine-cuda-*')
[ -n "$worker" ] || fail "engine worker missing"
"$root/runtime/versions/0.4.0/$target_runtime" --once | grep -q "druvanta demo runtime started" || fail "runtime does not run"
DRUVANTA_RUNTIME_ENGINE=cuda "$worker" --once | grep -q "worker started: .*DRUVANTA_RUNTIME_ENGINE=cuda" || fail "worker does not run"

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
