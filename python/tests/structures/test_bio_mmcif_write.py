"""mmCIF text written from BioStructure and the structure reading front end: the parameter class,
exact texts, round trips through from_mmcif, the file writer and its errors, and the choice of
reader by argument, file name and content."""
import errno
from pathlib import Path

import pytest

import quillmere as q
from test_bio_mmcif import DATA, ENTRY
from test_bio_pdb import FIXTURE as PDB_FIXTURE
from shared_data import needs_shared_data

CCD = DATA / "ccd" / "ACE.cif"

GROUPS = ["atoms", "block_name", "entry", "database_status", "author", "cell", "symmetry", "entity",
          "entity_poly", "struct_ref", "chem_comp", "exptl", "diffrn", "reflns", "refine", "title_keywords",
          "ncs", "struct_asym", "origx", "struct_conf", "struct_sheet", "struct_biol", "assembly", "conn",
          "cis", "modres", "scale", "atom_type", "entity_poly_seq", "tls", "software", "group_pdb"]


def atom_table(s: q.BioStructure):
    """What every round trip keeps: the atoms' names, elements, numbers and places."""
    names = [(a.name(), a.altloc(), a.element_symbol(), a.formal_charge()) for a in s.atoms()]
    residues = [(r.name(), r.source().subchain_id()) for r in s.residues()]
    numbers = [x for a in s.atoms() for x in (a.occupancy(), a.b_iso())]
    places = [x for p in s.coordinates().positions for x in p]
    return names, residues, numbers, places


def same_atoms(a, b):
    return a[:2] == b[:2] and a[2] == pytest.approx(b[2], rel=1e-6) and a[3] == pytest.approx(b[3], rel=1e-8)


def test_params_defaults_and_switches():
    p = q.BioMmcifWriteParams()
    assert all(getattr(p, g) is True for g in GROUPS)
    assert (p.auth_all, p.prefer_pairs, p.compact, p.misuse_hash, p.align_pairs, p.align_loops) == (
        False, False, False, False, 0, 0)
    only = q.BioMmcifWriteParams(all_groups=False, atoms=True)
    assert [g for g in GROUPS if getattr(only, g)] == ["atoms"]
    assert [g for g in GROUPS if not getattr(q.BioMmcifWriteParams(cell=False), g)] == ["cell"]
    assert q.BioMmcifWriteParams(all_groups=False, auth_all=None).auth_all is False
    p.align_loops = 65535
    assert p.align_loops == 65535
    with pytest.raises((OverflowError, ValueError)):
        p.align_pairs = 65536
    with pytest.raises(TypeError):
        q.BioMmcifWriteParams(all_groups=None)


def test_exact_texts():
    s = q.BioStructure.from_mmcif(ENTRY)
    assert s.to_mmcif() == s.to_mmcif_with_params(q.BioMmcifWriteParams())
    entry_only = q.BioMmcifWriteParams(all_groups=False, entry=True)
    # The id read from the entry names it even in a block without a name.
    assert s.to_mmcif_with_params(entry_only) == "data_\n_entry.id 1TST\n"
    unnamed = q.BioStructure.from_pdb("ATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00           C\n")
    assert unnamed.to_mmcif_with_params(entry_only) == "data_\n_entry.id ''\n"
    named = q.BioMmcifWriteParams(all_groups=False, entry=True, block_name=True)
    assert s.to_mmcif_with_params(named) == "data_1TST\n_entry.id 1TST\n"
    text = s.to_mmcif()
    assert text.startswith("data_1TST\n_entry.id 1TST\n")
    assert "_symmetry.space_group_name_H-M 'P 21 21 21'\n_symmetry.Int_Tables_number 19\n" in text


