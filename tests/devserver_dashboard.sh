#!/usr/bin/env bash
# The development release server serves the dashboard page and its files from a directory, with
# their content types, and nothing else under /dashboard; and the release directory beside it.
# Usage: devserver_dashboard.sh DEVSERVER
set -euo pipefail
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
devserver=$1
work=$(mktemp -d)
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null; wait "$s" 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# start NAME ARGS...: starts a server on a free port and sets $base to its address.
start() {
  local name=$1; shift
  : >"$work/$name.log"
  "$devserver" --port 0 --dir "$work/$name-releases" "$@" >"$work/$name.log" 2>&1 &
  servers+=($!)
  for _ in $(seq 100); do
    base=$(sed -n 's/.* at \(http:\/\/127\.0\.0\.1:[0-9]*\),.*/\1/p' "$work/$name.log")
    [ -n "$base" ] && return
    sleep 0.1
  done
  cat "$work/$name.log"; fail "server $name did not start"
}
# check PATH STATUS CONTENT_TYPE [BODY_FILE]
check() {
  local out=$work/body headers=$work/headers status type
  status=$(curl -s --path-as-is -o "$out" -D "$headers" -w '%{http_code}' "$base$1")
  [ "$status" = "$2" ] || fail "$1 answered $status, expected $2"
  [ "$2" = 200 ] || return 0
  type=$(sed -n 's/^[Cc]ontent-[Tt]ype: \(.*\)\r$/\1/p' "$headers")
  [ "$type" = "$3" ] || fail "$1 has content type '$type', expected '$3'"
  case $1 in /dashboard*) grep -qi "^cache-control: no-store" "$headers" || fail "$1 may be cached" ;; esac
  [ -z "${4:-}" ] || cmp -s "$out" "$4" || fail "$1 is not $4"
}

mkdir -p "$work/page"
printf '<!doctype html><title>t</title>\n' >"$work/page/index.html"
printf 'body{}\n' >"$work/page/style.css"
printf 'export const x = 1;\n' >"$work/page/main.js"
printf 'secret\n' >"$work/page/notes.txt"
printf 'outside\n' >"$work/outside.html"
start given --dashboard "$work/page"
check /dashboard 200 "text/html; charset=utf-8" "$work/page/index.html"
check /dashboard/ 200 "text/html; charset=utf-8" "$work/page/index.html"
check /dashboard/style.css 200 "text/css; charset=utf-8" "$work/page/style.css"
check /dashboard/main.js 200 "text/javascript; charset=utf-8" "$work/page/main.js"
check /dashboard/missing.js 404
check /dashboard/notes.txt 404
check /dashboard/../outside.html 404
check /dashboard/%2e%2e/outside.html 404
# An edit shows on the next request: nothing is cached in the server.
printf 'export const x = 2;\n' >"$work/page/main.js"
check /dashboard/main.js 200 "text/javascript; charset=utf-8" "$work/page/main.js"
# The release files are still served beside the page, streamed from disk: a file of several
# pieces arrives whole, a range that straddles pieces arrives exact, nothing outside is reached.
check /releases/runtime/latest/manifest.json 200 "application/json"
head -c $((3 * 1024 * 1024 + 5)) /dev/urandom >"$work/given-releases/big.zip"
check /big.zip 200 "application/zip" "$work/given-releases/big.zip"
curl -s -r 1048570-2097160 "$base/big.zip" | cmp -s - <(tail -c +1048571 "$work/given-releases/big.zip" | head -c 1048591) ||
  fail "a range of /big.zip is not the file's bytes"
check /../outside.html 404
check /%2e%2e/outside.html 404
check /releases/runtime/latest/ 404

# Without --dashboard the page comes from the source tree compiled in.
start default
check /dashboard 200 "text/html; charset=utf-8"
grep -q 'id="state-panel"' "$work/body" || fail "the compiled-in dashboard is not the project's page"
echo "devserver serves the dashboard"
