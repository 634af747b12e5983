#!/usr/bin/python3
"""How often the outbound gate changes real text that holds no credential.

    gate_corpus.py BUILD_DIR [--show] [--limit N] [--out FILE]

Gathers, at run time and from this machine only, paragraphs nobody here wrote
that speak of passwords, passphrases, tokens, keys, secrets or credentials:

  - manual pages (every page under /usr/share/man/man*, rendered by man(1)
    at 80 columns), split at blank lines;
  - package documentation under /usr/share/doc (READMEs, NEWS, Debian and
    upstream change logs, text and Markdown files, compressed or not), split
    at blank lines, with the commit messages of change logs written by
    `git log` taken one commit at a time;
  - commit messages of any git repository under /root, /usr and /opt.

Each distinct paragraph (at most 4,000 characters) is gated as a quote by
BUILD_DIR/bench/recall/gate_filter. Prints the count per source, how many
came back changed and the rate; --show prints every changed paragraph with
what the gate made of it, for reading by hand; --out writes them to a file.
Nothing gathered is kept, since none of it is ours.
"""
import gzip
import os
import re
import subprocess
import sys

MENTION = re.compile(
    r"pass(word|wd|phrase|code)|\btokens?\b|\bsecrets?\b|\bkeys?\b|credential|api[_-]?key|"
    r"\bauth", re.I)
TEXT_NAMES = re.compile(r"(readme|news|changelog|changes|history|\.txt|\.md|\.rst|faq|todo)",
                        re.I)
MAX_PARAGRAPH = 4000
COMMIT = re.compile(r"^commit [0-9a-f]{40}", re.M)


def wanted(text):
    return text.strip() and len(text) <= MAX_PARAGRAPH and MENTION.search(text)


def paragraphs(text):
    for block in re.split(r"\n\s*\n", text):
        block = block.strip("\n")
        if wanted(block):
            yield block


def commits(text):
    """The messages of a `git log` output, one per commit, without the header lines."""
    parts = COMMIT.split(text)
    for part in parts[1:]:
        lines = part.split("\n")[1:]
        body = [l for l in lines
                if not l.startswith(("Author:", "Date:", "Merge:", "AuthorDate:", "Commit:",
                                     "CommitDate:"))]
        message = "\n".join(l[4:] if l.startswith("    ") else l for l in body).strip("\n")
        if wanted(message):
            yield message


def read_text(path):
    try:
        with open(path, "rb") as f:
            data = f.read(8 << 20)
        if path.endswith(".gz"):
            data = gzip.decompress(data)
        if b"\0" in data[:4096]:
            return None
        return data.decode("utf-8", "replace")
    except (OSError, EOFError, gzip.BadGzipFile, ValueError):
        return None


def man_pages():
    seen = set()
    for root, _, files in os.walk("/usr/share/man"):
        if not os.path.basename(root).startswith("man"):
            continue
        if os.path.dirname(root) != "/usr/share/man":
            continue  # translations: the English pages only
        for name in sorted(files):
            path = os.path.join(root, name)
            real = os.path.realpath(path)
            if real in seen:
                continue
            seen.add(real)
            raw = read_text(real)
            if raw is None or not MENTION.search(raw):
                continue
            try:
                out = subprocess.run(["man", "-l", real], capture_output=True, timeout=30,
                                     env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="",
                                              LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat"))
            except subprocess.TimeoutExpired:
                continue
            text = re.sub(r".\x08", "", out.stdout.decode("utf-8", "replace"))
            yield from paragraphs(text)


def documentation():
    seen = set()
    for root, _, files in os.walk("/usr/share/doc"):
        for name in sorted(files):
            if not TEXT_NAMES.search(name):
                continue
            path = os.path.join(root, name)
            real = os.path.realpath(path)
            if real in seen:
                continue
            seen.add(real)
            text = read_text(real)
            if text is None:
                continue
            if COMMIT.search(text):
                for m in commits(text):
                    yield "commit", m
                continue
            for p in paragraphs(text):
                yield "doc", p


def repositories():
    for top in ("/root", "/usr", "/opt"):
        for root, dirs, _ in os.walk(top):
            if ".git" in dirs:
                try:
                    out = subprocess.run(["git", "-C", root, "log", "--format=%B%x00"],
                                         capture_output=True, timeout=120)
                except subprocess.TimeoutExpired:
                    continue
                for m in out.stdout.decode("utf-8", "replace").split("\0"):
                    m = m.strip("\n")
                    if wanted(m):
                        yield m
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("proc")]


def gather():
    seen = set()
    for text in man_pages():
        if text not in seen:
            seen.add(text)
            yield "man", text
    for kind, text in documentation():
        if text not in seen:
            seen.add(text)
            yield kind, text
    for text in repositories():
        if text not in seen:
            seen.add(text)
            yield "commit", text


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    build = args[0]
    show = "--show" in args
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 0
    out_file = args[args.index("--out") + 1] if "--out" in args else None
    corpus = []
    for kind, text in gather():
        corpus.append((kind, text))
        if limit and len(corpus) >= limit:
            break
    filt = os.path.join(build, "bin", "gate_filter")
    payload = b"".join(t.encode("utf-8", "replace") + b"\0" for _, t in corpus)
    done = subprocess.run([filt], input=payload, capture_output=True, check=True)
    gated = done.stdout.split(b"\0")[:-1]
    assert len(gated) == len(corpus), (len(gated), len(corpus))
    counts, changed = {}, {}
    report = []
    for (kind, text), g in zip(corpus, gated):
        counts[kind] = counts.get(kind, 0) + 1
        g = g.decode("utf-8", "replace")
        if g != text.encode("utf-8", "replace").decode("utf-8"):
            changed[kind] = changed.get(kind, 0) + 1
            report.append(f"=== {kind}\n{text}\n--- gated\n{g}\n")
    total = len(corpus)
    n_changed = sum(changed.values())
    for kind in sorted(counts):
        print(f"{kind:8} {counts[kind]:7} paragraphs, {changed.get(kind, 0):5} changed")
    print(f"{'all':8} {total:7} paragraphs, {n_changed:5} changed: "
          f"{100.0 * n_changed / max(total, 1):.2f} %")
    if show:
        print("\n".join(report))
    if out_file:
        with open(out_file, "w") as f:
            f.write("\n".join(report))


if __name__ == "__main__":
    main()
