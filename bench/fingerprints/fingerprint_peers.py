"""MACCS keys and the default path fingerprint over an even sample of the ChEMBL file, from
Python on one core, side by side with Open Babel's MACCS and FP2 fingerprints of the same SMILES
when `obabel` is on the PATH (run as a separate program, a timing peer only). Our figure is the
process CPU time of the fingerprint calls over molecules read before timing; Open Babel's is the
child's CPU time for the whole conversion, less that of reading alone (`-osmi`). Each figure is the
best of `repeats` passes; passes alternate between the two programs.

    taskset -c 3 .venv/bin/python bench/fingerprints/fingerprint_peers.py [--file PATH] [--limit N] [--repeats N]

Run after ./dev run (or with PYTHONPATH at a built module).
"""
import argparse
import gzip
import json
import os
import resource
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import quillmere as q


def ours(molecules, call):
    start = time.process_time()
    for m in molecules:
        call(m)
    return time.process_time() - start


def child_cpu(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    parser = argparse.ArgumentParser()
    parser.add_argument("--file", default=str(root.parent / "shared" / "data" / "chembl-47k.smi.gz"))
    parser.add_argument("--limit", type=int, default=10000)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    with gzip.open(args.file, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    # The file runs from small molecules to large: an even sample across it.
    lines = lines[:: max(1, len(lines) // args.limit)][: args.limit]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    obabel = shutil.which("obabel")
    jobs = [("maccs", lambda m: m.maccs_fingerprint(), "MACCS"),
            ("path", lambda m: m.topological_fingerprint(), "FP2")]
    results = {"molecules": len(molecules)}
    with tempfile.TemporaryDirectory() as tmp:
        smi = os.path.join(tmp, "in.smi")
        Path(smi).write_text("\n".join(lines) + "\n", encoding="utf-8")
        for name, call, peer in jobs:
            best, best_peer, best_read = float("inf"), float("inf"), float("inf")
            for _ in range(args.repeats):
                best = min(best, ours(molecules, call))
                if obabel:
                    best_peer = min(best_peer, child_cpu([obabel, smi, "-ofpt", f"-xf{peer}"]))
                    best_read = min(best_read, child_cpu([obabel, smi, "-osmi"]))
            row = {"per_second": len(molecules) / best, "us_per_molecule": 1e6 * best / len(molecules)}
            if obabel:
                peer_time = max(best_peer - best_read, 1e-9)
                row["peer_us_per_molecule"] = 1e6 * peer_time / len(lines)
                row["ratio"] = (best / len(molecules)) / (peer_time / len(lines))
            results[name] = row
            line = f"{name}: {row['per_second']:,.0f} molecules/s, {row['us_per_molecule']:.0f} us a molecule"
            if obabel:
                line += f"; Open Babel {peer} {row['peer_us_per_molecule']:.0f} us, ratio {row['ratio']:.2f}"
            print(line)
    print(json.dumps(results))


if __name__ == "__main__":
    main()
