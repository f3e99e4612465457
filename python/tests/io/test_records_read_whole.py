"""Every record a file holds is read or the file is refused in words: a Mol2 section with more lines
than its counts line gives, and PDB lines ended by CR alone or behind a byte-order mark."""
import pytest

import quillmere as q
from pdb_lines import atom, card

MOL2 = """@<TRIPOS>MOLECULE
sodium acetate
{counts}
SMALL
USER_CHARGES

@<TRIPOS>ATOM
      1 C1          0.0000    0.0000    0.0000 C.3       1 MOL        -0.1000
      2 C2          1.5000    0.0000    0.0000 C.2       1 MOL         0.6000
      3 O1          2.0000    1.2000    0.0000 O.2       1 MOL        -0.5000
      4 O2          2.2000   -1.1000    0.0000 O.3       1 MOL        -0.4000
      5 H1          3.1000   -1.1000    0.0000 H         1 MOL         0.4000
      6 NA          5.0000    5.0000    5.0000 Na        2 NA          1.0000
@<TRIPOS>BOND
     1    1    2 1
     2    2    3 2
     3    2    4 1
     4    4    5 1
"""


def _file(tmp_path, text):
    path = tmp_path / "record.mol2"
    path.write_text(text)
    return str(path)


# Each road with the atoms the whole record gives on it.
MOL2_ROADS = [
    ("from_mol2", lambda text, path: q.Molecule.from_mol2(text), 5),
    ("read_mol2", lambda text, path: q.Molecule.read_mol2(path), 5),
    ("kept hydrogens", lambda text, path: q.Molecule.from_mol2_with_params(
        text, q.Mol2ReadParams(remove_hydrogens=False, cleanup_substructures=False)), 6),
]


@pytest.mark.parametrize("road", MOL2_ROADS, ids=[r[0] for r in MOL2_ROADS])
@pytest.mark.parametrize("counts, message", [
    # The sodium ion past the count was dropped.
    ("5 4 1 0 0", "counts line gives 5 atoms, but the ATOM block goes on with atom line 6"),
    # The O-H bond past the count was dropped, leaving a proton beside an acetate.
    ("6 3 1 0 0", "counts line gives 3 bonds, but the BOND block goes on with bond line 4"),
    # Every bond was dropped, leaving five atoms and a sodium ion unbonded.
    ("6 0 1 0 0", "counts line gives 0 bonds, but the BOND block goes on with bond line 1"),
    ("6", "counts line gives 0 bonds, but the BOND block goes on with bond line 1"),
])
def test_mol2_records_past_the_counts_are_refused(tmp_path, road, counts, message):
    text = MOL2.format(counts=counts)
    with pytest.raises(q.MolecularIoError, match=f"^MOL2 read: MOL2 parse failed: {message}$"):
        road[1](text, _file(tmp_path, text))


@pytest.mark.parametrize("road", MOL2_ROADS, ids=[r[0] for r in MOL2_ROADS])
def test_mol2_counts_that_match_read_every_record(tmp_path, road):
    text = MOL2.format(counts="6 4 1 0 0")
    molecule = road[1](text, _file(tmp_path, text))
    assert molecule.num_atoms() == road[2]
    assert molecule.without_hydrogens().to_smiles() == "CC(=O)O.[Na+]"


# A byte-order mark before the first header hid it, and the text read as no molecule at all. Lines
# end at LF (CR LF is one end too), so a text of lines ended by CR alone is still one line, refused.
@pytest.mark.parametrize("road", MOL2_ROADS, ids=[r[0] for r in MOL2_ROADS])
@pytest.mark.parametrize("text", [
    "\ufeff" + MOL2.format(counts="6 4 1 0 0"), "\ufeff" + MOL2.format(counts="6 4 1 0 0").replace("\n", "\r\n"),
], ids=["LF", "CRLF"])
def test_mol2_behind_a_byte_order_mark(tmp_path, road, text):
    path = tmp_path / "record.mol2"
    path.write_bytes(text.encode())
    molecule = road[1](text, str(path))
    assert molecule.num_atoms() == road[2]
    assert molecule.without_hydrogens().to_smiles() == "CC(=O)O.[Na+]"
    assert molecule.properties().name() == "sodium acetate"


@pytest.mark.parametrize("road", MOL2_ROADS, ids=[r[0] for r in MOL2_ROADS])
def test_mol2_lines_ended_by_cr_alone_are_one_line(tmp_path, road):
    text = MOL2.format(counts="6 4 1 0 0").replace("\n", "\r")
    with pytest.raises(q.MolecularIoError, match="^MOL2 read: MOL2 parse failed: No MOLECULE block found in Mol2 data$"):
        road[1](text, _file(tmp_path, text))


