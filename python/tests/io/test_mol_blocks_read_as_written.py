"""Mol blocks and XYZ blocks read as written, on every road a block reaches a molecule: a field that
reads 0 is no atom map, a byte or a code that names nothing is refused in words, and no atom or bond
the block holds is passed over."""
import pytest

import quillmere as q

ATOM = "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0"


def v2000(line=ATOM, props=""):
    return "m\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + line + "\n" + props + "M  END\n"


def with_columns(start, field, line=ATOM):
    return line[:start] + field + line[start + len(field):]


def v3000(atoms, bonds=(), counts=None):
    counts = counts or f"{len(atoms)} {len(bonds)} 0 0 0"
    body = ["BEGIN CTAB", "COUNTS " + counts, "BEGIN ATOM", *atoms, "END ATOM"]
    if bonds:
        body += ["BEGIN BOND", *bonds, "END BOND"]
    body.append("END CTAB")
    return ("m\n\n\n  0  0  0     0  0            999 V3000\n" + "".join(f"M  V30 {line}\n" for line in body)
            + "M  END\n")


def _sdf_file(tmp_path, block):
    path = tmp_path / "record.sdf"
    path.write_bytes((block + "$$$$\n").encode("utf-8"))
    return str(path)


def _batch(path):
    batch = q.MoleculeBatch.read_sdf(path, errors="keep")
    errors = batch.errors()
    if errors:
        raise q.SdfError(str(errors[0]))
    return batch.get(0)


ROADS = [
    ("from_mol", lambda block, path: q.Molecule.from_mol(block)),
    ("from_sdf", lambda block, path: q.Molecule.from_sdf(block + "$$$$\n")),
    ("read_sdf", lambda block, path: q.Molecule.read_sdf(path)),
    ("stream", lambda block, path: q.SdfRecordStream.open(path).next_record().molecule()),
    ("dataset", lambda block, path: q.SdfDataset.open(path).record(0).molecule()),
    ("batch", lambda block, path: _batch(path)),
]

# A field that reads 0 however it is written gave map number 0 ("[CH4:0]"), which the Mol writers
# then dropped.
ZERO_MAPS = ["   ", " 0 ", "0  ", "-0 ", "  +", "000"]


@pytest.mark.parametrize("field", ZERO_MAPS)
@pytest.mark.parametrize("road", ROADS, ids=[r[0] for r in ROADS])
def test_a_map_field_that_reads_zero_is_no_map(tmp_path, road, field):
    block = v2000(with_columns(60, field))
    m = road[1](block, _sdf_file(tmp_path, block))
    assert m.to_smiles() == "C"
    assert m.atoms()[0].atom_map() is None
    assert q.Molecule.from_mol(m.to_mol()).to_smiles() == "C"


NUL = "\0"
# "Cp2=c1c3cccc2=C13" as a block: the phosphorus's one aromatic bond rounds its written double bond
# away, so the aromatic bonds gave it no hydrogen where every Kekule form needs one.
ROUNDED_PHOSPHORUS = (
    "m\n\n\n  9 11  0  0  0  0  0  0  0  0999 V2000\n"
    + "".join(f"    0.0000    0.0000    0.0000 {e:<3} 0  0  0  0  0  0  0  0  0  0  0  0\n" for e in "CPCCCCCCC")
    + "".join(f"{a:>3}{b:>3}{o:>3}  0\n" for a, b, o in [(1, 2, 1), (2, 3, 2), (3, 4, 4), (4, 5, 4), (5, 6, 4),
                                                           (6, 7, 4), (7, 8, 4), (8, 9, 2), (9, 3, 1), (8, 2, 4),
                                                           (9, 4, 1)])
    + "M  END\n")
