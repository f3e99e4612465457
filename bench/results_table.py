#!/usr/bin/env python3
"""Writes the table of benchmark figures in bench/README.md from bench/results.json.

    results_table.py            rewrite the table between the README's two marker comments
    results_table.py --check    write nothing; exit 1 when the README's table is not what
                                results.json gives

Every record's `section` must be a heading of bench/history.md (as its anchor), so the table's
links lead somewhere; a record without a figure must say why in its `note`. Standard library only:
`./dev regen` runs this before anything is built.
"""
from __future__ import annotations

import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
RESULTS = HERE / "results.json"
README = HERE / "README.md"
HISTORY = HERE / "history.md"

BEGIN = "<!-- results table: written by bench/results_table.py from bench/results.json, do not edit -->"
END = "<!-- end of results table -->"

BOUNDS = ("at least", "at most", "at most about", "under", "above")
# How a ratio to Open Babel reads: our CPU time over its, or our rate over its.
RATIO_KINDS = {"time": "of its CPU time", "rate": "times its rate"}
REQUIRED = ("key", "benchmark", "quantity", "unit", "figure", "target", "ratio_open_babel",
            "conditions", "date", "section")
OPTIONAL = ("note", "detail")


class DataError(Exception):
    pass


def anchors(markdown: str) -> set[str]:
    """The anchors GitHub gives the headings of a Markdown text (fenced code is not headings)."""
    found: set[str] = set()
    seen: dict[str, int] = {}
    fenced = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            fenced = not fenced
            continue
        m = None if fenced else re.match(r"#{1,6} +(.*?) *#* *$", line)
        if not m:
            continue
        slug = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        # A repeated heading gets -1, -2, ... in order of appearance.
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        found.add(slug if n == 0 else f"{slug}-{n}")
    return found


def is_number(x) -> bool:
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def number(x) -> str:
    if isinstance(x, int):
        return f"{x:,}"
    whole, _, frac = repr(x).partition(".")
    return f"{int(whole):,}" + (f".{frac}" if frac else "")


def figure_text(figure) -> str:
    if isinstance(figure, list):
        return f"{number(figure[0])} to {number(figure[1])}"
    return number(figure)


def check_record(r, history_anchors: set[str]) -> None:
    if not isinstance(r, dict):
        raise DataError(f"a record is not an object: {r!r}")
    key = r.get("key")
    if not isinstance(key, str) or not re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", key):
        raise DataError(f"record key {key!r}: lower-case words joined by hyphens")
    where = f"record {key}"
    missing = [f for f in REQUIRED if f not in r]
    unknown = [f for f in r if f not in REQUIRED and f not in OPTIONAL]
    if missing or unknown:
        raise DataError(f"{where}: " + "; ".join(
            ([f"missing {', '.join(missing)}"] if missing else []) + ([f"unknown {', '.join(unknown)}"] if unknown else [])))
    for f in ("benchmark", "quantity", "unit", "conditions"):
        if not isinstance(r[f], str) or not r[f].strip() or "\n" in r[f]:
            raise DataError(f"{where}: {f} must be one line of text")
    figure = r["figure"]
    if figure is None:
        if not r.get("note"):
            raise DataError(f"{where}: a record without a figure needs a note saying why")
    elif not (is_number(figure) or (isinstance(figure, list) and len(figure) == 2
                                    and all(is_number(x) for x in figure) and figure[0] <= figure[1])):
        raise DataError(f"{where}: figure must be a number, a [low, high] range or null")
    target = r["target"]
    if target is not None:
        if (not isinstance(target, dict) or set(target) != {"bound", "value", "unit"}
                or target["bound"] not in BOUNDS or not is_number(target["value"])
                or not isinstance(target["unit"], str)):
            raise DataError(f"{where}: target must be null or {{bound, value, unit}} with bound one of "
                            + ", ".join(BOUNDS))
    ratio = r["ratio_open_babel"]
    if ratio is not None and (not isinstance(ratio, dict) or set(ratio) != {"value", "of"}
                              or not is_number(ratio["value"]) or ratio["of"] not in RATIO_KINDS):
        raise DataError(f"{where}: ratio_open_babel must be null or {{value, of}} with of one of "
                        + ", ".join(RATIO_KINDS))
    date = r["date"]
    if not (date is None and figure is None) and not (isinstance(date, str) and re.fullmatch(r"\d{4}-\d\d-\d\d", date)):
        raise DataError(f"{where}: date must be YYYY-MM-DD (null only without a figure)")
    section = r["section"]
    if section is not None and section not in history_anchors:
        raise DataError(f"{where}: section {section!r} is not a heading of bench/history.md")


def cell(text: str) -> str:
    return text.replace("|", "\\|")


def table(records: list[dict]) -> str:
    rows = ["| key | benchmark | today's figure | target | ratio to Open Babel | date |",
            "|---|---|---|---|---|---|"]
    for r in records:
        key = f"[`{r['key']}`](history.md#{r['section']})" if r["section"] else f"`{r['key']}`"
        figure = "none recorded" if r["figure"] is None else f"{figure_text(r['figure'])} {r['unit']}"
        t = r["target"]
        target = f"{t['bound']} {number(t['value'])} {t['unit']}" if t else ""
        q = r["ratio_open_babel"]
        ratio = f"{number(q['value'])} {RATIO_KINDS[q['of']]}" if q else ""
        rows.append("| " + " | ".join(cell(c) for c in (key, r["benchmark"], figure, target, ratio, r["date"] or ""))
                    + " |")
    return "\n".join(rows) + "\n"


def load_records(results_text: str, history_text: str) -> list[dict]:
    try:
        data = json.loads(results_text)
    except json.JSONDecodeError as e:
        raise DataError(f"bench/results.json: {e}") from None
    records = data.get("records") if isinstance(data, dict) else None
    if not isinstance(records, list) or not records:
        raise DataError("bench/results.json: expected an object with a non-empty list `records`")
    history_anchors = anchors(history_text)
    keys = set()
    for r in records:
        check_record(r, history_anchors)
        if r["key"] in keys:
            raise DataError(f"record key {r['key']} appears twice")
        keys.add(r["key"])
    return records


def with_table(readme_text: str, records: list[dict]) -> str:
    """The README with the text between its markers replaced by the table."""
    start, end = readme_text.find(BEGIN), readme_text.find(END)
    if start < 0 or end < start or readme_text.count(BEGIN) != 1 or readme_text.count(END) != 1:
        raise DataError("bench/README.md: needs the two marker comments once each, in order:\n"
                        f"  {BEGIN}\n  {END}")
    head = readme_text[:start + len(BEGIN)]
    return head + "\n" + table(records) + readme_text[end:]


def main(argv: list[str]) -> int:
    try:
        records = load_records(RESULTS.read_text(encoding="utf-8"), HISTORY.read_text(encoding="utf-8"))
        current = README.read_text(encoding="utf-8")
        wanted = with_table(current, records)
    except (DataError, OSError) as e:
        print(e, file=sys.stderr)
        return 1
    if "--check" in argv:
        if current != wanted:
            print(f"stale generated table (run bench/results_table.py): {README}", file=sys.stderr)
            return 1
        return 0
    if current != wanted:
        README.write_text(wanted, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
