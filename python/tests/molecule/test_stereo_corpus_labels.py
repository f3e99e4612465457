"""CIP labels and chiral Morgan fingerprints over the stereo corpus (tests/data/stereo_corpus.smi):
the same for every spelling of a molecule and mirrored (or different) for its enantiomer; and the
corpus through drawn Mol blocks (V2000 and V3000) and through a 3D conformer in an SD record,
keeping its stereo. Labels and fingerprints take a fixed sample of the corpus, the 3D road a few
molecules of the kinds embedding meets: both cost too much to run over all of it on every build."""
import pytest

import quillmere as q
from stereo_corpus import entries, mirror

SPELLINGS = 7
REFLECTED = {"R": "S", "S": "R"}
CHIRAL = q.MorganFingerprintParams(generator=q.MorganParams(include_chirality=True))


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def letters(m):
    """The CIP letters of the atoms and of the bonds, each sorted."""
    labelled = m.with_cip_labels()
    atoms = sorted(str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor() is not None)
    bonds = sorted(str(b.cip_descriptor().value) for b in labelled.bonds() if b.cip_descriptor() is not None)
    return atoms, bonds


def bits(m):
    return m.morgan_fingerprint_with_params(CHIRAL, None).on_bits()


def sample():
    """Every third entry, with its molecule, canonical text and the spellings that write it."""
    out = []
    for e in entries()[::3]:
        m = mol(e.smiles)
        text = m.to_smiles()
        spellings = [mol(s) for s in m.to_random_smiles(SPELLINGS, 7)]
        out.append((e, m, text, [s for s in spellings if s.to_smiles() == text]))
    return out


@pytest.fixture(scope="module")
def sampled():
    return sample()


def test_cip_letters_follow_the_molecule_and_mirror_in_the_enantiomer(sampled):
    failures = []
    for e, m, text, spellings in sampled:
        own = letters(m)
        for s in spellings:
            if letters(s) != own:
                failures.append((e.id, "spelling", s.to_smiles()))
                break
        if e.has_centres() and "|" not in e.smiles:
            image_atoms, _ = letters(mol(mirror(e.smiles)))
            if image_atoms != sorted(REFLECTED.get(x, x) for x in own[0]):
                failures.append((e.id, "mirror", own[0], image_atoms))
    assert failures == []


def test_chiral_morgan_bits_follow_the_molecule_and_differ_for_the_enantiomer(sampled):
    failures = []
    for e, m, text, spellings in sampled:
        own = bits(m)
        if any(bits(s) != own for s in spellings):
            failures.append((e.id, "spelling"))
        if e.has_centres() and "|" not in e.smiles:
            image = mol(mirror(e.smiles))
            if image.to_smiles() != text and bits(image) == own:
                failures.append((e.id, "enantiomer"))
    assert failures == []


DRAWN = [
    ("V2000", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(
        q.MolBlockWriteParams(format=q.SdfFormat.V2000)))),
    ("V3000", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(
        q.MolBlockWriteParams(format=q.SdfFormat.V3000)))),
]


@pytest.mark.parametrize("road, through", DRAWN, ids=[d[0] for d in DRAWN])
def test_drawn_mol_blocks_keep_the_stereo_of_every_corpus_molecule(road, through):
    lost = []
    for e in entries():
        if "|" in e.smiles:
            continue  # stereo groups are no part of a plain Mol block's chiral flag here
        m = mol(e.smiles)
        back = through(m).to_smiles()
        if back != m.to_smiles():
            lost.append((e.id, back))
    assert lost == []


# A few molecules of the kinds embedding meets: fused, bridged and spiro centres, ring and chain E/Z.
EMBEDDED = ["chembl32936-rs0-i0", "chembl26229-rs0-i1", "chembl4119-rs0-i1", "chembl41776-rs0-i1",
            "chembl16504-rs0-i0", "chembl44829-rs0-i0", "hand-adamantane-spiro-i4"]


def test_a_3d_conformer_in_an_sd_record_keeps_the_stereo():
    picked = [e for e in entries() if e.id in EMBEDDED]
    assert len(picked) == len(EMBEDDED)
    for e in picked:
        m = mol(e.smiles)
        embedded = m.with_hydrogens().with_3d_conformer()
        back = q.Molecule.from_sdf(embedded.to_sdf()).without_hydrogens()
        assert back.to_smiles() == m.to_smiles(), e.id
