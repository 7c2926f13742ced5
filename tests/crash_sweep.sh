#!/usr/bin/env bash
# Crash-point sweep: runs each engine operation (install, update, re-install of the active
# version, rollback, removal) under strace, killing the cli at the K-th call of one file-system
# call of the rename, unlink, mkdir and open families, for K = 1, 2, ... until the operation
# runs to its end without meeting the kill. After every killed run: `active` and `previous` each name a
# complete version or none, runtime_state agrees with the tree, and the next operation succeeds
# and leaves tmp/ empty. Prints the number of crash points it went through.
#
# Runs in a network namespace of its own, so the development build's fixed release port is
# private to it; exits 77 (skipped) where no namespace can be made.
# Usage: crash_sweep.sh BIN_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
if [ -z "${DRUVANTA_SWEEP_IN_NAMESPACE:-}" ]; then
  command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
  unshare -rn true 2>/dev/null || { echo "SKIP: cannot make a network namespace"; exit 77; }
  exec env DRUVANTA_SWEEP_IN_NAMESPACE=1 unshare -rn "$0" "$@"
fi
ip link set lo up
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# A sanitizer build's leak check cannot run in a traced process (it traces the process itself)
# and would fail every run that strace watches; leaks are not what this sweep looks for.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

cli=$bin/druvanta-cli
base=http://127.0.0.1:8787  # the dev build's release server
work=$(mktemp -d)
export HOME=$work/home
root=$HOME/.druvanta-runtime
cuda=$root/engine/cuda
mkdir -p "$HOME"
"$bin/devserver" --port 8787 --dir "$work/releases" >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  curl -sf "$base/releases/runtime/latest/manifest.json" >/dev/null && break
  kill -0 $server 2>/dev/null || { cat "$work/server.log"; echo "FAIL: release server did not start" >&2; exit 1; }
  sleep 0.1
done

fail() { echo "FAIL: $*" >&2; exit 1; }
publish() { curl -sf --data "" "$base/admin/publish?component=cuda&version=$1" >/dev/null; }
run() { "$cli" --json "$1" 2>/dev/null; }

# The content of every engine version as a normal install leaves it, to tell complete from not.
fingerprint() { (cd "$1" && find . -printf '%y %p %s\n' | sort && find . -type f -exec sha256sum {} + | sort); }
"$cli" install_runtime >/dev/null 2>&1 || fail "runtime install"
for version in 1.0.0 1.1.0; do
  publish $version
  [ "$(run install_engine)" = "\"$version\"" ] || fail "engine $version install"
  fingerprint "$cuda/versions/$version" >"$work/complete-$version"
done

# Sets the tree to a named state: engine versions on disk, and the markers.
state() {
  rm -rf "$cuda" "$root/tmp"
  mkdir -p "$cuda/versions"
  case $1 in
    none) rm -rf "$cuda" ;;
    one) cp -a "$work/tree-1.0.0" "$cuda/versions/1.0.0"; printf 1.0.0 >"$cuda/active" ;;
    two) cp -a "$work/tree-1.0.0" "$cuda/versions/1.0.0"; cp -a "$work/tree-1.1.0" "$cuda/versions/1.1.0"
         printf 1.1.0 >"$cuda/active"; printf 1.0.0 >"$cuda/previous" ;;
  esac
}
cp -a "$cuda/versions/1.0.0" "$work/tree-1.0.0"
cp -a "$cuda/versions/1.1.0" "$work/tree-1.1.0"

marker() { [ -f "$cuda/$1" ] && cat "$cuda/$1" || true; }
# A marker names a complete version or none; runtime_state reports what the tree holds.
check_tree() {
  local what=$1 name version
  for name in active previous; do
    version=$(marker $name)
    [ -z "$version" ] && continue
    [ -d "$cuda/versions/$version" ] || fail "$what: $name names $version, whose directory is missing"
    [ "$(fingerprint "$cuda/versions/$version")" = "$(cat "$work/complete-$version")" ] ||
      fail "$what: $name names $version, which is not complete"
  done
  local report reported
  report=$(run runtime_state) || fail "$what: runtime_state failed"
  reported=$(printf '%s' "$report" | sed -n 's/.*"engine":"cuda","version":\(null\|"[^"]*"\),"previous":\(null\|"[^"]*"\)}.*/\1 \2/p')
  local expected="" active previous
  active=$(marker active); previous=$(marker previous)
  expected="$([ -n "$active" ] && echo "\"$active\"" || echo null) $([ -n "$previous" ] && echo "\"$previous\"" || echo null)"
  [ "$reported" = "$expected" ] || fail "$what: runtime_state says $reported, the tree $expected"
}

