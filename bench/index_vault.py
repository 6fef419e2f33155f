#!/usr/bin/env python3
"""The notes index measured from outside, through `norva --ipc-stdio --headless` with the brain
server down, on generated vaults (bench/vault_corpus.py), each figure beside its floor:

  - `build_index` in a fresh process, forced, and answered from the cache, beside `rg -j1 -c '\\[\\['`
    and a plain read of the same files;
  - `build_index` and `search_notes` once the cache is older than 20 s (the vault unchanged);
  - `search_notes` round trips (first of a process, then median and p95 over a set of queries),
    beside the same queries in SQLite FTS5 through Python's standard library;
  - the process's peak memory over its resident size before the first build, beside the bytes of
    the notes the index holds and beside SQLite FTS5's peak for the same notes.

    index_vault.py [--norva build/norva] [--notes 1000 5000 50000] [--runs 5] [--work DIR]
"""

import argparse
import fcntl
import json
import os
import re
import resource
import sqlite3
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vault_corpus  # noqa: E402

QUERIES = [
    "plan", "pla", "review meeting", "project roadmap", "the", "memory cache", "weekly",
    "kernel network", "café", "straße", "日本語", "anel", "quarterly goals", "metrics dash",
    "incident postmortem", "nothingmatcheshere", "se", "budget invoice client", "de", "api",
]
STALE_AFTER_S = 20.5
MAX_READ = 1_572_864


def ms(seconds):
    return seconds * 1e3


def min_med(values):
    return min(values), statistics.median(values)


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


class Norva:
    def __init__(self, binary, home):
        env = {"PATH": os.environ.get("PATH", ""), "HOME": home,
               "NORVA_TOVAK_NODE": "/nonexistent/norva-node",
               "NORVA_TOVAK_ENTRY": "/nonexistent/server.js"}
        self.proc = subprocess.Popen([binary, "--ipc-stdio", "--headless"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)
        self.next_id = 1
        # Grown in place: a multi-megabyte reply arrives in pipe-sized pieces, and joining
        # immutable bytes would copy it once per piece and charge that to the reply.
        self.buffer = bytearray()
        self.call("tovak_up")  # started and answering

    def call(self, cmd, **args):
        """The reply's value and the round trip in seconds (request written to reply read)."""
        ident = self.next_id
        self.next_id += 1
        line = json.dumps({"id": ident, "window": "main", "cmd": cmd, "args": args}).encode() + b"\n"
        start = time.perf_counter()
        self.proc.stdin.write(line)
        scanned = 0
        while True:
            nl = self.buffer.find(b"\n", scanned)
            if nl >= 0:
                reply = bytes(self.buffer[:nl])
                del self.buffer[:nl + 1]
                scanned = 0
                if reply.startswith(b'{"event"'):
                    continue
                took = time.perf_counter() - start
                self.last_line = reply
                msg = json.loads(reply)
                if msg.get("id") != ident:
                    continue
                if not msg.get("ok"):
                    raise RuntimeError(f"{cmd}: {msg.get('error')}")
                return msg["value"], took, len(reply)
            scanned = len(self.buffer)
            chunk = os.read(self.proc.stdout.fileno(), 1 << 22)
            if not chunk:
                raise RuntimeError("norva exited")
            self.buffer += chunk

    def memory(self):
        fields = {}
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmRSS", "VmHWM"):
                    fields[key] = int(value.split()[0]) * 1024
        return fields

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def markdown_files(vault):
    out = []
    for folder, dirs, files in os.walk(vault):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "node_modules"]
        out.extend(os.path.join(folder, f) for f in files if f.endswith(".md"))
    return out


def time_rg(vault, runs):
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        subprocess.run(["rg", "-j1", "-c", r"\[\[", vault], stdout=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return times[1:]


def time_pipe(line, runs, work, width=None):
    """The same reply line carried through a pipe from another process and read as a reply is,
    timed from its first byte: what an answer costs that is only the transport. `width`: the
    pipe's size in bytes, as norva asks for its own output (the system's 64 KiB when None)."""
    path = os.path.join(work, "reply-line")
    with open(path, "wb") as f:
        f.write(line + b"\n")
    times = []
    for _ in range(runs + 1):
        read_end, write_end = os.pipe()
        if width:
            fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, width)
        cat = subprocess.Popen(["cat", path], stdout=write_end)
        os.close(write_end)
        buffer, scanned, start = bytearray(), 0, None
        while True:
            chunk = os.read(read_end, 1 << 22)
            if start is None:
                start = time.perf_counter()
            buffer += chunk
            if buffer.find(b"\n", scanned) >= 0 or not chunk:
                break
            scanned = len(buffer)
        bytes(buffer)
        times.append(time.perf_counter() - start)
        os.close(read_end)
        cat.wait()
    os.remove(path)
    return times[1:]


