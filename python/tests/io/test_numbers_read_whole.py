"""Numbers of every text input read whole or the line refused, on every road a text reaches a
molecule, and coordinates refused beyond the coordinate limit on every coordinate input."""
import pathlib

import numpy as np
import pytest

import quillmere as q

ROOT = pathlib.Path(__file__).resolve().parents[3]
MMCIF_ENTRY = (ROOT / "src" / "bio" / "tests" / "cases" / "small_entry.cif").read_text()

HEADER = "split\n  Quillmere         2D\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
TAIL = " C   0  0  0  0  0  0  0  0  0  0  0  0"
# The y field holds the first byte of "é", the z field begins with its second: sliced by bytes the
# atom read as (1.0, 0.0, 0.0).
SPLIT_LINE = "    1.0000   -5.700\u00e9    7.0000" + TAIL
SPLIT_RECORD = HEADER + SPLIT_LINE + "\n    0.0000    0.0000    0.0000" + TAIL + "\n  1  2  1  0\nM  END\n$$$$\n"
SPLIT_MESSAGE = "Cannot process coordinates on line 5: columns 11-20 hold a non-ASCII byte"


def _sdf_file(tmp_path):
    path = tmp_path / "split.sdf"
    path.write_text(SPLIT_RECORD, encoding="utf-8")
    return str(path)


ROADS = [
    ("from_mol", lambda path, params: q.Molecule.from_mol_with_params(SPLIT_RECORD[:-5], params)),
    ("from_sdf", lambda path, params: q.Molecule.from_sdf_with_params(SPLIT_RECORD, params)),
    ("read_sdf", lambda path, params: q.Molecule.read_sdf_with_params(path, params)),
    ("stream", lambda path, params: q.SdfRecordStream.open_with_params(path, params).next_record()),
    ("dataset", lambda path, params: q.SdfDataset.open_with_params(path, params)[0]),
]


@pytest.mark.parametrize("strict", [True, False], ids=["strict", "lenient"])
@pytest.mark.parametrize("road", ROADS, ids=[r[0] for r in ROADS])
def test_a_coordinate_field_holding_part_of_a_character_is_refused_on_every_road(tmp_path, road, strict):
    params = q.SdfReadParams(strict_parsing=strict)
    with pytest.raises(q.SdfError) as raised:
        road[1](_sdf_file(tmp_path), params)
    assert SPLIT_MESSAGE in str(raised.value)


@pytest.mark.parametrize("strict", [True, False], ids=["strict", "lenient"])
def test_a_coordinate_field_holding_part_of_a_character_is_an_error_record_in_a_batch(tmp_path, strict):
    batch = q.MoleculeBatch.read_sdf(_sdf_file(tmp_path), errors="keep", strict_parsing=strict)
    assert len(batch) == 1
    errors = batch.errors()
    assert len(errors) == 1 and SPLIT_MESSAGE in str(errors[0])


