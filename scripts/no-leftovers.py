#!/usr/bin/env python3
"""Runs a command so that nothing it starts can outlive it unseen, and fails when something did.

    scripts/no-leftovers.py COMMAND [ARGS...]

The command runs with a temporary folder of its own (TMPDIR) and with this program as the
parent of every process it leaves behind (a child subreaper: an orphan comes here, not to
init). Once the command has ended, each process still running and each file left in that
folder is listed, then ended or removed; the exit status is the command's own, or 1 when it
succeeded but left something.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
# How long the processes of a command that has just ended may take to finish exiting.
SETTLE_SECONDS = 5


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"no-leftovers: cannot adopt orphans: {os.strerror(ctypes.get_errno())}")


def reap():
    """Collects every child that has exited."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def wait_reaping(pid):
    """Waits for `pid` and answers its exit status, reaping every orphan that ends meanwhile: a
    test that waits for a process it ended to be gone must not find it a zombie here."""
    while True:
        try:
            ended, status = os.waitpid(-1, 0)
        except InterruptedError:
            continue
        if ended == pid:
            return os.waitstatus_to_exitcode(status)


def children():
    """The pids of this process's living children, with their command lines."""
    me = str(os.getpid())
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
            # The command name may hold spaces and parentheses: the fields follow its last ")".
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[1] != me or fields[0] == "Z":
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except (OSError, ValueError, IndexError):
            continue
        found[int(entry)] = cmdline or stat[stat.index("(") + 1:stat.rindex(")")]
    return found


def leftover_processes():
    """Waits a moment for exiting processes, then lists, ends and reaps those that stay."""
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        reap()
        alive = children()
        if not alive or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    seen = dict(alive)
    # Ending one hands its own children to this process: end those too, until none is left.
    while alive:
        for pid in alive:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        reap()
        alive = children()
        for pid, cmdline in alive.items():
            seen.setdefault(pid, cmdline)
    return seen


def leftover_files(folder):
    return sorted(os.path.join(root, name) for root, dirs, files in os.walk(folder) for name in dirs + files
                  if root == folder)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    become_subreaper()
    folder = tempfile.mkdtemp(prefix="norva-tests-")
    env = dict(os.environ, TMPDIR=folder)
    command = subprocess.Popen(sys.argv[1:], env=env)
    # Ctrl+C and a stop reach the command, whose own handling ends what it started.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda signum, _frame: command.send_signal(signum))
    status = wait_reaping(command.pid)

    processes = leftover_processes()
    files = leftover_files(folder)
    shutil.rmtree(folder, ignore_errors=True)
    if processes:
        print(f"=== left running by the tests ({len(processes)}), now ended:")
        for pid, cmdline in sorted(processes.items()):
            print(f"  {pid} {cmdline}")
    if files:
        print(f"=== left in the tests' temporary folder ({len(files)}), now removed:")
        for name in files:
            print(f"  {os.path.relpath(name, folder)}")
    if not processes and not files:
        print("=== nothing of the tests left: no process, no temporary file")
    if status != 0:
        sys.exit(status if status > 0 else 128 - status)
    if processes or files:
        sys.exit(1)


if __name__ == "__main__":
    main()
