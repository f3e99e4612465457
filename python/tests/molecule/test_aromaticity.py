"""Aromaticity perception does not follow how a molecule was written: every Kekule spelling of a
fused system, with each ring state it can arrive with, gives the same aromatic atoms under each
model."""
import pickle

import pytest

import quillmere as q

M = q.Molecule
RAW = q.SmilesParseParams(sanitize=False)
KEKULE_RANDOM = q.RandomSmilesWriteParams(do_kekule=True, do_isomeric_smiles=False)
UNSANITIZED = q.SdfReadParams(sanitize=False)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
MODELS = [q.AromaticityModel.Rdkit, q.AromaticityModel.Simple, q.AromaticityModel.Mdl, q.AromaticityModel.Mmff94]


def kekule_spellings(smiles):
    """Kekule SMILES of the molecule in many atom orders: random ones and one rooted at each atom."""
    m = M.from_smiles(smiles)
    out = set(m.to_random_smiles_with_params(300, 11, KEKULE_RANDOM))
    for a in range(m.num_atoms()):
        out.add(m.to_smiles_with_params(q.SmilesWriteParams(do_kekule=True, canonical=False, rooted_at_atom=a)))
    return sorted(out)


def roads(spelling):
    """(name, sanitized, molecule): the spelling with each ring state it can hold when aromaticity
    is asked for. Unsanitized roads keep the spelling's bonds; sanitized ones are kekulized again."""
    raw = M.from_smiles_with_params(spelling, RAW)
    yield "unsanitized read", False, raw
    yield "depth-first rings", False, raw.with_assigned_rings()
    yield "ring families", False, raw.with_assigned_ring_families()
    yield "archive of the depth-first rings", False, pickle.loads(pickle.dumps(raw.with_assigned_rings()))
    yield "builder", False, raw.to_builder().build()
    kekule = M.from_smiles(spelling).with_kekulized_bonds()
    yield "sanitized read", True, kekule
    yield "sanitized, depth-first rings", True, kekule.with_assigned_rings()
    yield "sanitized, ring families", True, kekule.with_assigned_rings().with_assigned_ring_families()
    yield "Mol block V2000", False, M.from_mol_with_params(kekule.to_mol(), UNSANITIZED)
    yield "Mol block V3000", False, M.from_mol_with_params(kekule.to_mol_with_params(V3000), UNSANITIZED)


# Fused systems whose depth-first rings, in some atom orders, hold no ring of the aromatic part
# alone (indane's 5- and 9-rings), the bridged annulene whose 10-ring perimeter a depth-first
# finder may keep although no smallest ring holds it, and a macrocyclic indole.
FUSED = [
    "C1Cc2ccccc2C1",  # indane
    "O=C1CCc2ccccc21",  # 1-indanone
    "C1Cc2cccc3cccc1c23",  # acenaphthene
    "C1CCc2ccccc2C1",  # tetralin
    "c1ccc2[nH]ccc2c1",  # indole
    "C1Cc2ccccc2O1",  # 2,3-dihydrobenzofuran
    "C1=COc2ccccc2C1",  # 4H-chromene
    "c1ccc2c(c1)[nH]c1ccccc12",  # carbazole
    "c1ncc2[nH]cnc2n1",  # purine
    "O=c1ccc2ccccc2o1",  # coumarin
    "C12=CC=CC=C(C2)C=CC=C1",  # 1,6-methano[10]annulene
    # An indole in a macrocycle: under MMFF94 its five-membered ring waits for the benzene ring
    # when it comes first among the rings, which follows the atom order.
    "O=C1CNC(=O)CCCC2=CN(CC=CCCN1)C3=CC=CC=C23",
]