def test_round_trips_through_from_mmcif():
    s = q.BioStructure.from_mmcif(ENTRY)
    want = atom_table(s)
    assert same_atoms(atom_table(q.BioStructure.from_mmcif(s.to_mmcif())), want)
    for g in GROUPS:
        if g == "atoms":
            continue
        p = q.BioMmcifWriteParams(**{g: False})
        assert same_atoms(atom_table(q.BioStructure.from_mmcif(s.to_mmcif_with_params(p))), want), g
    for layout in [dict(compact=True), dict(misuse_hash=True), dict(prefer_pairs=True),
                   dict(align_pairs=40), dict(align_loops=12)]:
        p = q.BioMmcifWriteParams(**layout)
        assert same_atoms(atom_table(q.BioStructure.from_mmcif(s.to_mmcif_with_params(p))), want), layout
    pdb = q.BioStructure.from_pdb(PDB_FIXTURE)
    assert same_atoms(atom_table(q.BioStructure.from_mmcif(pdb.to_mmcif())), atom_table(pdb))


def test_write_mmcif_files(tmp_path, monkeypatch):
    s = q.BioStructure.from_mmcif(ENTRY)
    target = tmp_path / "out.cif"
    s.write_mmcif(target)
    assert target.read_text() == s.to_mmcif()
    compact = q.BioMmcifWriteParams(compact=True)
    s.write_mmcif_with_params(str(target), compact)
    assert target.read_text() == s.to_mmcif_with_params(compact)
    monkeypatch.setenv("HOME", str(tmp_path))
    s.write_mmcif("~/home.cif")
    assert (tmp_path / "home.cif").read_text() == s.to_mmcif()
    missing = tmp_path / "no" / "such.cif"
    # A file that cannot be written is the OSError subclass of its error number and the family's class.
    with pytest.raises(FileNotFoundError) as info:
        s.write_mmcif(missing)
    assert info.value.kind == "FileWrite" and info.value.domain == "bio"
    assert info.value.strerror.startswith(f"failed to write mmCIF file {missing}: ")
    assert (info.value.errno, info.value.filename) == (errno.ENOENT, str(missing))
    with pytest.raises(FileNotFoundError) as pinfo:
        s.write_pdb(missing)
    assert pinfo.value.kind == "Io" and isinstance(pinfo.value, q.BioPdbWriteError)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["home.cif", "out.cif"]


def test_front_end_by_content():
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text("  \n# a comment line\nEND     ")
    assert info.value.kind == "WrongFormat"
    assert str(info.value) == "wrong format of coordinate file <string>: Unknown"
    assert q.BioStructure.from_text("# header\n" + ENTRY).num_atoms() == q.BioStructure.from_mmcif(ENTRY).num_atoms()
    assert q.BioStructure.from_text(ENTRY.replace("data_", "DATA_", 1)).num_atoms() > 0
    assert q.BioStructure.from_text(PDB_FIXTURE).num_atoms() == q.BioStructure.from_pdb(PDB_FIXTURE).num_atoms()
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text("{ not json at all }")
    assert info.value.kind == "Mmjson"
    # "data " is no CIF block header: the PDB reader gets it, and finds no record of its own.
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text("data 1234567890\n")
    assert info.value.kind == "Pdb"
    named = q.BioReadParams(format=q.BioCoordinateFormat.ChemComp, source_name="mine")
    assert named.format is q.BioCoordinateFormat.ChemComp and named.source_name == "mine"
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text_with_params(ENTRY, named)
    assert info.value.kind == "WrongFormat" and str(info.value) == "wrong format of coordinate file mine: ChemComp"
    with pytest.raises(ValueError, match="^invalid BioCoordinateFormat code 6$"):
        q.BioReadParams(format=6)


@needs_shared_data(not CCD.is_file(), "../shared/data/structures is not there")
def test_front_end_chemical_components(tmp_path):
    text = CCD.read_text()
    for fmt in (q.BioCoordinateFormat.Unknown, q.BioCoordinateFormat.Detect, q.BioCoordinateFormat.Mmcif):
        s = q.BioStructure.from_text_with_params(text, q.BioReadParams(format=fmt))
        assert s.input_format() == "ChemComp", fmt
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text_with_params(text, q.BioReadParams(format=q.BioCoordinateFormat.ChemComp))
    assert info.value.kind == "WrongFormat"
    path = tmp_path / "ace.txt"
    path.write_text(text)
    assert q.BioStructure.read_with_format(path, q.BioCoordinateFormat.ChemComp).input_format() == "ChemComp"
    assert q.BioStructure.read_with_format(path, q.BioCoordinateFormat.Detect).input_format() == "ChemComp"


