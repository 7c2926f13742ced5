#!/usr/bin/env bash
# druvanta-release through a publisher's whole session over its three components (runtime,
# engine/cuda, desktop): keygen, add, publish, verify, resign and prune, each refusal with its
# text and the tree unchanged after it, and Debian's minisign verifying what the tool signed.
# Usage: release_tool_session.sh DRUVANTA_RELEASE
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
tree=$work/tree
base=https://releases.example.test
export DRUVANTA_RELEASE_PASSPHRASE='a passphrase for tests'
unset DRUVANTA_RELEASE_KEYS

snapshot() { (cd "$tree" 2>/dev/null && find . -type f -print0 | sort -z | xargs -0 -r sha256sum) || true; }
# ok ARGS...: the command succeeds; its standard output is in $out.
ok() {
  out=$("$tool" "$@" 2>"$work/stderr") || { cat "$work/stderr" >&2; fail "druvanta-release $* failed"; }
}
# refused TEXT ARGS...: exit status 1, exactly that text (warnings aside), and nothing in the tree changed.
refused() {
  local text=$1 before status=0; shift
  before=$(snapshot)
  "$tool" "$@" >/dev/null 2>"$work/stderr" || status=$?
  [ "$status" = 1 ] || fail "druvanta-release $* answered $status, expected 1 ($(cat "$work/stderr"))"
  [ "$(grep -v '^warning: ' "$work/stderr")" = "druvanta-release: $text" ] ||
    fail "druvanta-release $*: got '$(cat "$work/stderr")', expected '$text'"
  [ "$(snapshot)" = "$before" ] || fail "druvanta-release $* changed the tree"
}
sig_of() { echo "$tree/releases/signatures/$(sha256sum "$1" | cut -c1-64).minisig"; }
minisign_checks() {
  local manifest=$tree/releases/$1/latest/manifest.json
  minisign -V -p release.pub -m "$manifest" -x "$(sig_of "$manifest")" >"$work/minisign" ||
    fail "minisign refused the signature of $1"
  grep -q "^Trusted comment: druvanta-manifest component=$2 seq=[0-9]* expires=" "$work/minisign" ||
    fail "minisign showed $(cat "$work/minisign")"
  minisign -V -p release.pub -m "$manifest" -x "$manifest.minisig" >/dev/null || fail "minisign refused $manifest.minisig"
}

# keygen: the key line on standard output is the .pub file's.
ok keygen --secret-key release.key --public-key release.pub
key_line=$out
[[ $key_line =~ ^RW[A-Za-z0-9+/]{54}$ ]] || fail "keygen printed '$key_line'"
[ "$(sed -n 2p release.pub)" = "$key_line" ] || fail "release.pub does not hold the printed key"
[ "$(stat -c %a release.key)" = 600 ] || fail "the secret key is readable by others"
grep -q -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' release.key || fail "the secret key is not encrypted PKCS#8"
openssl pkey -in release.key -passin env:DRUVANTA_RELEASE_PASSPHRASE -noout || fail "OpenSSL does not read the key"
refused "release.key exists; a key is never overwritten" keygen --secret-key release.key --public-key other.pub

head -c 300000 /dev/urandom >runtime-0.4.0
head -c 200000 /dev/urandom >runtime-0.4.0-win.exe
head -c 100000 /dev/urandom >engine-1.0.0.zip
ok add "$tree" runtime 0.4.0 --base-url "$base/" --artifact runtime-linux-x64=runtime-0.4.0 \
  --artifact runtime-win-x64=runtime-0.4.0-win.exe --release-date 2026-12-18
cmp runtime-0.4.0 "$tree/artifacts/runtime/0.4.0/runtime-0.4.0" || fail "the artifact was not copied"
grep -q "\"url\":\"$base/artifacts/runtime/0.4.0/runtime-0.4.0\",\"sha256\":\"$(sha256sum runtime-0.4.0 | cut -c1-64)\"" \
  "$tree/releases/runtime/0.4.0/manifest.json" || fail "manifest: $(cat "$tree/releases/runtime/0.4.0/manifest.json")"

# What add refuses before it writes anything.
refused 'runtimeCompat "^0.4" of engine-cuda-linux-x64: no published runtime satisfies it (published: none)' \
  add "$tree" engine/cuda 1.0.0 --base-url "$base" --artifact engine-cuda-linux-x64=engine-1.0.0.zip:^0.4
refused 'bad manifest: version "0.5.0." cannot be used as a directory name' \
  add "$tree" runtime 0.5.0. --base-url "$base" --artifact runtime-linux-x64=runtime-0.4.0
refused 'version "0.5" is not a semantic version: unexpected end of input while parsing minor version number' \
  add "$tree" runtime 0.5 --base-url "$base" --artifact runtime-linux-x64=runtime-0.4.0
