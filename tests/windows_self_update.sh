#!/usr/bin/env bash
# The setup's update mode under Wine, in a fresh prefix of its own, as the window starts it when it
# closes: "/S /UPDATE" from the pending update's folder. While a program of the install runs on,
# it waits 60 s and then ends with exit code 2, nothing changed and the update still pending; a
# program that ends a few seconds into the wait lets it upgrade in place, and the pending record
# goes. Stand-ins: the demo runtime stays alive as the window would.
# Usage: windows_self_update.sh WINDOWS_BIN_DIR WORK_DIR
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

wine_dir=/usr/lib/wine
if [ -d "$work/prefix" ]; then WINEPREFIX=$(cd "$work/prefix" && pwd) "$wine_dir/wineserver" -k 2>/dev/null || true; fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
trap '"$wine_dir/wineserver" -k 2>/dev/null || true' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# win PROGRAM ARGUMENT...: its output (carriage returns dropped) on stdout, its status passed on.
win() {
  local status=0
  "$wine_dir/wine64" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  tr -d '\r' <"$work/out"
  return $status
}

# Two setups of stand-ins: the older one installed first, the newer one as the pending update.
stage() {  # DIR
  mkdir -p "$work/$1"
  cp -p "$bin/druvanta-cli.exe" "$work/$1/druvanta-cli.exe"
  cp -p "$bin/demo-runtime.exe" "$work/$1/druvanta.exe"
}
stage bin-old
stage bin-new
"$here/scripts/windows-setup" --stand-ins "$work/bin-old" "$work/setup-old" "$old_version" >"$work/setup-old.path" 2>>"$work/makensis.log" ||
  { cat "$work/makensis.log" >&2; fail "the old setup was not built"; }
"$here/scripts/windows-setup" --stand-ins "$work/bin-new" "$work/setup-new" >"$work/setup-new.path" 2>>"$work/makensis.log" ||
  { cat "$work/makensis.log" >&2; fail "the new setup was not built"; }

"$wine_dir/wine64" wineboot --init >/dev/null 2>&1
"$wine_dir/wineserver" -w
"$wine_dir/wineserver" -p
profile_win=$(win cmd /c echo %USERPROFILE%)
profile=$work/prefix/drive_c/users/${profile_win##*\\}
install=$profile/AppData/Local/Programs/Druvanta
updates=$profile/AppData/Local/$identifier/updates
updates_win="$profile_win\\AppData\\Local\\$identifier\\updates"
uninstall_key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
display_version() { win reg query "$uninstall_key" /v DisplayVersion | awk '$1 == "DisplayVersion" { print $3 }'; }
snapshot() { (cd "$install" && find . -type f -exec sha256sum {} + | sort -k 2); display_version; }

win "$(cat "$work/setup-old.path")" /S >/dev/null || fail "the old setup exited $?"
[ "$(display_version)" = "$old_version" ] || fail "installed $(display_version), not $old_version"

# The pending update as the window keeps it.
mkdir -p "$updates"
cp "$(cat "$work/setup-new.path")" "$updates/setup-$version.exe"
record="version=$version sha256=$(sha256sum "$updates/setup-$version.exe" | cut -c1-64)"
printf '%s\n' "$record" >"$updates/pending"

# The window of the install, running until it is ended.
start_window() {
  "$wine_dir/wine64" "$install/druvanta.exe" >"$work/window.out" 2>&1 </dev/null &
  for _ in $(seq 300); do grep -q "started" "$work/window.out" && return 0; sleep 0.1; done
  fail "the installed window did not start: $(cat "$work/window.out")"
}
# run_update: starts the pending setup as the window does and waits for it; sets $status and
# $seconds (how long it took).
run_update() {
  local started=$SECONDS
  status=0
  win cmd /c "cd /d $updates_win&& setup-$version.exe /S /UPDATE" >/dev/null || status=$?
  seconds=$((SECONDS - started))
}

echo "1. a window that stays open: the update waits 60 s, then leaves everything as it was (exit 2)"
start_window
before=$(snapshot)
run_update
[ "$status" = 2 ] || fail "the update exited $status while the window ran on"
[ "$seconds" -ge 60 ] || fail "the update gave up after $seconds s, before 60 s"
[ "$(snapshot)" = "$before" ] || fail "the refused update changed the install"
[ "$(cat "$updates/pending")" = "$record" ] || fail "the refused update touched the pending record"
[ -f "$updates/setup-$version.exe" ] || fail "the refused update removed its setup"

echo "2. a window that closes a few seconds into the wait: upgraded in place, the update no longer pending"
# Still running from step 1; ended 5 s after the update started.
(sleep 5 && "$wine_dir/wine64" taskkill /F /IM druvanta.exe >/dev/null 2>&1) &
killer=$!
run_update
wait "$killer" || true
[ "$status" = 0 ] || fail "the update exited $status after the window closed"
[ "$seconds" -ge 5 ] || fail "the update ended after $seconds s, before the window closed"
[ "$(display_version)" = "$version" ] || fail "the update left version $(display_version)"
cmp -s "$install/bin/druvanta-cli.exe" "$work/setup-new/setup-programs/druvanta-cli.exe" || fail "druvanta-cli.exe not replaced"
[ ! -e "$updates/pending" ] || fail "the pending record is still there after the update"
echo "PASS"
