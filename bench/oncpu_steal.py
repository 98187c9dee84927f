#!/usr/bin/env python3
"""Whether the kernel counts steal time in a thread's CPU clock.

Spins one thread pinned to one CPU for SECONDS (default 20) and compares,
over the spin: the wall time, the thread's CPU clock (CLOCK_THREAD_CPUTIME_ID,
what a score's on-CPU seconds read), its wait for a CPU (schedstat's run
delay) and the host's steal on that CPU (/proc/stat). A spinning thread is
always runnable, so wall = on-CPU + waiting + whatever the CPU clock leaves
out. The CPU's steal is spread over whatever ran on it, so the thread's part
is about steal x (its own time on the CPU) / wall: when steal is left out of
the CPU clock, the rest tracks that part; when steal is counted in it, the
rest stays near 0 whatever the steal.

Usage: bench/oncpu_steal.py [SECONDS] [CPU]
"""
import os
import sys
import threading
import time

USER_HZ = os.sysconf("SC_CLK_TCK")


def steal_seconds(cpu):
    with open("/proc/stat") as stat:
        for line in stat:
            fields = line.split()
            if fields[0] == "cpu%d" % cpu:
                return int(fields[8]) / USER_HZ
    raise SystemExit("no line for cpu%d in /proc/stat" % cpu)


def run_delay_seconds(tid):
    with open("/proc/self/task/%d/schedstat" % tid) as schedstat:
        return int(schedstat.read().split()[1]) / 1e9


def spin(seconds, cpu, result):
    os.sched_setaffinity(0, {cpu})
    tid = threading.get_native_id()
    wall0, cpu0 = time.monotonic(), time.thread_time()
    delay0, steal0 = run_delay_seconds(tid), steal_seconds(cpu)
    while time.monotonic() - wall0 < seconds:
        pass
    wall1, cpu1 = time.monotonic(), time.thread_time()
    delay1, steal1 = run_delay_seconds(tid), steal_seconds(cpu)
    result.update(wall=wall1 - wall0, oncpu=cpu1 - cpu0, waiting=delay1 - delay0,
                  steal=steal1 - steal0)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    cpu = int(sys.argv[2]) if len(sys.argv) > 2 else min(os.sched_getaffinity(0))
    result = {}
    thread = threading.Thread(target=spin, args=(seconds, cpu, result))
    thread.start()
    thread.join()
    rest = result["wall"] - result["oncpu"] - result["waiting"]
    own = result["steal"] * (result["oncpu"] + max(rest, 0.0)) / result["wall"]
    for key in ("wall", "oncpu", "waiting", "steal"):
        print("%-8s %9.3f s" % (key, result[key]))
    print("rest     %9.3f s  (wall - on-CPU - waiting)" % rest)
    print("own      %9.3f s  (the thread's part of the steal)" % own)
    if own < 0.05:
        print("verdict: too little steal in the thread's time to tell (%.3f s)" % own)
    elif abs(rest - own) < 0.25 * own:
        print("verdict: steal is left out of the thread's CPU clock")
    elif abs(rest) < 0.25 * own:
        print("verdict: steal is counted in the thread's CPU clock")
    else:
        print("verdict: unclear (rest %.3f s against %.3f s of steal)" % (rest, own))


if __name__ == "__main__":
    main()
