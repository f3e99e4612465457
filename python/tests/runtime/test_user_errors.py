"""Errors a user can act on: where the message is a fixed text, a note below it names the input
and says what is wrong in the reader's terms; a file that cannot be opened is an OSError."""
import sys

import pytest

import quillmere as q

# Exception notes exist from Python 3.11 on; before that the fixed message stands alone.
needs_notes = pytest.mark.skipif(sys.version_info < (3, 11), reason="exception notes need Python 3.11")


def notes(error):
    return getattr(error, "__notes__", [])


@needs_notes
@pytest.mark.parametrize("smiles, atoms", [
    ("c1cccc1", "0, 1, 2, 3, 4 (c c c c c"),
    # Removed hydrogens and earlier fragments do not shift the numbers: they count as written.
    ("[H]c1ccccc1.c1cccc1C", "7, 8, 9, 10, 11 (c c c c c"),
    ("Cc1ccnc1", "1, 2, 3, 4, 5 (c c c n c"),
    # A dummy atom and an extension block: the read changes what it parsed before sanitizing.
    ("*c1cccc1", "1, 2, 3, 4, 5 (c c c c c"),
    ("c1cccc1* |$_R1;;;;;$|", "0, 1, 2, 3, 4 (c c c c c"),
])
def test_a_smiles_without_kekule_form_names_its_atoms_as_written(smiles, atoms):
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles(smiles)
    # The message itself is the fixed text of the error, with the library's atom list.
    assert "could not kekulize molecule; remaining atoms: [" in str(caught.value)
    assert "AtomId" not in str(caught.value)
    (note,) = notes(caught.value)
    assert note.startswith(f"while reading the SMILES '{smiles}': no Kekule form: the aromatic atoms {atoms}; "
                           "counted from 0 in the order written) cannot take alternating single and double bonds")
    assert "[nH]" in note and "AtomId" not in note


@needs_notes
def test_every_smiles_failure_names_its_input_and_a_long_one_is_shortened():
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles("C1CC")
    assert notes(caught.value) == ["while reading the SMILES 'C1CC'"]
    long = "C" * 500 + "1"
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles_with_params(long, q.SmilesParseParams())
    assert notes(caught.value) == [f"while reading the SMILES '{'C' * 120}...' (501 characters)"]


@needs_notes
@pytest.mark.parametrize("smirks, note", [
    ("[C:1>>[C:1]", "reactant template 0, '[C:1', is not valid SMARTS: unclosed bracket at position 0"),
    ("[C:1][O:2]>>[C:1].[O:2", "product template 1, '[O:2', is not valid SMARTS: unclosed bracket at position 0"),
])
def test_a_bad_reaction_template_is_named_by_its_text(smirks, note):
    with pytest.raises(q.ReactionParseError) as caught:
        q.parse_smirks(smirks)
    # The message quotes the template; the note names the reaction and the template.
    assert "from SMARTS \"[" in str(caught.value)
    assert notes(caught.value) == [f"while reading the reaction SMARTS '{smirks}': {note}"]


@needs_notes
@pytest.mark.parametrize("read", [
    lambda: q.parse_smarts("[C"),
    lambda: q.Molecule.from_mol("not a block"),
    lambda: q.Molecule.from_sdf("t\n\n\n  1  0\n$$$$\n"),
    lambda: q.Molecule.from_xyz_block("2\n\nC 0 0 0\n"),
    lambda: q.Molecule.from_mol2("@<TRIPOS>MOLECULE\n"),
    lambda: q.BioStructure.from_pdb("ATOM  garbage\n"),
], ids=["smarts", "mol", "sdf", "xyz", "mol2", "pdb"])
def test_only_the_smiles_and_reaction_readers_add_a_note(read):
    # The quickstart names the readers that add one; the others keep the message alone.
    with pytest.raises(ValueError) as caught:
        read()
    assert notes(caught.value) == []


def test_batch_writers_make_missing_folders_and_single_writers_do_not(tmp_path):
    batch = q.MoleculeBatch.from_smiles_list(["CCO", "CCN"])
    batch.to_sdf(str(tmp_path / "a" / "b" / "two.sdf"))
    batch.to_sdf_files(str(tmp_path / "c" / "d"))
    batch.to_images(str(tmp_path / "e" / "f"))
    assert (tmp_path / "a" / "b" / "two.sdf").is_file()
    assert sorted(p.name for p in (tmp_path / "c" / "d").iterdir()) == ["mol_0.sdf", "mol_1.sdf"]
    assert sorted(p.name for p in (tmp_path / "e" / "f").iterdir()) == ["mol_0.png", "mol_1.png"]
    ethanol = q.Molecule.from_smiles("CCO")
    for write in (ethanol.write_sdf, ethanol.write_mol, lambda p: ethanol.write_png(p, 100, 100)):
        with pytest.raises(FileNotFoundError):
            write(str(tmp_path / "missing" / "x"))
    with pytest.raises(q.MolecularIoError, match="directory does not exist"):
        ethanol.write_sdf_files(str(tmp_path / "missing" / "y"))
    assert not (tmp_path / "missing").exists()


@pytest.mark.parametrize("errors", [None, "keep"])
def test_a_missing_sd_file_is_file_not_found(tmp_path, errors):
    missing = tmp_path / "missing.sdf"
    with pytest.raises(FileNotFoundError) as caught:
        q.MoleculeBatch.read_sdf(str(missing), errors=errors)
    e = caught.value
    assert (e.errno, e.filename, e.strerror) == (2, str(missing), "No such file or directory")
    # It is still the batch's failure of one record, whatever the mode, as callers of the batch
    # readers catch it.
    assert isinstance(e, q.BatchValidationError) and type(e).__name__ == "BatchValidationError"
    [record] = e.errors()
    assert (record.index(), record.operation()) == (0, "read_sdf")
    assert str(e).startswith("batch validation failed with 1 errors; first error at read_sdf: " + str(missing))
    assert str(missing) in str(e.__cause__)
    with pytest.raises(OSError):
        q.MoleculeBatch.read_sdf_with_params(str(missing), q.SdfReadParams(), "raise", None, True)


def test_sd_files_are_read_from_text_paths_and_bad_records_stay_batch_errors(tmp_path):
    good = q.Molecule.from_smiles("CCO").to_sdf()
    one = tmp_path / "one.sdf"
    one.write_text(good)
    assert [m.to_smiles() for m in q.MoleculeBatch.read_sdf(str(one))] == ["CCO"]
    # The path is plain text: a pathlib.Path is refused as any text argument refuses one.
    with pytest.raises(TypeError, match="^'PosixPath' object is not an instance of 'str'"):
        q.MoleculeBatch.read_sdf(one)
    two = tmp_path / "two.sdf"
    two.write_text(good + "not a record\n$$$$\n")
    with pytest.raises(q.BatchValidationError) as caught:
        q.MoleculeBatch.read_sdf(str(two))
    assert not isinstance(caught.value, OSError)
    assert len(q.MoleculeBatch.read_sdf(str(two), errors="keep")) == 2
