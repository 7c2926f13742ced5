#!/usr/bin/env bash
# The Debian package: builds the release package in BUILD_DIR, reviews it without installing
# it (tests/package_check.sh) and has apt take it from a signed repository with private state
# (tests/apt_repository.sh). Where CI=true or DRUVANTA_PACKAGE_INSTALL=1 it then installs it
# with apt-get, checks what it put where, that /usr/bin/druvanta-cli answers and that the apt
# source is written, removes it and purges it: that part changes the machine, needs root or
# password-less sudo and fails without either.
# Usage: package_install.sh BUILD_DIR VERSION
set -euo pipefail
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v apt-get >/dev/null || { echo "skipped: no apt-get"; exit 77; }

# A release build needs the publisher's keys: a throw-away one made here, never kept.
if [ -z "${DRUVANTA_RELEASE_KEYS:-}" ]; then
  keys=$(mktemp -d)
  minisign -G -W -p "$keys/test.pub" -s "$keys/test.key" >/dev/null
  DRUVANTA_RELEASE_KEYS=$(sed -n 2p "$keys/test.pub")
  export DRUVANTA_RELEASE_KEYS
  rm -rf "$keys"
fi
# The OpenPGP key of its apt repository likewise, kept until the end to sign a repository.
gnupg=$(mktemp -d)
stop_gnupg() { GNUPGHOME=$gnupg gpgconf --kill all 2>/dev/null || true; rm -rf "$gnupg"; }
trap stop_gnupg EXIT
apt_key=""
if [ -z "${DRUVANTA_APT_KEY_FILE:-}" ]; then
  GNUPGHOME=$gnupg gpg --batch --quiet --passphrase '' --quick-gen-key \
    "Druvanta test archive <apt-test@druvanta.example>" ed25519 sign 1d 2>/dev/null
  apt_key=$(GNUPGHOME=$gnupg gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')
  GNUPGHOME=$gnupg gpg --batch --armor --export "$apt_key" >"$gnupg/archive-key.asc"
  export DRUVANTA_APT_KEY_FILE=$gnupg/archive-key.asc
fi
deb=$("$source_dir/scripts/package" "$build" | tail -n 1)
[ -f "$deb" ] || fail "no package built"
"$source_dir/tests/package_check.sh" "$deb" "$version"
# apt takes the real package from a repository signed with that key (the publisher's own key
# has no secret here: then only the review above).
if [ -n "$apt_key" ]; then
  "$source_dir/tests/apt_repository.sh" "$deb" "$gnupg" "$apt_key"
fi

if [ "${CI:-}" != true ] && [ "${DRUVANTA_PACKAGE_INSTALL:-}" != 1 ]; then
  echo "not installed: the real apt-get install and removal run where CI=true or DRUVANTA_PACKAGE_INSTALL=1"
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || fail "installing the package needs root or password-less sudo"
  sudo="sudo -n"
fi
if dpkg-query -W -f='${Status}' druvanta 2>/dev/null | grep -q 'install ok installed'; then
  fail "druvanta is installed already: this test would remove it afterwards"
fi

# One package test at a time on this machine: two would install and remove the same package.
exec 9>/tmp/druvanta-package-test.lock
flock 9
apt_source=/etc/apt/sources.list.d/druvanta.sources
apt_keyring=/usr/share/keyrings/druvanta-archive-keyring.gpg
if [ -e "$apt_source" ] || [ -e "$apt_keyring" ]; then
  fail "$apt_source or $apt_keyring is left from an earlier install (dpkg --purge druvanta removes them)"
fi
work=$(mktemp -d)
trap '$sudo apt-get purge -y -qq -o DPkg::Lock::Timeout=600 druvanta >/dev/null 2>&1 || true; rm -rf "$work"; stop_gnupg' EXIT
cp "$deb" "$work/"
chmod 755 "$work"
(cd "$work" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 \
   ./"$(basename "$deb")" </dev/null) >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }

# What dpkg installed is what the package lists, and every file of it is in place, but for
# what this machine's dpkg is told to leave out (slim images drop manual pages and most docs).
mapfile -t excludes < <(sed -n 's/^path-exclude[= ]*//p' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null)
mapfile -t includes < <(sed -n 's/^path-include[= ]*//p' /etc/dpkg/dpkg.cfg.d/* 2>/dev/null)
left_out() {
  local pattern
  for pattern in "${includes[@]}"; do [[ $1 == $pattern ]] && return 1; done
  for pattern in "${excludes[@]}"; do [[ $1 == $pattern ]] && return 0; done
  return 1
}
dpkg -L druvanta >"$work/listed"
while read -r path; do
  left_out "$path" && continue
  grep -qx "$path" "$work/listed" || fail "$path is not in dpkg's list of the package"
  [ -f "$path" ] || fail "$path is not installed"
done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
[ -x /usr/bin/druvanta ] && [ -x /usr/bin/druvanta-cli ] || fail "the executables are not executable"
identifier=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$work/listed")
entry=/usr/share/applications/$identifier.desktop
# man finds the pages in the system's manual.
for page in druvanta druvanta-cli; do
  left_out "/usr/share/man/man1/$page.1.gz" && continue
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
done

mkdir -p "$work/home"
cli_version=$(cd "$work" && HOME=$work/home /usr/bin/druvanta-cli --version)
[ "$cli_version" = "druvanta-cli $version" ] || fail "--version printed: $cli_version"
state=$(cd "$work" && HOME=$work/home /usr/bin/druvanta-cli --json runtime_state)
empty='{"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,"installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]}'
[ "$state" = "$empty" ] || fail "runtime_state answered: $state"
[ ! -e "$work/home/.druvanta-runtime" ] || fail "runtime_state wrote to the home directory"

# The publisher's apt source and keyring: written by the postinst, kept on removal (as
# configuration is), gone after purge.
cmp -s "$apt_source" /usr/share/druvanta/apt/druvanta.sources || fail "the postinst did not write $apt_source"
cmp -s "$apt_keyring" /usr/share/druvanta/apt/druvanta-archive-keyring.pgp || fail "the postinst did not write $apt_keyring"

$sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=600 druvanta >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove failed"; }
[ ! -e /usr/bin/druvanta-cli ] && [ ! -e /usr/bin/druvanta ] && [ ! -e "$entry" ] || fail "files left after removal"
[ ! -e /usr/share/doc/druvanta ] && [ ! -e /usr/share/man/man1/druvanta.1.gz ] || fail "files left after removal"
[ -f "$apt_source" ] && [ -f "$apt_keyring" ] || fail "removal took the apt source or keyring (purge does)"
$sudo apt-get purge -y -qq -o DPkg::Lock::Timeout=600 druvanta >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge failed"; }
[ ! -e "$apt_source" ] && [ ! -e "$apt_keyring" ] || fail "purge left $apt_source or $apt_keyring"
echo "package $(basename "$deb") installs, answers, removes and purges cleanly"
