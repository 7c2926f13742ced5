#!/usr/bin/env bash
# The publisher's apt repository as a user's machine meets it. Two versions of the package are
# installed, upgraded, removed and purged with dpkg in a root directory of the test's own (the
# postinst writes the apt source and its keyring, keeps an administrator's change, the postrm
# purges both); tools/release/apt-repository makes the signed repository from both; Debian's
# nginx serves it on 127.0.0.1, over plain HTTP as apt's own mirrors do, since apt trusts the
# signature of InRelease and the hashes it lists, not the connection. apt-get and apt-cache, with
# every path and setting private, read it through the very source file the package installed
# (its URIs pointed at the test's server, its Signed-By under the test's root): they take the
# repository and offer the newer version, refuse an InRelease that was changed, that has text
# outside its signature or that another key signed, and refuse a package whose hash differs.
# Nothing outside the test's directory is read or changed.
#
# Usage: apt_repository.sh                      stand-in packages around the apt files that
#                                               cmake/apt_source.cmake makes with a throw-away key
#        apt_repository.sh DEB GNUPGHOME KEYID  the real package (built with KEYID's public key)
#                                               and a copy of it one version up
set -euo pipefail
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in apt-get dpkg reprepro gpg /usr/sbin/nginx; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done
work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [ -z "$nginx_pid" ] || { kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true; }
  for home in "$work/gnupg" "$work/other-gnupg"; do
    [ ! -d "$home" ] || GNUPGHOME=$home gpgconf --kill all 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
new_key() {  # GNUPGHOME NAME: a signing key without passphrase; prints its fingerprint
  mkdir -m 0700 "$1"
  GNUPGHOME=$1 gpg --batch --quiet --passphrase '' --quick-gen-key "$2 <apt-test@druvanta.example>" ed25519 sign 1d \
    2>"$1.log" || { cat "$1.log"; fail "gpg could not make a key"; }
  GNUPGHOME=$1 gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }'
}

# The two versions, old and new.
if [ $# -eq 3 ]; then
  export GNUPGHOME=$2
  key=$3
  old_deb=$1
  version=$(dpkg-deb -f "$old_deb" Version)
  new_version=$version+1
  dpkg-deb -R "$old_deb" "$work/repack"
  sed -i "s/^Version: .*/Version: $new_version/" "$work/repack/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz -b "$work/repack" "$work/new.deb" >/dev/null
  new_deb=$work/new.deb
elif [ $# -eq 0 ]; then
  export GNUPGHOME=$work/gnupg
  key=$(new_key "$GNUPGHOME" "Druvanta test archive")
  gpg --batch --armor --export "$key" >"$work/archive-key.asc"
  cmake -DAPT_KEY_FILE="$work/archive-key.asc" -DAPT_BASE_URL=https://releases.druvanta.example \
        -DAPT_ARCHITECTURE="$(dpkg --print-architecture)" -DAPT_OUTPUT_DIR="$work/apt-files" \
        -P "$source_dir/cmake/apt_source.cmake" >/dev/null
  standin() {  # VERSION: the package's apt files where the package has them, and its scripts
    local tree=$work/standin-$1
    mkdir -p "$tree/DEBIAN" "$tree/usr/share/druvanta/apt"
    cp "$work/apt-files/druvanta.sources" "$work/apt-files/druvanta-archive-keyring.pgp" "$tree/usr/share/druvanta/apt/"
    cp "$work/apt-files/postinst" "$work/apt-files/postrm" "$tree/DEBIAN/"
    printf '%s\n' "Package: druvanta" "Version: $1" "Architecture: $(dpkg --print-architecture)" \
      "Maintainer: Druvanta maintainers <maintainers@druvanta.example>" "Section: utils" \
      "Priority: optional" "Description: stand-in with the apt source of the real package" >"$tree/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$tree" "$work/standin-$1.deb" >/dev/null
  }
  version=0.3.0
  new_version=0.3.1
  standin "$version"
  standin "$new_version"
  old_deb=$work/standin-$version.deb
  new_deb=$work/standin-$new_version.deb
else
  echo "usage: apt_repository.sh [DEB GNUPGHOME KEYID]" >&2
  exit 2
fi

# dpkg in a root of the test's own; its maintainer scripts run outside a chroot with DPKG_ROOT.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
dpkg_root() {
  PATH=/usr/sbin:/usr/bin:/sbin:/bin "${as_root[@]}" dpkg --root="$root" --log=/dev/null \
    --force-script-chrootless --force-depends --force-not-root "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg $*"; }
}
shipped=$root/usr/share/druvanta/apt
source=$root/etc/apt/sources.list.d/druvanta.sources
keyring=$root/usr/share/keyrings/druvanta-archive-keyring.gpg
installed() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version} ${db:Status-Status}' druvanta 2>/dev/null || true; }

