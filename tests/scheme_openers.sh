#!/usr/bin/env bash
# A druvanta: link reaches the registered program through every opener a Linux desktop uses:
# xdg-open with no desktop detected, gio open, and xdg-open in a GNOME session. Covers a
# development build (a user entry) and a packaged one (the system-wide entry, no user entry),
# and the replacement of a stale user entry. Everything lives under a temporary HOME and XDG
# directories. Usage: scheme_openers.sh REGISTER_SCHEME_XDG
set -euo pipefail
register=$1
command -v xdg-open >/dev/null && command -v gio >/dev/null || { echo "skipped: xdg-open or gio missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
link='druvanta://open/model?id=42&x=1'

# A stand-in for the window: records the link it is started with.
make_program() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$work/opened" >"$1"
  chmod 755 "$1"
}

# Runs the three openers in a fresh environment of the scenario; each must deliver the link.
check_openers() {
  local scenario=$1
  for opener in plain gio gnome; do
    : >"$work/opened"
    # A desktop session has a display; xdg-open only looks for the variable.
    local -a run=(env -i PATH=/usr/bin:/bin DISPLAY=:0 HOME="$work/$scenario/home"
                  XDG_DATA_HOME="$work/$scenario/data" XDG_CONFIG_HOME="$work/$scenario/config"
                  XDG_DATA_DIRS="$work/$scenario/system")
    case $opener in
      plain) "${run[@]}" xdg-open "$link" ;;
      gio) "${run[@]}" gio open "$link" ;;
      gnome) "${run[@]}" XDG_CURRENT_DESKTOP=GNOME DESKTOP_SESSION=gnome xdg-open "$link" ;;
    esac >"$work/opener.out" 2>&1 || fail "$scenario: $opener exited $?: $(cat "$work/opener.out")"
    for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
    [ "$(cat "$work/opened")" = "$link" ] || fail "$scenario: $opener delivered '$(cat "$work/opened")'"
  done
}

register_in() {
  local scenario=$1 program=$2
  env -i PATH=/usr/bin:/bin HOME="$work/$scenario/home" XDG_DATA_HOME="$work/$scenario/data" \
    XDG_CONFIG_HOME="$work/$scenario/config" XDG_DATA_DIRS="$work/$scenario/system" "$register" "$program"
}

# A development build: the user entry, with the program unquoted.
mkdir -p "$work/dev/system/applications"
make_program "$work/dev/build/druvanta"
register_in dev "$work/dev/build/druvanta"
entry=$work/dev/data/applications/com.druvanta.desktop-user.desktop
grep -qx "Exec=$work/dev/build/druvanta %u" "$entry" || fail "dev: $(grep Exec "$entry")"
grep -qx 'x-scheme-handler/druvanta=com.druvanta.desktop-user.desktop' "$work/dev/config/mimeapps.list" ||
  fail "dev: $(cat "$work/dev/config/mimeapps.list")"
check_openers dev

# A packaged build: the package's entry starts this program, so no user entry is written, and
# a user entry an earlier version left under the package's name (for a program since removed)
# goes, since it would hide the package's.
make_program "$work/pkg/usr/bin/druvanta"
mkdir -p "$work/pkg/system/applications" "$work/pkg/data/applications"
printf '[Desktop Entry]\nType=Application\nName=Druvanta\nExec=%s %%u\nMimeType=x-scheme-handler/druvanta;\nStartupWMClass=com.druvanta.desktop\n' \
  "$work/pkg/usr/bin/druvanta" >"$work/pkg/system/applications/com.druvanta.desktop.desktop"
printf '[Desktop Entry]\nType=Application\nName=Druvanta\nExec="%s" %%u\nMimeType=x-scheme-handler/druvanta;\nStartupWMClass=com.druvanta.desktop\n' \
  "$work/pkg/gone/druvanta" >"$work/pkg/data/applications/com.druvanta.desktop.desktop"
register_in pkg "$work/pkg/usr/bin/druvanta"
[ -z "$(ls -A "$work/pkg/data/applications")" ] || fail "pkg: user entries left: $(ls "$work/pkg/data/applications")"
grep -qx 'x-scheme-handler/druvanta=com.druvanta.desktop.desktop' "$work/pkg/config/mimeapps.list" ||
  fail "pkg: $(cat "$work/pkg/config/mimeapps.list")"
check_openers pkg

# The development build moves: its user entry follows the program.
make_program "$work/dev/moved/druvanta"
rm "$work/dev/build/druvanta"
register_in dev "$work/dev/moved/druvanta"
grep -qx "Exec=$work/dev/moved/druvanta %u" "$entry" || fail "moved: $(grep Exec "$entry")"
check_openers dev
echo "ok: xdg-open, gio open and xdg-open under GNOME deliver the link to a development and a packaged build"
