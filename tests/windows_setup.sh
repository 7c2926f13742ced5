#!/usr/bin/env bash
# The Windows setup under Wine, in a fresh prefix of its own: a silent install (files, Start-menu
# entry, registry, PATH holding only the bin folder, the installed cli answering), a reinstall,
# an upgrade from an older setup (refused with exit code 2 while a program of the install runs,
# then done in place, also from a version that kept the cli beside the window and put the folder
# on PATH), and uninstalls through the entry's QuietUninstallString, whose exit code is the
# result: plain (the user's data kept, a druvanta: handler of another program kept, a file the
# user put in the folder kept), refused (2), failed (1) and with /PURGE. The Start-menu entry
# carries the identifier as its AppUserModelID; the setup's log names the WebView2 Runtime where
# the window would not find one that suffices.
# Usage: windows_setup.sh WINDOWS_BIN_DIR WORK_DIR
#   WINDOWS_BIN_DIR  the Windows build's programs (druvanta-cli.exe, demo-runtime.exe)
#   WORK_DIR         made anew: the setups, the prefix and its Unix home
# Exits 77 (skipped) without makensis (scripts/install-deps installs nsis).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
work=$2
command -v makensis >/dev/null || { echo "SKIP: makensis missing (apt-get install nsis)"; exit 77; }
version=$(sed -n 's/^project(druvanta VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
old_version=0.0.1
identifier=com.druvanta.desktop
webview2_url=$(sed -n 's/^set(DRUVANTA_WEBVIEW2_DOWNLOAD_URL "\([^"]*\)".*/\1/p' "$here/CMakeLists.txt")
webview2_line="The Microsoft Edge WebView2 Runtime is not installed: Druvanta's window opens once it is. Get it from $webview2_url"

wine_dir=/usr/lib/wine
if [ -d "$work/prefix" ]; then WINEPREFIX=$(cd "$work/prefix" && pwd) "$wine_dir/wineserver" -k 2>/dev/null || true; fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)  # Wine wants an absolute prefix
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
cleanup() { "$wine_dir/wineserver" -k 2>/dev/null || true; }
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# win PROGRAM ARGUMENT...: runs it under Wine and waits for it; its output (carriage returns
# dropped) on stdout, its exit status passed on. Through files: services Wine starts inherit the
# streams of the first program and outlive it. Under load Wine rarely fails to start a program,
# ending at once without a word: such a run gets one more start, as in scripts/wine-run (every
# silent command here, a refused setup included, may run twice).
win() {
  local status=0
  "$wine_dir/wine64" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  if [ $status -ne 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ]; then
    status=0
    "$wine_dir/wine64" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  fi
  tr -d '\r' <"$work/out"
  return $status
}

# Three setups: the project version with the cli alone (what the build makes while the window
# is not built) and with the window, and an older version with the window. Stand-ins: the demo
# runtime stays alive like a window, and it is the older version's cli too (a program of the
# install that runs, and one the upgrade must replace).
stage() {  # DIR CLI [WINDOW]
  mkdir -p "$work/$1"
  cp -p "$bin/$2" "$work/$1/druvanta-cli.exe"
  [ -z "${3:-}" ] || cp -p "$bin/$3" "$work/$1/druvanta.exe"
}
stage bin-cli druvanta-cli.exe
stage bin-window druvanta-cli.exe demo-runtime.exe
stage bin-old demo-runtime.exe demo-runtime.exe
make_setup() {  # BIN OUT [VERSION]
  "$here/scripts/windows-setup" --stand-ins "$work/$1" "$work/$2" "${@:3}" 2>>"$work/makensis.log" ||
    { cat "$work/makensis.log" >&2; fail "setup not built from $1"; }
}
setup_cli=$(make_setup bin-cli setup-cli)
setup_window=$(make_setup bin-window setup-window)
setup_old=$(make_setup bin-old setup-old "$old_version")
[ "$(basename "$setup_cli")" = "Druvanta-Setup-$version-x64.exe" ] || fail "setup named $setup_cli"
[ "$(basename "$setup_old")" = "Druvanta-Setup-$old_version-x64.exe" ] || fail "old setup named $setup_old"
# What the setups hold: the build's programs without their debugging information.
new_cli=$work/setup-window/setup-programs/druvanta-cli.exe
old_cli=$work/setup-old/setup-programs/druvanta-cli.exe