dpkg_root -i "$old_deb"
[ "$(installed)" = "$version installed" ] || fail "dpkg did not install $version: $(installed)"
cmp -s "$source" "$shipped/druvanta.sources" || fail "the postinst did not write the apt source"
cmp -s "$keyring" "$shipped/druvanta-archive-keyring.pgp" || fail "the postinst did not write the keyring"
[ "$(stat -c %a "$source") $(stat -c %a "$keyring")" = "644 644" ] || fail "the apt source or keyring is not 0644"
# The file's format as apt reads it.
grep -qx 'Types: deb' "$source" && grep -qx 'Suites: stable' "$source" && grep -qx 'Components: main' "$source" ||
  fail "the apt source does not name deb, stable and main: $(cat "$source")"
grep -qx 'Signed-By: /usr/share/keyrings/druvanta-archive-keyring.gpg' "$source" ||
  fail "the apt source's Signed-By is not the keyring the postinst writes"
grep -qxE 'URIs: https://[^ ]+/apt' "$source" || fail "the apt source does not name https://{base}/apt"
gpg --batch --with-colons --show-keys "$keyring" 2>/dev/null | grep -q "^fpr:.*:$key:" ||
  fail "the keyring does not hold the key $key that signs the repository"
cp "$source" "$work/installed.sources"
# apt's view of the machine: this root's dpkg status with the older version installed.
old_status=$work/old-status
cp "$root/var/lib/dpkg/status" "$old_status"

# The repository, published into the site nginx serves.
state=$work/repository
"$source_dir/tools/release/apt-repository" --key "$key" "$state" "$old_deb" "$new_deb" >/dev/null 2>"$work/reprepro.log" ||
  { cat "$work/reprepro.log"; fail "apt-repository failed"; }
publish() { rm -rf "$work/site"; mkdir -p "$work/site"; cp -a "$state/apt" "$work/site/apt"; }
inrelease=$work/site/apt/dists/stable/InRelease
valid_days() {  # DAYS: the published InRelease is valid for DAYS after its Date
  [ -f "$inrelease" ] || fail "the repository has no signed InRelease"
  local date_line valid_until
  date_line=$(sed -n 's/^Date: //p' "$inrelease")
  valid_until=$(sed -n 's/^Valid-Until: //p' "$inrelease")
  [ -n "$valid_until" ] || fail "InRelease has no Valid-Until"
  [ $(( $(date -d "$valid_until" +%s) - $(date -d "$date_line" +%s) )) -eq $(( $1 * 86400 )) ] ||
    fail "Valid-Until is not $1 days after Date: $date_line, $valid_until"
}
publish
valid_days 30
# Signed anew without a package, as a daily timer does: same packages, its own validity.
"$source_dir/tools/release/apt-repository" --key "$key" --valid-for 7d "$state" >/dev/null 2>"$work/reprepro.log" ||
  { cat "$work/reprepro.log"; fail "apt-repository could not sign the repository anew"; }
publish
valid_days 7
if [ -e "$work/site/apt/conf" ] || [ -e "$work/site/apt/db" ]; then fail "reprepro's state is in the published tree"; fi

