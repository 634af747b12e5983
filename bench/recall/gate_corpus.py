#!/usr/bin/python3
"""How often the outbound gate changes real text that holds no credential.

    gate_corpus.py BUILD_DIR [--sources a,b,...] [--show] [--limit N] [--out FILE]
                   [--filter PROGRAM] [--save FILE | --load FILE]

Gathers, at run time and from this machine only, blocks nobody here wrote
that speak of passwords, passphrases, tokens, keys, secrets or credentials:

  man       manual pages (every page under /usr/share/man/man*, rendered by
            man(1) at 80 columns; at most 40 of a family such as gcloud_*, whose
            thousands of pages repeat one another), split at blank lines;
  doc       package documentation under /usr/share/doc (READMEs, NEWS, change
            logs, text and Markdown files, compressed or not), split at blank
            lines;
  commit    commit messages: of change logs written by `git log`, one commit
            at a time, and of any git repository under /root, /usr and /opt;
  python    Python under /usr/lib/python3*, split at blank lines;
  c-header  C headers under /usr/include, split at blank lines;
  javascript  JavaScript under /usr/lib/node_modules, split at blank lines;
  markdown  Markdown under /usr/lib/node_modules, split at blank lines;
  licenses  the license texts under /usr/share/common-licenses, split at blank
            lines;
  notes     the prose packages carry beside their code (READMEs, text and
            reStructuredText files, Python packages' METADATA) under
            /usr/lib/node_modules and /usr/lib/python3*, split at blank lines.

Each distinct block (at most 4,000 characters) is gated as a quote by
BUILD_DIR/bin/gate_filter (or --filter PROGRAM, such as an older build's).
Prints the count per source, how many came back changed and the rate, and
the values the gate would hunt through the rest of a conversation holding
the block, with how many other blocks each stands in as a whole token
(a value hunted into other text). --show prints every changed block with
what the gate made of it, for reading by hand; --out writes them to a
file. --save keeps the gathered blocks in a file for --load to compare two
builds on the same blocks; nothing gathered is kept otherwise, since none
of it is ours.
"""
import concurrent.futures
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
MAN_PER_FAMILY = 40
COMMIT = re.compile(r"^commit [0-9a-f]{40}", re.M)
SOURCES = ["man", "doc", "commit", "python", "c-header", "javascript", "markdown", "licenses",
           "notes"]
NOTE_NAMES = re.compile(r"^(readme|metadata|license|copying|notice)|\.(txt|rst)$", re.I)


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


