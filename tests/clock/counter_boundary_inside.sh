#!/usr/bin/env bash
# The part of counter_boundary.sh that runs inside the shifted time namespace.
work=$1 kestrin_at=$2  # Kestrin starts when CLOCK_MONOTONIC reads kestrin_at ms
# The prefix (KESTRIN_WINEPREFIX, the clock's own) and the display come from counter_boundary.sh.
source "$(dirname "$0")/../../scripts/lib/wine.sh"
wineserver_ready
wine_prefix_ready
# timeGetTime reads CLOCK_MONOTONIC; the stand-in's log times come from
# QueryPerformanceCounter, which Wine takes from CLOCK_MONOTONIC_RAW.
monotonic_ms() { python3 -c "import time; print(int(time.clock_gettime(time.$1) * 1000))"; }
cd "$work/host"
wine Ardentel.exe /1 >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s standin.log ] && break; sleep 0.1; done
python3 -c "import time; time.sleep(max(0, $kestrin_at / 1000 - time.clock_gettime(time.CLOCK_MONOTONIC)))"
cd plugins/kestrin
echo "kestrin-start=$(monotonic_ms CLOCK_MONOTONIC)"
echo "kestrin-start-raw=$(monotonic_ms CLOCK_MONOTONIC_RAW)"
timeout 30 wine Kestrin.exe action=Stop
echo "rc=$?"
wineserver -k
