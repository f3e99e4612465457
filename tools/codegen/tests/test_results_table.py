"""Tests of bench/results_table.py: the records it refuses, and the heading anchors its links must
match, on a small history and README of their own."""
import copy
import json
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "bench"))
import results_table as rt  # noqa: E402

HISTORY = """# Record

## Build cost (`bench/build-cost`)

```sh
# road.py: a comment inside a fence, not a heading
```

### On the quiet machine

### On the quiet machine
"""

RECORD = {
    "key": "build-cpu", "benchmark": "`bench/build-cost -j 2`", "quantity": "CPU time per 1,000 lines",
    "unit": "CPU-s", "figure": 11.4, "target": {"bound": "at most", "value": 12, "unit": "CPU-s"},
    "ratio_open_babel": None, "conditions": "quiet machine", "date": "2026-12-28",
    "section": "build-cost-benchbuild-cost",
}


def records(*changes):
    out = []
    for i, change in enumerate(changes):
        r = copy.deepcopy(RECORD)
        r["key"] = f"k{i}"
        r.update(change)
        out.append({k: v for k, v in r.items() if v is not ...})
    return json.dumps({"records": out})


class Records(unittest.TestCase):
    def test_accepted_sections(self):
        # A repeated heading takes -1 from its second use on, as the rendered page numbers it.
        for section in ("build-cost-benchbuild-cost", "on-the-quiet-machine", "on-the-quiet-machine-1", None):
            with self.subTest(section=section):
                rt.load_records(records({"section": section}), HISTORY)

    def test_refused_records(self):
        cases = [
            ("a heading inside a code fence", records({"section": "roadpy-a-comment-inside-a-fence-not-a-heading"}),
             "not a heading of bench/history.md"),
            ("a third use of a heading used twice", records({"section": "on-the-quiet-machine-2"}), "not a heading"),
            ("no figure and no note", records({"figure": None}), "needs a note"),
            ("a range given high to low", records({"figure": [8.3, 7.5]}), "figure must be"),
            ("a figure without its date", records({"date": None}), "date must be"),
            ("a target without its unit", records({"target": {"bound": "at most", "value": 12}}), "target must be"),
            ("a ratio of neither kind", records({"ratio_open_babel": {"value": 0.3, "of": "wall time"}}),
             "ratio_open_babel must be"),
            ("a field missing", records({"conditions": ...}), "missing conditions"),
            ("a field the table does not know", records({"comment": "x"}), "unknown comment"),
            ("a benchmark over two lines", records({"benchmark": "one\ntwo"}), "one line"),
            ("one key twice", records({"key": "same"}, {"key": "same"}), "appears twice"),
            ("no records at all", json.dumps({"records": []}), "non-empty list"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                with self.assertRaises(rt.DataError) as caught:
                    rt.load_records(text, HISTORY)
                self.assertIn(message, str(caught.exception))

    def test_readme_needs_its_markers_once_each(self):
        recs = rt.load_records(records({}), HISTORY)
        for text in ("no markers", f"{rt.END}\n{rt.BEGIN}\n", f"{rt.BEGIN}\n{rt.BEGIN}\n{rt.END}\n"):
            with self.subTest(text=text):
                with self.assertRaises(rt.DataError):
                    rt.with_table(text, recs)
        # What lies outside the markers is kept, and writing the table twice changes nothing.
        page = f"intro\n{rt.BEGIN}\nold row\n{rt.END}\nafter\n"
        once = rt.with_table(page, recs)
        self.assertTrue(once.startswith("intro\n") and once.endswith(f"{rt.END}\nafter\n"))
        self.assertNotIn("old row", once)
        self.assertEqual(rt.with_table(once, recs), once)


if __name__ == "__main__":
    unittest.main()
