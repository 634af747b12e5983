"""Queries and prompts drawn from a home's own index, so that a benchmark run on
a home nobody here generated searches for what that home holds rather than
for the synthetic generator's words. Imported by the scripts beside it.

Turns are picked at random (a fixed seed: the same home gives the same
queries); the words of a turn are its runs of ASCII letters and digits
starting with a letter, lower-cased. How common a word is, is the number of
turns whose full text matches it (each term a quoted FTS5 phrase, all of them
required, as search_history asks the index)."""
import random
import re
import sqlite3

WORD = re.compile(r"[A-Za-z][A-Za-z0-9]*")
# A run of words separated by single blanks only: a phrase as typed.
PHRASE_GAP = re.compile(r"^ $")


def index_path(home):
    return f"{home}/.local/share/app.vorn.desktop/index.sqlite"


class HomeText:
    """The index of a home, read-only, with the row counts of what it was
    asked about remembered."""

    def __init__(self, home, seed=1):
        self.db = sqlite3.connect(f"file:{index_path(home)}?mode=ro", uri=True)
        self.rng = random.Random(seed)
        self.top = self.db.execute("SELECT max(rowid) FROM messages").fetchone()[0] or 0
        self.turns = turn_count(self.db)
        self.counted = {}

    def close(self):
        self.db.close()

    def rows(self, terms, cap=None):
        """How many turns hold every term (at most cap when given: counting
        a common word whole reads its whole posting list)."""
        key = (tuple(terms), cap)
        if key not in self.counted:
            match = " ".join('"' + t.replace('"', '""') + '"' for t in terms)
            sql = "SELECT count(*) FROM messages WHERE messages MATCH ?"
            if cap:
                sql = f"SELECT count(*) FROM (SELECT 1 FROM messages WHERE messages MATCH ? LIMIT {cap})"
            self.counted[key] = self.db.execute(sql, (match,)).fetchone()[0]
        return self.counted[key]

    def turn(self, project=None):
        """A random stored turn's (session id, text), of the project (or a
        conversation without one) when given; none when the draw found none."""
        for _ in range(200):
            at = self.rng.randint(1, max(1, self.top))
            row = self.db.execute(
                "SELECT m.session_id, m.body, s.project_path FROM messages m "
                "JOIN sessions s ON s.session_id = m.session_id WHERE m.rowid >= ? LIMIT 1",
                (at,)).fetchone()
            if not row or not isinstance(row[1], str):
                continue
            if project is not None and row[2] not in (project, ""):
                continue
            return row[0], row[1]
        return None

    def share(self, word, cap_share):
        """The word's turns as a share of all, counted up to cap_share."""
        cap = int(self.turns * cap_share) + 1
        return self.rows([word], cap) / max(1, self.turns)


def turn_count(db):
    """The rows of `messages`, as FTS5 keeps the number in its averages record
    (the first varint of the block with id 1), without reading every row."""
    row = db.execute("SELECT block FROM messages_data WHERE id = 1").fetchone()
    if not row or not row[0]:
        return db.execute("SELECT count(*) FROM messages").fetchone()[0]
    v = 0
    for k, c in enumerate(row[0][:9]):
        if k == 8:
            return (v << 8) | c
        v = (v << 7) | (c & 0x7F)
        if not c & 0x80:
            return v
    return v


def words_of(text):
    return [w.lower() for w in WORD.findall(text)]


def phrases_of(text, n):
    """Runs of n words of the text joined by single blanks, as typed."""
    out = []
    found = list(WORD.finditer(text))
    for i in range(len(found) - n + 1):
        run = found[i:i + n]
        if all(PHRASE_GAP.match(text[a.end():b.start()]) for a, b in zip(run, run[1:])):
            out.append(" ".join(m.group(0).lower() for m in run))
    return out


COMMON = 0.05           # a common word: in at least one turn in twenty
MIDDLING = (0.003, 0.03)  # a word in a few turns in a hundred (or fewer)
RARE_ROWS = (2, 20)     # a rare word: in a handful of turns


def draw_shape(home, shape, tries=400):
    """One query of the shape from a random turn, or none when the draw
    found none in `tries` turns. Shapes: "one word" (a common word of at
    least four letters), "several words" (five common words of one turn, in
    its order), "three words" (three middling words of one turn), "quoted
    phrase" (three words as they stand in a turn, in quotes), "rare word"
    (a word of at least five letters in 2 to 20 turns), "find_relevant" (ten
    words as they stand in a turn, as a question)."""
    for _ in range(tries):
        got = home.turn()
        if not got:
            return None
        words = []
        for w in words_of(got[1]):
            if w not in words:
                words.append(w)
        if shape == "one word":
            for w in words:
                if len(w) >= 4 and home.share(w, COMMON) >= COMMON:
                    return w
        elif shape == "several words":
            common = [w for w in words if home.share(w, COMMON) >= COMMON]
            if len(common) >= 5:
                return " ".join(common[:5])
        elif shape == "three words":
            mid = [w for w in words[:60] if len(w) >= 4 and
                   MIDDLING[0] <= home.share(w, MIDDLING[1]) < MIDDLING[1]]
            if len(mid) >= 3:
                return " ".join(mid[:3])
        elif shape == "quoted phrase":
            runs = [p for p in phrases_of(got[1], 3) if max(len(w) for w in p.split()) >= 5]
            if runs:
                return '"' + home.rng.choice(runs) + '"'
        elif shape == "rare word":
            for w in words:
                if len(w) >= 5 and home.share(w, 0.01) * home.turns <= RARE_ROWS[1] and \
                        home.rows([w]) >= RARE_ROWS[0]:
                    return w
        elif shape == "find_relevant":
            runs = phrases_of(got[1], 10)
            if runs:
                return home.rng.choice(runs) + "?"
        else:
            raise ValueError(shape)
    return None


def draw_prompts(home, project, n, words=14):
    """n prompts for the prompt hook: the first `words` words of turns of
    the project (or of conversations without one), as typed, each turn at
    least that long; the hook then finds the turn itself, so every prompt
    quotes."""
    out = []
    for _ in range(n * 200):
        if len(out) == n:
            break
        got = home.turn(project)
        if not got:
            break
        runs = phrases_of(got[1], words)
        if runs and runs[0] not in out:
            out.append(runs[0])
    return out
