#!/usr/bin/env python3
"""Writes a generated vault shaped like a user's: nested folders, front matter (titles, inline and
block tag lists, aliases, dates), headings, task lists, inline and nested tags, code blocks, 10 to 30
wiki links a note (with aliases, headings, folder parts and extensions, some to notes that do not
exist), a few popular notes that thousands of notes link to, a few large notes and one over the
size that the index reads, plus folders that the walkers skip.

    vault_corpus.py NOTES FOLDER [--seed N]

The same NOTES and seed always give the same bytes. About 4.6 KB a note on average.
"""

import argparse
import math
import os
import random
import shutil

COMMON = (
    "the of and to in is that for it as with was on be by this are from or have an they which one "
    "you had not but what all were when we there can more if no out so said up its about into than "
    "them only some could time these two may first then do any like my now over such our man me even "
    "most made after also did many before must through back years where much your way well down "
    "should because each just those people how too little state good very make world still own see "
    "work long get here between both life being under never day same another know while last might "
    "us great old year off come since against go came right used take three"
).split()

DOMAIN = (
    "plan review meeting project design memory notes garden weekly budget launch team customer "
    "research draft idea roadmap sprint release bug feature music travel recipe health reading book "
    "client invoice contract lesson course python rust kernel network storage cache index search "
    "query latency throughput deploy rollback incident postmortem hiring onboarding quarterly goals "
    "metrics dashboard pipeline schema migration backlog estimate retro standup architecture api "
    "frontend backend database cluster server client protocol outline summary journal reflection"
).split()

NON_ASCII = "über café naïve straße déjà façade résumé 日本語 データ привет ελληνικά İstanbul".split()

SYLLABLES = "ka lo mi ran te su vo ne pri sta qu el an or is en tor bel cor fin gra hel jun kel".split()

AREAS = ["Projects", "Areas", "Resources", "Archive", "Journal", "People", "Meetings", "Reading"]
HUBS = ["Inbox", "Home", "Projects MOC", "Weekly Review", "Reading List"]


def build_vocabulary(rng, size=12000):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randint(2, 4))))
    return COMMON + DOMAIN + sorted(words)


