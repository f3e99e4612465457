"""Tests of the checks that let a build take the tables that are not shipped: the version-1 torsion
preferences (gen_torsion_preferences.py --v1) and the ring-system templates (gen_ring_templates.py
--file). The published files are not in the repository, so each check runs on a file made to the
published size and line count around the published telling rows."""
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_ring_templates as rings  # noqa: E402
import gen_torsion_preferences as torsions  # noqa: E402


def made(fixed: dict[int, str], count: int, size: int, filler: str, fill_at: str) -> bytes:
    """A text of `count` CR LF lines and `size` bytes: the `fixed` lines at their places and `filler`
    everywhere else, widened at `fill_at` (by blanks, which change no field) to make up the size."""
    free = count - len(fixed)
    base = sum(len(line) + 2 for line in fixed.values()) + free * (len(filler) + 2)
    extra, rest = divmod(size - base, free)
    fillers = iter(filler.replace(fill_at, fill_at + " " * (extra + (i < rest)), 1) for i in range(free))
    return "".join((fixed[i] if i in fixed else next(fillers)) + "\r\n" for i in range(count)).encode("ascii")


class VersionOneTorsions(unittest.TestCase):
    FILLER = "[C:1][C:2][C:3][C:4] 1 0.0 1 0.0 1 0.0 1 0.0 1 0.0 1 0.0"

    def table(self, first_twice: bool = True, filler: str = FILLER, size: int = 28444) -> bytes:
        fixed = {0: torsions.ESTER, 375: torsions.DOUBLE_BOND} | ({1: torsions.ESTER} if first_twice else {})
        return made(fixed, 376, size, filler, " 1 0.0")

    def supply(self, data: bytes) -> tuple[int, str]:
        with tempfile.TemporaryDirectory() as folder:
            source, out = Path(folder) / "v1.txt", Path(folder) / "v1.gen.cpp"
            source.write_bytes(data)
            return torsions.supply_v1(source, out), out.read_text() if out.exists() else ""

    def test_the_published_form_is_embedded(self):
        status, cpp = self.supply(self.table())
        self.assertEqual(status, 0)
        self.assertIn("const std::string_view k_torsion_preferences_v1 =\n", cpp)
        self.assertEqual(cpp.count('\\r\\n"'), 376)

    def test_damage_is_refused(self):
        for name, data in [
            ("one byte more", self.table(size=28445)),
            ("a line feed alone", self.table().replace(b"\r\n", b" \n", 1)),
            ("first line once", self.table(first_twice=False)),
            ("lines without their last field", self.table(filler=self.FILLER[: -len(" 0.0")])),
        ]:
            with self.subTest(name):
                self.assertEqual(self.supply(data), (1, ""))


class RingTemplates(unittest.TestCase):
    FILLER = "[!#200]1-[!#200]-[!#200]-[!#200]-[!#200]-[!#200]-1 |(0,0,;1,0,;2,0,;2,1,;1,1,;0,1,)|"

    def library(self, size: int = 454465) -> bytes:
        return made(dict(rings.TELLING), 578, size, self.FILLER, ")|")

    def test_the_built_in_rows_are_the_telling_rows(self):
        self.assertEqual(rings.built_in_text(), "".join(row + "\r\n" for row in rings.TELLING.values()))

    def test_the_published_form_is_accepted_and_damage_refused(self):
        data = self.library()
        rings.check(data)
        moved = dict(rings.TELLING)
        moved[74] = moved.pop(73)
        for name, damaged, message in [
            ("size", self.library(size=454466), "454466 bytes, expected 454465"),
            ("a telling row moved", made(moved, 578, 454465, self.FILLER, ")|"), "row 73"),
            ("no coordinate block", data.replace(b" |(0,0,;", b" [(0,0,;", 1), "coordinate block"),
            ("a line feed alone", data.replace(b")|\r\n", b")| \n", 1), "CR LF"),
        ]:
            with self.subTest(name), self.assertRaisesRegex(rings.TemplateError, message):
                rings.check(damaged)


if __name__ == "__main__":
    unittest.main()
