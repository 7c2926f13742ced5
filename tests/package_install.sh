#!/usr/bin/env bash
# The Debian package as a user gets it: builds the release package in BUILD_DIR, installs it
# with apt-get, checks what it put where and that /usr/bin/druvanta-cli answers, then removes
# it. Needs root or password-less sudo; exits 77 (skipped) without either.
# Usage: package_install.sh BUILD_DIR
set -euo pipefail
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "skipped: installing a package needs root or password-less sudo"; exit 77; }
  sudo="sudo -n"
fi
command -v apt-get >/dev/null || { echo "skipped: no apt-get"; exit 77; }

deb=$("$source_dir/scripts/package" "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
[ "$(dpkg-deb -f "$deb" Package)" = druvanta ] || fail "package name is $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = 0.3.0 ] || fail "package version is $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Description)" = "Druvanta desktop" ] || fail "description is $(dpkg-deb -f "$deb" Description)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libcurl4 libzip4 libssl3 libgtk-3-0 libwebkit2gtk-4.1-0; do
  [[ $depends == *"$library"* ]] || fail "dpkg-shlibdeps did not add $library: $depends"
done

# One package test at a time on this machine: two would install and remove the same package.
exec 9>/tmp/druvanta-package-test.lock
flock 9
work=$(mktemp -d)
trap '$sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=600 druvanta >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cp "$deb" "$work/"
chmod 755 "$work"
(cd "$work" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
   ./"$(basename "$deb")" </dev/null) >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }

identifier=$(dpkg -L druvanta | sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p')
[ -n "$identifier" ] || fail "no desktop entry installed"
for path in /usr/bin/druvanta /usr/bin/druvanta-cli \
    /usr/share/icons/hicolor/32x32/apps/$identifier.png /usr/share/icons/hicolor/128x128/apps/$identifier.png \
    /usr/share/icons/hicolor/256x256/apps/$identifier.png; do
  dpkg -L druvanta | grep -qx "$path" || fail "$path is not in the package"
  [ -f "$path" ] || fail "$path is not installed"
done
[ -x /usr/bin/druvanta ] && [ -x /usr/bin/druvanta-cli ] || fail "the executables are not executable"
cmp -s /usr/share/icons/hicolor/256x256/apps/$identifier.png "$source_dir/icons/128x128@2x.png" ||
  fail "the 256 px icon is not icons/128x128@2x.png"
entry=/usr/share/applications/$identifier.desktop
grep -qx "Exec=/usr/bin/druvanta %u" "$entry" || fail "the launcher does not start /usr/bin/druvanta"
grep -qx "Icon=$identifier" "$entry" || fail "the launcher's icon is not the installed one"

mkdir -p "$work/home"
version=$(cd "$work" && HOME=$work/home /usr/bin/druvanta-cli --version)
[ "$version" = "druvanta-cli 0.3.0" ] || fail "--version printed: $version"
state=$(cd "$work" && HOME=$work/home /usr/bin/druvanta-cli --json runtime_state)
empty='{"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,"installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]}'
[ "$state" = "$empty" ] || fail "runtime_state answered: $state"
[ ! -e "$work/home/.druvanta-runtime" ] || fail "runtime_state wrote to the home directory"

$sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=600 druvanta >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove failed"; }
[ ! -e /usr/bin/druvanta-cli ] && [ ! -e /usr/bin/druvanta ] && [ ! -e "$entry" ] || fail "files left after removal"
echo "package $(basename "$deb") installs, answers and removes cleanly"
