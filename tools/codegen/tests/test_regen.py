"""Tests of tools/codegen/regen.py on a copy of the tree: a clean copy passes the check, and a
generated file edited by hand fails it, with the file named."""
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools" / "codegen"))
from regen import TREE_PARTS  # noqa: E402


class RegenCheck(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        # The copy sits one level down, beside a link to the data the tree reads (or beside nothing,
        # as the tree is), so a `shared` folder that happens to stand beside the temporary folder
        # is never read.
        self.root = Path(self.tmp.name) / "repo"
        shared = ROOT.parent / "shared"
        if shared.is_dir():
            (Path(self.tmp.name) / "shared").symlink_to(shared)
        ignore = shutil.ignore_patterns("__pycache__", "*.pyc")
        for part in TREE_PARTS:
            if (ROOT / part).is_dir():
                shutil.copytree(ROOT / part, self.root / part, ignore=ignore)
            else:
                shutil.copy2(ROOT / part, self.root / part)

    def tearDown(self):
        self.tmp.cleanup()

    def check(self):
        return subprocess.run([sys.executable, str(self.root / "tools/codegen/regen.py"), "--check"],
                              capture_output=True, text=True)

    def test_clean_copy_passes_and_hand_edit_fails(self):
        clean = self.check()
        self.assertEqual(clean.returncode, 0, clean.stderr)

        edited = self.root / "src/errors/generated/model/model.gen.cpp"
        edited.write_text(edited.read_text() + "// edited by hand\n")
        # A figure changed in the benchmark table instead of in the results it is written from.
        readme = self.root / "bench/README.md"
        readme.write_text(readme.read_text().replace(" molecules/s |", " molecules/s (quiet machine) |", 1))
        stale = self.check()
        self.assertEqual(stale.returncode, 1)
        self.assertIn("model.gen.cpp", stale.stderr)
        self.assertIn("bench/README.md", stale.stderr)

    def test_hand_edited_stubs_fail_the_check(self):
        stubs = self.root / "python/package/__init__.pyi"
        stubs.write_text(stubs.read_text().replace("def to_smiles(self) -> str", "def to_smiles(self) -> bytes", 1))
        stale = self.check()
        self.assertEqual(stale.returncode, 1)
        self.assertIn("__init__.pyi", stale.stderr)

    def test_regen_rewrites_an_edited_file(self):
        edited = self.root / "python/src/generated/py_catalogue.gen.cpp"
        original = edited.read_text()
        edited.write_text(original.replace("quillmere", "quillmare", 1))
        run = subprocess.run([sys.executable, str(self.root / "tools/codegen/regen.py")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(edited.read_text(), original)


if __name__ == "__main__":
    unittest.main()
