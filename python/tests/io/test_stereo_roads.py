"""Stereo through the written forms: what a molecule's drawing, CXSMILES with coordinates and its
embedded 3D record say, read back."""
import pytest

import quillmere as q

V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


# Molecules whose =NH gets an explicit hydrogen when embedded: sulfoximines and methanimine, whose
# S=N and C=N can have no configuration, and open C=N bonds beside a set C=C, whose slash is the
# C=C's. Read back, the record is the molecule: the hydrogen goes as any other, and no C=N takes a
# configuration from the coordinates. A C=N the molecule sets keeps its hydrogen and configuration.
EMBEDDED_NH = [
    "N=[S@@]1(=O)OCCC1",
    "C[S@@](=N)(=O)c1ccccc1",
    "CS(C)(=N)=O",
    "C=N",
    "C/C=C/C(C)=N",
    "C/C=C\\C(=N)c1ccccc1",
    "CC(=N)/C=C/C(C)=O",
    "[H]/N=C(/C)CC",
    "[H]/N=C(\\C)CC",
]


@pytest.mark.parametrize("smiles", EMBEDDED_NH)
@pytest.mark.parametrize("params", [V2000, V3000], ids=["V2000", "V3000"])
def test_an_embedded_record_reads_back_as_the_molecule(smiles, params):
    m = q.Molecule.from_smiles(smiles)
    for seed in (1, 2, 3):
        embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=seed))
        assert q.Molecule.from_mol(embedded.to_mol_with_params(params)).to_smiles() == m.to_smiles(), seed