PDB = (card("HEADER    HYDROLASE                               22-NOV-94   1ARM")
       + atom(1, " N  ", "ALA", "A", 1, (1.0, 2.0, 3.0), element=" N")
       + atom(2, " CA ", "GLY", "A", 2, (2.0, 2.0, 3.0))
       + atom(3, " C  ", "SER", "A", 3, (3.0, 2.0, 3.0))
       + card("END"))


def _pdb_file(tmp_path, text):
    path = tmp_path / "entry.pdb"
    path.write_bytes(text.encode())
    return str(path)


PDB_ROADS = [
    ("from_pdb", lambda text, path: q.BioStructure.from_pdb(text)),
    ("from_text", lambda text, path: q.BioStructure.from_text(text)),
    ("read", lambda text, path: q.BioStructure.read(path)),
    ("protein", lambda text, path: q.Protein.from_pdb(text).into_bio_structure()),
]


# Lines ended by CR alone ran together into one line: the HEADER was read and every record after it
# passed over, so the entry read as a structure of no atoms. A byte-order mark hid the tag of the
# first record, which was passed over (here the HEADER; an ATOM line as often).
@pytest.mark.parametrize("road", PDB_ROADS, ids=[r[0] for r in PDB_ROADS])
@pytest.mark.parametrize("text", [
    PDB, PDB.replace("\n", "\r"), PDB.replace("\n", "\r\n"), "\ufeff" + PDB, "\ufeff" + PDB.replace("\n", "\r"),
], ids=["LF", "CR", "CR LF", "BOM", "BOM CR"])
def test_pdb_line_ends_and_byte_order_mark(tmp_path, road, text):
    structure = road[1](text, _pdb_file(tmp_path, text))
    assert [r.name() for r in structure.residues()] == ["ALA", "GLY", "SER"]
    assert structure.source_state().info["_struct_keywords.pdbx_keywords"] == "HYDROLASE"
    assert structure.to_molecule().num_atoms() == 3


V2000 = """acetic acid
  hand-written

  4  3  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.0000    1.2000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
    2.2000   -1.1000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0  0  0  0
  2  3  2  0  0  0  0
  2  4  1  0  0  0  0
M  END
"""
V3000 = """acetic acid
  hand-written

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 4 3 0 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 0
M  V30 2 C 1.5 0 0 0
M  V30 3 O 2 1.2 0 0
M  V30 4 O 2.2 -1.1 0 0
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 2 2 2 3
M  V30 3 1 2 4
M  V30 END BOND
M  V30 END CTAB
M  END
"""


def _sdf_file(tmp_path, text):
    path = tmp_path / "records.sdf"
    path.write_bytes(text.encode())
    return str(path)


# Each road gives the names of the records of an SD text of two records.
SD_ROADS = [
    ("from_mol", lambda text, path: [q.Molecule.from_mol(text.split("$$$$\n")[0]).properties().name()]),
    ("from_sdf", lambda text, path: [q.Molecule.from_sdf(text).properties().name()]),
    ("read_sdf", lambda text, path: [q.Molecule.read_sdf(path).properties().name()]),
    ("record", lambda text, path: [q.SdfRecord.from_sdf(text).title()]),
    ("batch", lambda text, path: [m.properties().name() for m in q.MoleculeBatch.read_sdf(path)]),
    ("stream", lambda text, path: [r.molecule().properties().name() for r in q.SdfRecordStream.open(path)]),
    ("dataset", lambda text, path: [r.title() for r in q.SdfDataset.open(path)]),
    ("dataset index", lambda text, path: [q.SdfDataset.open(path).metadata(i).title() for i in range(2)]),
]


# A byte-order mark before the first record (as editors save files) became the first character of
# that molecule's name, which then matched no name the file gives.
@pytest.mark.parametrize("road", SD_ROADS, ids=[r[0] for r in SD_ROADS])
@pytest.mark.parametrize("block", [V2000, V3000], ids=["V2000", "V3000"])
def test_sd_title_behind_a_byte_order_mark(tmp_path, road, block):
    text = "\ufeff" + block + "$$$$\n" + block.replace("acetic acid", "second") + "$$$$\n"
    names = road[1](text, _sdf_file(tmp_path, text))
    assert names == ["acetic acid", "second"][:len(names)]