REFUSED_BLOCKS = [
    # 4 - code gave -52 for " 56" and +5 for " -1".
    ("charge code 56", v2000(with_columns(36, " 56")), "V2000 charge code 56 on line 5 is none of 0 to 7"),
    ("charge code -1", v2000(with_columns(36, " -1")), "V2000 charge code -1 on line 5 is none of 0 to 7"),
    # A NUL ended the number before it: "    1\0" "2990" read as 1.0, " 1\0" as charge code 1.
    ("NUL in a coordinate", v2000("    1" + NUL + "2990" + ATOM[10:]), "Cannot process coordinates on line 5"),
    ("NUL in a charge code", v2000(with_columns(36, " 1" + NUL)), "Cannot convert ' 1" + NUL + "' to int on line 5"),
    # Under "COUNTS 2 0" a BOND block that holds a bond was passed over with the bond.
    ("bond block under a count of 0", v3000(["1 C 0 0 0 0", "2 C 1.5 0 0 0"], ["1 1 1 2"], counts="2 0 0 0 0"),
     "COUNTS line gives 0 bonds, but the BOND block holds a line on line 12"),
    # A V3000 table under a counts line without "V3000" read as a V2000 block of no atoms.
    ("V3000 lines in a V2000 block",
     v3000(["1 C 0 0 0 0"]).replace("  0  0  0     0  0            999 V3000", "  0  0  0  0  0  0  0  0  0  0999 V2000"),
     "V3000 line in a V2000 block on line 5"),
    ("UNSAT=abc", v3000(["1 C 0 0 0 0 UNSAT=abc"]), "invalid V3000 unsaturation flag field on line 8: abc"),
    # The COUNTS line of a V3000 block was reported as "invalid V2000 counts line".
    ("COUNTS 3", v3000(["1 C 0 0 0 0"], counts="3"),
     "V3000 COUNTS line on line 6 gives 1 value: it needs an atom count and a bond count"),
    # A map number past what SMILES reads back made a molecule whose SMILES no reader takes.
    ("map 2147483647", v3000(["1 C 0 0 0 2147483647"]),
     "V3000 atom-atom mapping number '2147483647' on line 8 is outside 0..2147483639, the map numbers SMILES holds"),
    # Taken, it gave a molecule whose SMILES and Mol block did not kekulize.
    ("aromatic phosphorus short of a hydrogen", ROUNDED_PHOSPHORUS,
     "Explicit valence for aromatic atom # 1 not equal to any accepted valence"),
]


@pytest.mark.parametrize("block, message", [c[1:] for c in REFUSED_BLOCKS], ids=[c[0] for c in REFUSED_BLOCKS])
@pytest.mark.parametrize("road", ROADS, ids=[r[0] for r in ROADS])
def test_blocks_that_name_nothing_are_refused(tmp_path, road, block, message):
    with pytest.raises(q.SdfError) as raised:
        road[1](block, _sdf_file(tmp_path, block))
    assert message in str(raised.value)


def test_the_largest_map_smiles_reads_back_is_kept():
    m = q.Molecule.from_mol(v3000(["1 C 0 0 0 2147483639"]))
    assert q.Molecule.from_smiles(m.to_smiles()).to_smiles() == "[CH4:2147483639]"


XYZ_ROADS = [
    ("from_xyz_block", lambda text, tmp_path: q.Molecule.from_xyz_block(text)),
    ("read_xyz", lambda text, tmp_path: q.Molecule.read_xyz(_xyz_file(tmp_path, text))),
]


def _xyz_file(tmp_path, text):
    path = tmp_path / "atoms.xyz"
    path.write_bytes(text.encode("utf-8"))
    return str(path)


@pytest.mark.parametrize("road", XYZ_ROADS, ids=[r[0] for r in XYZ_ROADS])
def test_xyz_coordinates_take_an_exponent(tmp_path, road):
    m = road[1]("1\n\nC 1.0e-05 -2E3 0\n", tmp_path)
    assert m.coordinates_3d() == [[1.0e-05, -2000.0, 0.0]]


@pytest.mark.parametrize("text, message", [
    ("1\n\nC 1" + NUL + "2990 0 0\n", "cannot convert '1" + NUL + "2990' to double on line 2"),
    ("1" + NUL + "2\n\nC 0 0 0\n", "cannot convert '1" + NUL + "2' to unsigned int on line 0"),
])
@pytest.mark.parametrize("road", XYZ_ROADS, ids=[r[0] for r in XYZ_ROADS])
def test_xyz_fields_holding_a_nul_are_refused(tmp_path, road, text, message):
    with pytest.raises(q.MolecularIoError) as raised:
        road[1](text, tmp_path)
    assert message in str(raised.value)
