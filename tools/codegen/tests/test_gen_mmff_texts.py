"""Tests of tools/codegen/gen_mmff_texts.py: the checks that keep a wrong or damaged MMFF parameter
text out of a build, and C++ literals that hold the text byte for byte. The published texts are not
in the repository, so the checks run against a small text made for the purpose."""
import ast
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_mmff_texts as gen  # noqa: E402

ROWS = [b"0\t1\t1\t10\t3\t-1.027\t0.694\t0.948\tC94", b"5\t0\t1\t1\t0\t0.200\t-0.800\t1.500\t\tDef"]
TEXT = b"*\r\n* \"quoted\" \\ and ?? odd bytes\r\n" + b"\r\n".join(ROWS) + b"\r\n"


def spec_for(data: bytes, **changes) -> gen.Text:
    fields = dict(enum="Torsions94", file="T.PAR", size=len(data), lines=data.count(b"\n"), rows=2,
                  telling=[[0, 1, 1, 10, 3, -1.027, gen.ANY, 0.948], [5, 0, 1, 1, 0, 0.2]])
    fields.update(changes)
    return gen.Text(**fields)


class CheckText(unittest.TestCase):
    def test_accepts_the_text_it_was_made_for(self):
        gen.check_text(spec_for(TEXT, enum="Custom"), TEXT)

    def test_refuses_each_kind_of_damage(self):
        cases = [
            ("size", spec_for(TEXT, size=len(TEXT) + 1), TEXT, "bytes, expected"),
            ("lines", spec_for(TEXT, lines=9), TEXT, "lines, expected 9"),
            ("rows", spec_for(TEXT, rows=3), TEXT, "2 rows, expected 3"),
            ("telling row", spec_for(TEXT, telling=[[0, 1, 1, 10, 3, -1.0]]), TEXT, "no row starts with"),
            ("lone line feeds", spec_for(TEXT.replace(b"\r\n", b"\n")), TEXT.replace(b"\r\n", b"\n"),
             "CR LF"),
            ("no final line end", spec_for(TEXT[:-2]), TEXT[:-2], "does not end with CR LF"),
            ("not ASCII", spec_for(TEXT.replace(b"odd", b"\xe9dd")), TEXT.replace(b"odd", b"\xe9dd"), "not ASCII"),
        ]
        for what, spec, data, message in cases:
            with self.subTest(what):
                with self.assertRaises(gen.TextError) as raised:
                    gen.check_text(spec, data)
                self.assertIn(message, str(raised.exception))

    def test_a_pinned_first_row_must_come_first(self):
        swapped = b"*\r\n" + b"\r\n".join(reversed(ROWS)) + b"\r\n"
        spec = spec_for(swapped)
        with self.assertRaises(gen.TextError) as raised:
            gen.check_text(spec, swapped)
        self.assertIn("first row", str(raised.exception))

    def test_every_published_text_has_a_distinct_file_and_member(self):
        self.assertEqual(len(gen.TEXTS), 16)
        self.assertEqual(len({t.file for t in gen.TEXTS}), 16)
        self.assertEqual(len({t.enum for t in gen.TEXTS}), 16)


class Literals(unittest.TestCase):
    def test_the_literals_hold_the_text_byte_for_byte(self):
        data = TEXT + b"\x01\x7f\ttab\r\n"
        pieces = [ast.literal_eval(line.strip()) for line in gen.cpp_literal_lines(data)]
        self.assertEqual("".join(pieces).encode("latin-1"), data)
        self.assertFalse(any("??" in line for line in gen.cpp_literal_lines(data)))


class Main(unittest.TestCase):
    def test_reports_every_missing_or_damaged_file_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = Path(tmp) / "texts.cpp"
            (Path(tmp) / gen.TEXTS[0].file).write_bytes(b"*\r\n")
            self.assertEqual(gen.main(["--dir", tmp, "--out", str(out)]), 1)
            self.assertFalse(out.exists())

    def test_list_prints_the_file_names(self):
        self.assertEqual(gen.main(["--list"]), 0)


if __name__ == "__main__":
    unittest.main()
