#!/usr/bin/env bash
# scripts/wine-run with a stand-in Wine whose first start of a program may fail as Wine's does
# under load (at once without a word, or start.exe saying that it could not start the program):
# the program's output and error streams and its exit status
# reach the caller exactly as the program made them, a second start included; the second start
# is written down in wine-run.log beside the prefix; a program that failed on its own (it said
# why) is never started twice. The cli walk-through compares the cli's error stream (its
# progress events) byte for byte, so a line of wine-run's own there fails it.
# Usage: wine_run_streams.sh WINE_RUN
set -euo pipefail
wine_run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The stand-in: each start is counted; the first FAILED_STARTS end with status 3 and say
# FAILED_SAYS (start: what start.exe says when it could not start a program; empty: nothing),
# then it prints OUT and ERR and ends with STATUS.
mkdir -p "$work/wine"
cat >"$work/wine/wine64" <<'EOF'
#!/usr/bin/env bash
echo start >>"$STARTS"
if [ "$(wc -l <"$STARTS")" -le "$FAILED_STARTS" ]; then
  [ "$FAILED_SAYS" != start ] || printf '%s\r\n' "Application could not be started, or no application associated with the specified file." \
    "ShellExecuteEx failed: Internal error."
  exit 3
fi
[ -z "$OUT" ] || printf '%s\n' "$OUT"
[ -z "$ERR" ] || printf '%s\n' "$ERR" >&2
exit "$STATUS"
EOF
chmod +x "$work/wine/wine64"

start_failed=$'Application could not be started, or no application associated with the specified file.\nShellExecuteEx failed: Internal error.'
# name | failed starts | they say | output | errors | status | expected starts | expected status | logged
cases=(
  "started at once|0||answer|event|0|1|0|no"
  "silent first start|1||answer|event|0|2|0|yes"
  "silent first start, program fails|1||answer|why|1|2|1|yes"
  "start.exe could not start it|1|start|answer|event|0|2|0|yes"
  "program fails saying why|0|||why|1|1|1|no"
  "program says start.exe's words and more|0||${start_failed//$'\n'/ }|why|1|1|1|no"
  "silent twice|2||||0|2|3|yes"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name failed says out err status want_starts want_status logged <<<"$row"
  prefix=$work/$RANDOM-prefix
  mkdir -p "$prefix"
  touch "$prefix/system.reg"  # a made prefix: no wineboot
  got_status=0
  STARTS=$work/starts-$RANDOM FAILED_STARTS=$failed FAILED_SAYS=$says OUT=$out ERR=$err STATUS=$status \
    WINE_RUN_WINE_DIR=$work/wine "$wine_run" "$prefix" program.exe --json >"$work/out" 2>"$work/err" || got_status=$?
  [ "$got_status" = "$want_status" ] || fail "$name: status $got_status, expected $want_status"
  [ "$(cat "$work/out")" = "$out" ] || fail "$name: output [$(cat "$work/out")], expected [$out]"
  [ "$(cat "$work/err")" = "$err" ] || fail "$name: errors [$(cat "$work/err")], expected [$err]"
  starts=$(ls "$work"/starts-* | tail -n 1)
  [ "$(wc -l <"$starts")" = "$want_starts" ] || fail "$name: started $(wc -l <"$starts") times, expected $want_starts"
  rm -f "$work"/starts-*
  log=$prefix-home/wine-run.log
  if [ "$logged" = yes ]; then
    grep -q "Wine ended with status 3 .*program.exe --json" "$log" 2>/dev/null ||
      fail "$name: second start not in $log"
  else
    [ ! -s "$log" ] || fail "$name: $log says $(cat "$log")"
  fi
done
echo PASS
