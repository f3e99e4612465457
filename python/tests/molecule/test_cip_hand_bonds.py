"""CIP labels of stereogenic bonds, worked by hand: the double bonds of tests/data/cip_hand_bonds.smi
(ring ends whose two ring neighbours tie, held by a partner across the ring) and the atropisomer axes
of tests/data/cip_hand_axes.sdf (2D records drawn with a wedge or a hash at one axis atom, each
with its mirror image, in V2000 and V3000). Every label is right and no other is there, the mirror
image has the mirror letters, and every spelling and reading gives the same letters: SMILES, Mol
blocks with 2D coordinates (V2000 and V3000), CX SMILES with coordinates, the archive, explicit
hydrogens and a 3D conformer in an SD record."""
import pickle
from pathlib import Path

import pytest

import quillmere as q

DATA = Path(__file__).resolve().parents[3] / "tests" / "data"
SEED = q.EmbedParams(random_seed=42)
# Reflection turns R, seqCis and M into S, seqTrans and P; r, s, Z, E, m and p stay.
MIRROR = {"R": "S", "S": "R", "z": "e", "e": "z", "M": "P", "P": "M"}


def letters(m):
    """The CIP letters of the atoms and of the bonds, each sorted."""
    labelled = m.with_cip_labels()
    atoms = sorted(str(a.cip_descriptor().value) for a in labelled.atoms() if a.cip_descriptor() is not None)
    bonds = sorted(str(b.cip_descriptor().value) for b in labelled.bonds() if b.cip_descriptor() is not None)
    return (atoms, bonds)


def mirrored(found):
    return tuple(sorted(MIRROR.get(x, x) for x in part) for part in found)





def mirror_text(smiles):
    return smiles.replace("@@", "!").replace("@", "@@").replace("!", "@")


def written(fmt):
    return q.MolBlockWriteParams(format=fmt)


def bond_cases():
    out = []
    for line in (DATA / "cip_hand_bonds.smi").read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        smiles, ident, atoms, bonds, _ = line.split("\t")
        split = lambda text: [] if text == "-" else text.split(",")  # noqa: E731
        out.append(pytest.param(smiles, (split(atoms), split(bonds)), id=ident))
    return out


def roads(m):
    """The molecule through each reading, by name."""
    drawn = m.with_2d_coordinates()
    yield "V2000", q.Molecule.from_mol(drawn.to_mol_with_params(written(q.SdfFormat.V2000)))
    yield "V3000", q.Molecule.from_mol(drawn.to_mol_with_params(written(q.SdfFormat.V3000)))
    yield "CX with coordinates", q.Molecule.from_smiles(drawn.to_cx_smiles())
    yield "pickle", pickle.loads(pickle.dumps(m))
    yield "explicit hydrogens", m.with_hydrogens()
    yield "3D SD", q.Molecule.from_sdf(m.with_hydrogens().with_3d_conformer(SEED).to_sdf()).without_hydrogens()


@pytest.mark.parametrize("smiles, expected", bond_cases())
def test_double_bonds_held_across_a_ring(smiles, expected):
    m = q.Molecule.from_smiles(smiles)
    assert letters(m) == expected
    text = m.to_smiles()
    for spelled in m.to_random_smiles(6, 11):
        other = q.Molecule.from_smiles(spelled)
        assert (other.to_smiles(), letters(other)) == (text, expected), spelled
    image = q.Molecule.from_smiles(mirror_text(smiles))
    assert letters(image) == mirrored(expected)
    for road, read in roads(m):
        assert letters(read) == expected, road
        if road not in ("explicit hydrogens",):
            assert read.to_smiles() == text, road


def axis_records():
    """(fields, record text) of every record, in file order."""
    text = (DATA / "cip_hand_axes.sdf").read_text(encoding="utf-8")
    out = []
    for block in text.split("$$$$\n"):
        if not block.strip():
            continue
        record = block + "$$$$\n"
        fields = dict(q.Molecule.from_sdf(record).properties().sdf_data_fields())
        out.append((fields, record))
    return out


RECORDS = axis_records()


def axis_letters(fields):
    return [] if fields["labels"] == "-" else fields["labels"].split(",")


def without_marks(sdf):
    """An SD text with every bond's stereo field cleared, as 3D records of other writers come."""
    lines = sdf.split("\n")
    atoms, bonds = int(lines[3][0:3]), int(lines[3][3:6])
    for i in range(4 + atoms, 4 + atoms + bonds):
        lines[i] = lines[i][:9] + "  0" + lines[i][12:]
    return "\n".join(lines)


def axis_roads(m, chain):
    yield "its own drawing, V2000", q.Molecule.from_mol(m.to_mol_with_params(written(q.SdfFormat.V2000)))
    yield "its own drawing, V3000", q.Molecule.from_mol(m.to_mol_with_params(written(q.SdfFormat.V3000)))
    drawn = m.with_2d_coordinates()
    yield "a new drawing, V2000", q.Molecule.from_mol(drawn.to_mol_with_params(written(q.SdfFormat.V2000)))
    yield "a new drawing, V3000", q.Molecule.from_mol(drawn.to_mol_with_params(written(q.SdfFormat.V3000)))
    yield "CX with coordinates", q.Molecule.from_smiles(m.to_cx_smiles())
    without = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL_BUT_COORDS)
    bare = q.Molecule.from_smiles(m.to_cx_smiles_with_params(without))
    yield "CX without coordinates", bare
    # Its marks say nothing of a drawing: laid out afresh, they are written as the twist reads.
    yield "CX without coordinates, then drawn", q.Molecule.from_mol(bare.with_2d_coordinates().to_mol())
    yield "pickle, V2000", q.Molecule.from_mol(pickle.loads(pickle.dumps(m)).to_mol())
    embedded = m.with_hydrogens().with_3d_conformer(SEED).to_sdf_3d()
    yield "3D SD", q.Molecule.from_sdf(embedded)
    # Coordinates alone name an axis joining two rings; one in a chain turns too freely for one
    # conformer's twist to be a configuration, and needs a mark.
    if not chain:
        yield "3D SD without marks", q.Molecule.from_sdf(without_marks(embedded))


@pytest.mark.parametrize("fields, record", RECORDS, ids=[f"{f['id']}-{f['format']}" for f, _ in RECORDS])
def test_atropisomer_axes_from_drawings(fields, record):
    m = q.Molecule.from_sdf(record)
    expected = ([], axis_letters(fields))
    assert letters(m) == expected
    mirror = [f for f, _ in RECORDS if f["id"] == fields["mirror"] and f["format"] == fields["format"]]
    assert [mirrored(expected)] == [([], axis_letters(f)) for f in mirror]
    # A plain SMILES carries no axial marks.
    assert letters(q.Molecule.from_smiles(m.to_smiles())) == ([], [])
    for road, read in axis_roads(m, fields["axis in a chain"] == "yes"):
        assert letters(read) == expected, road