# Odd SD files read as the same records on every road: a record is its SMILES or the reason it
# failed. A byte-order mark before a lone "$$$$" hid the separator from the stream and the text
# batch, which read the next record into the broken one and lost its molecule; blank lines with
# blanks or tabs in them gave no record on the text batch and one failed record on the file roads.
ETHANOL = q.Molecule.from_smiles("CCO").to_sdf()
EMPTY = "error: empty molfile block"
ODD_FILES = [
    ("byte-order mark, lone $$$$", "\ufeff$$$$\n" + ETHANOL, [EMPTY, "CCO"]),
    ("lone $$$$", "$$$$\n" + ETHANOL, [EMPTY, "CCO"]),
    ("byte-order mark, CR LF", "\ufeff$$$$\r\n" + ETHANOL.replace("\n", "\r\n"), [EMPTY, "CCO"]),
    ("line feeds only", "\n\n\n", []),
    ("CR LF only", "\r\n\r\n", []),
    ("blank lines", "  \n\t\n \n", []),
    ("blank lines after the last record", ETHANOL + "  \n\t\n", ["CCO"]),
    ("CR LF", ETHANOL.replace("\n", "\r\n"), ["CCO"]),
    ("no $$$$ at the end", ETHANOL[:ETHANOL.rindex("$$$$")], ["CCO"]),
    ("text after the last $$$$", ETHANOL + "junk\n", ["CCO", EMPTY]),
]


def _answer(read):
    """A record's SMILES, or the reason it failed (the text after the last "failed: ")."""
    try:
        return read().to_smiles()
    except ValueError as e:
        return "error: " + str(e).rsplit("failed: ", 1)[-1]


def _batch_answers(batch):
    return ["error: " + r.message().rsplit("failed: ", 1)[-1] if isinstance(r, q.BatchError)
            else r.to_smiles() for r in batch.records()]


def _stream_answers(path):
    stream, out = q.SdfRecordStream.open(path), []
    while True:
        try:
            record = stream.next_record()
        except q.SdfError as e:
            out.append("error: " + str(e).rsplit("failed: ", 1)[-1])
            continue
        if record is None:
            return out
        out.append(record.molecule().to_smiles())


def _dataset_answers(path):
    dataset = q.SdfDataset.open(path)
    return [_answer(lambda: dataset.record(i).molecule()) for i in range(dataset.len())]


FILE_ROADS = [
    ("batch, one job", lambda text, path: _batch_answers(q.MoleculeBatch.read_sdf(path, errors="keep", n_jobs=1))),
    ("batch, two jobs", lambda text, path: _batch_answers(q.MoleculeBatch.read_sdf(path, errors="keep", n_jobs=2))),
    ("batch from text", lambda text, path: _batch_answers(q.MoleculeBatch.from_sdf_records(text, errors="keep"))),
    ("stream", lambda text, path: _stream_answers(path)),
    ("reader", lambda text, path: [a for b in q.SdfReader.open(path).batches(errors="keep") for a in _batch_answers(b)]),
    ("dataset", lambda text, path: _dataset_answers(path)),
    ("dataset batches",
     lambda text, path: [a for b in q.SdfDataset.open(path).batches(errors="keep") for a in _batch_answers(b)]),
]
FIRST_RECORD_ROADS = [
    ("read_sdf", lambda text, path: q.Molecule.read_sdf(path)),
    ("from_sdf", lambda text, path: q.Molecule.from_sdf(text)),
    ("record", lambda text, path: q.SdfRecord.from_sdf(text).molecule()),
]


@pytest.mark.parametrize("text, records", [c[1:] for c in ODD_FILES], ids=[c[0] for c in ODD_FILES])
@pytest.mark.parametrize("road", FILE_ROADS, ids=[r[0] for r in FILE_ROADS])
def test_odd_sd_files_give_the_same_records_on_every_road(tmp_path, road, text, records):
    assert road[1](text, _sdf_file(tmp_path, text)) == records


@pytest.mark.parametrize("text, records", [c[1:] for c in ODD_FILES], ids=[c[0] for c in ODD_FILES])
@pytest.mark.parametrize("road", FIRST_RECORD_ROADS, ids=[r[0] for r in FIRST_RECORD_ROADS])
def test_odd_sd_files_give_their_first_record_on_every_road(tmp_path, road, text, records):
    path = _sdf_file(tmp_path, text)
    answer = _answer(lambda: road[1](text, path))
    if records:
        assert answer == records[0]
    else:
        assert answer.startswith("error: ")
