#!/usr/bin/env bash
# The Debian package as a maintainer reviews it, without installing it: its control fields, the
# exact list of files with their owners and modes, lintian with every tag shown (no error or
# warning allowed), the hardening of both programs, the AppStream metainfo, the manual pages and
# the launcher entry, both programs run from the unpacked tree, and an apt-get simulation of the
# install. Changes nothing on the machine.
# Usage: package_check.sh DEB VERSION
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
deb=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Control fields. The synopsis names the product but does not open with it (policy 3.4.1).
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = druvanta ] || fail "package name is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version is $(field Version), the project's is $version"
[ "$(field Section)" = utils ] || fail "section is $(field Section)"
description=$(field Description)
synopsis=${description%%$'\n'*}
[[ ${synopsis,,} != druvanta* ]] || fail "the synopsis starts with the package name: $synopsis"
[ "$(wc -l <<<"$description")" -ge 6 ] || fail "the extended description is missing: $description"
depends=$(field Depends)
for library in libc6 libcurl4 libzip4 libssl3 libgtk-3-0 libwebkit2gtk-4.1-0; do
  [[ $depends == *"$library"* ]] || fail "dpkg-shlibdeps did not add $library: $depends"
done

# The files, exactly, with root ownership: programs 0755, data 0644.
identifier=com.druvanta.desktop
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort >"$work/contents"
sort >"$work/expected" <<EOF
-rwxr-xr-x root/root ./usr/bin/druvanta
-rwxr-xr-x root/root ./usr/bin/druvanta-cli
-rw-r--r-- root/root ./usr/share/applications/$identifier.desktop
-rw-r--r-- root/root ./usr/share/doc/druvanta/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/druvanta/copyright
-rw-r--r-- root/root ./usr/share/druvanta/apt/druvanta-archive-keyring.pgp
-rw-r--r-- root/root ./usr/share/druvanta/apt/druvanta.sources
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/$identifier.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/$identifier.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/$identifier.png
-rw-r--r-- root/root ./usr/share/man/man1/druvanta-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/druvanta.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/$identifier.metainfo.xml
EOF
diff -u "$work/expected" "$work/contents" >&2 || fail "the package's files differ from the list above"
if dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' | grep .; then
  fail "directories not 0755 root/root"
fi

# lintian as strict as it goes: informational and pedantic tags are shown, not failed on
# (README lists the ones that remain and why).
allow_root=()
[ "$(id -u)" -ne 0 ] || allow_root=(--allow-root)
lintian -I -E --pedantic "${allow_root[@]}" "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
if grep -E '^[EW]: ' "$work/lintian" >&2; then fail "lintian reports errors or warnings"; fi
if grep -vE '^[IPX]: |^N: ' "$work/lintian" | grep . >&2; then fail "lintian did not run cleanly"; fi

dpkg-deb -x "$deb" "$work/root"
root=$work/root

# Hardening of both programs: fortified functions, stack protector, PIE, full RELRO. Not
# control-flow protection: Debian 12's C start files lack its property, so no program has it.
for program in druvanta druvanta-cli; do
  hardening-check --nocfprotection "$root/usr/bin/$program" >"$work/hardening" 2>&1 || { cat "$work/hardening"; fail "$program is not hardened"; }
done

# Metainfo: valid, and it names this version and the launcher entry.
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$identifier.metainfo.xml" ||
  fail "appstreamcli refuses the metainfo"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$identifier.metainfo.xml" ||
  fail "the metainfo does not name release $version"
grep -q "<launchable type=\"desktop-id\">$identifier.desktop</launchable>" "$root/usr/share/metainfo/$identifier.metainfo.xml" ||
  fail "the metainfo does not name the launcher entry"

# Manual pages render without a warning; the cli's is made from its --help and names every
# command that --help lists.
for page in druvanta druvanta-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >"$work/$page.txt")
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q "$version" "$work/$page.txt" || fail "man $page does not name version $version"
done
HOME=$work/home "$root/usr/bin/druvanta-cli" --help >"$work/help"
commands=$(grep -oE '\b(install|update|rollback|remove|start|stop)_(runtime|engine)\b|\bruntime_(state|installed)\b' "$work/help" | sort -u)
[ "$(wc -l <<<"$commands")" -ge 10 ] || fail "--help lists too few commands to check: $commands"
for command in $commands; do
  grep -q -- "$command" "$work/druvanta-cli.txt" || fail "man druvanta-cli does not name $command"