def test_front_end_files(tmp_path, monkeypatch):
    upper = tmp_path / "x.PDB"
    upper.write_text(PDB_FIXTURE)
    assert q.BioStructure.read(upper).num_atoms() == q.BioStructure.from_pdb(PDB_FIXTURE).num_atoms()
    txt = tmp_path / "x.txt"
    txt.write_text(PDB_FIXTURE)
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(tmp_path / "absent.txt")  # refused by name, so no Io error
    assert info.value.kind == "UnknownFileFormat" and str(info.value) == f"Unknown format of {tmp_path / 'absent.txt'}."
    assert q.BioStructure.read_with_format(txt, q.BioCoordinateFormat.Detect).num_atoms() > 0
    with pytest.raises(ValueError, match="^invalid BioCoordinateFormat code 9$"):
        q.BioStructure.read_with_format(tmp_path / "absent.pdb", 9)
    with pytest.raises(FileNotFoundError) as info:
        q.BioStructure.read(tmp_path / "absent.pdb")
    assert info.value.kind == "Io" and isinstance(info.value, q.BioReadError)
    cif = tmp_path / "x.mmcif"
    cif.write_text(ENTRY)
    assert q.BioStructure.read(cif).num_atoms() == q.BioStructure.from_mmcif(ENTRY).num_atoms()
    monkeypatch.setenv("HOME", str(tmp_path))
    assert q.BioStructure.read("~/x.PDB").num_atoms() > 0
    # The file road insists on UTF-8 for every format, PDB included.
    bad = tmp_path / "bad.pdb"
    bad.write_bytes(PDB_FIXTURE.encode() + b"REMARK \xff\n")
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(bad)
    assert info.value.kind == "Utf8"
    assert str(info.value).startswith(f"{bad}: coordinate text is not UTF-8: ")


def test_reads_that_find_nothing_fail(tmp_path):
    # A read that finds no atoms where the format has them fails naming the file and what was
    # missing; each of these returned an empty structure before.
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb("x.pdb")  # a path given as text
    assert info.value.kind == "Pdb" and info.value.stage() == q.BioPdbReadStage.Stream
    assert str(info.value) == 'PDB input failed during Stream: <string> holds no PDB record; its text begins "x.pdb"'
    for text in ("<html>404 Not Found</html>\n", "hello world\n"):
        with pytest.raises(q.BioReadError) as info:
            q.BioStructure.from_text(text)
        assert info.value.kind == "Pdb"
    metadata = tmp_path / "metadata.cif"
    metadata.write_text("data_x\n_entry.id x\n")
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(metadata)
    assert info.value.kind == "Mmcif"
    assert str(info.value) == f"mmCIF atom sites failed: {metadata}:1:1: no _atom_site category: the block holds no atoms"
    with pytest.raises(q.BioMmcifReadError) as info:
        q.BioStructure.from_mmcif("data_x\n_entry.id x\n")
    assert info.value.stage() == q.BioMmcifReadStage.AtomSites
    # A directory named as a structure file says it is one; a name without a known suffix is
    # refused by the name before anything is opened, a directory's too.
    (tmp_path / "dir.pdb").mkdir()
    with pytest.raises(IsADirectoryError) as info:
        q.BioStructure.read(tmp_path / "dir.pdb")
    assert info.value.kind == "Io"
    assert info.value.strerror == f"{tmp_path / 'dir.pdb'}: Is a directory (os error 21)"
    (tmp_path / "dir").mkdir()
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.read(tmp_path / "dir")
    assert info.value.kind == "UnknownFileFormat"
    assert str(info.value) == f"Unknown format of {tmp_path / 'dir'}."


