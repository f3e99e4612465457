#!/usr/bin/env python3
"""Writes the table of ARCHITECTURE.md that maps each group of Molecule's methods to its body file.

    gen_method_map.py            rewrite the table between the two marker comments
    gen_method_map.py --check    write nothing; exit 1 when the table is not what the code gives

The methods are those data/py_classes.toml declares for Molecule; the file of each is the binding
source under python/src that defines its body `Molecule_<name>(`. Every method must have exactly
one body, and every body file a group title below. Standard library only: `./dev regen` runs this
before anything is built.
"""
from __future__ import annotations

import re
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CLASSES = ROOT / "data/py_classes.toml"
SOURCES = ROOT / "python/src"
DOC = ROOT / "ARCHITECTURE.md"

BEGIN = "<!-- Molecule methods: written by tools/codegen/gen_method_map.py, do not edit -->"
END = "<!-- end of Molecule methods -->"

# The group each body file holds, in the table's order (by topic folder, then as a reader looks
# for them). A body file that is not named here fails the run.
GROUPS = {
    "molecule/py_molecule.cpp": "construction, SMILES text, binary form, copies",
    "molecule/py_molecule_builder.cpp": "the builder",
    "molecule/py_topology_block.cpp": "topology blocks",
    "molecule/py_atoms_bonds.cpp": "atoms and bonds",
    "molecule/py_properties.cpp": "properties",
    "molecule/py_molecule_sanitize.cpp": "valence, Kekule form, aromaticity, radicals, rings, sanitize",
    "molecule/py_chemistry_problems.cpp": "valence check, chemistry problems",
    "molecule/py_molecule_hydrogens.cpp": "hydrogens",
    "molecule/py_molecule_stereo.cpp": "stereo perception",
    "molecule/py_cip_labels.cpp": "CIP labels",
    "molecule/py_stereoisomers.cpp": "stereoisomers",
    "io/py_molecular_io.cpp": "Mol, SD, Mol2 and XYZ reading and writing",
    "io/py_cx_smiles.cpp": "CXSMILES writing",
    "io/py_molecule_archive.cpp": "archives",
    "io/py_molecule_from_rdkit.cpp": "reading an outside toolkit's molecule",
    "search/py_search.cpp": "SMARTS and substructure search",
    "fingerprints/py_fingerprints_morgan.cpp": "Morgan fingerprints",
    "fingerprints/py_fingerprints_pairs_torsions.cpp": "atom-pair and torsion fingerprints",
    "fingerprints/py_path_fingerprints.cpp": "path fingerprints",
    "fingerprints/py_substructure_fingerprints.cpp": "substructure-key fingerprints",
    "fingerprints/py_fingerprint_generators.cpp": "fingerprints by generator",
    "fingerprints/py_atom_codes.cpp": "atom codes",
    "descriptors/py_descriptors.cpp": "descriptors",
    "geometry/py_coordinates.cpp": "coordinate blocks and conformers",
    "geometry/py_molecule_coordinates.cpp": "setting coordinates and conformers",
    "geometry/py_distance_matrix.cpp": "distance matrices",
    "geometry/py_embed_params.cpp": "embedding parameters",
    "geometry/py_embedding.cpp": "3D embedding",
    "geometry/py_alignment.cpp": "alignment",
    "geometry/py_mmff.cpp": "MMFF properties",
    "geometry/py_mmff_optimization.cpp": "MMFF optimisation",
    "geometry/py_uff.cpp": "UFF optimisation",
    "geometry/py_persistent_forcefield.cpp": "persistent force fields",
    "depiction/py_molecule_layout.cpp": "2D layout",
    "depiction/py_drawing.cpp": "drawing",
    "reactions/py_reactions.cpp": "reactions",
    "reactions/py_tautomers.cpp": "tautomers",
}

BODY = re.compile(r"^\S[^\n;]*?\bMolecule_(\w+)\(", re.MULTILINE)


