#!/usr/bin/env bash
# The URL-scheme registration as Wine's own reg tool reads it back from the registry:
# reg_query_test.sh WINE_RUN PREFIX REGISTER_SCHEME_EXE IDENTIFIER
set -euo pipefail
wine_run=$1 prefix=$2 program=$3 identifier=$4
"$wine_run" "$prefix" "$program"
windows_path=$("$wine_run" "$prefix" winepath -w "$program")
# expect DATA KEY [reg query options]: the query's output holds DATA.
expect() {
  local data=$1 out
  shift
  out=$("$wine_run" "$prefix" reg query "$@")
  if ! grep -Fq -- "$data" <<<"$out"; then
    echo "reg query $* lacks: $data"; echo "$out"; exit 1
  fi
}
key='HKCU\Software\Classes\druvanta'
expect "REG_SZ    URL:$identifier protocol" "$key" /ve
expect "URL Protocol    REG_SZ" "$key" /v "URL Protocol"
expect "REG_SZ    $windows_path,0" "$key\\DefaultIcon" /ve
expect "REG_SZ    \"$windows_path\" \"%1\"" "$key\\shell\\open\\command" /ve
echo "the four values are in the registry"
