"""Not a timing: dumps every CIP label the labeller gives, so that two builds' dumps can be compared
with `cmp` (speed work on the labeller must keep every label, neighbour order, rewritten stereo
atom and error text). One line per molecule and reading: its source and id, the reading, then
every labelled atom and bond with its neighbour order, or the error.

The molecules: the stereo corpus and each mirror image, the hand-worked centres, double bonds and
axes, every SMILES literal of the CIP tests that reads, and (when the shared data is there) the
ChEMBL molecules given seeded stereocentres as bench/chemistry/cip_labels.py makes them. Each is
labelled as read and with explicit hydrogens; the corpus, the hand-worked cases and the test
molecules also under a ladder of iteration budgets, which must fail or succeed at the same step.

    .venv/bin/python bench/chemistry/cip_label_dump.py OUT [--no-chembl] [--chembl-step N]
"""
import argparse
import gzip
import random
import re
import sys
import time
from pathlib import Path

import quillmere as q

# The seeded centres are the timing's own, so that the dump covers the molecules it times.
from cip_labels import with_random_centres

ROOT = Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
CHEMBL = ROOT.parent / "shared" / "data" / "chembl-47k.smi.gz"
TEST_FILES = [
    "src/stereo/tests/cip_labels_test.cpp",
    "src/stereo/tests/cip_rules_test.cpp",
    "src/stereo/tests/cip_digraph_test.cpp",
    "src/facade/tests/molecule/cip_label_ops_test.cpp",
    "python/tests/molecule/test_cip_labels.py",
    "python/tests/molecule/test_cip_hand_cases.py",
    "python/tests/molecule/test_cip_hand_bonds.py",
    "python/tests/molecule/test_stereo_corpus_labels.py",
]
BUDGETS = (1, 2, 3, 5, 8, 13, 30, 100, 300, 1000, 3000)
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)+)"')


def outcome(m, options=None):
    try:
        labelled = m.with_cip_labels() if options is None else m.with_cip_labels_with_options(options)
    except q.OperationError as e:
        cause = e.__cause__
        return "error: " + (str(cause) if cause is not None else str(e))
    parts = []
    for a in labelled.atoms():
        d = a.cip_descriptor()
        if d is not None:
            parts.append(f"a{a.id()}={d.value}{a.cip_neighbor_order()}")
    for b in labelled.bonds():
        d = b.cip_descriptor()
        if d is not None:
            parts.append(f"b{b.id()}={d.value}{b.cip_neighbor_order()}:{b.stereo_name()}:{b.stereo_atoms()}")
    return " ".join(parts) if parts else "-"


def corpus_lines(path, columns):
    for line in path.read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            yield line.split("\t")[:columns]


def mirror(text):
    return re.sub(r"@@|@", lambda x: "@" if x.group() == "@@" else "@@", text)


def test_literals():
    seen = set()
    for name in TEST_FILES:
        path = ROOT / name
        if not path.exists():
            continue
        for i, text in enumerate(LITERAL.findall(path.read_text(encoding="utf-8"))):
            if text in seen or " " in text or len(text) > 400:
                continue
            seen.add(text)
            try:
                m = q.Molecule.from_smiles(text)
            except Exception:  # most literals are not SMILES
                continue
            yield f"{Path(name).name}:{i}", text, m




def chembl(step):
    with gzip.open(CHEMBL, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    rng = random.Random(20261217)  # the same molecules as bench/chemistry/cip_labels.py
    for i, line in enumerate(lines):
        try:
            text = with_random_centres(line, rng)
            m = q.Molecule.from_smiles(text)
        except q.SmilesError:
            continue
        if i % step == 0 and m.tetrahedral_stereo():
            yield f"chembl:{i}", text, m


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--no-chembl", action="store_true")
    parser.add_argument("--chembl-step", type=int, default=1)
    args = parser.parse_args()
    start = time.perf_counter()
    count = 0
    with open(args.out, "w", encoding="utf-8") as out:
        def emit(source, ident, reading, result):
            nonlocal count
            count += 1
            out.write(f"{source}\t{ident}\t{reading}\t{result}\n")

        def readings(source, ident, m, budgets):
            emit(source, ident, "as read", outcome(m))
            emit(source, ident, "with hydrogens", outcome(m.with_hydrogens()))
            for n in budgets:
                emit(source, ident, f"budget {n}", outcome(m, q.CipLabelOptions(max_recursive_iterations=n)))

        for smiles, ident, _ in corpus_lines(DATA / "stereo_corpus.smi", 3):
            for reading, text in (("", smiles), (" mirror", mirror(smiles))):
                try:
                    m = q.Molecule.from_smiles(text)
                except q.SmilesError as e:
                    emit("corpus", ident + reading, "read", f"error: {e}")
                    continue
                readings("corpus", ident + reading, m, BUDGETS)
        for name in ("cip_hand_cases.smi", "cip_hand_bonds.smi"):
            for smiles, ident in corpus_lines(DATA / name, 2):
                for reading, text in (("", smiles), (" mirror", mirror(smiles))):
                    readings(name, ident + reading, q.Molecule.from_smiles(text), BUDGETS)
        for i, block in enumerate((DATA / "cip_hand_axes.sdf").read_text(encoding="utf-8").split("$$$$\n")):
            if block.strip():
                readings("cip_hand_axes.sdf", str(i), q.Molecule.from_sdf(block + "$$$$\n"), BUDGETS)
        for ident, text, m in test_literals():
            readings("tests", f"{ident}:{text}", m, BUDGETS)
        if not args.no_chembl and CHEMBL.exists():
            for ident, text, m in chembl(args.chembl_step):
                readings("chembl", f"{ident}:{text}", m, ())
            out.flush()
    print(f"{count} lines in {time.perf_counter() - start:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