class Writer:
    def __init__(self, notes, seed):
        self.rng = random.Random(seed)
        self.vocab = build_vocabulary(self.rng)
        # Zipf-like weights: word k drawn with weight 1 / (k + 8).
        self.cum = []
        total = 0.0
        for k in range(len(self.vocab)):
            total += 1.0 / (k + 8)
            self.cum.append(total)
        self.total = total
        self.notes = notes
        self.names = []
        self.folders = []
        seen = set()
        for i in range(notes):
            while True:
                words = [self.word() for _ in range(self.rng.randint(1, 4))]
                name = " ".join(w.capitalize() for w in words)
                if self.rng.random() < 0.15:
                    name += f" {i}"
                if name.lower() not in seen:
                    break
            seen.add(name.lower())
            self.names.append(name)
            self.folders.append(self.folder_for(i))
        for k, hub in enumerate(HUBS[: max(1, min(len(HUBS), notes // 200))]):
            self.names[k] = hub
            self.folders[k] = ""
        self.hub_count = max(1, min(len(HUBS), notes // 200))

    def word(self):
        r = self.rng.random() * self.total
        lo, hi = 0, len(self.cum) - 1
        while lo < hi:
            mid = (lo + hi) // 2
            if self.cum[mid] < r:
                lo = mid + 1
            else:
                hi = mid
        if self.rng.random() < 0.004:
            return self.rng.choice(NON_ASCII)
        return self.vocab[lo]

    def folder_for(self, i):
        rng = self.rng
        area = rng.choice(AREAS)
        if area == "Journal":
            return f"Journal/{2019 + i % 6}/{1 + i % 12:02d}"
        depth = rng.choice([1, 1, 2, 2, 2, 3, 4])
        parts = [area] + [f"{self.word().capitalize()}" for _ in range(depth - 1)]
        return "/".join(parts)

    def sentence(self, n=None):
        n = n or self.rng.randint(6, 22)
        words = [self.word() for _ in range(n)]
        words[0] = words[0].capitalize()
        return " ".join(words) + self.rng.choice([".", ".", ".", "?", "!"])

    def link(self, i):
        rng = self.rng
        r = rng.random()
        if r < 0.18:
            target = rng.randrange(self.hub_count)
        elif r < 0.22:
            return f"[[{self.word().capitalize()} {self.word()} missing]]"
        else:
            target = rng.randrange(self.notes)
        if target == i and self.notes > 1:
            target = (target + 1) % self.notes
        name = self.names[target]
        form = rng.random()
        if form < 0.55:
            return f"[[{name}]]"
        if form < 0.75:
            return f"[[{name}|{self.word()} {self.word()}]]"
        if form < 0.87:
            return f"[[{name}#{self.word().capitalize()}]]"
        if form < 0.95 and self.folders[target]:
            return f"[[{self.folders[target]}/{name}]]"
        return f"[[{name}.md]]"

    def tag(self):
        if self.rng.random() < 0.3:
            return f"{self.rng.choice(DOMAIN)}/{self.rng.choice(DOMAIN)}"
        return self.rng.choice(DOMAIN)

    def text(self, i, target_bytes):
        rng = self.rng
        out = []
        kind = rng.random()
        if kind < 0.6:
            out.append("---")
            if rng.random() < 0.6:
                out.append(f'title: "{self.names[i]}"')
            if rng.random() < 0.5:
                out.append("tags: [" + ", ".join(self.tag() for _ in range(rng.randint(1, 4))) + "]")
            else:
                out.append("tags:")
                out.extend(f"  - {self.tag()}" for _ in range(rng.randint(1, 4)))
            if rng.random() < 0.4:
                out.append(f"aliases: [{self.word()}, {self.word()}]")
            out.append(f"created: 2024-{1 + i % 12:02d}-{1 + i % 28:02d}")
            out.append("---")
        if rng.random() < 0.7:
            out.append(f"# {self.names[i]}")
        out.append("")
        links = [self.link(i) for _ in range(rng.randint(10, 30))]
        size = sum(len(line) + 1 for line in out)
        while size < target_bytes:
            r = rng.random()
            if r < 0.12:
                block = f"## {self.sentence(rng.randint(2, 5)).rstrip('.?!')}"
            elif r < 0.24:
                block = "\n".join(
                    f"- [{rng.choice([' ', 'x'])}] {self.sentence(rng.randint(4, 10))}"
                    for _ in range(rng.randint(2, 6)))
            elif r < 0.28:
                block = "```python\n" + "\n".join(
                    f"def {self.word()}_{k}(x):\n    return x  # {self.word()} #nottag [[Code Only]]"
                    for k in range(rng.randint(1, 4))) + "\n```"
            elif r < 0.34:
                block = "\n".join(f"- {self.sentence(rng.randint(3, 9))}" for _ in range(rng.randint(2, 5)))
            else:
                sentences = [self.sentence() for _ in range(rng.randint(2, 6))]
                if rng.random() < 0.25:
                    sentences.append(f"#{self.tag()}")
                if rng.random() < 0.15:
                    sentences.append(f"Use `{self.word()}()` here.")
                block = " ".join(sentences)
            if links and rng.random() < 0.7:
                k = rng.randint(1, min(3, len(links)))
                block += " See " + ", ".join(links[:k]) + "."
                links = links[k:]
            out.append(block)
            out.append("")
            size += len(block) + 2
        if links:
            out.append("Related: " + " ".join(links))
        return "\n".join(out) + "\n"

    def size_for(self, i):
        rng = self.rng
        if i == self.notes // 2 + 3:
            return 1_700_000  # over the read limit: indexed by name only
        if rng.random() < 0.004:
            return rng.randint(60_000, 200_000)
        return int(min(40_000, max(300, rng.lognormvariate(math.log(2900), 0.6))))


def write_vault(notes, folder, seed=7):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    writer = Writer(notes, seed)
    total = 0
    for i in range(notes):
        sub = os.path.join(folder, writer.folders[i]) if writer.folders[i] else folder
        os.makedirs(sub, exist_ok=True)
        text = writer.text(i, writer.size_for(i)).encode()
        with open(os.path.join(sub, writer.names[i] + ".md"), "wb") as f:
            f.write(text)
        total += len(text)
    # What the walkers pass over.
    for skipped in ("node_modules/pkg", ".obsidian", ".git/objects"):
        os.makedirs(os.path.join(folder, skipped), exist_ok=True)
        with open(os.path.join(folder, skipped, "README.md"), "w") as f:
            f.write("# skipped [[Inbox]]\n")
    with open(os.path.join(folder, "attachment.pdf"), "wb") as f:
        f.write(b"%PDF-1.4\n")
    with open(os.path.join(folder, ".corpus"), "w") as f:
        f.write(f"{notes} {seed} {total}\n")
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("notes", type=int)
    parser.add_argument("folder")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    stamp = os.path.join(args.folder, ".corpus")
    if os.path.exists(stamp):
        with open(stamp) as f:
            parts = f.read().split()
        if parts[:2] == [str(args.notes), str(args.seed)]:
            print(f"{args.folder}: {args.notes} notes, {int(parts[2]) / 1e6:.1f} MB (kept)")
            return
    total = write_vault(args.notes, args.folder, args.seed)
    print(f"{args.folder}: {args.notes} notes, {total / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
