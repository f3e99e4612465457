"""Whether a pattern-fingerprint screen pays before substructure matching, from Python on one core:
every molecule of the ChEMBL file that reads (read first, not timed) is asked about each query in
four ways, side by side in one run, and every way must find the same hits:

- `has_substruct_match`: the plain question, nothing else;
- `compiled`: `substruct_matches_compiled` of the query compiled once;
- `screen, fingerprint per query`: the molecule's pattern fingerprint computed in the loop, its bits
  tested against the query's, then the compiled match for the molecules that pass (what a screen
  costs when nothing is kept between queries);
- `screen, fingerprints kept`: the same with the molecules' bits computed once beforehand (their
  cost, a one-core `pattern_fingerprint_list()`, is printed apart), as a store of fingerprints would
  serve many queries.

Run after ./dev run (or with PYTHONPATH at a built module):

    taskset -c 3 .venv/bin/python bench/chemistry/substructure_screen.py [path] [repeats] [smarts ...]
"""
import gzip
import sys
import time
from pathlib import Path

import quillmere as q

QUERIES = ["c1ccccc1O", "C(=O)[NX3]", "[#6]S(=O)(=O)N", "c1ccc2c(c1)[nH]c1ccccc12", "C1CCC2(CC1)OCCO2"]


def best_of(repeats, run):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def main() -> None:
    root = Path(__file__).resolve().parents[2]
    path = Path(sys.argv[1]) if len(sys.argv) > 1 else root.parent / "shared" / "data" / "chembl-47k.smi.gz"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    queries = sys.argv[3:] or QUERIES
    with gzip.open(path, "rt", encoding="utf-8") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    molecules = []
    for line in lines:
        try:
            molecules.append(q.Molecule.from_smiles(line))
        except q.SmilesError:
            pass
    batch = q.MoleculeBatch.from_records(molecules, "raise").with_parallel_jobs(1)
    seconds, fingerprints = best_of(repeats, batch.pattern_fingerprint_list)
    kept = [set(fp.on_bits()) for fp in fingerprints]
    print(f"{len(molecules)} of {len(lines)} molecules read; their pattern fingerprints on one worker: {seconds:.3f} s")
    for smarts in queries:
        query = q.parse_smarts(smarts)
        compiled = q.compile_query(query)
        screen = set(q.pattern_query_fingerprint(query).on_bits())

        def plain():
            return [i for i, m in enumerate(molecules) if m.has_substruct_match(query)]

        def with_compiled():
            return [i for i, m in enumerate(molecules) if m.substruct_matches_compiled(compiled)]

        def screen_per_query():
            return [i for i, m in enumerate(molecules)
                    if screen <= set(m.pattern_fingerprint().on_bits()) and m.substruct_matches_compiled(compiled)]

        def screen_kept():
            return [i for i, m in enumerate(molecules) if screen <= kept[i] and m.substruct_matches_compiled(compiled)]

        candidates = sum(screen <= bits for bits in kept)
        rows = [(name, *best_of(repeats, run)) for name, run in [
            ("has_substruct_match", plain), ("compiled", with_compiled),
            ("screen, fingerprint per query", screen_per_query), ("screen, fingerprints kept", screen_kept)]]
        hits = rows[0][2]
        assert all(found == hits for _, _, found in rows), f"{smarts}: the roads found different hits"
        print(f"{smarts}: {len(hits)} hits, {candidates} molecules pass the screen")
        for name, best, _ in rows:
            print(f"  {name:30} best of {repeats}: {best:.3f} s, {best / len(molecules) * 1e6:.2f} us per molecule")


if __name__ == "__main__":
    main()
