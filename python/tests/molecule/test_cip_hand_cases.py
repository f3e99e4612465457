"""CIP centres worked by hand (tests/data/cip_hand_cases.smi: spiro and ring-fused quaternary
centres, r/s centres in rings) through every road a molecule takes: SMILES in several atom orders,
Mol blocks V2000 and V3000 with 2D coordinates, and an SD record with a 3D conformer. Every label is
the hand-worked one, no atom gets another, and the mirror image gets the mirror labels."""
import pytest

import quillmere as q
from stereo_corpus import cip_cases, mirror

REFLECTED = {"R": "S", "S": "R", "r": "r", "s": "s"}
SPELLINGS = 4
CASES = cip_cases()


def labels(m):
    """Atom index -> CIP letter of every labelled atom."""
    out = {}
    for a in m.with_cip_labels().atoms():
        d = a.cip_descriptor()
        if d is not None:
            out[a.id()] = str(d.value)
    return out


def as_written(labelled, written, spelled):
    """Labels of another spelling, renumbered to the atoms of `written` through matches that keep
    chirality (atoms they may exchange carry the same letter)."""
    query = q.QueryGraph.from_smarts(written.to_smarts())
    params = q.SubstructMatchParams(use_chirality=True, max_matches=1)
    on_written = written.substruct_matches_with_params(query, params)
    on_spelled = spelled.substruct_matches_with_params(query, params)
    assert on_written and on_spelled, "no match that keeps the configurations"
    back = dict(zip(on_spelled[0].atom_mapping(), on_written[0].atom_mapping()))
    return {back[a]: letter for a, letter in labelled.items()}


def mol_block(fmt):
    params = q.MolBlockWriteParams(format=fmt)
    return lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(params))


def embedded(m):
    conformer = m.with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=42))
    return q.Molecule.from_sdf(conformer.to_sdf()).without_hydrogens()


# Each road keeps the atom order it is given, so its labels compare atom by atom.
ROADS = [("V2000", mol_block(q.SdfFormat.V2000)), ("V3000", mol_block(q.SdfFormat.V3000)), ("3D SD", embedded)]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_every_reading_gives_the_hand_worked_labels(case):
    m = q.Molecule.from_smiles(case.smiles)
    got = {"SMILES": labels(m)}
    for text in m.to_random_smiles(SPELLINGS, 17):
        spelled = q.Molecule.from_smiles(text)
        got[f"spelling {text}"] = as_written(labels(spelled), m, spelled)
    for road, through in ROADS:
        got[road] = labels(through(m))
    wrong = {road: found for road, found in got.items() if found != case.labels}
    assert wrong == {}, case.rule


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_the_mirror_image_gets_the_mirror_labels(case):
    image = q.Molecule.from_smiles(mirror(case.smiles))
    expected = {a: REFLECTED[letter] for a, letter in case.labels.items()}
    assert labels(image) == expected
    assert labels(mol_block(q.SdfFormat.V2000)(image)) == expected


def test_a_mark_on_an_atom_with_two_like_ring_halves_is_dropped_on_every_reading():
    # The spiro carbon of the bare cyclohexane: written with a mark, or given one by a 3D conformer.
    plain = q.Molecule.from_smiles("C[C@@H](O)[C@H]1CC[C@]2(CC1)CC1(CCCCC1)C(=O)N2")
    marked = q.Molecule.from_smiles("C[C@@H](O)[C@H]1CC[C@]2(CC1)C[C@@]1(CCCCC1)C(=O)N2")
    assert marked.to_smiles() == plain.to_smiles()
    for seed in (1, 7):
        conformer = plain.with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=seed))
        back = q.Molecule.from_sdf(conformer.to_sdf()).without_hydrogens()
        assert back.to_smiles() == plain.to_smiles()