# The next operation after a kill: an install of the latest version, which must succeed and
# leave tmp/ empty.
check_next() {
  local what=$1 answer
  answer=$(run install_engine) || fail "$what: the next install failed: $answer"
  [ -z "$(ls -A "$root/tmp" 2>/dev/null)" ] || fail "$what: tmp/ not empty after the next install: $(ls -A "$root/tmp")"
  check_tree "$what, after the next install"
}

# Runs the command, killing it at the k-th call of one of the calls (per thread). The calls
# are counted from the moment the cli waits for the install-tree lock, which this script holds
# until strace is attached: the hundreds of calls of the program's start would otherwise hide
# the first calls of the operation's own threads. Answers the cli's exit status.
run_with_kill() {
  local calls=$1 k=$2 command=$3 pid tracer status=0
  mkdir -p "$root"
  exec 9>"$root/install.lock"
  flock 9
  : >"$work/stderr"
  "$cli" --json "$command" >"$work/answer" 2>"$work/stderr" 9>&- &
  pid=$!
  until grep -q "Waiting for another" "$work/stderr"; do
    kill -0 $pid 2>/dev/null || fail "$command ended before it waited for the lock: $(cat "$work/answer")"
    sleep 0.01
  done
  rm -f "$work/trace"
  : >"$work/strace"
  strace -f -o "$work/trace" -p $pid -e trace="$calls" -e inject="$calls:signal=KILL:when=$k" 2>"$work/strace" 9>&- &
  tracer=$!
  # strace says so once every thread is seized and interrupted: from then on none makes a call
  # that strace does not see.
  until grep -q "attached" "$work/strace"; do
    kill -0 $tracer 2>/dev/null || fail "strace did not attach: $(cat "$work/strace")"
    sleep 0.01
  done
  exec 9>&-
  wait $pid || status=$?
  wait $tracer 2>/dev/null || true
  return $status
}

# strace counts each call per thread and per system call, so each call is swept on its own: a
# set of calls would never stop at a call that comes after an earlier call of another name.
calls=(rename renameat renameat2 unlink unlinkat rmdir mkdir mkdirat open openat openat2 creat)
# name, the state before, the latest version published, the command
scenarios=(
  "install none 1.0.0 install_engine"
  "update one 1.1.0 update_engine"
  "reinstall two 1.1.0 install_engine"
  "rollback two 1.1.0 rollback_engine"
  "removal two 1.1.0 remove_engine"
)
points=0
for scenario in "${scenarios[@]}"; do
  read -r name before latest command <<<"$scenario"
  publish "$latest"
  before_points=$points
  for call in "${calls[@]}"; do
    for ((k = 1; ; k++)); do
      [ "$k" -le 2000 ] || fail "$name/$call: no end after 2000 calls"
      state "$before"
      status=0
      run_with_kill "$call" "$k" "$command" || status=$?
      if [ "$status" -ne 137 ]; then  # ran to its end: no crash point left for this call
        [ "$status" -eq 0 ] || fail "$name/$call: without a kill the operation failed: $(cat "$work/answer")"
        # The calls the operation made: no thread may have made k of them unkilled.
        most=$(awk '$2 !~ /^(\+\+\+|---)/ {n[$1]++} END {m = 0; for (t in n) if (n[t] > m) m = n[t]; print m}' "$work/trace")
        [ "$most" -lt "$k" ] || fail "$name/$call: a thread made $most calls and was not killed at call $k"
        [ "$k" -eq 1 ] || echo "$name/$call: $((k - 1)) crash points"
        break
      fi
      points=$((points + 1))
      check_tree "$name/$call/$k"
      check_next "$name/$call/$k"
    done
  done
  # Every operation renames, unlinks or opens something under the lock: none found means the
  # kills never reached it.
  [ "$points" -gt "$before_points" ] || fail "$name: no crash point reached"
done
echo "crash points: $points"