@pytest.mark.parametrize("smiles", FUSED)
def test_every_spelling_and_ring_state_gives_one_answer_per_model(smiles):
    spellings = kekule_spellings(smiles)
    assert len(spellings) > 20
    # MMFF94 reads the hybridisation sanitizing stores, so its unsanitized answer stands apart;
    # the other models give one answer whatever the road.
    answers = {}
    for spelling in spellings:
        for road, sanitized, m in roads(spelling):
            for model in MODELS:
                perceived = m.with_assigned_aromaticity_with_params(q.AromaticityParams(model)).to_smiles()
                key = (str(model), sanitized if model == q.AromaticityModel.Mmff94 else None)
                answers.setdefault(key, {}).setdefault(perceived, (road, spelling))
    split = {key: found for key, found in answers.items() if len(found) > 1}
    assert not split, split


@pytest.mark.parametrize("smiles, rdkit, mdl", [
    ("C1Cc2ccccc2C1", "c1ccc2c(c1)CCC2", "c1ccc2c(c1)CCC2"),
    ("c1ccc2[nH]ccc2c1", "c1ccc2[nH]ccc2c1", "C1=Cc2ccccc2N1"),
    # The perimeter lies in no smallest ring, so it is not tested.
    ("C12=CC=CC=C(C2)C=CC=C1", "C1=CC=C2C=CC=CC(=C1)C2", "C1=CC=C2C=CC=CC(=C1)C2"),
])
def test_the_one_answer_is_the_smallest_rings_one(smiles, rdkit, mdl):
    for spelling in kekule_spellings(smiles)[:5]:
        m = M.from_smiles_with_params(spelling, RAW).with_assigned_rings()
        assert m.with_assigned_aromaticity().to_smiles() == rdkit
        assert m.with_assigned_aromaticity_with_params(q.AromaticityParams(q.AromaticityModel.Mdl)).to_smiles() == mdl


# An aromatic bond no longer says how many hydrogens its ring atom carries: the ones the Kekule
# form gave are kept, so the perceived molecule is the same molecule and its SMILES reads back.
@pytest.mark.parametrize("kekule", ["C1=CC=CN1", "C12=CC=CC=C1C=CN2", "C1=CC=C[CH-]1", "O=C1C=CC=CN1", "C1=CC=C2NC=NC2=C1"])
@pytest.mark.parametrize("model", [q.AromaticityModel.Rdkit, q.AromaticityModel.Simple])
def test_perception_keeps_the_ring_hydrogens(kekule, model):
    expected = M.from_smiles(kekule).to_smiles()
    for m in (M.from_smiles_with_params(kekule, RAW), M.from_smiles(kekule).with_kekulized_bonds()):
        hydrogens = [a.total_hydrogens() for a in m.atoms()]
        perceived = m.with_assigned_aromaticity_with_params(q.AromaticityParams(model))
        assert [a.total_hydrogens() for a in perceived.atoms()] == hydrogens
        assert M.from_smiles(perceived.to_smiles()).to_smiles() == expected


# Read without sanitizing, an aromatic N-H or P-H holds its hydrogen as written: explicit, with
# implicit ones off. The MMFF94 model kekulizes first, and the hydrogen stays where it was on
# every road, in a molecule that reads back as the one written (a charged N-H is not released).
@pytest.mark.parametrize("smiles", [
    "c1cc[nH]c1", "c1ccc2[nH]ccc2c1", "O=c1cccc[nH]1", "c1cnc[nH]1", "c1cc[pH]c1", "c1cc[nH+]cc1",
])
def test_mmff94_keeps_a_written_ring_hydrogen(smiles):
    raw = M.from_smiles_with_params(smiles, RAW)
    expected = M.from_smiles(smiles).to_smiles()
    mmff94 = q.AromaticityParams(q.AromaticityModel.Mmff94)
    for m in (raw, raw.with_assigned_rings(), raw.to_builder().build(), pickle.loads(pickle.dumps(raw)),
              M.from_smiles(smiles)):
        hydrogens = [a.total_hydrogens() for a in m.atoms()]
        perceived = m.with_assigned_aromaticity_with_params(mmff94)
        assert [a.total_hydrogens() for a in perceived.atoms()] == hydrogens
        assert M.from_smiles(perceived.to_smiles()).to_smiles() == expected
        m.assign_aromaticity_with_params_(mmff94)
        assert m.to_smiles() == perceived.to_smiles()
