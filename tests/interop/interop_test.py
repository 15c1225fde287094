#!/usr/bin/env python3
"""One table format on two systems: the Linux tools and the Windows tools (run under Wine) must
read each other's tables identically, write byte-equal tables from the same edits, and import
the sample export into byte-equal tables.

  interop_test.py --source TOP --linux BUILD --windows BUILD --wine-run SCRIPT --prefix PREFIX
                  --work DIR [--collation]

Scenario (every step on both systems, the results compared):
  1. Each system creates the table of schema.json and applies the first batch of edits
     (appends of every field type with Japanese text in the code page 932, deletes that fill the
     free chain, modifies, searches, refused duplicates).
  2. The other system applies the second batch to that table (reusing the free slots the first
     writer left, splitting and merging the other writer's index pages).
  3. Both systems dump both tables (physical order and every index order) and check them: the
     dumps of one table must be identical on both systems, the checks clean, and the two tables
     identical byte for byte but for the time of the last write.
  4. The demo database (the three cash-book tables from schemas/) is made on both systems (the
     two must be byte-equal but for that time), and the sample export is imported by each
     system into its own copy of the Linux-made one: summaries, dumps and files must agree.

--collation runs instead an experiment: for tables of other locales it measures how far the two
systems' collations (ICU on Linux, the Windows functions on Windows) agree on index order, and
whether one system can read the other's index in order. It reports; it fails only when a tool
fails on its own system's table.

What a system may legitimately change, and is normalised here: Windows programs end their
output lines with CR LF (text mode of the C runtime). Nothing else: output is UTF-8 on both.
"""
import argparse
import difflib
import json
import os
import random
import shutil
import subprocess
import sys
import time

FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL: " + message, flush=True)


def note(message):
    print(message, flush=True)


class Side:
    """The tools of one system, run on paths of the shared work folder."""

    def __init__(self, name, programs, launcher=None):
        self.name = name
        self.programs = programs
        self.launcher = launcher or []
        self.seconds = 0.0

    def path(self, p):
        p = os.path.abspath(p)
        if self.name == "windows":
            # Wine shows the Unix root as drive Z:.
            return "Z:" + p.replace("/", "\\")
        return p

    def run(self, program, *args, env=None):
        command = self.launcher + [self.programs[program]] + list(args)
        full_env = dict(os.environ)
        full_env.update(env or {})
        started = time.monotonic()
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=full_env, timeout=600)
        self.seconds += time.monotonic() - started
        out, err = done.stdout, done.stderr
        if self.name == "windows":
            out = out.replace(b"\r\n", b"\n")
            err = err.replace(b"\r\n", b"\n")
        try:
            text = out.decode("utf-8")
        except UnicodeDecodeError as e:
            fail(f"{self.name} {program} {' '.join(args)}: output is not UTF-8 ({e})")
            text = out.decode("utf-8", "replace")
        return done.returncode, text, err.decode("utf-8", "replace")

    def expect(self, codes, program, *args, env=None):
        rc, out, err = self.run(program, *args, env=env)
        if rc not in codes:
            fail(f"{self.name} {program} {' '.join(args)}: exit status {rc}\n{err}{out[:2000]}")
        return out


# --- edits -------------------------------------------------------------------------------

WORDS = ["表計算", "ソフト", "ダイヤ", "能力", "予定表", "売上", "現金", "普通預金", "水道光熱費",
         "交通費", "ｶﾅ", "ﾃﾞｰﾀ", "申込書", "ボタン", "ポイント", "～", "①", "Ⅲ", "㈱", "髙橋",
         "Ａｂｃ", "abc", "ABC", "Tokyo", "tokyo", "東京", "京都", "ア", "あ", "ー", "十", "貼付",
         "機能", "構造", "暖房", "ｿﾌﾄ", "z", "Z", "9", "-", " ", "検索"]


def ansi_len(text):
    return len(text.encode("cp932"))


def make_name(rng, limit=40):
    name = ""
    for _ in range(rng.randint(1, 4)):
        word = rng.choice(WORDS)
        if ansi_len(name + word) > limit:
            break
        name += word
    return name.strip() or "名無し"


