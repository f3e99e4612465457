"""SMARTS reading from Python beside Open Babel's, in one process: `parse_smarts` against Open
Babel's `OBSmartsPattern.Init` over the toolkit's built-in patterns (`src/search/tests/cases/
builtin_patterns.txt`), those with a recursive SMARTS apart from the plain ones, and over the ChEMBL
SMILES read as SMARTS. Open Babel (Debian's `python3-openbabel`, found on the system's path) is a
black-box timing peer only; without it our figures are printed alone. CPU time of the best of the
repeats; the ratio is our time over Open Babel's. Run after ./dev run (or with PYTHONPATH at a built
module):

    taskset -c 3 .venv/bin/python bench/chemistry/smarts_parse_peers.py [repeats] [lines] [path]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

try:
    sys.path.append("/usr/lib/python3/dist-packages")
    from openbabel import openbabel as ob
except ImportError:  # no peer on this machine
    ob = None


def best_of(repeats, texts, parse):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        for t in texts:
            parse(t)
        best = min(best, time.process_time() - start)
    return best


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
    path = Path(sys.argv[3]) if len(sys.argv) > 3 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    builtin = [line.rstrip("\n").split("\t")[-1]
               for line in (root / "src/search/tests/cases/builtin_patterns.txt").open()
               if line.strip() and not line.startswith("#")]
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    chembl = lines[::max(1, len(lines) // limit)][:limit]  # spread over the file, which runs small to large
    sets = {"built-in, recursive": [t for t in builtin if "$(" in t],
            "built-in, plain": [t for t in builtin if "$(" not in t],
            "ChEMBL SMILES as SMARTS": chembl}
    pattern = ob.OBSmartsPattern() if ob else None
    if ob:
        ob.obErrorLog.SetOutputLevel(0)
    ours_all = theirs_all = 0.0
    for name, texts in sets.items():
        texts = [t for t in texts if _reads(t)]
        ours = best_of(repeats, texts, q.parse_smarts)
        line = f"{name:26} {len(texts):6,d} texts  ours {ours / len(texts) * 1e6:8.2f} us"
        ours_all += ours
        if pattern is not None:
            theirs = best_of(repeats, texts, pattern.Init)
            theirs_all += theirs
            line += f"  Open Babel {theirs / len(texts) * 1e6:8.2f} us  ratio {ours / theirs:5.2f}"
        print(line)
    if pattern is not None:
        print(f"{'all':26} ratio {ours_all / theirs_all:5.2f} (time over all texts, each set once)")


def _reads(text):
    try:
        q.parse_smarts(text)
        return True
    except q.SmartsParseError:
        return False


if __name__ == "__main__":
    main()
