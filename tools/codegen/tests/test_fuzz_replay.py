"""Tests of fuzz/replay.py: the inputs a replay runs follow from the tree alone, whatever the
interpreter's hash seed, and the dictionaries read as libFuzzer reads them."""
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "fuzz"))
import replay  # noqa: E402

# The digest of every target's replay inputs (200 mutations each), printed by a fresh interpreter.
DIGESTS = """
import sys
sys.path.insert(0, sys.argv[1])
import hashlib, replay
for target in replay.targets():
    checked_in, made = replay.replay_inputs(target, 200)
    print(target, len(checked_in), len(made), replay.digest_of({hashlib.sha1(d).hexdigest(): d for d in checked_in + made}))
"""


class ReplayInputs(unittest.TestCase):
    def test_two_interpreters_make_the_same_inputs(self):
        runs = [subprocess.run([sys.executable, "-c", DIGESTS, str(ROOT / "fuzz")], capture_output=True, text=True,
                               check=True, env=dict(os.environ, PYTHONHASHSEED=seed)).stdout
                for seed in ("1", "2")]
        self.assertEqual(runs[0], runs[1])
        self.assertEqual(len(runs[0].splitlines()), len(replay.targets()))

    def test_mutations_keep_their_bound_and_the_checked_in_inputs_come_first(self):
        checked_in, made = replay.replay_inputs("smiles", 300)
        self.assertEqual(checked_in[0], next(iter(replay.seeds.inputs("smiles"))))
        self.assertTrue(made)
        self.assertTrue(all(len(m) <= replay.MAX_MUTATION for m in made))
        self.assertFalse(set(made) & set(checked_in))

    def test_dictionary_escapes(self):
        with tempfile.TemporaryDirectory() as d:
            path = Path(d) / "t.dict"
            path.write_text('# comment\n"C"\nname="\\x41\\"\\\\"\n\n', encoding="utf-8")
            self.assertEqual(replay.read_dictionary_file(path), [b"C", b'A"\\'])


if __name__ == "__main__":
    unittest.main()