def test_signed_numbers_keep_their_value():
    # An atom-map field " +1" gave map 0, which SMILES wrote and the Mol writer dropped.
    line = "    1.0000    0.0000    0.0000" + TAIL
    line = line[:60] + " +1" + line[63:]
    mapped = q.Molecule.from_mol("map\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + line + "\nM  END\n")
    assert mapped.to_smiles() == "[CH4:1]"
    assert q.Molecule.from_mol(mapped.to_mol()).to_smiles() == "[CH4:1]"
    # An XYZ count "+5" counted no atom.
    assert q.Molecule.from_xyz_block("+2\n\nO 0 0 0\nO 1.2 0 0\n").num_atoms() == 2


V3000 = ("v3000\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\n"
         "M  V30 BEGIN ATOM\nM  V30 {atom}\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n")


@pytest.mark.parametrize("atom, smiles", [("1 N 0 0 0 0 CHG=+1", "[NH4+]"), ("1 N 0 0 0 0 CHG=+2", "[NH3+2]")])
def test_v3000_signed_charges_are_read(atom, smiles):
    assert q.Molecule.from_mol(V3000.format(atom=atom)).to_smiles() == smiles


@pytest.mark.parametrize("atom, message", [
    ("1 N 0 0 0 0 CHG=", "invalid V3000 atom charge field on line 8: "),
    ("1 C abc 0 0 0", "Cannot process coordinates on line 8"),
    ("1 C \u00e9 0 0 0", "Cannot process coordinates on line 8"),
    ("1 C 2.6x6 0 0 0", "Cannot process coordinates on line 8"),
])
def test_v3000_numbers_that_are_not_whole_are_refused(atom, message):
    with pytest.raises(q.SdfError) as raised:
        q.Molecule.from_mol(V3000.format(atom=atom))
    assert str(raised.value).endswith(message)


FAR = 1e308  # beyond the limit: its squares overflow
LIMIT = "the coordinate limit of 1e15"

V2000_ONE_ATOM = "far\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n{line}\nM  END\n"
MOL2 = ("@<TRIPOS>MOLECULE\nfar\n 1 0 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
        "      1 C1         {x}    0.0000    0.0000 C.3     1  UNL1        0.0000\n")


def _mmcif_far():
    return MMCIF_ENTRY.replace("ATOM   1  N  N   . CYS A 1 1 ? 1.000 2.000", "ATOM   1  N  N   . CYS A 1 1 ? 1e308 2.000")


COORDINATE_INPUTS = [
    ("V3000", q.SdfError, lambda: q.Molecule.from_mol(V3000.format(atom="1 C 1e308 0 0 0"))),
    ("SD", q.SdfError, lambda: q.Molecule.from_sdf(V3000.format(atom="1 C 0 0 -1e16 0") + "$$$$\n")),
    ("XYZ", q.MolecularIoError, lambda: q.Molecule.from_xyz_block("1\n\nC 0 1" + "0" * 308 + ".0 0\n")),
    ("XYZ beyond", q.MolecularIoError, lambda: q.Molecule.from_xyz_block("1\n\nC 0 0 -1000000000000001\n")),
    ("Mol2", q.MolecularIoError, lambda: q.Molecule.from_mol2(MOL2.format(x="1e308"))),
    ("CXSMILES", q.SmilesError, lambda: q.Molecule.from_smiles("C |(1e308,0,0)|")),
    # The CXSMARTS reader reports a failing extension without its reason.
    ("CXSMARTS", ValueError, lambda: q.QueryGraph.from_smarts("C |(0,-2e15,0)|")),
    ("mmCIF", ValueError, lambda: q.BioStructure.from_mmcif(_mmcif_far())),
    ("3D rows", ValueError, lambda: q.Molecule.from_smiles("CC").with_3d_coordinates([[0, 0, 0], [FAR, 0, 0]])),
    ("NumPy rows", ValueError,
     lambda: q.Molecule.from_smiles("CC").with_added_3d_conformer(np.array([[0.0, 0, 0], [0, 0, -FAR]]))),
    ("2D rows", ValueError, lambda: q.Molecule.from_smiles("CC").with_2d_coordinate_block([[0, 0], [0, 2e15]])),
    ("atom position", ValueError,
     lambda: q.Molecule.from_smiles("CC").with_added_3d_conformer([[0, 0, 0], [1, 0, 0]])
     .with_atom_position(0, [FAR, 0, 0])),
    ("builder", ValueError, lambda: q.Molecule.from_smiles("CC").to_builder().add_3d_conformer([[0, 0, 0], [FAR, 0, 0]])),
    ("force field", ValueError,
     lambda: q.Molecule.from_smiles("CC").with_added_3d_conformer([[0, 0, 0], [1.5, 0, 0]]).uff_force_field()
     .set_positions_(np.array([[0.0, 0, 0], [FAR, 0, 0]]))),
    ("embedding coordMap", ValueError, lambda: q.EmbedParams().with_json('{"coordMap":{"0":[1e308,0,0]}}')),
]


# 1e308 was accepted everywhere and overflowed later (squared distances, sums over the atoms, the
# layout's grid cells); a coordinate beyond 1e15 is refused where it enters, and says the limit.
@pytest.mark.parametrize("make, error", [(c[2], c[1]) for c in COORDINATE_INPUTS], ids=[c[0] for c in COORDINATE_INPUTS])
def test_coordinates_beyond_the_limit_are_refused_on_every_input(make, error):
    with pytest.raises(error) as raised:
        make()
    texts, e = [], raised.value
    while e is not None:
        texts.append(str(e))
        e = e.__cause__
    assert any(LIMIT in t for t in texts) or texts == ["CXSMARTS parse error: failure parsing CXSMILES extensions"]


def test_coordinates_at_the_limit_are_kept():
    m = q.Molecule.from_smiles("CC").with_added_3d_conformer([[-1e15, 0, 0], [1e15, 0, 0]])
    assert m.coordinates_3d() == [[-1e15, 0.0, 0.0], [1e15, 0.0, 0.0]]
    assert q.Molecule.from_binary(m.to_binary()).coordinates_3d() == m.coordinates_3d()
    assert q.QueryGraph.from_smarts("C |(0,-1e15,0)|").num_atoms() == 1
    # A V2000 field cannot hold a coordinate beyond the limit: ten columns are at most 9999999999.
    wide = q.Molecule.from_mol(V2000_ONE_ATOM.format(line="9999999999    0.0000    0.0000" + TAIL))
    assert wide.coordinates_2d() == [[9999999999.0, 0.0]]
