"""Typed use of the module, checked by mypy in strict mode: every name here must have a type that
mypy can follow from the stubs, with no `Any` leaking into the caller's code."""
from __future__ import annotations

import quillmere as q


def heavy_atoms(smiles: str) -> int:
    m: q.Molecule = q.Molecule.from_smiles(smiles)
    return sum(1 for atom in m.atoms() if atom.atomic_number() > 1)


def canonical(smiles: str, *, kekule: bool = False) -> str:
    m = q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=True))
    return m.to_smiles_with_params(q.SmilesWriteParams(do_kekule=kekule, canonical=True))


def aromatic_atoms(m: q.Molecule) -> list[int]:
    return [a.id() for a in m.atoms() if a.is_aromatic()]


def describe(m: q.Molecule) -> dict[str, float | int | str]:
    return {"formula": m.molecular_formula(), "weight": m.molecular_weight(), "tpsa": m.tpsa(),
            "rings": m.num_rings(), "heavy": m.num_heavy_atoms()}


def similarity(a: str, b: str) -> float:
    params = q.MorganFingerprintParams(generator=q.MorganParams(radius=2, fp_size=1024))
    fa = q.Molecule.from_smiles(a).morgan_fingerprint_with_params(params, None)
    fb = q.Molecule.from_smiles(b).morgan_fingerprint_with_params(params, None)
    return fa.tanimoto(fb)


def in_place(m: q.Molecule) -> q.Molecule:
    copy = m.with_hydrogens()
    copy.remove_hydrogens_()  # in place: returns None
    copy.kekulize_bonds_with_params_(q.KekulizeParams(canonical=False))
    return copy


def parsed_or_none(text: str) -> q.Molecule | None:
    try:
        return q.Molecule.from_smiles(text)
    except q.SmilesError as e:
        print(e.domain, e.kind)
        return None


def element_of(symbol: str) -> str | None:
    element = q.Element.from_symbol(symbol)
    return None if element is None else q.element_info(element).symbol()


def bond_orders(m: q.Molecule) -> list[str]:
    return [b.order_name() for b in m.bonds()]


def flags() -> bool:
    ops = q.SanitizeOperations.CLEANUP | q.SanitizeOperations.PROPERTIES
    return ops.contains(q.SanitizeOperations.CLEANUP) and not ops.is_empty()


def version() -> str:
    return f"{q.__version__} {q.version()}"


def tetrahedral_centres(m: q.Molecule) -> list[int]:
    return [s.centered_on.index for s in m.potential_stereo().stereo
            if s.stereo_type is q.PotentialStereoType.ATOM_TETRAHEDRAL and s.centered_on.kind == "atom"]


def built_atoms_and_bond_starts(b: q.MoleculeBuilder) -> list[int]:
    return [a.atomic_number() for a in b.atoms()] + [bond.begin() for bond in b.bonds()]


def reaction_findings(text: str) -> list[str]:
    report = q.parse_smirks(text).validate_with_params(q.ReactionValidationParams(silent=True))
    return [issue.detail for issue in report.errors + report.warnings if issue.role is not q.ReactionRole.Agent]


def sd_data(m: q.Molecule) -> dict[str, str]:
    return dict(m.properties().sdf_data_fields())
