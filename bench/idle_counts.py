#!/usr/bin/env python3
"""Processor time and wakeups of groups of processes over an idle window.

    idle_counts.py SECONDS PID... [-- PID...]

Prints one line, per group in order: the processor time its processes used over the window, in
nanoseconds, and how many times their threads went to sleep of their own accord (each such sleep
ends in a wakeup). The time is read from each process's CPU clock, which the kernel keeps to the
nanosecond and which keeps the time of threads that ended; clock ticks (/proc/<pid>/stat) are
10 ms each, too coarse for an idle minute. The sleeps are counted per thread
(voluntary_ctxt_switches); a thread that started inside the window counts from zero, one that
ended inside it is lost.

With NORVA_IDLE_THREADS set to a file, each thread that woke is appended to it as
"group process/thread wakeups cpu_us", busiest first, so a run shows who wakes while idle.
"""

import os
import sys
import time


def cpu_clock_ns(pid):
    # The process-wide CPU clock of another process: CPUCLOCK_SCHED of the pid, as
    # clock_getcpuclockid(3) builds it.
    try:
        return time.clock_gettime_ns(((~pid) << 3) | 2)
    except OSError:
        return None


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return None


def threads(pid):
    """{tid: (name, voluntary switches, run time ns)} of one process."""
    out = {}
    process = (read(f"/proc/{pid}/comm") or "?").strip()
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        status = read(f"/proc/{pid}/task/{tid}/status")
        sched = read(f"/proc/{pid}/task/{tid}/schedstat")
        if status is None or sched is None:
            continue
        name, switches = "?", 0
        for line in status.splitlines():
            if line.startswith("Name:"):
                name = line.split(":", 1)[1].strip()
            elif line.startswith("voluntary_ctxt_switches:"):
                switches = int(line.split()[1])
        out[int(tid)] = (f"{process}/{name}", switches, int(sched.split()[0]))
    return out


def sample(groups):
    return [
        {pid: (cpu_clock_ns(pid), threads(pid)) for pid in group} for group in groups
    ]


def main(argv):
    seconds = float(argv[0])
    groups, current = [], []
    for word in argv[1:]:
        if word == "--":
            groups.append(current)
            current = []
        else:
            current.append(int(word))
    groups.append(current)

    before = sample(groups)
    time.sleep(seconds)
    after = sample(groups)

    figures, detail = [], []
    for index, (b, a) in enumerate(zip(before, after)):
        cpu = wakeups = 0
        for pid, (clock1, tasks1) in a.items():
            clock0, tasks0 = b.get(pid, (None, {}))
            if clock0 is not None and clock1 is not None:
                cpu += clock1 - clock0
            for tid, (name, switches1, run1) in tasks1.items():
                _, switches0, run0 = tasks0.get(tid, (name, 0, 0))
                woke = switches1 - switches0
                wakeups += woke
                if woke:
                    detail.append((woke, index + 1, name, (run1 - run0) // 1000))
        figures += [cpu, wakeups]
    print(" ".join(str(f) for f in figures))
    where = os.environ.get("NORVA_IDLE_THREADS")
    if where:
        with open(where, "a", encoding="utf-8") as f:
            for woke, group, name, cpu_us in sorted(detail, reverse=True):
                f.write(f"{group} {name} {woke} {cpu_us}\n")


if __name__ == "__main__":
    main(sys.argv[1:])
