"""Tests of tools/codegen/gen_errors.py: golden output of a small fixture and the data checks.

Run with `python3 -m unittest discover tools/codegen/tests` (pytest runs them too). Set
QM_UPDATE_GOLDEN=1 to rewrite the golden files after an intended change of the generated code.
"""
import os
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_errors  # noqa: E402

GOLDEN = HERE / "golden_errors"


def generate(data: Path, out: Path) -> dict:
    cat = gen_errors.Catalogue(data)
    return gen_errors.outputs(cat, out)


class GoldenOutput(unittest.TestCase):
    def test_fixture_matches_golden_files(self):
        files = generate(HERE / "fixtures/errors_mini.toml", GOLDEN)
        if os.environ.get("QM_UPDATE_GOLDEN"):
            for path, text in files.items():
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
        for path, text in files.items():
            with self.subTest(path=str(path.relative_to(GOLDEN))):
                self.assertTrue(path.exists(), "golden file missing; run with QM_UPDATE_GOLDEN=1")
                self.assertEqual(text, path.read_text())

    def test_output_is_deterministic_and_marked(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            first = {p.relative_to(a): t for p, t in generate(HERE / "fixtures/errors_mini.toml", Path(a)).items()}
            second = {p.relative_to(b): t for p, t in generate(HERE / "fixtures/errors_mini.toml", Path(b)).items()}
        self.assertEqual(first, second)
        for rel, text in first.items():
            self.assertTrue(text.startswith(gen_errors.BANNER), rel)
            self.assertNotIn(str(HERE), text, "no absolute paths in generated code")

    def test_check_mode_reports_stale_and_orphaned_files(self):
        with tempfile.TemporaryDirectory() as d:
            out = Path(d)
            data = HERE / "fixtures/errors_mini.toml"
            self.assertEqual(gen_errors.main(["--data", str(data), "--out", d]), 0)
            self.assertEqual(gen_errors.main(["--data", str(data), "--out", d, "--check"]), 0)
            header = out / "src/errors/include/quillmere/errors/alpha.gen.hpp"
            header.write_text(header.read_text() + "// edited by hand\n")
            self.assertEqual(gen_errors.main(["--data", str(data), "--out", d, "--check"]), 1)
            gen_errors.main(["--data", str(data), "--out", d])
            orphan = out / "src/errors/generated/gamma.gen.cpp"
            orphan.write_text(gen_errors.BANNER)
            self.assertEqual(gen_errors.main(["--data", str(data), "--out", d, "--check"]), 1)
            gen_errors.main(["--data", str(data), "--out", d])
            self.assertFalse(orphan.exists(), "regenerating removes files the data no longer produces")


# Each case: data text and the message the generator must stop with (file:line: ...).
BAD_DATA = [
    ("unknown field type",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u128", message = "m" },\n]\n',
     ":5: V: unknown field type u128"),
    ("placeholder naming no field",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u8", message = "{y}" },\n]\n',
     ":5: variant V of E: placeholder {y} names no field"),
    ("duplicate variant",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", message = "a" },\n'
     '  { name = "V", message = "b" },\n]\n',
     "variant V of E is declared twice"),
    ("wraps an unknown type",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "Topology", fields = "ModelEror", '
     'prefix = "p", source = "inner" },\n]\n',
     ":5: variant Topology of E uses unknown type ModelEror"),
    ("nesting by value in a cycle",
     '[[error]]\nname = "A"\nowner = "a"\nvariants = [\n  { name = "V", fields = "B", transparent = true },\n]\n'
     '[[error]]\nname = "B"\nowner = "a"\nvariants = [\n  { name = "W", fields = "A", transparent = true },\n]\n',
     "nests by value in a cycle; hold one of them as Box<...>"),
    ("owners nesting each other by value",
     '[[error]]\nname = "A"\nowner = "a"\nvariants = [\n  { name = "V", fields = "B", transparent = true },\n'
     '  { name = "L", message = "l" },\n]\n'
     '[[error]]\nname = "B"\nowner = "b"\nvariants = [\n  { name = "W", fields = "C", transparent = true },\n'
     '  { name = "L", message = "l" },\n]\n'
     '[[error]]\nname = "C"\nowner = "a"\nvariants = [\n  { name = "X", message = "x" },\n]\n',
     "nest each other by value"),
    ("type that can never be built",
     '[[error]]\nname = "A"\nowner = "a"\nvariants = [\n  { name = "V", fields = "Box<A>", transparent = true },\n]\n',
     "error A has no variant that can be built without nesting itself"),
    ("two message rules",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", message = "m", transparent = true },\n]\n',
     ":5: V: give exactly one of message, prefix, transparent, debug_message"),
    ("prefix with its own separator",
     '[[error]]\nname = "I"\nowner = "a"\nvariants = [\n  { name = "X", message = "x" },\n]\n'
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "I", prefix = "p: " },\n]\n',
     "prefix is the text before"),
    ("source naming no error field",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u8", message = "m", source = "x" },\n]\n',
     "source x names no error field"),
    ("list printed without a debug form",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: Vec<u8>", message = "{x}" },\n]\n',
     "{x} has no message form; write {x:?}"),
    ("list form of a field that is no list",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u8", message = "{x:list}" },\n]\n',
     "{x:list} needs a list field"),
    ("record field placeholder naming no field of the record",
     '[[record]]\nname = "R"\nowner = "a"\nfields = "a: u8"\n[[error]]\nname = "E"\nowner = "a"\n'
     'variants = [\n  { name = "V", fields = "r: R", message = "{r.b}" },\n]\n',
     ":9: variant V of E: placeholder {r.b} names no field"),
    ("field placeholder into a field that is no record",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u8", message = "{x.a}" },\n]\n',
     ":5: variant V of E: placeholder {x.a} names no field"),
    ("duplicate type",
     '[[enum]]\nname = "E"\nowner = "a"\nmembers = ["A"]\n[[error]]\nname = "E"\nowner = "a"\n'
     'variants = [\n  { name = "V", message = "m" },\n]\n',
     ":5: type E is declared twice"),
    ("absent message for a field that is not optional",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: u8", message = "{x}", '
     'absent = { field = "x", message = "none" } },\n]\n',
     ":5: variant V of E: absent field x names no optional field"),
    ("absent message printing the missing value",
     '[[error]]\nname = "E"\nowner = "a"\nvariants = [\n  { name = "V", fields = "x: Option<u8>", message = "{x}", '
     'absent = { field = "x", message = "no {x}" } },\n]\n',
     "the absent message prints {x}, which holds nothing there"),
    ("enumeration values that repeat",
     '[[enum]]\nname = "E"\nowner = "a"\nmembers = ["A", "B"]\nvalues = [1, 1]\n',
     ":1: enum E needs one distinct unsigned 32-bit value per member"),
    ("unknown key",
     '[[error]]\nname = "E"\nowner = "a"\nvariant = []\n',
     ":1: error has unknown key variant"),
    ("debug name of an error enumeration",
     '[[error]]\nname = "E"\nowner = "a"\ndebug_name = "F"\nvariants = [\n  { name = "V", message = "m" },\n]\n',
     ":1: error has unknown key debug_name"),
]


class DataChecks(unittest.TestCase):
    def test_bad_data_is_rejected_with_its_line(self):
        for what, text, expected in BAD_DATA:
            with self.subTest(what), tempfile.TemporaryDirectory() as d:
                data = Path(d) / "errors.toml"
                data.write_text(textwrap.dedent(text))
                with self.assertRaises(gen_errors.DataError) as caught:
                    gen_errors.Catalogue(data)
                self.assertIn(expected, str(caught.exception))
                self.assertIn("errors.toml:", str(caught.exception))

    def test_repository_catalogue_is_valid(self):
        gen_errors.Catalogue(HERE.parents[2] / "data/errors.toml")


if __name__ == "__main__":
    unittest.main()