# nginx as a plain process on a free port, its prefix and every file in the test's directory.
mkdir -p "$work/nginx"
start_nginx() {
  for _ in 1 2 3 4 5; do
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/site;
  }
}
EOF
    /usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
    nginx_pid=$!
    for _ in $(seq 300); do
      curl -fsS -o /dev/null "http://127.0.0.1:$port/apt/dists/stable/InRelease" 2>/dev/null && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
    grep -q 'Address already in use' "$work/nginx/error.log" 2>/dev/null || break
  done
  cat "$work/nginx/error.log" >&2 2>/dev/null || true
  fail "nginx did not serve the repository"
}
start_nginx
url=http://127.0.0.1:$port/apt

# apt with everything private: the installed source file, pointed at this server and this root.
mkdir -p "$work/apt/empty"
echo "Dir::Etc::Parts \"$work/apt/empty\";" >"$work/apt/apt.conf"
sed -e "s|^URIs: .*|URIs: $url|" -e "s|^Signed-By: /|Signed-By: $root/|" "$work/installed.sources" >"$work/apt/druvanta.sources"
apt_private() {  # STATE_NAME COMMAND ARGS...: apt-get or apt-cache with the state STATE_NAME
  local state_dir=$work/apt/$1
  shift
  mkdir -p "$state_dir/lists/partial" "$state_dir/cache/archives/partial" "$state_dir/state" "$state_dir/log"
  local sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  APT_CONFIG=$work/apt/apt.conf "$@" -o Dir::Etc::SourceList="$work/apt/druvanta.sources" \
    -o Dir::Etc::SourceParts=/dev/null -o Dir::Etc::Preferences=/dev/null \
    -o Dir::Etc::PreferencesParts=/dev/null -o Dir::State="$state_dir/state" \
    -o Dir::State::Lists="$state_dir/lists" -o Dir::State::status="$old_status" \
    -o Dir::Cache="$state_dir/cache" -o Dir::Log="$state_dir/log" -o Debug::NoLocking=1 \
    -o Acquire::http::Proxy=DIRECT -o Acquire::Retries=0 -o Acquire::Languages=none "${sandbox[@]}" </dev/null
}

# Accepted: the newer version is the candidate over the installed one.
apt_private good apt-get update >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "apt-get update refused the repository"; }
if grep -E '^(W|E|Err):' "$work/update.log" >&2; then fail "apt-get update warned about the repository"; fi
apt_private good apt-cache policy druvanta >"$work/policy.log" 2>&1
grep -qx "  Installed: $version" "$work/policy.log" && grep -qx "  Candidate: $new_version" "$work/policy.log" &&
  grep -qE "^ +500 $url stable/main [a-z0-9]+ Packages$" "$work/policy.log" ||
  { cat "$work/policy.log"; fail "apt-cache policy does not offer $new_version from $url"; }
mkdir -p "$work/download"
(cd "$work/download" && apt_private good apt-get download druvanta) >"$work/download.log" 2>&1 ||
  { cat "$work/download.log"; fail "apt-get download failed"; }
cmp -s "$work/download/"druvanta_*.deb "$new_deb" || fail "apt-get download did not fetch the newer package"

