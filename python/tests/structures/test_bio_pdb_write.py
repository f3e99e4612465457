"""PDB text written from BioStructure: the exact columns of the fields, hybrid-36 numbers, TER and END
records by parameter, the parameter class, the file writer and its errors, and read -> write -> read."""
import json
from pathlib import Path

import pytest

import quillmere as q
from pdb_lines import atom, card
from test_bio_pdb import DATA, FIXTURE
from shared_data import missing_shared_data


def line80(text: str) -> str:
    return text.ljust(80)


def lines(text: str) -> list[str]:
    return text.splitlines()


def one(**kw) -> str:
    return atom(1, " CA ", "ALA", "A", 1, (1.5, -2.25, 3.0), **kw)


def with_columns(line: str, first: int, text: str) -> str:
    return line[:first - 1] + text + line[first - 1 + len(text):]


def test_small_text_is_written_exactly():
    text = one(b=10.5) + atom(2, " O  ", "HOH", "A", 101, (0, 0, 0), record="HETATM", element=" O")
    s = q.BioStructure.from_pdb(text)
    assert s.to_pdb() == "".join(line80(x) + "\n" for x in [
        "ATOM      1  CA  ALA A   1       1.500  -2.250   3.000  1.00 10.50           C",
        "HETATM    2  O   HOH A 101       0.000   0.000   0.000  1.00 10.00           O",
        "END",
    ])


@pytest.mark.parametrize("edit, first, expected", [
    (lambda l: with_columns(l, 7, "99999"), 7, "99999"),
    (lambda l: with_columns(l, 7, "A0000"), 7, "A0000"),
    (lambda l: with_columns(l, 23, "9999"), 23, "9999 "),
    (lambda l: with_columns(l, 23, "A000"), 23, "A000 "),
    (lambda l: with_columns(l, 23, "-999"), 23, "-999 "),
    (lambda l: with_columns(l, 31, " -0.0004"), 31, "   0.000"),
    (lambda l: with_columns(l, 31, " -0.0005"), 31, "  -0.000"),
    (lambda l: with_columns(l, 55, "   1.0"), 55, "  1.00"),
    (lambda l: with_columns(l, 61, "1234.5"), 61, "999.99"),
])
def test_field_texts(edit, first, expected):
    s = q.BioStructure.from_pdb(edit(one()))
    out = s.to_pdb_with_params(q.BioPdbWriteParams(preserve_serial=True))
    first_line = lines(out)[0]
    assert len(first_line) == 80
    assert first_line[first - 1:first - 1 + len(expected)] == expected


PROTEIN_THEN_WATER = "".join([
    atom(1, " N  ", "ALA", "A", 1, (0, 0, 0), element=" N"),
    atom(2, " CA ", "ALA", "A", 1, (1, 0, 0)),
    card("TER       3      ALA A   1"),
    atom(4, " O  ", "HOH", "A", 101, (5, 0, 0), record="HETATM", element=" O"),
    atom(5, " O  ", "HOH", "A", 102, (6, 0, 0), record="HETATM", element=" O"),
])


def records(text: str) -> list[str]:
    return [x[:6].rstrip() for x in lines(text)]


def test_ter_and_end_records_by_parameter():
    s = q.BioStructure.from_pdb(PROTEIN_THEN_WATER)
    assert records(s.to_pdb()) == ["ATOM", "ATOM", "TER", "HETATM", "HETATM", "END"]
    assert lines(s.to_pdb())[2] == line80("TER       3      ALA A   1")
    assert records(s.to_pdb_with_params(q.BioPdbWriteParams(ter_ignores_type=True))) == [
        "ATOM", "ATOM", "HETATM", "HETATM", "TER", "END"]
    assert lines(s.to_pdb_with_params(q.BioPdbWriteParams(numbered_ter=False)))[2] == line80("TER")
    assert records(s.to_pdb_with_params(q.BioPdbWriteParams(ter_records=False, end_record=False))) == [
        "ATOM", "ATOM", "HETATM", "HETATM"]


def test_numbered_ter_takes_the_next_serial():
    text = "".join(atom(i, " CA ", "ALA", "A", i, (i, 0, 0)) for i in range(1, 11))
    text += card("TER      11      ALA A  10") + atom(12, " CA ", "GLY", "B", 1, (0, 5, 0))
    out = lines(q.BioStructure.from_pdb(text).to_pdb())
    assert out[9][6:11] == "   10"
    assert out[10] == line80("TER      11      ALA A  10")
    assert out[11][:11] == "ATOM     12"