# The prefix, and one Wine server for the whole run.
"$wine_dir/wine64" wineboot --init >/dev/null 2>&1
"$wine_dir/wineserver" -w
"$wine_dir/wineserver" -p
profile_win=$(win cmd /c echo %USERPROFILE%)
profile=$work/prefix/drive_c/users/${profile_win##*\\}
[ -d "$profile" ] || fail "no profile folder for $profile_win"
install_win="$profile_win\\AppData\\Local\\Programs\\Druvanta"
install=$profile/AppData/Local/Programs/Druvanta
# Only this folder, holding the cli alone, goes on PATH.
bin_win="$install_win\\bin"
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Druvanta.lnk"
runtime=$profile/.druvanta-runtime
temp_win=$(win cmd /c echo %TEMP%)
setup_log=$work/prefix/drive_c/$(printf '%s' "${temp_win#?:\\}" | tr '\\' /)/Druvanta-Setup.log
web_data=$profile/AppData/Local/$identifier
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
scheme_key="HKCU\\Software\\Classes\\druvanta"
licenses="curl.txt gcc-runtime.txt isa-l.txt libzip.txt mingw-w64.txt mozilla-roots.txt openssl.txt rapidjson.txt zlib.txt"

# reg_value KEY NAME: "TYPE DATA" of the value (NAME empty: the default value); fails when missing.
reg_value() {
  local found
  if [ -n "$2" ]; then found=$(win reg query "$1" /v "$2") || return 1
  else found=$(win reg query "$1" /ve) || return 1; fi
  printf '%s\n' "$found" | awk -F '    ' 'NF >= 3 && $1 == "" { data = $4; for (i = 5; i <= NF; i++) data = data "    " $i; print $3 " " data; exit }'
}
expect_value() {  # KEY NAME "TYPE DATA"
  local actual
  actual=$(reg_value "$1" "$2") || fail "$1 has no value ${2:-(default)}"
  [ "$actual" = "$3" ] || fail "$1 ${2:-(default)} is '$actual', expected '$3'"
}
key_missing() { ! win reg query "$1" >/dev/null; }
set_user_path() {  # TYPE VALUE
  win reg add 'HKCU\Environment' /v Path /t "$1" /d "$2" /f >/dev/null || fail "cannot set Path"
}
# The files of the install, one path a line, relative to its folder.
installed_files() { (cd "$install" && find . -type f | sed 's|^\./||' | sort); }
expected_files() {
  { printf '%s\n' bin/druvanta-cli.exe uninstall.exe; for f in $licenses; do echo "licenses/$f"; done
    [ "${1:-}" = window ] && echo druvanta.exe; } | sort
}
# Everything an install consists of, for "nothing changed".
snapshot() {
  { (cd "$install" && find . -type f -exec sha256sum {} + | sort -k 2)
    win reg query "$uninstall_key" /s || true
    win reg query "$scheme_key" /s || true
    win reg query 'HKCU\Environment' /v Path || true
    if [ -e "$shortcut" ]; then echo shortcut; fi; } 2>&1
}
setup() {  # SETUP ARGUMENT...: the setup's exit status
  local status=0
  win "$@" >/dev/null || status=$?
  echo $status
}
# The uninstall entry's QuietUninstallString as a package manager runs it, with ARGUMENTS put
# before its "_?=" (which takes the rest of the line); prints the exit status.
quiet_uninstall() {  # ARGUMENT...
  local quiet status=0
  quiet=$(reg_value "$uninstall_key" QuietUninstallString) || fail "no QuietUninstallString"
  quiet=${quiet#REG_SZ }
  [[ $quiet == *" _?="* ]] || fail "QuietUninstallString without _?=: $quiet"
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "${quiet% _?=*}${*:+ $*} _?=${quiet#* _?=}" \
    >"$work/prefix/drive_c/quiet-uninstall.cmd"
  win cmd /c 'C:\quiet-uninstall.cmd' >/dev/null || status=$?
  echo $status
}
# Uninstalls through the entry: exit 0, and by then the programs, the entry and the PATH entry
# are gone. The uninstaller's own file and the folder go once it ended (a copy of it removes
# them): waited for.
uninstall() {  # ARGUMENT...
  local status
  status=$(quiet_uninstall "$@")
  [ "$status" = 0 ] || fail "uninstall $* exited $status"
  key_missing "$uninstall_key" || fail "the uninstall entry is left after uninstall $* ended"
  [ ! -e "$install/druvanta.exe" ] && [ ! -e "$install/bin" ] || fail "uninstall $* ended before removing the programs"
  # Done once the file is gone and the folder with it, unless something else stays there.
  for _ in $(seq 300); do
    [ ! -e "$install/uninstall.exe" ] && { [ ! -e "$install" ] || [ -n "$(ls -A "$install")" ]; } && return 0
    sleep 0.2
  done
  fail "uninstall.exe is still there a minute after uninstall $*"
}
# cli ARGUMENT...: the installed cli with HOME set on the Windows side to the profile.
cli() { win cmd /c "set HOME=$profile_win&& $bin_win\\druvanta-cli.exe $*"; }
expect_uninstall_entry() {  # VERSION ICON_PROGRAM
  expect_value "$uninstall_key" DisplayName "REG_SZ Druvanta"
  expect_value "$uninstall_key" DisplayVersion "REG_SZ $1"
  expect_value "$uninstall_key" Publisher "REG_SZ Druvanta"
  expect_value "$uninstall_key" DisplayIcon "REG_SZ $install_win\\$2,0"
  expect_value "$uninstall_key" InstallLocation "REG_SZ $install_win"
  expect_value "$uninstall_key" UninstallString "REG_SZ \"$install_win\\uninstall.exe\" _?=$install_win"
  expect_value "$uninstall_key" QuietUninstallString "REG_SZ \"$install_win\\uninstall.exe\" /S _?=$install_win"
  expect_value "$uninstall_key" URLInfoAbout "REG_SZ https://druvanta.example/desktop"
  expect_value "$uninstall_key" HelpLink "REG_SZ https://druvanta.example/desktop/help"
  local date
  date=$(reg_value "$uninstall_key" InstallDate) || fail "no InstallDate"
  [ "$date" = "REG_SZ $(date +%Y%m%d)" ] || [ "$date" = "REG_SZ $(date -d yesterday +%Y%m%d)" ] ||
    fail "InstallDate is '$date', not today's"
  expect_value "$uninstall_key" NoModify "REG_DWORD 0x1"
  expect_value "$uninstall_key" NoRepair "REG_DWORD 0x1"
  local size kib
  size=$(reg_value "$uninstall_key" EstimatedSize) || fail "no EstimatedSize"
  kib=$(( ($(find "$install" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }') + 1023) / 1024 ))
  [ "$size" = "REG_DWORD $(printf '0x%x' "$kib")" ] ||
    fail "EstimatedSize $size, the folder holds $kib KiB"
}
expect_scheme() {
  expect_value "$scheme_key" "" "REG_SZ URL:$identifier protocol"
  expect_value "$scheme_key" "URL Protocol" "REG_SZ "
  expect_value "$scheme_key\\DefaultIcon" "" "REG_SZ $install_win\\druvanta.exe,0"
  expect_value "$scheme_key\\shell\\open\\command" "" "REG_SZ \"$install_win\\druvanta.exe\" \"%1\""
}
make_user_data() {
  mkdir -p "$runtime/runtime/versions/0.3.0" "$web_data/WebView2"
  cp "$bin/demo-runtime.exe" "$runtime/runtime/versions/0.3.0/druvanta-runtime.exe"
  printf '0.3.0' >"$runtime/runtime/active"
  echo cookie >"$web_data/WebView2/Cookies"
}
# The lines of the setups' log that name the missing WebView2 Runtime.
webview2_notices() {
  if [ -f "$setup_log" ]; then tr -d '\r' <"$setup_log" | grep -cxF "$webview2_line" || true; else echo 0; fi
}
expect_shortcut_app_id() {
  local found
  found=$(/usr/bin/python3 "$here/tests/shortcut_app_id.py" "$shortcut") || fail "the Start-menu entry is no link"
  [ "$found" = "$identifier" ] || fail "the Start-menu entry's AppUserModelID is '$found', not $identifier"
}
expect_nothing_installed() {
  [ ! -e "$install" ] || fail "the install folder is left: $(installed_files)"
  [ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
  key_missing "$uninstall_key" || fail "the uninstall entry is left"
}

echo "1. silent install of the cli alone into a fresh prefix"
[ "$(setup "$setup_cli" /S)" = 0 ] || fail "silent install exited non-zero"
[ "$(installed_files)" = "$(expected_files)" ] || fail "installed files: $(installed_files)"
[ "$(webview2_notices)" = 0 ] || fail "the setup without the window named the WebView2 Runtime"
cmp -s "$install/bin/druvanta-cli.exe" "$new_cli" || fail "druvanta-cli.exe differs from the build's"
grep -q "OpenSSL" "$install/licenses/openssl.txt" && grep -q "Apache License" "$install/licenses/openssl.txt" ||
  fail "OpenSSL's licence text incomplete"
grep -qi "rapidjson" "$install/licenses/rapidjson.txt" && grep -q "Permission is hereby granted" "$install/licenses/rapidjson.txt" ||
  fail "RapidJSON's licence text incomplete"
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$install/licenses/gcc-runtime.txt" && grep -q "GNU GENERAL PUBLIC LICENSE" "$install/licenses/gcc-runtime.txt" ||
  fail "GCC's runtime licence text incomplete"
[ ! -e "$shortcut" ] || fail "a Start-menu entry without the window"
key_missing "$scheme_key" || fail "druvanta: links registered without the window"
expect_uninstall_entry "$version" 'bin\druvanta-cli.exe'
# A fresh prefix has no user Path: the value is made, expandable, holding the bin folder alone.
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $bin_win"
expect_value "$uninstall_key" PathEntry "REG_SZ $bin_win"
[ "$(cli --version)" = "druvanta-cli $version" ] || fail "installed cli --version: $(cat "$work/out" "$work/err")"
make_user_data
[ "$(cli --json runtime_state)" = '{"runtimeVersion":"0.3.0","runtimePrevious":null,"runtimeBinaryPresent":true,"installedRuntimeVersions":["0.3.0"],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]}' ] ||
  fail "installed cli runtime_state: $(cat "$work/out" "$work/err")"

echo "2. the same setup again: the PATH entry stays single"
[ "$(setup "$setup_cli" /S)" = 0 ] || fail "reinstall exited non-zero"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $bin_win"

echo "3. uninstall, silent: the install goes, the runtime and web data stay"
uninstall
expect_nothing_installed
win reg query 'HKCU\Environment' /v Path >/dev/null && fail "the Path the setup made is left: $(reg_value 'HKCU\Environment' Path)"
[ -x "$runtime/runtime/versions/0.3.0/druvanta-runtime.exe" ] && [ -f "$web_data/WebView2/Cookies" ] ||
  fail "the user's data went with the program"

echo "4. the older setup with the window, over a user Path of its own; /NOPATH"
user_path='C:\tools;%USERPROFILE%\bin'
set_user_path REG_EXPAND_SZ "$user_path"
[ "$(setup "$setup_old" /S /NOPATH)" = 0 ] || fail "install with /NOPATH exited non-zero"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path"
[ "$(setup "$setup_old" /S)" = 0 ] || fail "old setup exited non-zero"
[ "$(installed_files)" = "$(expected_files window)" ] || fail "installed files: $(installed_files)"
[ -f "$shortcut" ] || fail "no Start-menu entry"
grep -qa 'druvanta.exe' "$shortcut" || fail "the Start-menu entry does not open druvanta.exe"
expect_shortcut_app_id
# Two silent installs of the window into a prefix without the runtime: one line each.
[ "$(webview2_notices)" = 2 ] || fail "the setup's log names the missing WebView2 Runtime $(webview2_notices) times: $(cat "$setup_log")"
expect_scheme
expect_uninstall_entry "$old_version" druvanta.exe
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path;$bin_win"
# Made what versions before 0.3.1 left: the cli beside the window, the folder itself on PATH.
mv "$install/bin/druvanta-cli.exe" "$install/druvanta-cli.exe"
rmdir "$install/bin"
set_user_path REG_EXPAND_SZ "$user_path;$install_win"
win reg delete "$uninstall_key" /v PathEntry /f >/dev/null
win reg add "$uninstall_key" /v PathEntryAdded /t REG_DWORD /d 1 /f >/dev/null

echo "5. the newer setup while a program of the install runs: exit 2, nothing changed"
before=$(snapshot)
for program in druvanta-cli.exe druvanta.exe; do
  "$wine_dir/wine64" "$install/$program" >"$work/holder.out" 2>&1 </dev/null &
  for _ in $(seq 300); do grep -q "started" "$work/holder.out" && break; sleep 0.1; done
  grep -q "started" "$work/holder.out" || fail "$program did not start: $(cat "$work/holder.out")"
  status=$(setup "$setup_window" /S)
  [ "$status" = 2 ] || fail "the setup exited $status while $program ran"
  [ "$(snapshot)" = "$before" ] || fail "the refused setup changed the install ($program running)"
  # The uninstaller refuses too, started as the uninstall entry says.
  status=$(quiet_uninstall)
  [ "$status" = 2 ] || fail "the uninstaller exited $status while $program ran"
  [ "$(snapshot)" = "$before" ] || fail "the refused uninstaller changed the install ($program running)"
  "$wine_dir/wineserver" -k
  "$wine_dir/wineserver" -w
  "$wine_dir/wineserver" -p
done

echo "6. the upgrade: files replaced (the cli into bin), data and handler kept, PATH names bin, entry updated"
[ "$(setup "$setup_window" /S)" = 0 ] || fail "upgrade exited non-zero"
[ "$(installed_files)" = "$(expected_files window)" ] || fail "installed files: $(installed_files)"
cmp -s "$install/bin/druvanta-cli.exe" "$new_cli" || fail "druvanta-cli.exe not replaced"
expect_uninstall_entry "$version" druvanta.exe
expect_value "$uninstall_key" PathEntry "REG_SZ $bin_win"
reg_value "$uninstall_key" PathEntryAdded >/dev/null && fail "the old PathEntryAdded is left"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path;$bin_win"
expect_scheme
[ -f "$shortcut" ] || fail "no Start-menu entry after the upgrade"
expect_shortcut_app_id
[ -f "$runtime/runtime/active" ] && [ -f "$web_data/WebView2/Cookies" ] || fail "the upgrade lost the user's data"
[ "$(cli --version)" = "druvanta-cli $version" ] || fail "upgraded cli --version: $(cat "$work/out" "$work/err")"

# The real cli holding a runtime it started (in a job object, with a child of its own) counts as
# running too.
"$wine_dir/wine64" cmd /c "set HOME=$profile_win&& $bin_win\\druvanta-cli.exe start_runtime" \
  >"$work/holder.out" 2>&1 </dev/null &
for _ in $(seq 300); do grep -q "demo runtime started" "$work/holder.out" && break; sleep 0.1; done
grep -q "demo runtime started" "$work/holder.out" || fail "start_runtime did not start the runtime: $(cat "$work/holder.out")"
before=$(snapshot)
[ "$(setup "$setup_window" /S)" = 2 ] || fail "the setup ran over a cli holding the runtime"
[ "$(snapshot)" = "$before" ] || fail "the refused setup changed the install (start_runtime)"
"$wine_dir/wineserver" -k
"$wine_dir/wineserver" -w
"$wine_dir/wineserver" -p

echo "7. the older setup over the newer install: refused (exit 3, nothing changed) unless /ALLOWDOWNGRADE"
before=$(snapshot)
status=$(setup "$setup_old" /S)
[ "$status" = 3 ] || fail "the downgrade exited $status"
[ "$(snapshot)" = "$before" ] || fail "the refused downgrade changed the install"
[ "$(setup "$setup_old" /S /ALLOWDOWNGRADE)" = 0 ] || fail "the downgrade with /ALLOWDOWNGRADE exited non-zero"
expect_value "$uninstall_key" DisplayVersion "REG_SZ $old_version"
cmp -s "$install/bin/druvanta-cli.exe" "$old_cli" || fail "/ALLOWDOWNGRADE did not install the older cli"
[ "$(setup "$setup_window" /S)" = 0 ] || fail "the upgrade after the downgrade exited non-zero"

echo "8. uninstall with another program's druvanta: handler and a file of the user in the folder"
other='"C:\Other\other.exe" "%1"'
win reg add "$scheme_key\\shell\\open\\command" /ve /d "$other" /f >/dev/null
echo mine >"$install/notes.txt"
uninstall
[ "$(installed_files)" = notes.txt ] || fail "the uninstall left or took: $(installed_files)"
rm "$install/notes.txt"
rmdir "$install"
expect_nothing_installed
expect_value "$scheme_key\\shell\\open\\command" "" "REG_SZ $other"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path"
[ -f "$runtime/runtime/active" ] && [ -f "$web_data/WebView2/Cookies" ] || fail "the uninstall took the user's data"
win reg delete "$scheme_key" /f >/dev/null

echo "9. an uninstall that cannot remove a file: exit 1, the entry and PATH kept; run again: 0"
[ "$(setup "$setup_window" /S)" = 0 ] || fail "install exited non-zero"
# A program outside the install holds a licence text open (no sharing for deletion).
"$wine_dir/wine64" cmd /c "Z:${bin//\//\\}\\demo-runtime.exe < $install_win\\licenses\\curl.txt" \
  >"$work/holder.out" 2>&1 </dev/null &
for _ in $(seq 300); do grep -q "started" "$work/holder.out" && break; sleep 0.1; done
grep -q "started" "$work/holder.out" || fail "the holder did not start: $(cat "$work/holder.out")"
status=$(quiet_uninstall)
[ "$status" = 1 ] || fail "the uninstall that could not remove curl.txt exited $status"
[ -f "$install/licenses/curl.txt" ] && [ -f "$install/uninstall.exe" ] || fail "the failed uninstall took the held file or itself"
expect_value "$uninstall_key" DisplayVersion "REG_SZ $version"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path;$bin_win"
"$wine_dir/wineserver" -k
"$wine_dir/wineserver" -w
"$wine_dir/wineserver" -p
uninstall
expect_nothing_installed
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path"

echo "10. uninstall /S /PURGE: the runtime and web data go too"
[ "$(setup "$setup_window" /S)" = 0 ] || fail "install exited non-zero"
expect_scheme
uninstall /PURGE
expect_nothing_installed
key_missing "$scheme_key" || fail "druvanta: links of the removed install are left"
expect_value 'HKCU\Environment' Path "REG_EXPAND_SZ $user_path"
[ ! -e "$runtime" ] && [ ! -e "$web_data" ] || fail "the purge left the user's data"
echo "11. the WebView2 Runtime as the window finds it: the setup's log names it where it is missing or too old"
runtime_id='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
# ROOT VERSION FOLDER LINES: the runtime recorded under ROOT (32-bit view; "-" leaves a value
# out), and the lines one silent install adds to the log.
while read -r root version folder lines; do
  for r in HKLM HKCU; do
    win reg delete "$r\\Software\\Microsoft\\EdgeUpdate" /f /reg:32 >/dev/null || true
  done
  [ "$version" = - ] || win reg add "$root\\Software\\Microsoft\\EdgeUpdate\\Clients\\$runtime_id" /v pv /d "$version" /f /reg:32 >/dev/null
  [ "$folder" = - ] || win reg add "$root\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$runtime_id" /v EBWebView /d "$folder" /f /reg:32 >/dev/null
  rm -f "$setup_log"
  [ "$(setup "$setup_window" /S)" = 0 ] || fail "the install with $root $version $folder exited non-zero"
  [ "$(webview2_notices)" = "$lines" ] || fail "with $root $version $folder the log says: $(cat "$setup_log" 2>/dev/null)"
done <<'CASES'
HKCU -              -           1
HKCU 122.0.2365.46  C:\standin  0
HKCU 130.0.2849.80  C:\standin  0
HKLM 122.0.2365.46  C:\standin  0
HKCU 121.0.2277.128 C:\standin  1
HKCU 0.0.0.0        C:\standin  1
HKCU 122.0.2365.46  -           1
CASES
for r in HKLM HKCU; do win reg delete "$r\\Software\\Microsoft\\EdgeUpdate" /f /reg:32 >/dev/null || true; done
uninstall
expect_nothing_installed
echo "PASS"