class DataError(Exception):
    pass


def molecule_methods() -> list[str]:
    data = tomllib.loads(CLASSES.read_text())
    for cls in data.get("class", []):
        if cls["name"] == "Molecule":
            return [m["name"] for m in cls.get("method", [])]
    raise DataError(f"{CLASSES}: no class Molecule")


def body_files() -> dict[str, list[str]]:
    """For each function name `Molecule_<name>`: the body files (relative to python/src) defining it."""
    found: dict[str, list[str]] = {}
    for path in sorted(SOURCES.rglob("*.cpp")):
        if ".gen." in path.name:
            continue
        relative = path.relative_to(SOURCES).as_posix()
        for match in BODY.finditer(path.read_text()):
            found.setdefault(match.group(1), []).append(relative)
    return found


def shorten(names: list[str]) -> list[str]:
    """The names of one file, each `_with_params` form folded into its plain one as `name[_with_params]`,
    and numbered runs (`slogp_vsa_1` ... `slogp_vsa_12`) as `slogp_vsa_{1..12}`."""
    present = set(names)
    folded = []
    for name in names:
        plain = re.sub(r"_with_params(_?)$", r"\1", name)
        if plain != name and plain in present:
            continue
        suffix = "_" if name.endswith("_") else ""
        paired = name[: len(name) - len(suffix)] + "_with_params" + suffix
        folded.append(f"{name[: len(name) - len(suffix)]}[_with_params]{suffix}" if paired in present else name)
    out: list[str] = []
    i = 0
    while i < len(folded):
        m = re.fullmatch(r"(.*_)(\d+)", folded[i])
        j = i
        if m:
            while j + 1 < len(folded) and folded[j + 1] == f"{m.group(1)}{int(m.group(2)) + (j + 1 - i)}":
                j += 1
        if j - i >= 2:
            out.append(f"{m.group(1)}{{{m.group(2)}..{int(m.group(2)) + j - i}}}")
        else:
            out.extend(folded[i : j + 1])
        i = j + 1
    return out


def table() -> str:
    methods = molecule_methods()
    bodies = body_files()
    by_file: dict[str, list[str]] = {}
    for name in methods:
        files = bodies.get(name, [])
        if len(files) != 1:
            raise DataError(f"Molecule.{name}: {len(files)} body files define Molecule_{name}: {files}")
        by_file.setdefault(files[0], []).append(name)
    unnamed = sorted(set(by_file) - set(GROUPS))
    if unnamed:
        raise DataError(f"body files without a group title in {Path(__file__).name}: {unnamed}")
    gone = sorted(set(GROUPS) - set(by_file))
    if gone:
        raise DataError(f"group titles of files that define no Molecule method: {gone}")
    rows = ["| group | file (under `python/src/`) | methods |", "|---|---|---|"]
    for relative, title in GROUPS.items():
        names = ", ".join(f"`{n}`" for n in shorten(by_file[relative]))
        rows.append(f"| {title} | `{relative}` | {names} |")
    lead = (f"Molecule's {len(methods)} methods, by the file that holds their bodies; "
            "`name[_with_params]` is both forms.")
    return "\n".join([BEGIN, lead, "", *rows, END])


def rewrite(text: str, new_table: str) -> str:
    begin, end = text.find(BEGIN), text.find(END)
    if begin < 0 or end < begin:
        raise DataError(f"{DOC}: the marker comments of the table are missing")
    return text[:begin] + new_table + text[end + len(END):]


def main(argv: list[str]) -> int:
    check = "--check" in argv
    try:
        text = DOC.read_text()
        new = rewrite(text, table())
    except DataError as error:
        print(f"gen_method_map.py: {error}", file=sys.stderr)
        return 1
    if new == text:
        return 0
    if check:
        print(f"stale generated files (run tools/codegen/gen_method_map.py): {DOC.relative_to(ROOT)}",
              file=sys.stderr)
        return 1
    DOC.write_text(new)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