def test_models_and_empty_structures():
    one_model = q.BioStructure.from_pdb(one())
    assert "MODEL" not in one_model.to_pdb()
    two = q.BioStructure.from_pdb(card("MODEL        1") + one() + card("ENDMDL") + card("MODEL        2") + one()
                                  + card("ENDMDL"))
    # No TER record read, so the residues' entity kind is unknown and no TER is written.
    assert records(two.to_pdb()) == ["MODEL", "ATOM", "ENDMDL", "MODEL", "ATOM", "ENDMDL", "END"]
    empty = q.BioStructure.from_pdb(card("REMARK   1"))
    assert empty.to_pdb() == line80("END") + "\n"
    assert empty.to_pdb_with_params(q.BioPdbWriteParams(end_record=False)) == ""


def test_params_class():
    p = q.BioPdbWriteParams()
    assert (p.ter_records, p.numbered_ter, p.ter_ignores_type, p.preserve_serial, p.end_record) == (
        True, True, False, False, True)
    p.preserve_serial = True
    assert p.preserve_serial is True
    with pytest.raises(TypeError):
        p.end_record = 1
    with pytest.raises(TypeError):
        q.BioPdbWriteParams(None)
    s = q.BioStructure.from_pdb(PROTEIN_THEN_WATER)
    assert s.to_pdb() == s.to_pdb_with_params(q.BioPdbWriteParams(True, True, False, False, True))


def test_unrepresentable_value_is_refused():
    s = q.BioStructure.from_pdb(with_columns(one(), 55, "1000.0"))
    with pytest.raises(q.BioPdbWriteError) as info:
        s.to_pdb()
    assert info.value.kind == "UnrepresentableField" and info.value.domain == "bio"
    assert str(info.value) == "unrepresentable occupancy: 1000.00"


def test_write_pdb_files(tmp_path, monkeypatch):
    s = q.BioStructure.from_pdb(PROTEIN_THEN_WATER)
    target = tmp_path / "out.pdb"
    s.write_pdb(target)
    assert target.read_text() == s.to_pdb()
    s.write_pdb_with_params(str(target), q.BioPdbWriteParams(end_record=False))
    assert target.read_text() == s.to_pdb_with_params(q.BioPdbWriteParams(end_record=False))
    monkeypatch.setenv("HOME", str(tmp_path))
    s.write_pdb("~/home.pdb")
    assert (tmp_path / "home.pdb").read_text() == s.to_pdb()
    missing = tmp_path / "no" / "such.pdb"
    with pytest.raises(FileNotFoundError) as info:
        s.write_pdb(missing)
    assert info.value.kind == "Io"
    assert info.value.strerror.startswith(f"failed to write {missing}: ")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["home.pdb", "out.pdb"]
    # A refused structure leaves the file it would have replaced untouched.
    before = target.read_text()
    bad = q.BioStructure.from_pdb(with_columns(one(), 55, "1000.0"))
    with pytest.raises(q.BioPdbWriteError):
        bad.write_pdb(target)
    assert target.read_text() == before


def atom_lines(text: str) -> list[str]:
    return [x for x in lines(text) if x.startswith(("ATOM  ", "HETATM"))]


SITE = ("loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
        "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
        "_atom_site.label_seq_id\n_atom_site.auth_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n")
MMJSON_SITE = ('{{"data_X": {{"atom_site": {{"group_PDB": ["HETATM", "HETATM"], "id": [1, 2], "type_symbol": ["O", "O"], '
               '"label_atom_id": ["O", "O"], "label_alt_id": [null, null], "label_comp_id": ["HOH", "HOH"], '
               '"label_asym_id": ["B", "C"], "label_entity_id": ["2", "2"], "label_seq_id": [null, null], '
               '"auth_seq_id": [{}, null], "pdbx_PDB_ins_code": [null, "A"], "Cartn_x": [1.0, 4.0], '
               '"Cartn_y": [2.0, 5.0], "Cartn_z": [3.0, 6.0]}}}}}}')


# A residue without an author sequence number (a water of mmCIF whose auth_seq_id is "?", or a PDB
# line whose number columns are blank) is written with blank number columns and reads back without
# one; the missing number was taken for -2147483648, which failed with NegativeBase36Value.
@pytest.mark.parametrize("make", [
    lambda: q.BioStructure.from_pdb(atom(1, " O  ", "HOH", "B", 7, (1, 2, 3), record="HETATM", element=" O")
                                    + with_columns(atom(2, " O  ", "HOH", "C", 0, (4, 5, 6), record="HETATM",
                                                        element=" O", icode="A"), 23, "    ")),
    lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + "HETATM 1 O O . HOH B 2 . 7 ? 1 2 3\n"
                                      "HETATM 2 O O . HOH C 2 . ? A 4 5 6\n"),
    lambda: q.BioStructure.from_text(MMJSON_SITE.format(7)),
], ids=["pdb", "mmcif", "mmjson"])
def test_residue_without_author_number_is_written_with_blank_columns(make):
    s = make()
    written = s.to_pdb()
    numbers = [x[22:27] for x in atom_lines(written)]
    assert numbers == ["   7 ", "    A"]
    back = q.BioStructure.from_pdb(written)
    assert [(r.source().seq_id().seq_num(), r.source().seq_id().ins_code()) for r in back.residues()] == [
        (r.source().seq_id().seq_num(), r.source().seq_id().ins_code()) for r in s.residues()]
    assert q.BioStructure.from_pdb(written).to_pdb() == written


