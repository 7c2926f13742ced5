#!/usr/bin/env bash
# The signed Windows setup: with a throw-away CA and code-signing certificate made here,
# scripts/windows-setup signs druvanta.exe, druvanta-cli.exe, the uninstaller and the setup;
# `osslsigncode verify` with that CA passes for all four (the uninstaller as the setup wrote it
# under Wine) and fails for each after one byte changed. The password never reaches a command
# line; without a certificate the setup is unsigned and says so in one line.
# Usage: windows_sign.sh WINDOWS_BIN_DIR WORK_DIR
#   WINDOWS_BIN_DIR  a Windows build's programs (druvanta-cli.exe, druvanta.exe)
#   WORK_DIR         made anew: the certificates, the setups, the prefix and its Unix home
# Exits 77 (skipped) without makensis or osslsigncode (scripts/install-deps installs both).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
work=$2
for tool in makensis osslsigncode; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps)"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

wine_dir=/usr/lib/wine
if [ -d "$work/prefix" ]; then WINEPREFIX=$(cd "$work/prefix" && pwd) "$wine_dir/wineserver" -k 2>/dev/null || true; fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
unset DISPLAY WAYLAND_DISPLAY DRUVANTA_SIGN_PKCS12 DRUVANTA_SIGN_PASSWORD DRUVANTA_SIGN_TIMESTAMP_URL
mkdir -p "$HOME"
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT

mkdir -p "$work/bin"
for program in druvanta-cli.exe druvanta.exe; do
  [ -f "$bin/$program" ] || fail "no $program in $bin"
  cp -p "$bin/$program" "$work/bin/"
done

echo "1. a throw-away CA and a code-signing certificate issued by it, in a PKCS#12 file"
certs=$work/certs
mkdir -p "$certs"
password='pass word;$(id)'
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certs/ca.key" -out "$certs/ca.pem" -days 2 \
  -subj "/CN=Druvanta Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$certs/signer.key" -out "$certs/signer.csr" \
  -subj "/CN=Druvanta Test Publisher" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" >"$certs/signer.ext"
openssl x509 -req -in "$certs/signer.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial \
  -days 2 -extfile "$certs/signer.ext" -out "$certs/signer.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$certs/signer.key" -in "$certs/signer.pem" -out "$certs/signer.p12" \
  -passout "pass:$password"

# Every osslsigncode call goes through a wrapper that writes down its command line.
mkdir -p "$work/tools"
cat >"$work/tools/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/osslsigncode-calls"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$work/tools/osslsigncode"

verify() { osslsigncode verify -CAfile "$certs/ca.pem" -in "$1" >"$work/verify.log" 2>&1; }
# Passes with the CA, and fails for a copy with one byte changed in the middle of the file.
expect_signed() {  # FILE
  verify "$1" || { cat "$work/verify.log" >&2; fail "$1: signature not verified"; }
  grep -q "Druvanta Test Publisher" "$work/verify.log" || fail "$1: not signed by the test's certificate"
  grep -q "Message digest algorithm *: SHA256" "$work/verify.log" || fail "$1: not signed with SHA-256"
  local changed=$work/changed.exe size
  cp "$1" "$changed"
  size=$(stat -c %s "$changed")
  printf '\x5a' | dd of="$changed" bs=1 seek=$((size / 2)) conv=notrunc status=none
  cmp -s "$1" "$changed" && printf '\xa5' | dd of="$changed" bs=1 seek=$((size / 2)) conv=notrunc status=none
  ! verify "$changed" || fail "$1 with one byte changed still verifies"
}

echo "2. the setup built with the certificate: programs and setup signed, the password on no command line"
setup=$(PATH=$work/tools:$PATH DRUVANTA_SIGN_PKCS12=$certs/signer.p12 DRUVANTA_SIGN_PASSWORD=$password \
  "$here/scripts/windows-setup" "$work/bin" "$work/signed" 2>"$work/signed.log") ||
  { cat "$work/signed.log" >&2; fail "the signed setup was not built"; }
grep -q "not signed" "$work/signed.log" && fail "a signed build says it is not signed"
[ "$(grep -c '' "$work/osslsigncode-calls")" = 4 ] ||
  fail "osslsigncode ran for: $(cat "$work/osslsigncode-calls")"
grep -qF -- "pass word" "$work/osslsigncode-calls" && fail "the password was on osslsigncode's command line"
grep -q -- "-readpass" "$work/osslsigncode-calls" || fail "the password was not passed in a file"
expect_signed "$work/signed/setup-programs/druvanta.exe"
expect_signed "$work/signed/setup-programs/druvanta-cli.exe"
expect_signed "$setup"

echo "3. the uninstaller the signed setup writes under Wine is signed, and so are the installed programs"
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1
"$wine_dir/wineserver" -w
"$wine_dir/wine64" "$setup" /S /NOPATH >"$work/setup.out" 2>&1 </dev/null || fail "the signed setup exited $?"
install=$(find "$work/prefix/drive_c/users" -path '*/AppData/Local/Programs/Druvanta' -type d | head -n 1)
[ -n "$install" ] || fail "no install folder"
expect_signed "$install/uninstall.exe"
for program in druvanta.exe bin/druvanta-cli.exe; do
  cmp -s "$install/$program" "$work/signed/setup-programs/${program#bin/}" || fail "installed $program is not the signed one"
done

echo "4. without a certificate: one line says so, and nothing is signed"
setup=$("$here/scripts/windows-setup" "$work/bin" "$work/unsigned" 2>"$work/unsigned.log") ||
  { cat "$work/unsigned.log" >&2; fail "the unsigned setup was not built"; }
[ "$(grep -c 'not signed' "$work/unsigned.log")" = 1 ] || fail "unsigned build said: $(cat "$work/unsigned.log")"
for file in "$setup" "$work/unsigned/setup-programs/druvanta.exe"; do
  ! verify "$file" || fail "$file verifies without being signed"
  grep -q "No signature found" "$work/verify.log" || fail "$file: $(cat "$work/verify.log")"
done

echo "5. a certificate that cannot be opened stops the build"
! DRUVANTA_SIGN_PKCS12=$certs/signer.p12 DRUVANTA_SIGN_PASSWORD=wrong \
  "$here/scripts/windows-setup" "$work/bin" "$work/wrong" >/dev/null 2>"$work/wrong.log" ||
  fail "a wrong password built a setup"
! ls "$work/wrong"/Druvanta-Setup-*.exe >/dev/null 2>&1 || fail "a setup was left behind by the failed signing"
echo "PASS"