def make_values(rng, code):
    values = {"コード": code, "名前": make_name(rng)}
    if rng.random() < 0.9:
        values["日付"] = rng.choice(["0001-01-01", "1899-12-30", "1900-03-01", "2000-02-29",
                                   "9999-12-31"]) if rng.random() < 0.1 else \
            f"{rng.randint(1980, 2030):04d}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
    if rng.random() < 0.8:
        values["時刻"] = f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:" \
                       f"{rng.randint(0, 59):02d}.{rng.randint(0, 999):03d}"
    if rng.random() < 0.8:
        values["記録時刻"] = f"{rng.randint(1990, 2030):04d}-{rng.randint(1, 12):02d}-" \
                         f"{rng.randint(1, 28):02d} {rng.randint(0, 23):02d}:" \
                         f"{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}.{rng.randint(0, 999):03d}"
    if rng.random() < 0.8:
        values["数量"] = rng.choice([-32768, 32767, 0, rng.randint(-500, 500)])
    if rng.random() < 0.8:
        values["件数"] = rng.choice([0, 65535, rng.randint(0, 65535)])
    if rng.random() < 0.8:
        values["大きな数"] = rng.choice([-9223372036854775808, 9223372036854775807,
                                      9007199254740993, rng.randint(-10**15, 10**15)])
    if rng.random() < 0.8:
        values["単価"] = rng.choice([0.1, -0.0, 1e-300, 1.7976931348623157e308, 5e-324,
                                   123.456, round(rng.uniform(-1e6, 1e6), rng.randint(0, 6)),
                                   rng.uniform(-1, 1)])
    if rng.random() < 0.8:
        values["金額"] = float(f"{rng.randint(-99999999, 99999999) / 100:.2f}")
    if rng.random() < 0.8:
        values["済"] = rng.random() < 0.5
    if rng.random() < 0.7:
        values["印"] = "".join(f"{rng.randint(0, 255):02x}" for _ in range(4))
    if rng.random() < 0.7:
        # Variable bytes are given as the whole stored field.
        values["可変"] = "".join(f"{rng.randint(0, 255):02x}" for _ in range(16))
    if rng.random() < 0.6:
        # Long texts span several BLOB blocks and compress; short ones fit in one.
        values["メモ"] = "".join(rng.choice(WORDS) for _ in range(rng.choice([1, 5, 40, 200])))
    if rng.random() < 0.4:
        values["画像"] = {"hex": "".join(f"{rng.randint(0, 255):02x}"
                                       for _ in range(rng.choice([1, 63, 64, 65, 300])))}
    return values


