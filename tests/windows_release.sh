#!/usr/bin/env bash
# The Windows setup users get: `scripts/package windows` builds the windows-release preset (with a
# throw-away release key made here) into BUILD_DIR and packs it. Its programs are hardened (ASLR
# with high entropy, DEP, no section both writable and executable), name no 127.0.0.1, and, as
# installed by the setup under Wine: the cli answers --version and runtime_state and fails an
# install with the network error for the compiled-in https release server (Wine reaches no such
# host); the window ignores --automation and keeps its developer tools and default menus off.
# A setup whose version differs from the programs' version resources is refused.
# Usage: windows_release.sh BUILD_DIR WORK_DIR WINDOWS_BIN_DIR
#   BUILD_DIR        the release build (kept between runs, so that a second run builds little)
#   WORK_DIR         made anew: the prefix and its Unix home
#   WINDOWS_BIN_DIR  the development build's programs: its stand-in WebView2 runtime
# Exits 77 (skipped) without makensis.
set -euo pipefail
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
unset DRUVANTA_SIGN_PKCS12 DRUVANTA_SIGN_PASSWORD
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
work=$2
windows_bin=$(cd "$3" && pwd)
command -v makensis >/dev/null || { echo "SKIP: makensis missing (apt-get install nsis)"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(sed -n 's/^project(druvanta VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")

wine_dir=/usr/lib/wine
if [ -d "$work/prefix" ]; then WINEPREFIX=$(cd "$work/prefix" && pwd) "$wine_dir/wineserver" -k 2>/dev/null || true; fi
rm -rf "$work"
mkdir -p "$work" "$build"
work=$(cd "$work" && pwd)
build=$(cd "$build" && pwd)

echo "1. scripts/package windows builds the release setup"
keys=$work/keys
mkdir -p "$keys"
minisign -G -W -p "$keys/test.pub" -s "$keys/test.key" >/dev/null
setup=$(DRUVANTA_RELEASE_KEYS=$(sed -n 2p "$keys/test.pub") "$here/scripts/package" windows "$build" 2>"$work/package.log" | tail -n 1) ||
  { tail -n 40 "$work/package.log" >&2; fail "scripts/package windows failed"; }
[ "$setup" = "$build/Druvanta-Setup-$version-x64.exe" ] || fail "the setup is $setup"
[ -f "$setup" ] || fail "no setup at $setup"
grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" "$build/CMakeCache.txt" || fail "not a release build"
# Unsigned here: the one line that says so.
[ "$(grep -c 'not signed' "$work/package.log")" = 1 ] || fail "the unsigned build did not say so once"

# The preset refuses, as every release build does, a plain-HTTP release server and automation.
while IFS='|' read -r setting reason; do
  ! (cd "$here" && cmake --preset windows-release -B "$work/refused-build" -D"$setting" \
       -DDRUVANTA_RELEASE_KEYS="$(sed -n 2p "$keys/test.pub")") >"$work/refused.log" 2>&1 ||
    fail "windows-release configured with $setting"
  grep -qF "$reason" "$work/refused.log" || fail "$setting refused without the reason: $(tail -n 5 "$work/refused.log")"
  rm -rf "$work/refused-build"
done <<'SETTINGS'
DRUVANTA_RELEASE_BASE_URL=http://127.0.0.1:8787|release builds fetch from an https:// release server only
DRUVANTA_ALLOW_AUTOMATION=ON|release builds never let a WebDriver drive the window
SETTINGS
# A setup of another version than its programs' version resources is not made.
! "$here/scripts/windows-setup" "$build/bin" "$work/other-version" 9.9.9 >/dev/null 2>"$work/other-version.log" ||
  fail "a 9.9.9 setup was made of $version programs"
grep -q "druvanta-cli.exe is version $version, the setup 9.9.9" "$work/other-version.log" ||
  fail "the version mismatch was not named: $(tail -n 5 "$work/other-version.log")"

echo "2. the programs are hardened and name no local address"
for program in druvanta.exe druvanta-cli.exe; do
  file=$build/setup-programs/$program
  headers=$(x86_64-w64-mingw32-objdump -p "$file")
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qE "^[[:space:]]+IMAGE_DLL_CHARACTERISTICS_$flag\$|^[[:space:]]+$flag\$" <<<"$headers" ||
      fail "$program lacks $flag: $(grep -A8 DllCharacteristics <<<"$headers")"
  done
  # ASLR moves only a program that keeps its relocations.
  grep -q "Base Relocation Directory \[\.reloc\]" <<<"$headers" || fail "$program has no relocations"
  # A code section is read-only: objdump says READONLY for a section without the write flag.
  writable_code=$(x86_64-w64-mingw32-objdump -h "$file" | awk '/^ *[0-9]+ /{name=$2; next} /CODE/ && !/READONLY/ {print name}')
  [ -z "$writable_code" ] || fail "$program has writable code sections: $writable_code"
  # No address on this machine (libcurl's own "localhost" handling names 127.0.0.1 bare: not an
  # address the program fetches from).
  local_addresses=$( { strings -a "$file"; strings -a -el "$file"; } | grep -E '://(127\.0\.0\.1|localhost)|127\.0\.0\.1:' || true)
  [ -z "$local_addresses" ] || fail "$program names a local address: $local_addresses"
  grep -q 'https://releases\.druvanta\.example' <<<"$(strings -a "$file")" || fail "$program lacks the compiled-in release server"
done

echo "3. installed under Wine: the cli answers, and fails an install with the network error"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT
# win PROGRAM ARGUMENT...: its output on stdout, carriage returns dropped, its status passed on;
# through files, as scripts/wine-run explains.
win() {
  local status=0
  "$wine_dir/wine64" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  tr -d '\r' <"$work/out"
  return $status
}
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1
"$wine_dir/wineserver" -w
"$wine_dir/wineserver" -p
win "$setup" /S >/dev/null || fail "the release setup exited $?"
profile_win=$(win cmd /c echo %USERPROFILE%)
install_win="$profile_win\\AppData\\Local\\Programs\\Druvanta"
install=$work/prefix/drive_c/users/${profile_win##*\\}/AppData/Local/Programs/Druvanta
[ -f "$install/druvanta.exe" ] && [ -f "$install/bin/druvanta-cli.exe" ] || fail "the programs are not installed"
cli() { win cmd /c "set HOME=$profile_win&& $install_win\\bin\\druvanta-cli.exe $*"; }
[ "$(cli --version)" = "druvanta-cli $version" ] || fail "--version: $(cat "$work/out" "$work/err")"
[ "$(cli --json runtime_state)" = '{"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,"installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]}' ] ||
  fail "runtime_state: $(cat "$work/out" "$work/err")"
status=0
cli install_runtime >/dev/null || status=$?
[ $status -ne 0 ] || fail "install_runtime succeeded without a release server"
grep -qF "install_runtime failed: error sending request for url (https://releases.druvanta.example/" "$work/err" ||
  fail "install_runtime did not name the compiled-in server's network error: $(cat "$work/out" "$work/err")"
"$wine_dir/wineserver" -k
"$wine_dir/wineserver" -w

echo "4. the installed window ignores --automation"
xvfb-run -a -s "-screen 0 1280x800x24" /usr/bin/python3 "$here/tests/windows_window/release_window_win.py" \
  "$windows_bin" "$install/druvanta.exe" "$work/window" || fail "the release window"
echo "PASS"