def time_plain_read(vault, runs):
    times = []
    for _ in range(runs + 1):
        start = time.perf_counter()
        total = 0
        for path in markdown_files(vault):
            with open(path, "rb") as f:
                total += len(f.read())
        times.append(time.perf_counter() - start)
    return times[1:]


FTS_CHILD = r"""
import json, os, resource, sqlite3, sys, time
paths = json.loads(sys.stdin.read())
def rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
before = rss()
db = sqlite3.connect(":memory:")
db.execute("CREATE VIRTUAL TABLE notes USING fts5(path UNINDEXED, title, body)")
start = time.perf_counter()
rows = []
for p in paths:
    with open(p, "rb") as f:
        data = f.read()
    try:
        text = data.decode() if len(data) <= 1572864 else ""
    except UnicodeDecodeError:
        text = ""
    rows.append((p, os.path.basename(p)[:-3], text))
db.executemany("INSERT INTO notes VALUES (?, ?, ?)", rows)
del rows
build = time.perf_counter() - start
times = []
for rep in range(int(sys.argv[1])):
    for q in json.loads(sys.argv[2]):
        words = [w.replace('"', '') for w in q.split()]
        match = " ".join('"%s"' % w for w in words[:-1]) + (" " if len(words) > 1 else "") + '"%s"*' % words[-1]
        t = time.perf_counter()
        db.execute("SELECT path, title, snippet(notes, 2, '', '', '…', 24), bm25(notes, 3.0, 1.0) "
                   "FROM notes WHERE notes MATCH ? ORDER BY bm25(notes, 3.0, 1.0) LIMIT 20",
                   (match,)).fetchall()
        times.append(time.perf_counter() - t)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"build": build, "times": times, "peak": after - before}))
"""


def fts5_figures(paths, repeats):
    child = subprocess.run([sys.executable, "-c", FTS_CHILD, str(repeats), json.dumps(QUERIES)],
                           input=json.dumps(paths), capture_output=True, text=True, check=True)
    return json.loads(child.stdout)


def held_bytes(index):
    return sum(f["size"] for f in index["files"] if f["size"] <= MAX_READ)


def measure(binary, notes, runs, work):
    home = os.path.join(work, f"home-{notes}")
    vault = os.path.join(home, "vault")
    os.makedirs(home, exist_ok=True)
    stamp = os.path.join(vault, ".corpus")
    corpus_bytes = None
    if os.path.exists(stamp):
        with open(stamp) as f:
            parts = f.read().split()
        if parts[:2] == [str(notes), "7"]:
            corpus_bytes = int(parts[2])
    if corpus_bytes is None:
        corpus_bytes = vault_corpus.write_vault(notes, vault, 7)
    paths = markdown_files(vault)
    time_plain_read(vault, 1)  # the page cache warm for every figure

    fig = {"notes": notes, "corpus_mb": corpus_bytes / 1e6}
    fig["rg"] = time_rg(vault, runs)
    fig["read"] = time_plain_read(vault, runs)

    cold, forced, cached, first_search, peaks, reply_bytes = [], [], [], [], [], 0
    search_times = []
    held = 0
    for run in range(runs):
        norva = Norva(binary, home)
        base = norva.memory()["VmRSS"]
        index, took, reply_bytes = norva.call("build_index", root=vault)
        reply_line = norva.last_line
        cold.append(took)
        held = held_bytes(index)
        count = index["count"]
        for _ in range(3):
            forced.append(norva.call("build_index", root=vault, force=True)[1])
            cached.append(norva.call("build_index", root=vault)[1])
        first_search.append(norva.call("search_notes", root=vault, q="roadmap")[1])
        for _ in range(5 if run == 0 else 1):
            for q in QUERIES:
                search_times.append(norva.call("search_notes", root=vault, q=q)[1])
        peaks.append(norva.memory()["VmHWM"] - base)
        norva.close()
    fig["pipe"] = time_pipe(reply_line, runs * 3, work)
    fig["wide_pipe"] = time_pipe(reply_line, runs * 3, work, width=1 << 20)
    fig.update(cold=cold, forced=forced, cached=cached, first_search=first_search,
               search=search_times, peak=peaks, held=held, count=count, reply_bytes=reply_bytes)

    # Stale: a few processes age together, then each answers once. Each has searched once, so
    # that the stale search shows the revalidation, not a first search (a row of its own).
    stale_build, stale_search = [], []
    procs = [Norva(binary, home) for _ in range(min(runs, 3))]
    for p in procs:
        p.call("build_index", root=vault)
        p.call("search_notes", root=vault, q="warm")
    time.sleep(STALE_AFTER_S)
    for p in procs:
        stale_search.append(p.call("search_notes", root=vault, q="plan")[1])
    time.sleep(STALE_AFTER_S)
    for p in procs:
        stale_build.append(p.call("build_index", root=vault)[1])
        p.close()
    fig.update(stale_build=stale_build, stale_search=stale_search)

    fts = fts5_figures(paths, 5)
    fig["fts_build"] = fts["build"]
    fig["fts_search"] = fts["times"]
    fig["fts_peak"] = fts["peak"]
    return fig