# A package whose bytes differ from the hash in the signed index: refused, nothing kept.
pool_deb=$(find "$work/site/apt/pool" -name "druvanta_${new_version}_*.deb")
printf 'X' | dd of="$pool_deb" bs=1 seek=$(( $(stat -c %s "$pool_deb") - 1 )) conv=notrunc status=none
rm -rf "$work/download"/* "$work/apt/good/cache"
if (cd "$work/download" && apt_private good apt-get download druvanta) >"$work/download.log" 2>&1; then
  fail "apt-get download took a package whose hash does not match"
fi
grep -q 'Hash Sum mismatch' "$work/download.log" || { cat "$work/download.log"; fail "apt did not say Hash Sum mismatch"; }
# apt keeps what it refused as .FAILED, never under the package's name.
[ -z "$(find "$work/download" -name '*.deb')" ] || fail "apt kept the changed package: $(ls "$work/download")"
publish

# A changed InRelease, each on a machine that never saw the repository: apt refuses it and
# offers nothing from it.
other_key=$(new_key "$work/other-gnupg" "Someone else")
while IFS='|' read -r name expected; do
  publish
  case $name in
    changed-text) sed -i 's/^Label: Druvanta$/Label: Druvantb/' "$inrelease" ;;
    text-outside-signature) sed -i '1i Label: Mallory' "$inrelease" ;;
    other-key)
      sed -n '/^-----BEGIN PGP SIGNED MESSAGE-----$/,/^-----BEGIN PGP SIGNATURE-----$/p' "$inrelease" |
        sed '1,/^$/d;$d' >"$work/release-text"
      GNUPGHOME=$work/other-gnupg gpg --batch --yes --local-user "$other_key" --digest-algo SHA256 \
        --clearsign --output "$inrelease" "$work/release-text" ;;
  esac
  grep -q '^Label: Druvant' "$inrelease" || fail "$name: the case changed nothing to refuse"
  if apt_private "$name" apt-get update >"$work/update.log" 2>&1; then
    cat "$work/update.log"; fail "$name: apt-get update accepted the InRelease"
  fi
  grep -qE "$expected" "$work/update.log" || { cat "$work/update.log"; fail "$name: apt did not say $expected"; }
  grep -qE "^E: The repository '$url stable InRelease' is not signed\.$" "$work/update.log" ||
    { cat "$work/update.log"; fail "$name: apt did not refuse the repository as unsigned"; }
  apt_private "$name" apt-cache policy druvanta >"$work/policy.log" 2>&1
  if grep -q "$url" "$work/policy.log"; then cat "$work/policy.log"; fail "$name: apt offers the refused repository"; fi
done <<EOF
changed-text|^W: GPG error: $url stable InRelease: The following signatures were invalid: BADSIG ${key: -16}
text-outside-signature|^E: Failed to fetch $url/dists/stable/InRelease  Clearsigned file isn't valid, got 'NOSPLIT'
other-key|^W: GPG error: $url stable InRelease: .*NO_PUBKEY ${other_key: -16}\$
EOF
publish

# The maintainer scripts over the package's life: an administrator's change to the source
# survives upgrades, the keyring follows them, removal keeps both, purge removes both.
echo 'Enabled: no' >>"$source"
printf 'stale key' >"$keyring"
dpkg_root -i "$new_deb"
[ "$(installed)" = "$new_version installed" ] || fail "dpkg did not upgrade to $new_version: $(installed)"
tail -n 1 "$source" | grep -qx 'Enabled: no' || fail "the upgrade undid the administrator's change to the source"
cmp -s "$keyring" "$shipped/druvanta-archive-keyring.pgp" || fail "the upgrade did not renew the keyring"
dpkg_root -r druvanta
[ "$(installed)" = "$new_version config-files" ] || fail "dpkg -r left: $(installed)"
[ -f "$source" ] && [ -f "$keyring" ] || fail "removal took the apt source or keyring (purge does)"
dpkg_root --purge druvanta
[ ! -e "$source" ] && [ ! -e "$keyring" ] || fail "purge left the apt source or the keyring"
dpkg_root -i "$new_deb"
cmp -s "$source" "$shipped/druvanta.sources" && cmp -s "$keyring" "$shipped/druvanta-archive-keyring.pgp" ||
  fail "an install after purge did not write the apt source and keyring anew"
rm "$source"
dpkg_root -i "$new_deb"
[ ! -e "$source" ] || fail "a reinstall brought back the apt source the administrator deleted"
dpkg_root --purge druvanta
[ ! -e "$keyring" ] || fail "purge left the keyring"
[ -z "$(find "$root/etc" "$root/usr" -type f 2>/dev/null)" ] || fail "purge left files: $(find "$root/etc" "$root/usr" -type f)"

echo "apt takes the signed repository and offers $new_version over $version; it refuses a changed InRelease and a package whose hash differs; the package's scripts keep the source until purge"