class EditModel:
    """Which codes are live, so that deletes and modifies name existing records."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.live = []
        self.next_code = 1
        self.refusals = 0  # the duplicate keys asked for on purpose

    def new_code(self):
        code = f"c{self.next_code:04d}"  # stored upper case (the field's char_case)
        self.next_code += 1
        return code

    def append(self):
        code = self.new_code()
        self.live.append(code.upper())
        return {"op": "append", "values": make_values(self.rng, code)}

    def delete(self):
        code = self.live.pop(self.rng.randrange(len(self.live)))
        return {"op": "delete", "where": {"コード": code}}

    def modify(self):
        code = self.rng.choice(self.live)
        changes = make_values(self.rng, code)
        keep = self.rng.sample(sorted(changes), self.rng.randint(1, len(changes)))
        values = {k: changes[k] for k in keep}
        values["コード"] = code
        if self.rng.random() < 0.3:
            values["メモ"] = None
        return {"op": "modify", "where": {"コード": code}, "values": values}

    def searches(self):
        code = self.rng.choice(self.live)
        self.refusals += 2
        return [
            {"op": "locate", "where": {"コード": code}},
            {"op": "locate", "where": {"コード": code.lower()}, "options": ["nocase"]},
            {"op": "locate", "where": {"名前": self.rng.choice(WORDS)}, "options": ["partial"]},
            {"op": "find", "index": "名前順", "key": [self.rng.choice(WORDS)], "nearest": True},
            {"op": "find", "index": "名前大小無視", "key": ["TOKYO"], "nearest": True},
            {"op": "find", "index": "", "key": [code]},
            # Refused: a duplicate primary key, by append and by modify.
            {"op": "append", "values": {"コード": code}},
            {"op": "modify", "where": {"コード": self.rng.choice(self.live)},
             "values": {"コード": code}},
        ]

    def batch(self, appends, deletes, modifies):
        lines = [self.append() for _ in range(appends)]
        lines += self.searches()
        lines += [self.delete() for _ in range(deletes)]
        lines += [self.modify() for _ in range(modifies)]
        # These take the deleted slots back from the free chain.
        lines += [self.append() for _ in range(deletes // 2)]
        lines += self.searches()
        return lines


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for line in lines:
            f.write(json.dumps(line, ensure_ascii=False) + "\n")


# --- comparisons -------------------------------------------------------------------------

def same_text(what, a, b, a_name="linux", b_name="windows"):
    if a == b:
        return True
    diff = difflib.unified_diff(a.splitlines(), b.splitlines(), a_name, b_name, lineterm="")
    fail(f"{what} differ:\n" + "\n".join(list(diff)[:40]))
    return False


def without_stamp(dump_text):
    """A dump without the time of the last write, the one value two writers may not share."""
    dump = json.loads(dump_text)
    dump["header"].pop("LastUpdated", None)
    return json.dumps(dump, ensure_ascii=False, indent=1, sort_keys=True)


# Byte ranges of a table's files that hold the time of the last write (the data header's
# LastUpdated, a double at offset 63). Everything else of two tables written by the same
# operations must agree, the update stamps included.
STAMP_RANGES = {".dat": [(63, 71)]}


def masked(path):
    data = bytearray(open(path, "rb").read())
    for start, end in STAMP_RANGES.get(os.path.splitext(path)[1], []):
        data[start:end] = bytes(end - start)
    return bytes(data)


def same_files(what, dir_a, dir_b, tables):
    for table in tables:
        for ext in (".dat", ".idx", ".blb"):
            a, b = os.path.join(dir_a, table + ext), os.path.join(dir_b, table + ext)
            if os.path.exists(a) != os.path.exists(b):
                fail(f"{what}: {table}{ext} exists on one side only")
                continue
            if not os.path.exists(a):
                continue
            ba, bb = masked(a), masked(b)
            if ba != bb:
                first = next((i for i in range(min(len(ba), len(bb))) if ba[i] != bb[i]),
                             min(len(ba), len(bb)))
                fail(f"{what}: {table}{ext} differ (sizes {len(ba)} and {len(bb)}, first "
                     f"different byte at {first})")


def index_orders(schema):
    # The primary index by position, the others by their Japanese names: the arguments must
    # arrive whole on both systems.
    return ["0"] + [index["name"] for index in schema.get("indexes", [])]


def read_on_both(sides, directory, table, orders, what):
    """Dumps and checks one table on both systems; returns the dump (text) in physical order."""
    dumps = {}
    for order in [None] + orders:
        extra = [] if order is None else ["--order", order]
        outs = {s.name: s.expect([0], "kura-dump", s.path(directory), table, "--json", *extra)
                for s in sides}
        label = "physical order" if order is None else f"order '{order}'"
        same_text(f"{what}: dumps of {table} ({label})", outs["linux"], outs["windows"])
        if order is None:
            dumps = outs
    checks = {s.name: s.expect([0], "kura-check", s.path(directory), table) for s in sides}
    same_text(f"{what}: kura-check of {table}", checks["linux"], checks["windows"])
    if "no problems found" not in checks["linux"]:
        fail(f"{what}: kura-check of {table}: {checks['linux']}")
    return dumps["linux"]


# --- the scenario ------------------------------------------------------------------------

def edit_table(work, sides, schema_path, schema):
    linux, windows = sides
    first = EditModel(seed=21)
    batch1 = first.batch(appends=170, deletes=50, modifies=50)
    batch2 = first.batch(appends=40, deletes=30, modifies=30)
    write_lines(os.path.join(work, "batch1.jsonl"), batch1)
    write_lines(os.path.join(work, "batch2.jsonl"), batch2)
    edits1, edits2 = os.path.join(work, "batch1.jsonl"), os.path.join(work, "batch2.jsonl")

    answers = {}
    tables = {}
    for writer, other in ((windows, linux), (linux, windows)):
        directory = os.path.join(work, f"written-by-{writer.name}")
        os.makedirs(directory)
        tables[writer.name] = directory
        writer.expect([0], "kura-create", writer.path(directory), "T", writer.path(schema_path))
        # The refused duplicates make the status 1.
        a1 = writer.expect([1], "kura-edit", writer.path(directory), "T", writer.path(edits1))
        a2 = other.expect([1], "kura-edit", other.path(directory), "T", other.path(edits2))
        answers[writer.name] = (a1, a2)
        refused = [line for line in (a1 + a2).splitlines() if '"ok":false' in line]
        if len(refused) != first.refusals or any('"KURA_KEYVIOL"' not in r for r in refused):
            fail(f"table written by {writer.name}: {len(refused)} refused edits, expected "
                 f"{first.refusals} duplicate keys:\n" + "\n".join(refused[:10]))
        note(f"table written by {writer.name} then {other.name}: "
             f"{len(batch1) + len(batch2)} edits applied")

    same_text("answers of the first batch", answers["linux"][0], answers["windows"][0])
    same_text("answers of the second batch", answers["linux"][1], answers["windows"][1])

    orders = index_orders(schema)
    dumps = {}
    for writer in ("windows", "linux"):
        dumps[writer] = read_on_both(sides, tables[writer], "T", orders,
                                     f"table written by {writer}")
    same_text("the two tables' dumps (but LastUpdated)", without_stamp(dumps["linux"]),
              without_stamp(dumps["windows"]), "written-by-linux", "written-by-windows")
    same_files("the two tables' files", tables["linux"], tables["windows"], ["T"])
    dump = json.loads(dumps["linux"])
    statuses = [r["status"] for r in dump["records"]]
    note(f"tables: {statuses.count('live')} live and {statuses.count('deleted')} deleted slots, "
         f"identical on both systems")
    if statuses.count("deleted") == 0:
        fail("the edits left no deleted slot: the free chain was not exercised")


CASH_BOOK = ["SORAMI", "KAMOKU", "kubun"]


def import_sample(work, top, sides):
    linux, windows = sides
    demo = {}
    for side in sides:
        directory = os.path.join(work, f"demo-{side.name}", "Table")
        os.makedirs(directory)
        for table in CASH_BOOK:
            side.expect([0], "kura-create", side.path(directory), table,
                        side.path(os.path.join(top, "schemas", table + ".json")))
        demo[side.name] = directory
    same_files("the demo databases made by each system", demo["linux"], demo["windows"], CASH_BOOK)

    sample = os.path.join(top, "samples", "v7-export-2024-04.csv")
    imported = {}
    summaries = {}
    for side in sides:
        directory = os.path.join(work, f"import-{side.name}", "Table")
        shutil.copytree(demo["linux"], directory)
        out = side.expect([0], "v7tov8-import", "--json", side.path(sample), side.path(directory))
        try:
            summary = json.loads(out)
        except json.JSONDecodeError:
            fail(f"{side.name} v7tov8-import: the summary is not JSON: {out[:500]}")
            continue
        if summary.get("outcome") != "complete" or not summary.get("entries_added"):
            fail(f"{side.name} v7tov8-import: {out}")
        # Where the files were and the backup folder's name (a time) are each run's own.
        for key in ("file", "database", "backup"):
            summary.pop(key, None)
        summaries[side.name] = json.dumps(summary, ensure_ascii=False, sort_keys=True, indent=1)
        imported[side.name] = directory
    if len(summaries) < 2:
        return
    same_text("import summaries", summaries["linux"], summaries["windows"])
    for table in CASH_BOOK:
        schema = json.load(open(os.path.join(top, "schemas", table + ".json"), encoding="utf-8"))
        dumps = {side.name: read_on_both(sides, imported[side.name], table, index_orders(schema),
                                         f"import by {side.name}")
                 for side in sides}
        same_text(f"{table} imported by each system (but LastUpdated)",
                  without_stamp(dumps["linux"]), without_stamp(dumps["windows"]),
                  "import-linux", "import-windows")
    same_files("the imported tables' files", imported["linux"], imported["windows"], CASH_BOOK)
    note(f"import: {json.loads(summaries['linux'])['entries_added']} entries, identical on both "
         f"systems")


# --- collation experiment ----------------------------------------------------------------

LATIN_WORDS = [
    "Apfel", "apfel", "Äpfel", "Ärger", "Affe", "Zucker", "zürich", "Zürich", "Muller", "Müller",
    "Mueller", "Mülle", "Strasse", "Straße", "Strasser", "co-op", "coop", "co op", "Co-op",
    "résumé", "resume", "Resume", "naïve", "naive", "öl", "Öl", "Oel", "oel", "Zebra", "10", "9",
    "1a", "_x", "-x", "x-", "'s", "O'Neil", "oneil", "ONeil", "Éclair", "eclair", "Ñandú",
    "nandu", "Œuvre", "oeuvre", "æble", "aeble", "Å", "å", "Åsa", "Asa", "Örn", "Ostra", "Zorn",
    "ÿ", "y", "ß", "ss", "st", "Ss", "chapeau", "Czech", "cukr", "ch", "llama", "luz", "vaca",
    "waffle", "Väter", "Vater", "Vatikan", "½", "1/2", "a", "A", "b", "B", "ab", "aB", "Ab", "AB"]
JAPANESE_WORDS = [
    "あ", "ア", "ｱ", "か", "が", "カ", "ガ", "ｶﾞ", "漢字", "感じ", "幹事", "ー", "ａ", "a", "Ａ",
    "A", "１", "1", "①", "Ⅰ", "高", "髙", "ぁ", "ァ", "ゝ", "ヽ", "〆", "々", "・", "－", "-",
    "あい", "アイ", "ｱｲ", "はは", "ハハ", "ばば", "ぱぱ", "パパ", "ﾊﾟﾊﾟ", "東京", "京都", "ｚ", "z",
    "Z", "～", "ゞ", "ヴ", "ゔ", "ゐ", "ヰ", "ん", "ン", "ﾝ", "日本", "にほん", "ニホン"]
CZECH_WORDS = [
    "hrad", "chata", "cena", "čaj", "cukr", "řeka", "rak", "Řím", "šum", "sud", "Sud", "žába",
    "zima", "ďábel", "dub", "ťuk", "tuk", "ň", "n", "ů", "u", "ú", "ě", "e", "é", "co-op", "coop",
    "co op", "'s", "-x", "_x", "10", "9", "a", "A", "á", "Á", "ch", "Ch", "CH", "h", "H", "i"]
LOCALES = [
    ("ANSI Standard", 932, JAPANESE_WORDS),
    ("Japanese (Japan)", 932, JAPANESE_WORDS),
    ("ANSI Standard", 1252, LATIN_WORDS),
    ("English (United States)", 1252, LATIN_WORDS),
    ("German (Germany)", 1252, LATIN_WORDS),
    ("German (German Phone Book)", 1252, LATIN_WORDS),
    ("French (France)", 1252, LATIN_WORDS),
    ("Swedish (Sweden)", 1252, LATIN_WORDS),
    ("Spanish (Spain, Traditional Sort)", 1252, LATIN_WORDS),
    ("Czech (Czech Republic)", 1250, CZECH_WORDS),
]


def ordered_words(side, directory, env, orders):
    rc, out, err = side.run("kura-dump", side.path(directory), "W", "--json", "--order", orders,
                            env=env)
    if rc != 0:
        return None, err.strip().splitlines()[-1] if err.strip() else f"exit status {rc}"
    return [r["values"]["Word"] for r in json.loads(out)["records"]], None


def agreement(a, b):
    """The share of word pairs both orders put the same way round."""
    pos_a = {w: i for i, w in enumerate(a)}
    pos_b = {w: i for i, w in enumerate(b)}
    words = list(pos_a)
    same = total = 0
    for i in range(len(words)):
        for j in range(i + 1, len(words)):
            total += 1
            if (pos_a[words[i]] < pos_a[words[j]]) == (pos_b[words[i]] < pos_b[words[j]]):
                same += 1
    return same, total


def collation_report(work, sides):
    rows = []
    for n, (locale, code_page, words) in enumerate(LOCALES):
        words = list(dict.fromkeys(words))
        # ASCII names: they must fit every code page tried.
        schema = {"locale": locale, "fields": [{"name": "Word", "type": "string", "length": 20}],
                  "indexes": [{"name": "ByWord", "fields": ["Word"]},
                              {"name": "NoCase", "fields": ["Word"], "case_insensitive": True}]}
        schema_path = os.path.join(work, f"locale{n}.json")
        json.dump(schema, open(schema_path, "w", encoding="utf-8"), ensure_ascii=False)
        edits = os.path.join(work, f"locale{n}.jsonl")
        shuffled = words[:]
        random.Random(n).shuffle(shuffled)
        write_lines(edits, [{"op": "append", "values": {"Word": w}} for w in shuffled])
        env = {"KURA_CODEPAGE": str(code_page)}
        dirs = {}
        for side in sides:
            directory = os.path.join(work, f"locale{n}-{side.name}")
            os.makedirs(directory)
            side.expect([0], "kura-create", side.path(directory), "W", side.path(schema_path),
                        env=env)
            side.expect([0], "kura-edit", side.path(directory), "W", side.path(edits), env=env)
            dirs[side.name] = directory
        for position, index in (("1", "ByWord"), ("2", "NoCase")):
            own = {s.name: ordered_words(s, dirs[s.name], env, position)[0] for s in sides}
            cross = {s.name: ordered_words(s, dirs[other], env, position)
                     for s, other in ((sides[0], "windows"), (sides[1], "linux"))}
            if own["linux"] is None or own["windows"] is None:
                fail(f"{locale}: a system cannot read its own index {index}")
                continue
            same, total = agreement(own["linux"], own["windows"])
            first_difference = next(
                (f"{own['linux'][i]!r} vs {own['windows'][i]!r} at {i}"
                 for i in range(len(words)) if own["linux"][i] != own["windows"][i]), "none")
            cross_text = "; ".join(
                f"{s} reads the other's: " + ("in order" if r[0] is not None else r[1])
                for s, r in cross.items())
            rows.append(f"{locale} (code page {code_page}), index {index}: {len(words)} words, "
                        f"{same}/{total} pairs agree ({100.0 * same / total:.1f} %), identical "
                        f"order: {own['linux'] == own['windows']}; first difference: "
                        f"{first_difference}; {cross_text}")
            note(rows[-1])
            if own["linux"] != own["windows"]:
                note("  linux:   " + " ".join(own["linux"]))
                note("  windows: " + " ".join(own["windows"]))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--linux", required=True, help="the Linux build folder")
    parser.add_argument("--windows", required=True, help="the Windows build folder")
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prefix", required=True, help="the Wine prefix")
    parser.add_argument("--work", required=True, help="a folder for the tables (emptied)")
    parser.add_argument("--collation", action="store_true")
    args = parser.parse_args()

    tools = ["kura-create", "kura-dump", "kura-check", "kura-edit"]

    def programs(build, suffix):
        found = {t: os.path.join(build, "tools", t + suffix) for t in tools}
        found["v7tov8-import"] = os.path.join(build, "app", "import", "v7tov8-import" + suffix)
        for path in found.values():
            if not os.path.isfile(path):
                sys.exit(f"interop: {path} is missing (build both systems first)")
        return found

    linux = Side("linux", programs(args.linux, ""))
    windows = Side("windows", programs(args.windows, ".exe"),
                   [args.wine_run, os.path.abspath(args.prefix)])
    sides = (linux, windows)
    # Both systems in the same Japanese set-up: code page 932 (the Linux default). Both take
    # the local time of the header dumps from the same Unix time zone.
    os.environ.pop("KURA_CODEPAGE", None)

    # A Japanese folder name: every path argument must arrive whole on both systems.
    shutil.rmtree(os.path.abspath(args.work), ignore_errors=True)
    work = os.path.join(os.path.abspath(args.work), "出納帳")
    os.makedirs(work)
    if args.collation:
        collation_report(work, sides)
    else:
        schema_path = os.path.join(args.source, "tests", "interop", "schema.json")
        schema = json.load(open(schema_path, encoding="utf-8"))
        edit_table(work, sides, schema_path, schema)
        import_sample(work, args.source, sides)
    note(f"time in the tools: linux {linux.seconds:.1f} s, windows (Wine) {windows.seconds:.1f} s")
    if FAILURES:
        note(f"interop: {len(FAILURES)} failures")
        return 1
    note("interop: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