def report(fig):
    rg = statistics.median(fig["rg"])
    read = statistics.median(fig["read"])
    lines = []
    head = (f"{fig['notes']} notes written ({fig['corpus_mb']:.1f} MB), {fig['count']} indexed "
            f"({fig['held'] / 1e6:.1f} MB held), reply {fig['reply_bytes'] / 1e6:.1f} MB")
    lines.append(head)
    lines.append(f"  {'figure':44} {'min / median ms':>18}   beside the floor")
    lines.append(f"  {'rg -j1 -c [[ (floor)':44} {'%.1f / %.1f' % min_med([ms(t) for t in fig['rg']]):>18}")
    lines.append(f"  {'plain read of the notes (floor)':44} {'%.1f / %.1f' % min_med([ms(t) for t in fig['read']]):>18}")

    def row(name, values, floor_name, floor, target=None):
        lo, med = min_med([ms(t) for t in values])
        ratio = med / ms(floor) if floor else float("nan")
        text = f"  {name:44} {'%.1f / %.1f' % (lo, med):>18}   {ratio:5.2f}x {floor_name}"
        if target:
            text += f"  (target {target})"
        lines.append(text)

    row("build_index, fresh process", fig["cold"], "rg", rg, "<= 1.5x rg")
    row("build_index, forced rebuild", fig["forced"], "rg", rg, "<= 1.2x rg")
    row("build_index, from the cache", fig["cached"], "pipe", statistics.median(fig["pipe"]), "<= 20 ms")
    row("  the same reply through a pipe (floor)", fig["pipe"], "rg", rg)
    row("  the same through a 1 MiB pipe, as norva's", fig["wide_pipe"], "rg", rg)
    row("build_index, stale cache, vault unchanged", fig["stale_build"], "rg", rg, "tens of ms")
    row("search_notes, stale cache, vault unchanged", fig["stale_search"], "rg", rg, "tens of ms")
    row("search_notes, first of a process", fig["first_search"], "rg", rg)
    row("  beside a plain read", fig["cold"], "read", read)
    s, f = [ms(t) for t in fig["search"]], [ms(t) for t in fig["fts_search"]]
    lines.append(f"  {'search_notes round trip, median / p95':44} {'%.3f / %.3f' % (statistics.median(s), p95(s)):>18}"
                 f"   {p95(s) / p95(f):5.2f}x FTS5 p95 (in-process p95 in index_bench)")
    lines.append(f"  {'SQLite FTS5 query + snippet, median / p95':44} {'%.3f / %.3f' % (statistics.median(f), p95(f)):>18}"
                 f"   (FTS5 build {ms(fig['fts_build']):.0f} ms)")
    peak = statistics.median(fig["peak"])
    lines.append(f"  {'peak memory over the started process':44} {'%.1f MiB' % (peak / 2**20):>18}"
                 f"   {peak / max(1, fig['held']):5.2f}x notes held (target <= 3x); "
                 f"FTS5 {fig['fts_peak'] / 2**20:.1f} MiB")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--norva", default=os.path.join(HERE, "..", "build", "norva"))
    parser.add_argument("--notes", type=int, nargs="+", default=[1000, 5000, 50000])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/norva-index-vault")
    parser.add_argument("--json", help="also write the raw figures here")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    figures = []
    for notes in args.notes:
        fig = measure(os.path.abspath(args.norva), notes, args.runs, args.work)
        figures.append(fig)
        print(report(fig), flush=True)
        print(flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f)


if __name__ == "__main__":
    main()