# mmCIF text fields and mmJSON strings may put a line break in a name, a chain id, an alternate
# location or an insertion code; written into its columns, it split the atom's line in two, which
# no PDB reader takes back (the name "N<LF>X" gave a line "ATOM      1  N" and a line "X ALA ...").
def _site_row(name="N", alt=".", comp="ALA", icode="?", auth_chain=None):
    row = f"ATOM 1 N {name} {alt} {comp} A 1 1 1 {icode} 1.0 2.0 3.0"
    return row + ("" if auth_chain is None else f" {auth_chain}") + "\n"


def _text_field(value):
    return f"\n;{value}\n;\n"


def _mmjson(**cell):
    row = {"group_PDB": "ATOM", "id": 1, "type_symbol": "N", "label_atom_id": "N", "label_alt_id": None,
           "label_comp_id": "ALA", "label_asym_id": "A", "label_entity_id": "1", "label_seq_id": 1,
           "auth_seq_id": 1, "pdbx_PDB_ins_code": None, "Cartn_x": 1.0, "Cartn_y": 2.0, "Cartn_z": 3.0}
    row.update(cell)
    return json.dumps({"data_X": {"atom_site": {k: [v] for k, v in row.items()}}})


@pytest.mark.parametrize("make, message", [
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + _site_row(name=_text_field("N\nX"))),
     "atom name byte: 10"),
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + _site_row(name=_text_field("N\rX"))),
     "atom name byte: 13"),
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + _site_row(comp=_text_field("A\nL"))),
     "residue name byte: 10"),
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + "_atom_site.auth_asym_id\n"
                                      + _site_row(auth_chain=_text_field("\n"))), "chain name byte: 10"),
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + _site_row(alt=_text_field("\n"))),
     "alternate location: 10"),
    (lambda: q.BioStructure.from_mmcif("data_X\n" + SITE + _site_row(icode=_text_field("\n"))),
     "insertion code: 10"),
    (lambda: q.BioStructure.from_text(_mmjson(label_atom_id="N\nX")), "atom name byte: 10"),
    (lambda: q.BioStructure.from_text(_mmjson(label_comp_id="A\rL")), "residue name byte: 13"),
], ids=["mmcif name LF", "mmcif name CR", "mmcif residue", "mmcif chain", "mmcif altloc", "mmcif icode",
        "mmjson name", "mmjson residue"])
def test_a_line_break_in_a_field_is_refused(tmp_path, make, message):
    s = make()
    with pytest.raises(q.BioPdbWriteError, match=f"^unrepresentable {message}$") as info:
        s.to_pdb()
    assert info.value.kind == "UnrepresentableField"
    target = tmp_path / "out.pdb"
    with pytest.raises(q.BioPdbWriteError, match=f"^unrepresentable {message}$"):
        s.write_pdb(target)
    assert not target.exists()
    # The mmCIF writer quotes the field, so the structure goes on through mmCIF unchanged.
    assert [a.name() for a in q.BioStructure.from_mmcif(s.to_mmcif()).atoms()] == [a.name() for a in s.atoms()]


@pytest.mark.parametrize("name", ["fixture", "1ARM"])
def test_read_write_read(name):
    if name == "1ARM":
        if not (DATA / "1ARM.pdb").exists():
            missing_shared_data("../shared/data/structures is not there")
        text = (DATA / "1ARM.pdb").read_text()
    else:
        text = FIXTURE[:FIXTURE.index("END")]
    first = q.BioStructure.from_pdb(text)
    written = first.to_pdb()
    second = q.BioStructure.from_pdb(written)
    assert first.coordinates().positions == second.coordinates().positions
    assert [(a.name(), a.occupancy(), a.b_iso()) for a in first.atoms()] == [
        (a.name(), a.occupancy(), a.b_iso()) for a in second.atoms()]
    before = [x for x in atom_lines(text)]
    after = atom_lines(written)
    assert len(before) == len(after)
    assert [b for b, a in zip(before, after) if len(b) == 80 and b != a] == []