refused 'base URL http://releases.example.test is not https (--allow-http permits http for tests)' \
  add "$tree" runtime 0.5.0 --base-url http://releases.example.test --artifact runtime-linux-x64=runtime-0.4.0
refused 'runtimeCompat "0.3.x.1" of engine-cuda-linux-x64 does not parse: expected comma after patch version number, found '"'.'" \
  add "$tree" engine/cuda 1.0.0 --base-url "$base" --artifact engine-cuda-linux-x64=engine-1.0.0.zip:0.3.x.1
refused 'two artifacts for runtime-linux-x64' \
  add "$tree" runtime 0.5.0 --base-url "$base" --artifact runtime-linux-x64=runtime-0.4.0 --artifact runtime-linux-x64=engine-1.0.0.zip

# publish: a wrong passphrase and a missing version are refused; then it signs.
DRUVANTA_RELEASE_PASSPHRASE=wrong refused \
  "the secret key release.key does not open with this passphrase (or is not a PKCS#8 PEM key)" \
  publish "$tree" runtime 0.4.0 --secret-key release.key
refused "runtime 0.6.0 is not in the tree $tree (add it first)" publish "$tree" runtime 0.6.0 --secret-key release.key
ok publish "$tree" runtime 0.4.0 --secret-key release.key
[[ $out == "published runtime 0.4.0: seq "* ]] || fail "publish said: $out"
cmp "$tree/releases/runtime/0.4.0/manifest.json" "$tree/releases/runtime/latest/manifest.json" || fail "latest is not 0.4.0"
minisign_checks runtime runtime

# A published version never changes.
refused 'runtime 0.4.0 is published with other bytes; a published version never changes (add a new version)' \
  add "$tree" runtime 0.4.0 --base-url "$base" --artifact runtime-linux-x64=engine-1.0.0.zip --release-date 2026-12-18
ok add "$tree" runtime 0.4.0 --base-url "$base/" --artifact runtime-linux-x64=runtime-0.4.0 \
  --artifact runtime-win-x64=runtime-0.4.0-win.exe --release-date 2026-12-18
[ "$out" = "runtime 0.4.0 is in the tree already, unchanged" ] || fail "the same add again said: $out"

# The engine: an artifact whose bytes changed after add is refused at publish.
ok add "$tree" engine/cuda 1.0.0 --base-url "$base" --artifact engine-cuda-linux-x64=engine-1.0.0.zip:^0.4
engine_file=$tree/artifacts/engines/cuda/1.0.0/engine-1.0.0.zip
printf x >>"$engine_file"
refused "artifact $engine_file has SHA-256 $(sha256sum "$engine_file" | cut -c1-64), the manifest says $(sha256sum engine-1.0.0.zip | cut -c1-64)" \
  publish "$tree" engine/cuda 1.0.0 --secret-key release.key
cp engine-1.0.0.zip "$engine_file"
ok publish "$tree" engine/cuda 1.0.0 --secret-key release.key --valid-for 3d
minisign_checks engines/cuda engine/cuda
engine_seq=$(sed -n 's/.*seq=\([0-9]*\) .*/\1/p' "$tree/releases/engines/cuda/latest/manifest.json.minisig")
refused "sequence 5 is not above $engine_seq, signed before for engine/cuda: clients that accepted that one would refuse this one" \
  resign "$tree" engine/cuda --secret-key release.key --seq 5

# The desktop app's setup: the runtime manifest's form under its own component and target.
head -c 50000 /dev/urandom >Druvanta-Setup-0.3.1-x64.exe
refused 'unknown component desktop-win (runtime, engine/cuda or desktop)' \
  add "$tree" desktop-win 0.3.1 --base-url "$base" --artifact desktop-win-x64=Druvanta-Setup-0.3.1-x64.exe
refused 'unknown target "runtime-win-x64" for desktop (known: desktop-win-x64)' \
  add "$tree" desktop 0.3.1 --base-url "$base" --artifact runtime-win-x64=Druvanta-Setup-0.3.1-x64.exe
ok add "$tree" desktop 0.3.1 --base-url "$base" --artifact desktop-win-x64=Druvanta-Setup-0.3.1-x64.exe \
  --minimum-supported 0.3.0 --release-date 2026-12-18
[ "$(cat "$tree/releases/desktop/0.3.1/manifest.json")" = '{"latest":"0.3.1","minimumSupported":"0.3.0","releaseDate":"2026-12-18","artifacts":[{"target":"desktop-win-x64","url":"'"$base"'/artifacts/desktop/0.3.1/Druvanta-Setup-0.3.1-x64.exe","sha256":"'"$(sha256sum Druvanta-Setup-0.3.1-x64.exe | cut -c1-64)"'"}]}' ] ||
  fail "desktop manifest: $(cat "$tree/releases/desktop/0.3.1/manifest.json")"
