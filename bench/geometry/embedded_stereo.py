"""Not a timing: whether embedded conformers keep the stereo their molecule sets, over many seeds.

Every entry of the stereo corpus (tests/data/stereo_corpus.smi) and the mirror image of each entry
that marks a tetrahedral centre, plus the isomers named below, is embedded once per seed, with
plain distance geometry (`EmbedParams(random_seed=seed)`) and with the ETKDG v3 preset, with and
without its hydrogens as atoms. Each conformer is written as a 3D SD record and read back; the
record keeps the molecule when every CIP label of the molecule's centres and double bonds is the
same read back (a centre the molecule leaves open, such as a tropane nitrogen, may gain a label
from the coordinates; that is not counted). Per preset and form the
script prints the isomers tried, the conformers made, the conformers and isomers that read back as
another molecule, the isomers that found no conformer for any seed, and the median of how far each
stereo double bond's controlling pair lies out of the bond's plane (0 for a planar bond).

Run after ./dev run (or with PYTHONPATH at a built module):

    .venv/bin/python bench/geometry/embedded_stereo.py [--seeds N] [--every K] [--list]

`--every K` takes every K-th corpus entry (1: all of them); `--list` prints each isomer that lost
its stereo or found no conformer.
"""
import argparse
import math
import statistics
import sys
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python" / "tests"))
from stereo_corpus import entries, mirror  # noqa: E402

# Isomers that exist and that the embedding once lost or could not make: a bridged macrocycle's E
# double bond, trans-cyclooctene, 2-quinuclidone and a chiral bridgehead lactam.
NAMED = [
    r"O=C1C[C@H]2CCC/C(=C\C[C@@H]3CCC=C1C3)C2",
    r"O=C1C[C@H]2CCC/C(=C/C[C@@H]3CCC=C1C3)C2",
    "C1=C/CCCCCC/1",
    "C1=C\\CCCCCC/1",
    "O=C1CC2CCN1CC2",
    "O=C1CC[C@H]2CC[N@@]1C2",
]


def presets(seed):
    return [("dg", q.EmbedParams(random_seed=seed)),
            ("etkdg_v3", q.EmbedParams.etkdg_v3().with_json('{"randomSeed": %d}' % seed))]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def twists(m, points):
    """Degrees each stereo double bond's controlling pair lies out of the bond's plane."""
    out = []
    for b in m.bonds():
        if b.stereo_name() not in ("STEREOCIS", "STEREOZ", "STEREOTRANS", "STEREOE"):
            continue
        first, last = b.stereo_atoms()
        axis = sub(points[b.end()], points[b.begin()])
        n1 = cross(sub(points[first], points[b.begin()]), axis)
        n2 = cross(sub(points[last], points[b.end()]), axis)
        norm = math.sqrt(sum(x * x for x in n1) * sum(x * x for x in n2))
        if norm == 0.0:
            continue
        angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(n1, n2)) / norm))))
        out.append(min(angle, 180.0 - angle))
    return out


def labels(m):
    """The CIP labels of atoms and double bonds, by atom index and by atom pair."""
    m = m.with_cip_labels()
    out = {}
    for i in range(m.num_atoms()):
        label = m.atom_property_string(i, "_CIPCode")
        if label:
            out[i] = label
    for b in m.bonds():
        label = m.bond_property_string(b.id(), "_CIPCode")
        if label:
            out[(min(b.begin(), b.end()), max(b.begin(), b.end()))] = label
    return out


def isomers(every):
    texts = []
    for e in entries()[::every]:
        if "stereo-group" in e.kinds:
            continue
        texts.append(e.smiles)
        if e.has_centres():
            texts.append(mirror(e.smiles))
    return NAMED + [t for t in dict.fromkeys(texts) if t not in NAMED]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeds", type=int, default=10)
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    texts = isomers(args.every)
    rows = {}
    for text in texts:
        m = q.Molecule.from_smiles(text)
        want = labels(m)
        for hydrogens in (False, True):
            subject = m.with_hydrogens() if hydrogens else m
            for seed in range(1, args.seeds + 1):
                for name, params in presets(seed):
                    row = rows.setdefault((name, hydrogens), {"made": 0, "lost": 0, "lost_isomers": set(),
                                                               "made_isomers": set(), "twists": []})
                    r = subject.with_3d_conformer_result(params)
                    if not r.ok():
                        continue
                    row["made"] += 1
                    row["made_isomers"].add(text)
                    made = r.molecule()
                    row["twists"] += twists(made, made.coordinates_3d(0))
                    got = labels(q.Molecule.from_sdf(made.to_sdf()))
                    if any(got.get(key) != label for key, label in want.items()):
                        row["lost"] += 1
                        row["lost_isomers"].add(text)
    print(f"{len(texts)} isomers, seeds 1 to {args.seeds}")
    print("preset    hydrogens  conformers  lost  isomers lost  no conformer  median twist")
    for (name, hydrogens), row in sorted(rows.items()):
        never = [t for t in texts if t not in row["made_isomers"]]
        twist = statistics.median(row["twists"]) if row["twists"] else float("nan")
        print(f"{name:9} {str(hydrogens):10} {row['made']:10} {row['lost']:5} {len(row['lost_isomers']):13} "
              f"{len(never):13} {twist:13.1f}")
        if args.list:
            for t in sorted(row["lost_isomers"]):
                print("    lost:", t)
            for t in never:
                print("    no conformer:", t)


if __name__ == "__main__":
    main()