def render_man(path):
    try:
        out = subprocess.run(["man", "-l", path], capture_output=True, timeout=30,
                             env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="",
                                      LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat"))
    except subprocess.TimeoutExpired:
        return ""
    return re.sub(r".\x08", "", out.stdout.decode("utf-8", "replace"))


def man_pages():
    pages, seen, families = [], set(), {}
    for root, _, files in os.walk("/usr/share/man"):
        if not os.path.basename(root).startswith("man"):
            continue
        if os.path.dirname(root) != "/usr/share/man":
            continue  # translations: the English pages only
        for name in sorted(files):
            real = os.path.realpath(os.path.join(root, name))
            if real in seen:
                continue
            family = re.split(r"[_.]", name, 1)[0]
            families[family] = families.get(family, 0) + 1
            if families[family] > MAN_PER_FAMILY:
                continue
            seen.add(real)
            raw = read_text(real)
            if raw is not None and MENTION.search(raw):
                pages.append(real)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for text in pool.map(render_man, pages):
            yield from (("man", p) for p in paragraphs(text))


def texts_under(tops, wanted_name):
    """The text of every file below the folders whose name is wanted, each file once."""
    seen = set()
    for top in tops:
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not wanted_name(name):
                    continue
                real = os.path.realpath(os.path.join(root, name))
                if real in seen:
                    continue
                seen.add(real)
                text = read_text(real)
                if text is not None:
                    yield text


def documentation():
    for text in texts_under(["/usr/share/doc"], TEXT_NAMES.search):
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
                        yield "commit", m
            dirs[:] = [d for d in dirs if d != ".git" and not d.startswith("proc")]


def source_files(kind, tops, suffixes):
    for text in texts_under(tops, lambda name: name.endswith(suffixes)):
        for p in paragraphs(text):
            yield kind, p


def python_dirs():
    return sorted(os.path.join("/usr/lib", d) for d in os.listdir("/usr/lib")
                  if d.startswith("python3"))


def gather(sources):
    makers = {
        "man": man_pages,
        "doc": lambda: (kt for kt in documentation() if kt[0] == "doc"),
        "commit": lambda: (kt for kt in documentation() if kt[0] == "commit"),
        "python": lambda: source_files("python", python_dirs(), (".py",)),
        "c-header": lambda: source_files("c-header", ["/usr/include"], (".h",)),
        "javascript": lambda: source_files("javascript", ["/usr/lib/node_modules"],
                                           (".js", ".mjs", ".cjs")),
        "markdown": lambda: source_files("markdown", ["/usr/lib/node_modules"], (".md",)),
        "licenses": lambda: (("licenses", p)
                             for text in texts_under(["/usr/share/common-licenses"], bool)
                             for p in paragraphs(text)),
        "notes": lambda: (("notes", p)
                          for text in texts_under(["/usr/lib/node_modules"] + python_dirs(),
                                                  NOTE_NAMES.search)
                          for p in paragraphs(text)),
    }
    seen = set()
    for source in sources:
        items = makers[source]()
        if source == "commit":
            items = list(items) + list(repositories())
        for kind, text in items:
            if text not in seen:
                seen.add(text)
                yield kind, text


def arg(args, name, default=None):
    return args[args.index(name) + 1] if name in args else default


def whole_token_count(value, blocks, own):
    """Other blocks where the value still stands as a whole token after the
    gate: those the hunt would change that the gate alone leaves as they are."""
    pattern = re.compile(r"(?<![0-9A-Za-z])" + re.escape(value) + r"(?![0-9A-Za-z])")
    return sum(1 for i, text in enumerate(blocks) if i != own and pattern.search(text))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    if args[0] in ("-h", "--help"):
        print(__doc__)
        return
    build = args[0]
    sources = arg(args, "--sources", ",".join(SOURCES)).split(",")
    limit = int(arg(args, "--limit", "0"))
    filt = arg(args, "--filter", os.path.join(build, "bin", "gate_filter"))
    if "--load" in args:
        with open(arg(args, "--load"), "rb") as f:
            parts = f.read().split(b"\0")[:-1]
        corpus = [(parts[i].decode(), parts[i + 1].decode("utf-8", "replace"))
                  for i in range(0, len(parts), 2)]
        corpus = [kt for kt in corpus if kt[0] in sources]
    else:
        corpus = []
        for kind, text in gather(sources):
            corpus.append((kind, text))
            if limit and len(corpus) >= limit:
                break
    if "--save" in args:
        with open(arg(args, "--save"), "wb") as f:
            for kind, text in corpus:
                f.write(kind.encode() + b"\0" + text.encode("utf-8", "replace") + b"\0")
    hunted = "--no-hunted" not in args
    payload = b"".join(t.encode("utf-8", "replace") + b"\0" for _, t in corpus)
    done = subprocess.run([filt] + (["--hunted"] if hunted else []), input=payload,
                          capture_output=True, check=True)
    out = done.stdout.split(b"\0")[:-1]
    step = 2 if hunted else 1
    assert len(out) == step * len(corpus), (len(out), len(corpus))
    texts = [out[step * i].decode("utf-8", "replace") for i in range(len(corpus))]
    counts, changed, report, values = {}, {}, [], []
    for i, (kind, text) in enumerate(corpus):
        counts[kind] = counts.get(kind, 0) + 1
        g = out[step * i].decode("utf-8", "replace")
        if g != text.encode("utf-8", "replace").decode("utf-8"):
            changed[kind] = changed.get(kind, 0) + 1
            report.append(f"=== {kind}\n{text}\n--- gated\n{g}\n")
        if hunted and out[step * i + 1]:
            for v in out[step * i + 1].split(b"\x1e"):
                values.append((kind, i, v.decode("utf-8", "replace")))
    total = len(corpus)
    n_changed = sum(changed.values())
    for kind in sorted(counts):
        print(f"{kind:10} {counts[kind]:7} blocks, {changed.get(kind, 0):5} changed")
    print(f"{'all':10} {total:7} blocks, {n_changed:5} changed: "
          f"{100.0 * n_changed / max(total, 1):.3f} %")
    if hunted:
        spread = [(k, i, v, whole_token_count(v, texts, i)) for k, i, v in values]
        into = [s for s in spread if s[3] > 0]
        print(f"hunted values: {len(values)}, standing in other blocks: {len(into)}")
        for kind, i, v, n in spread:
            print(f"  hunted ({kind}, {n} other blocks): {v}")
    if "--show" in args:
        print("\n".join(report))
    if "--out" in args:
        with open(arg(args, "--out"), "w") as f:
            f.write("\n".join(report))


if __name__ == "__main__":
    main()