ok publish "$tree" desktop 0.3.1 --secret-key release.key
[[ $out == "published desktop 0.3.1: seq "* ]] || fail "publish said: $out"
minisign_checks desktop desktop

# verify: the client's checks, a warning for the engine's 3 days.
ok verify "$tree" --public-key release.pub
grep -q "^runtime 0.4.0: good signature by key [0-9A-F]\{16\}, seq [0-9]*, expires " <<<"$out" || fail "verify said: $out"
grep -q "^engine/cuda 1.0.0: good signature by key" <<<"$out" || fail "verify said: $out"
grep -q "^desktop 0.3.1: good signature by key" <<<"$out" || fail "verify said: $out"
grep -q "^warning: engine/cuda: the signature expires at .*, in less than 7 days: run druvanta-release resign$" "$work/stderr" ||
  fail "no expiry warning: $(cat "$work/stderr")"
DRUVANTA_RELEASE_KEYS="$key_line" ok verify "$tree"
"$tool" keygen --secret-key other.key --public-key other.pub >/dev/null 2>&1
release_id=$(sed -n 's/.*public key //p' release.pub)
refused "runtime: untrusted manifest: signed by unknown key $release_id
druvanta-release: engine/cuda: untrusted manifest: signed by unknown key $release_id
druvanta-release: desktop: untrusted manifest: signed by unknown key $release_id" verify "$tree" --public-key other.pub
latest=$tree/releases/runtime/latest/manifest.json
cp "$latest" saved.json
sed -i 's/"latest":"0.4.0"/"latest":"0.4.1"/' "$latest"
refused "runtime: untrusted manifest: no signature (releases/signatures/$(sha256sum "$latest" | cut -c1-64).minisig is missing)" \
  verify "$tree" --public-key release.pub
cp saved.json "$latest"

# resign: new seq and expiry, the same manifest bytes.
old_seq=$(sed -n 's/.*seq=\([0-9]*\) .*/\1/p' "$latest.minisig")
ok resign "$tree" --secret-key release.key
grep -q "^re-signed runtime 0.4.0: seq $((old_seq + 1))\|^re-signed runtime 0.4.0: seq $(date +%s)" <<<"$out" ||
  [[ $(sed -n 's/.*seq=\([0-9]*\) .*/\1/p' "$latest.minisig") -gt $old_seq ]] || fail "resign said: $out"
grep -q "^re-signed desktop 0.3.1: seq " <<<"$out" || fail "resign left the desktop manifest: $out"
cmp saved.json "$latest" || fail "resign changed the manifest"
minisign_checks runtime runtime
ok verify "$tree" --public-key release.pub
[ ! -s "$work/stderr" ] || fail "verify still warns after resign: $(cat "$work/stderr")"

# prune: 0.5.0 published, 0.4.0 goes with its signature.
old_signature=$(sig_of "$tree/releases/runtime/0.4.0/manifest.json")
head -c 1000 /dev/urandom >runtime-0.5.0
ok add "$tree" runtime 0.5.0 --base-url "$base" --artifact runtime-linux-x64=runtime-0.5.0
ok publish "$tree" runtime 0.5.0 --secret-key release.key
ok prune "$tree" --keep 1 --dry-run
[ "$out" = "would remove runtime 0.4.0" ] || fail "prune --dry-run said: $out"
[ -d "$tree/releases/runtime/0.4.0" ] || fail "a dry run removed something"
ok prune "$tree" --keep 1
[ ! -e "$tree/releases/runtime/0.4.0" ] && [ ! -e "$tree/artifacts/runtime/0.4.0" ] && [ ! -e "$old_signature" ] ||
  fail "prune left runtime 0.4.0"
[ -d "$tree/releases/engines/cuda/1.0.0" ] || fail "prune removed the engine latest names"
[ -d "$tree/releases/desktop/0.3.1" ] || fail "prune removed the desktop version latest names"
ok verify "$tree" --public-key release.pub

# Help and usage errors, with the cli's exit statuses.
ok publish --help
[[ $out == "Usage: druvanta-release publish TREE COMPONENT VERSION --secret-key FILE"* ]] || fail "publish --help said: $out"
status=0; "$tool" publish "$tree" runtime 0.5.0 --base-url x 2>/dev/null || status=$?
[ "$status" = 2 ] || fail "an unknown option answered $status, expected 2"

# Without the variable and without a terminal there is no passphrase.
status=0
env -u DRUVANTA_RELEASE_PASSPHRASE setsid -w "$tool" resign "$tree" --secret-key release.key 2>"$work/stderr" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/stderr")" = \
  "druvanta-release: no passphrase: set DRUVANTA_RELEASE_PASSPHRASE or run on a terminal" ] ||
  fail "without a passphrase: $status $(cat "$work/stderr")"
echo "release tool session: all checks passed"