def test_coordinates_that_are_not_numbers_are_refused():
    lines = ENTRY.splitlines(keepends=True)
    first_row = next(i for i, line in enumerate(lines) if line.startswith("ATOM "))
    header = [line for line in lines if line.startswith("_atom_site.")]
    column = [h.strip() for h in header].index("_atom_site.Cartn_x")
    cells = lines[first_row].split()
    cells[column] = "x"
    lines[first_row] = " ".join(cells) + "\n"
    with pytest.raises(q.BioMmcifReadError) as info:
        q.BioStructure.from_mmcif("".join(lines))
    assert info.value.stage() == q.BioMmcifReadStage.AtomSites
    assert str(info.value) == (f"mmCIF atom sites failed: atom-site row 0 (line {first_row + 1}): "
                               '_atom_site.Cartn_x is not a finite number: "x"')


@needs_shared_data(not CCD.is_file(), "../shared/data/structures is not there")
def test_file_reads_as_its_text(tmp_path):
    # A chemical-component file named .cif read as an empty mmCIF structure before.
    hec = DATA / "ccd" / "HEC.cif"
    from_file = q.BioStructure.read(hec)
    from_text = q.BioStructure.from_text(hec.read_text())
    assert from_file.input_format() == from_text.input_format() == "ChemComp"
    assert from_file.num_atoms() == from_text.num_atoms() == 77
    assert [a.name() for a in from_file.atoms()] == [a.name() for a in from_text.atoms()]
    assert from_file.coordinates().positions == from_text.coordinates().positions


def test_protein_front_end(tmp_path):
    path = tmp_path / "p.pdb"
    path.write_text(PDB_FIXTURE)
    want = q.Protein.from_pdb(PDB_FIXTURE).num_residues()
    assert q.Protein.from_text(PDB_FIXTURE).num_residues() == want
    assert q.Protein.from_text_with_params(ENTRY, q.BioReadParams(format=q.BioCoordinateFormat.Mmcif)).num_residues() > 0
    assert q.Protein.read(path).num_residues() == want
    assert q.Protein.read_with_format(path, q.BioCoordinateFormat.Pdb).num_residues() == want
    with pytest.raises(q.ProteinReadError) as info:
        q.Protein.read(tmp_path / "p.txt")
    assert info.value.kind == "Structure"
    assert isinstance(info.value.__cause__, q.BioReadError) and info.value.__cause__.kind == "UnknownFileFormat"
    with pytest.raises(ValueError, match="^invalid BioCoordinateFormat code 6$"):
        q.Protein.read_with_format(path, 6)


@pytest.mark.parametrize("title", [
    "'two # words'",
    "\"it's\"",
    "\n;both ' and \" # here\n;",
    "\n;a lone\rreturn and _tag\n;",
    "\n;line one\nline two\n;",
])
def test_hostile_values_read_back(title):
    """Values read from a file that no bare token holds are written so that they read back whole:
    the written text is a fixed point and holds the value exactly once."""
    text = ENTRY.replace("_struct.title 'A SMALL TEST ENTRY'", "_struct.title " + title)
    assert text != ENTRY
    first = q.BioStructure.from_mmcif(text).to_mmcif()
    again = q.BioStructure.from_mmcif(first).to_mmcif()
    assert again == first
    assert first.count("_struct.title") == 1 and first.count("_struct.entry_id") == 1
    sep = "" if title.startswith("\n") else " "
    assert f"_struct.title{sep}{title}\n" in first


# A structure moved beyond the coordinate limit has no text that the readers take back: to_mmcif
# refuses it as to_pdb does, where it wrote 10000000000000000, which from_mmcif refuses.
@pytest.mark.parametrize("make", [
    lambda: q.BioStructure.from_pdb(PDB_FIXTURE),
    lambda: q.BioStructure.from_mmcif(ENTRY),
    lambda: q.BioStructure.from_text(q.BioStructure.from_mmcif(ENTRY).to_mmcif()),
], ids=["pdb", "mmcif", "mmcif written"])
def test_coordinates_beyond_the_limit_are_refused_by_the_writers(make):
    far = make().with_translated_coordinates((1e16, 0, 0))
    with pytest.raises(q.BioMmcifWriteError) as info:
        far.to_mmcif()
    assert info.value.kind == "UnrepresentableCoordinate" and "coordinate limit of 1e15" in str(info.value)
    with pytest.raises(q.BioPdbWriteError):
        far.to_pdb()
