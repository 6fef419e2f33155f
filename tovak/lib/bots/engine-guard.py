"""Started by the brain server in place of the AI engine, as the leader of a
process group of its own:

    python3 engine-guard.py [--input FILE] -- <program> <args...>

It runs the program with FILE (or nothing) on its standard input and its
output on the guard's own, and makes sure that nothing the program started
outlives it. The engine runs each command of a tool step in a session of its
own, out of reach of a signal to the group, so the guard makes itself the
reaper of every orphan below it: whatever the program leaves behind when it
ends, however it ends (a SIGKILL included), is reparented to the guard and
killed before the guard exits. The guard's own standard input is a pipe the
server holds and never writes: when it closes, the server is gone, and the
program and everything below it are ended too.

A SIGTERM (the server's stop) is passed to the program, which is killed if it
has not ended within a grace period. Exit status: the program's, or 128 + the
signal number when a signal ended it.
"""

import ctypes
import os
import signal
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
STOP_GRACE_S = 2.0


def children_of(pid):
    """The pids of `pid`'s children, from each of its threads' list in /proc."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/children", "rb") as f:
                found.extend(int(c) for c in f.read().split())
        except OSError:
            continue
    return found


def descendants(root):
    below, todo = set(), [root]
    while todo:
        for pid in children_of(todo.pop()):
            if pid not in below:
                below.add(pid)
                todo.append(pid)
    return below


def collect_exited():
    """Takes the status of every child that has ended, so that none stays a zombie."""
    try:
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass
    except ChildProcessError:
        pass


def end_everything_below():
    """Kills every process below the guard until none is left."""
    me = os.getpid()
    for _ in range(200):
        left = descendants(me)
        if not left:
            return
        for pid in left:
            kill_quietly(pid)
        time.sleep(0.01)
        collect_exited()


def main(argv):
    input_file = None
    if argv[:1] == ["--input"]:
        input_file = argv[1]
        argv = argv[2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        sys.stderr.write("engine-guard: no program given\n")
        return 2

    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass  # Without it, the sweep at the end still finds what stayed below the program.

    lifeline = os.dup(0)
    stdin = os.open(input_file, os.O_RDONLY) if input_file else os.open(os.devnull, os.O_RDONLY)
    child = os.fork()
    if child == 0:
        try:
            os.dup2(stdin, 0)
            os.closerange(3, 1 << 16)
            # What Python set aside for itself goes back to the default for the program.
            for sig in (signal.SIGTERM, signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(sig, signal.SIG_DFL)
            os.execvp(argv[0], argv)
        except OSError as err:
            sys.stderr.write(f"The AI engine could not be started ({err.strerror}).\n")
        os._exit(127)
    os.close(stdin)
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, 0)
    os.close(null)

    def stop_program():
        try:
            os.kill(child, signal.SIGTERM)
        except OSError:
            return
        timer = threading.Timer(STOP_GRACE_S, lambda: kill_quietly(child))
        timer.daemon = True
        timer.start()

    def on_term(_signum, _frame):
        stop_program()

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_term)

    def watch_lifeline():
        try:
            while os.read(lifeline, 4096):
                pass
        except OSError:
            pass
        stop_program()

    threading.Thread(target=watch_lifeline, daemon=True).start()

    status = 0
    while True:
        try:
            pid, raw = os.waitpid(-1, 0)
        except ChildProcessError:
            break
        if pid == child:
            status = os.WEXITSTATUS(raw) if os.WIFEXITED(raw) else 128 + os.WTERMSIG(raw)
            break
    end_everything_below()
    return status


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


if __name__ == "__main__":
    sys.stdout.flush()
    os._exit(main(sys.argv[1:]))
