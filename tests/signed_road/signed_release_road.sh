#!/usr/bin/env bash
# The signed-release road against Debian's nginx over TLS and HTTP/2: a key made with
# druvanta-release keygen, runtime and engine versions published with the tool, verify URL over
# the network, installs and updates with the cli's test build trusting that key and the test's
# CA, then a tampered server, case by case, refused with the client's text while nothing is
# downloaded (nginx's access log) or written into the install tree; and Debian's minisign both
# ways (what the tool signed verifies with minisign -V, a manifest minisign -S signed installs).
# Usage: signed_release_road.sh DRUVANTA_RELEASE DRUVANTA_CLI_E2E DEMO_RUNTIME DEMO_ENGINE_WORKER
set -euo pipefail
# Everything here talks to 127.0.0.1: no proxy of the machine may stand in between.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
tool=$(realpath "$1") cli=$(realpath "$2") runtime_program=$(realpath "$3") worker_program=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/nginx_release_site.sh"
work=$(mktemp -d)
cleanup() {
  stop_release_site
  [ -n "${ROAD_KEEP:-}" ] && { echo "kept $work"; return; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
tree=$work/tree
mkdir -p "$tree"

make_test_ca "$work/certs"
start_release_site "$work/nginx" "$tree" "$work/certs"
base=$site_base

# The publisher's key; the passphrase comes from the environment, as on a build machine.
export DRUVANTA_RELEASE_PASSPHRASE='road test passphrase'
unset DRUVANTA_RELEASE_KEYS
key_line=$("$tool" keygen --secret-key release.key --public-key release.pub 2>/dev/null)
# A second key of Debian's minisign, trusted too: the client takes what minisign -S signed.
minisign -G -W -p minisign.pub -s minisign.key >/dev/null
minisign_line=$(sed -n 2p minisign.pub)

# The artifacts: each build a file of its own bytes.
build_runtime() { cat "$runtime_program" >"$1"; printf '\nROAD BUILD %s\n' "$2" >>"$1"; }
build_engine() {
  local dir=$work/engine-$2 target=engine-cuda-linux-x64
  mkdir -p "$dir/$target"
  cat "$worker_program" >"$dir/$target/$target"
  printf '\nROAD BUILD %s\n' "$2" >>"$dir/$target/$target"
  chmod 755 "$dir/$target/$target"
  (cd "$dir" && zip -qr "$1" "$target")
}
release() {  # release COMPONENT VERSION: add and publish with the tool
  local component=$1 version=$2
  if [ "$component" = runtime ]; then
    build_runtime "$work/druvanta-runtime-$version" "$version"
    "$tool" add "$tree" runtime "$version" --base-url "$base" --artifact "runtime-linux-x64=$work/druvanta-runtime-$version" >/dev/null
  else
    build_engine "$work/engine-cuda-$version.zip" "$version"
    "$tool" add "$tree" engine/cuda "$version" --base-url "$base" \
      --artifact "engine-cuda-linux-x64=$work/engine-cuda-$version.zip:>=0.4.0" >/dev/null
  fi
  "$tool" publish "$tree" "$component" "$version" --secret-key release.key >/dev/null
}
release runtime 0.4.0
release engine/cuda 1.0.0

# verify URL over TLS with the test's CA; without the CA the client's roots refuse the server.
verify_out=$("$tool" verify "$base" --public-key release.pub --ca-file "$work/certs/ca.pem" 2>"$work/stderr") ||
  fail "verify $base failed: $(cat "$work/stderr")"
grep -q "^runtime 0.4.0: good signature by key [0-9A-F]\{16\}, seq [0-9]*, expires " <<<"$verify_out" || fail "verify said: $verify_out"
grep -q "^engine/cuda 1.0.0: good signature by key " <<<"$verify_out" || fail "verify said: $verify_out"
[ ! -s "$work/stderr" ] || fail "verify warned: $(cat "$work/stderr")"
status=0
"$tool" verify "$base" --public-key release.pub >/dev/null 2>"$work/stderr" || status=$?
[ "$status" = 1 ] && grep -q "^druvanta-release: runtime: error sending request for url ($base/releases/runtime/latest/manifest.json)" \
  "$work/stderr" || fail "verify without the CA: $status $(cat "$work/stderr")"

# Debian's minisign verifies what the tool signed (the tool's own session checks more of this).
for path in releases/runtime releases/engines/cuda; do
  manifest=$tree/$path/latest/manifest.json
  minisign -Vq -p release.pub -m "$manifest" -x "$tree/releases/signatures/$(sha256sum "$manifest" | cut -c1-64).minisig" ||
    fail "minisign -V refused $path"
done

# The cli's test build: this server, the test's CA, the publisher's key and minisign's.
export HOME=$work/home
mkdir -p "$HOME"
export DRUVANTA_TEST_RELEASE_BASE_URL=$base DRUVANTA_TEST_EXTRA_CA_FILE=$work/certs/ca.pem
export DRUVANTA_TEST_RELEASE_KEYS="$key_line $minisign_line"
root=$HOME/.druvanta-runtime
# call EXPECTED_STATUS EXPECTED_ANSWER COMMAND
call() {
  local status=0 answer
  answer=$("$cli" --json "$3" 2>"$work/events") || status=$?
  [ "$status" = "$1" ] && [ "$answer" = "$2" ] || fail "$3: exit $status, answer $answer; expected $1, $2"
}
artifact_requests=$(grep -c ' /artifacts/' "$site_access_log" || true)
call 0 '"0.4.0"' install_runtime
call 0 '"1.0.0"' install_engine
[ -x "$root/runtime/versions/0.4.0/druvanta-runtime" ] || fail "runtime 0.4.0 not installed"
release runtime 0.5.0
release engine/cuda 1.1.0
call 0 '"0.5.0"' update_runtime
call 0 '"1.1.0"' update_engine
[ -e "$root/accepted/runtime" ] && [ -e "$root/accepted/engine-cuda" ] || fail "no accepted-manifest records in $root/accepted"
[ "$(grep -c ' /artifacts/' "$site_access_log")" = $((artifact_requests + 4)) ] ||
  fail "nginx's log does not show the four installs' artifact requests: $(cat "$site_access_log")"

# The tampered server. Each case changes the served tree, asks for an update and must be refused
# with exactly its text, with no artifact requested and the install tree as it was; the served
# tree is put back after each.
sig_path() { echo "$tree/releases/signatures/$(sha256sum "$1" | cut -c1-64).minisig"; }
runtime_latest=$tree/releases/runtime/latest/manifest.json
engine_latest=$tree/releases/engines/cuda/latest/manifest.json
accepted_runtime_seq=$(sed -n 's/.*seq=\([0-9]*\) .*/\1/p' "$runtime_latest.minisig")
future=$(date -u -d '+30 days' +%Y-%m-%dT%H:%M:%SZ)
listing() { (cd "$root" && find . -printf '%p %y %m\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
cp -a "$tree" "$work/tree.good"

tamper_one_byte() { sed -i '0,/"latest":"0.5.0"/s//"latest":"0.5.1"/' "$runtime_latest"; }
tamper_one_byte_old_signature() {
  local signature
  signature=$(sig_path "$runtime_latest")
  tamper_one_byte
  cp "$signature" "$(sig_path "$runtime_latest")"
}
tamper_rollback() { cp "$tree/releases/runtime/0.4.0/manifest.json" "$runtime_latest"; }
tamper_expired() {
  "$tool" add "$tree" runtime 0.6.0 --base-url "$base" --artifact "runtime-linux-x64=$work/druvanta-runtime-0.5.0" >/dev/null
  cp "$tree/releases/runtime/0.6.0/manifest.json" "$runtime_latest"
  minisign -Sq -s minisign.key -m "$runtime_latest" -x "$(sig_path "$runtime_latest")" \
    -t "druvanta-manifest component=runtime seq=$((accepted_runtime_seq + 1000)) expires=2026-01-01T00:00:00Z"
}
tamper_other_component() { cp "$engine_latest" "$runtime_latest"; }
tamper_unknown_key() {  # the same bytes signed again by a key the build does not trust
  local name
  name=$(sha256sum "$runtime_latest" | cut -c1-64).minisig
  "$tool" keygen --secret-key other.key --public-key other.pub >/dev/null 2>&1
  cp -a "$tree" "$work/tree.other"
  "$tool" resign "$work/tree.other" runtime --secret-key other.key >/dev/null
  cp "$work/tree.other/releases/signatures/$name" "$tree/releases/signatures/$name"
  rm -rf "$work/tree.other"
}
tamper_signature_missing() { rm "$(sig_path "$runtime_latest")"; }

sig_url() { echo "$base/releases/signatures/$(sha256sum "$runtime_latest" | cut -c1-64).minisig"; }
other_id=""
expect_text() {  # the answer each case must give, from the tree as tampered
  case $1 in
    one_byte|signature_missing) echo "untrusted manifest: no signature (HTTP status client error (404 Not Found) for url ($(sig_url)))" ;;
    one_byte_old_signature) echo "untrusted manifest: signature does not match" ;;
    rollback) echo "untrusted manifest: sequence $(sed -n 's/.*seq=\([0-9]*\) .*/\1/p' "$(sig_path "$runtime_latest")") is older than $accepted_runtime_seq, accepted before" ;;
    expired) echo "untrusted manifest: expired at 2026-01-01T00:00:00Z (this computer's clock: @CLOCK@)" ;;
    other_component) echo "untrusted manifest: signed for engine/cuda, not runtime" ;;
    unknown_key) echo "untrusted manifest: signed by unknown key $(sed -n 's/.*public key //p' other.pub)" ;;
  esac
}
table=$work/table
: >"$table"
for case_name in one_byte one_byte_old_signature rollback expired other_component unknown_key signature_missing; do
  "tamper_$case_name"
  expected=$(expect_text "$case_name")
  before=$(listing)
  artifact_requests=$(grep -c ' /artifacts/' "$site_access_log" || true)
  status=0
  answer=$("$cli" --json update_runtime 2>"$work/events") || status=$?
  text=$(/usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1]))' "$answer")
  if [ "$case_name" = expired ]; then
    clock=$(sed -n 's/.*(this computer.s clock: \([0-9T:Z-]*\))$/\1/p' <<<"$text")
    [[ $clock =~ ^20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$ ]] || fail "expired: no clock in '$text'"
    expected=${expected/@CLOCK@/$clock}
  fi
  [ "$status" = 1 ] || fail "$case_name: exit $status, answer $answer"
  [ "$text" = "$expected" ] || fail "$case_name: answered '$text', expected '$expected'"
  [ ! -s "$work/events" ] || fail "$case_name: progress events before the refusal: $(cat "$work/events")"
  [ "$(grep -c ' /artifacts/' "$site_access_log" || true)" = "$artifact_requests" ] || fail "$case_name: an artifact was requested"
  [ "$(listing)" = "$before" ] || fail "$case_name: the install tree changed"
  printf '%s | %s\n' "$case_name" "$text" >>"$table"
  rm -rf "$tree" && cp -a "$work/tree.good" "$tree"
