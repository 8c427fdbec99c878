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


run_case() { # boundary_ms  -> prints "ok" or a reason
  local boundary=$1 work
  work=$(mktemp -d /tmp/kestrin-clock.XXXXXX)
  mkdir -p "$work/host/plugins/kestrin"
  cp "$build/Kestrin.exe" "$work/host/plugins/kestrin/"
  cp "$build/standin.exe" "$work/host/Ardentel.exe"
  local up offset
  up=$(cut -d. -f1 /proc/uptime)
  # Four seconds before the boundary: the stand-in starts first, Kestrin about 1.5 s later.
  offset=$((boundary / 1000 - 4 - up))
  timeout 60 unshare --time --fork --monotonic "$offset" \
    bash "$here/counter_boundary_inside.sh" "$work" >"$work/inside.log" 2>&1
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

# Make the prefix outside the namespace first: that takes seconds of the clock.
export KESTRIN_WINEPREFIX=$HOME/.cache/kestrin/wine-clock
source "$here/../../scripts/lib/wine.sh"
trap wine_stop_started EXIT
display_ready || exit 1
(wineserver_ready && wine_prefix_ready && wineserver -k)

cases=""
failures=0
for boundary in 2147483648 4294967296; do
  result=$(run_case $boundary)
  echo "counter passing $boundary ms: $result"
  if [ "$result" = ok ]; then
    cases+="<testcase classname=\"CounterBoundary\" name=\"StopWaitsFullTimeAcross$boundary\"/>"
  else
    failures=$((failures + 1))
    cases+="<testcase classname=\"CounterBoundary\" name=\"StopWaitsFullTimeAcross$boundary\"><failure message=\"$result\"/></testcase>"
  fi
done
echo "<testsuites><testsuite name=\"CounterBoundary\" tests=\"2\" failures=\"$failures\">$cases</testsuite></testsuites>" >"$report"
[ $failures -eq 0 ]
