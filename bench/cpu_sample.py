"""Samples, from the Linux side, the CPU time that the Wine processes of one
prefix use while it runs: the wineserver's growth, and each Kestrin.exe
process's own time at its last sample, the runs started with a request apart
from a restart's waiters, which have none. Ends on SIGTERM and prints them.

Usage: cpu_sample.py WINEPREFIX
"""
import os
import signal
import sys
import time

prefix = sys.argv[1]
tick = os.sysconf("SC_CLK_TCK")
running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)


def ours():
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            yield int(pid), cmd, (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            continue


def wineserver_cpu():
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"WINEPREFIX={prefix}".encode() not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            continue
    return 0.0


server_start = wineserver_cpu()
kestrin, waiters = {}, {}
while running:
    for pid, cmd, cpu in ours():
        if "Kestrin.exe" in cmd:
            seen = kestrin if "action=" in cmd else waiters
            seen[pid] = max(cpu, seen.get(pid, 0.0))
    time.sleep(0.05)
print(f"wineserver {wineserver_cpu() - server_start:.2f} s")
print(f"kestrin {len(kestrin)} {sum(kestrin.values()):.2f} s")
print(f"waiter {len(waiters)} {sum(waiters.values()):.2f} s")