done
# The engine is checked the same way: its manifest served at its own path with the runtime's signature.
cp "$runtime_latest" "$engine_latest"
before=$(listing)
status=0
answer=$("$cli" --json update_engine 2>/dev/null) || status=$?
[ "$status" = 1 ] && [ "$answer" = '"untrusted manifest: signed for runtime, not engine/cuda"' ] || fail "engine: $status $answer"
[ "$(listing)" = "$before" ] || fail "engine: the install tree changed"
printf '%s | %s\n' "engine other_component" "untrusted manifest: signed for runtime, not engine/cuda" >>"$table"
rm -rf "$tree" && cp -a "$work/tree.good" "$tree"

# A manifest that Debian's minisign signed, with the trusted comment's fixed form, is accepted.
build_runtime "$work/druvanta-runtime-0.6.0" 0.6.0
"$tool" add "$tree" runtime 0.6.0 --base-url "$base" --artifact "runtime-linux-x64=$work/druvanta-runtime-0.6.0" >/dev/null
cp "$tree/releases/runtime/0.6.0/manifest.json" "$runtime_latest"
minisign -Sq -s minisign.key -m "$runtime_latest" -x "$(sig_path "$runtime_latest")" \
  -t "druvanta-manifest component=runtime seq=$((accepted_runtime_seq + 10)) expires=$future"
call 0 '"0.6.0"' update_runtime
[ -x "$root/runtime/versions/0.6.0/druvanta-runtime" ] || fail "the runtime minisign signed was not installed"

echo "tampered server, each refused:"
cat "$table"
echo "signed release road: all checks passed"