done

# Changelog: the top entry is this version.
[ "$(zcat "$root/usr/share/doc/druvanta/changelog.gz" | sed -n '1s/^druvanta (\([^)]*\)).*/\1/p')" = "$version" ] ||
  fail "the changelog's top entry is not $version"

# The publisher's apt source: the maintainer scripts that place and purge it, a deb822 source
# for {base}/apt over https whose Signed-By is the keyring the postinst writes, and that keyring
# holding the key the build was given (DRUVANTA_APT_KEY_FILE, where set).
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  cmp -s "$work/control/$script" "$source_dir/packaging/linux/apt/$script" || fail "the package's $script is not packaging/linux/apt/$script"
  [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "the $script is not 0755"
done
apt_source=$root/usr/share/druvanta/apt/druvanta.sources
grep -qxE 'URIs: https://[^ ]+/apt' "$apt_source" && grep -qx 'Suites: stable' "$apt_source" &&
  grep -qx 'Components: main' "$apt_source" && grep -qx "Architectures: $(field Architecture)" "$apt_source" &&
  grep -qx 'Signed-By: /usr/share/keyrings/druvanta-archive-keyring.gpg' "$apt_source" ||
  fail "the apt source is not the publisher's: $(cat "$apt_source")"
mkdir -m 0700 "$work/gnupg"
fingerprints() { gpg --homedir "$work/gnupg" --batch --with-colons --show-keys "$1" 2>/dev/null | awk -F: '/^fpr:/ { print $10 }' | sort; }
keyring_keys=$(fingerprints "$root/usr/share/druvanta/apt/druvanta-archive-keyring.pgp")
[ -n "$keyring_keys" ] || fail "the apt keyring holds no key"
if [ -n "${DRUVANTA_APT_KEY_FILE:-}" ]; then
  [ "$keyring_keys" = "$(fingerprints "$DRUVANTA_APT_KEY_FILE")" ] || fail "the apt keyring does not hold the key in $DRUVANTA_APT_KEY_FILE"
fi

# Launcher entry.
entry=$root/usr/share/applications/$identifier.desktop
grep -qx "Exec=/usr/bin/druvanta %u" "$entry" || fail "the launcher does not start /usr/bin/druvanta"
grep -qx "Icon=$identifier" "$entry" || fail "the launcher's icon is not the installed one"
grep -qx "MimeType=x-scheme-handler/druvanta;" "$entry" || fail "the launcher does not take druvanta: links"
grep -qE "^Keywords=.+;$" "$entry" || fail "the launcher has no keywords"
cmp -s "$root/usr/share/icons/hicolor/256x256/apps/$identifier.png" "$source_dir/icons/128x128@2x.png" ||
  fail "the 256 px icon is not icons/128x128@2x.png"

# The packaged cli answers from the unpacked tree and writes nothing for a read.
mkdir -p "$work/home"
cli_version=$(cd "$work" && HOME=$work/home "$root/usr/bin/druvanta-cli" --version)
[ "$cli_version" = "druvanta-cli $version" ] || fail "--version printed: $cli_version"
state=$(cd "$work" && HOME=$work/home "$root/usr/bin/druvanta-cli" --json runtime_state)
empty='{"runtimeVersion":null,"runtimePrevious":null,"runtimeBinaryPresent":false,"installedRuntimeVersions":[],"engines":[{"engine":"mlx","version":null,"previous":null},{"engine":"cuda","version":null,"previous":null}]}'
[ "$state" = "$empty" ] || fail "runtime_state answered: $state"
[ ! -e "$work/home/.druvanta-runtime" ] || fail "runtime_state wrote to the home directory"

# apt would install it: every dependency resolves on this machine (a simulation needs no root).
cp "$deb" "$work/"
(cd "$work" && apt-get install --simulate -o Debug::NoLocking=1 ./"$(basename "$deb")" </dev/null) \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install --simulate failed"; }
grep -qE "^Inst druvanta |^druvanta is already the newest version" "$work/apt.log" || { cat "$work/apt.log"; fail "the simulation does not install druvanta"; }
echo "package $(basename "$deb") passes lintian, hardening-check and appstreamcli; apt-get would install it"
