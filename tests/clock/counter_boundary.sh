#!/usr/bin/env bash
# Runs the real stop route with the tick counter just before 2^31 and 2^32 ms:
# the wait must still last its full three seconds. The process tree gets its
# own monotonic clock (a time namespace, needs root), and Wine's server runs
# inside it too, in a prefix of its own, so all of Wine sees the same clock.
#
# Usage: counter_boundary.sh BUILD_DIR REPORT.xml
set -uo pipefail
build=$(realpath "$1")
report=$2
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../..")

# A port nothing listens on now, for the stand-in's web part.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

run_case() { # boundary_ms  -> prints "ok" or a reason
  local boundary=$1 work
  work=$(mktemp -d /tmp/kestrin-clock.XXXXXX)
  mkdir -p "$work/host/plugins/kestrin"
  cp "$build/Kestrin.exe" "$work/host/plugins/kestrin/"
  cp "$build/standin.exe" "$work/host/Ardentel.exe"
  printf '%s\r\n' "$(free_port)" >"$work/host/standin.port"
  local up offset
  up=$(cut -d. -f1 /proc/uptime)
  # Ten seconds before the boundary: the stand-in starts first, however long that takes on a
  # busy machine, and Kestrin 1.5 s before the boundary.
  offset=$((boundary / 1000 - 10 - up))
  timeout 60 unshare --time --fork --monotonic "$offset" \
    bash "$here/counter_boundary_inside.sh" "$work" "$((boundary - 1500))" >"$work/inside.log" 2>&1
  local start raw close
  start=$(sed -n 's/^kestrin-start=//p' "$work/inside.log")
  raw=$(sed -n 's/^kestrin-start-raw=//p' "$work/inside.log")
  close=$(sed -n 's/^close .* t=\([0-9]*\) .*title=Ardentel$/\1/p' "$work/host/standin.log" 2>/dev/null)
  if [ -z "$start" ] || [ -z "$close" ] || [ -z "$raw" ]; then
    echo "no close request seen: $(tr '\n' ' ' <"$work/inside.log") $(tr '\n' ' ' <"$work/host/standin.log")"
  elif [ "$start" -ge "$boundary" ] || [ $((start + 3000)) -le "$boundary" ]; then
    echo "the wait did not cross the boundary (started at $start)"
  elif [ $((close - raw)) -lt 3000 ]; then
    echo "close request came $((close - raw)) ms after the start, before the 3 s wait ended"
  else
    echo ok
  fi
  rm -rf "$work"
}

# A prefix of its own beside the suites' one: its wineserver runs inside the
# time namespace, and a wineserver serves one prefix. Made outside the
# namespace first: that takes seconds of the clock.
export KESTRIN_WINEPREFIX="${KESTRIN_WINEPREFIX:-$HOME/.cache/kestrin/wine32}-clock"
source "$root/scripts/lib/wine.sh"
trap wine_stop_started EXIT
display_ready || exit 1
(wineserver_ready && wine_prefix_ready && wineserver -k)

cases=$(mktemp /tmp/kestrin-clock-cases.XXXXXX)
failures=0
for boundary in 2147483648 4294967296; do
  started=$EPOCHREALTIME
  result=$(run_case $boundary)
  seconds=$(awk -v from="$started" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.3f", to - from }')
  echo "counter passing $boundary ms: $result"
  message=""  # passed
  if [ "$result" != ok ]; then
    failures=$((failures + 1))
    message=$(printf '%s' "$result" | tr '\t\n' '  ')
  fi
  printf 'StopWaitsFullTimeAcross%s\t%s\t%s\n' "$boundary" "$seconds" "$message" >>"$cases"
done
python3 "$root/scripts/lib/junit.py" cases "$report" CounterBoundary "$cases"
rm -f "$cases"
[ $failures -eq 0 ]
