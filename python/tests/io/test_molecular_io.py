"""Molecule file formats from Python: the parameter classes, reading and writing Mol blocks, SD
records, Mol2 and XYZ, and the attributes of the file errors."""
import errno
import faulthandler
import gzip
import os
import pathlib
import pickle
import subprocess
import sys
import threading
import time
import warnings

import pytest

import quillmere as q
from pdb_lines import atom as pdb_atom, card as pdb_card
from shared_data import missing_shared_data

DATA = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data"
CORPUS = DATA / "chembl-47k.smi.gz"
FREESOLV = DATA / "freesolv"

ETHANOL_MOL = """ethanol
  Quillmere         3D

  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.0000    1.2000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  1  0
M  END
"""
ETHANOL_SDF = ETHANOL_MOL + "> <MW>\n46.07\n\n$$$$\n"
# A record whose "any" bond order makes it a query.
QUERY_MOL = ETHANOL_MOL.replace("  2  3  1  0", "  2  3  8  0")
BROKEN_RECORD = "broken\n\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"
WATER_XYZ = "3\nwater\nO 0.0 0.0 0.0\nH 0.96 0.0 0.0\nH -0.24 0.93 0.0\n"
MOL2_ACETATE = (pathlib.Path(__file__).resolve().parents[3] / "fuzz" / "seeds" / "mol2" / "acetate.mol2").read_text()
PDB_ENTRY = pdb_atom(1, "N", "GLY", "A", 1, (0.0, 0.0, 0.0), element=" N") + pdb_card("END")


def write_bytes(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data if isinstance(data, bytes) else data.encode())
    return str(path)


def ethanol():
    return q.Molecule.from_mol(ETHANOL_MOL)


# ---------------------------------------------------------------------------------------------
# Parameter classes

@pytest.mark.parametrize("cls, attributes", [
    (q.SdfReadParams, {"sanitize": True, "remove_hydrogens": True, "strict_parsing": True,
                       "expand_attachment_points": False, "process_property_lists": True,
                       "coordinate_mode": q.SdfCoordinateMode.Preserve}),
    (q.Mol2ReadParams, {"sanitize": True, "remove_hydrogens": True, "variant": q.Mol2Type.Corina,
                        "cleanup_substructures": True}),
    (q.XyzWriteParams, {"conformer_id": None, "precision": 6}),
    (q.MolBlockWriteParams, {"format": q.SdfFormat.V2000, "force_2d": False, "include_stereo": True,
                             "kekulize": True, "precision": 6, "include_coordinates": True}),
])
def test_parameter_defaults_and_read_only_attributes(cls, attributes):
    params = cls()
    for name, value in attributes.items():
        got = getattr(params, name)
        if isinstance(value, (bool, int)):
            assert got == value and type(got) is type(value), name
        else:
            assert got is value, name  # the shared member object, or None
        with pytest.raises(AttributeError):
            setattr(params, name, got)


@pytest.mark.parametrize("make, error", [
    (lambda: q.SdfReadParams(False), TypeError),
    (lambda: q.Mol2ReadParams(True), TypeError),
    (lambda: q.MolBlockWriteParams(q.SdfFormat.V3000), TypeError),
    (lambda: q.MolBlockWriteParams(format="V3000"), TypeError),
    (lambda: q.MolBlockWriteParams(format=1), TypeError),
    (lambda: q.MolBlockWriteParams(coordinate_selection=q.CxCoordinateSelection.auto()), TypeError),
    (lambda: q.MolBlockWriteParams(precision=-1), OverflowError),
    (lambda: q.MolBlockWriteParams(force_2d=None), TypeError),
    (lambda: q.SdfReadParams(coordinate_mode="Preserve"), TypeError),
    (lambda: q.Mol2ReadParams(variant=0), TypeError),
    (lambda: q.XyzWriteParams(precision=4294967296), OverflowError),
    (lambda: q.XyzWriteParams(conformer_id=-1), OverflowError),
    (lambda: q.XyzWriteParams(conformer_id=1.5), TypeError),
    (lambda: q.MolCoordinateSelection(1), TypeError),
    (lambda: q.MolCoordinateSelection.two_d(-1), OverflowError),
])
def test_parameter_refusals(make, error):
    with pytest.raises(error):
        make()


def test_parameter_values_read_back():
    assert q.SdfReadParams(coordinate_mode=q.SdfCoordinateMode.Require3D).coordinate_mode is q.SdfCoordinateMode.Require3D
    assert q.MolBlockWriteParams(format=q.SdfFormat.V3000).format is q.SdfFormat.V3000
    assert q.MolBlockWriteParams(precision=0).precision == 0
    xyz = q.XyzWriteParams(3, 4)
    assert (xyz.conformer_id, xyz.precision) == (3, 4)
    assert q.XyzWriteParams(precision=0).precision == 0


def test_coordinate_selections():
    cases = [
        (q.MolCoordinateSelection(), None, None),
        (q.MolCoordinateSelection.auto(), None, None),
        (q.MolCoordinateSelection.two_d(0), q.CoordinateDimension.TwoD, 0),
        (q.MolCoordinateSelection.three_d(2), q.CoordinateDimension.ThreeD, 2),
    ]
    for selection, dimension, conformer_id in cases:
        assert selection.dimension is dimension
        assert selection.conformer_id == conformer_id
        held = q.MolBlockWriteParams(coordinate_selection=selection).coordinate_selection
        assert (held.dimension, held.conformer_id) == (dimension, conformer_id)
    params = q.MolBlockWriteParams()
    first, second = params.coordinate_selection, params.coordinate_selection
    assert first is not second and first.dimension is None and second.conformer_id is None


def test_enumeration_members_and_texts():
    members = [
        (q.SdfFormat, ["V2000", "V3000"]),
        (q.SdfCoordinateMode, ["Preserve", "Require2D", "Require3D"]),
        (q.Mol2Type, ["Corina"]),
    ]
    for cls, names in members:
        for code, name in enumerate(names):
            member = getattr(cls, name)
            assert int(member) == code and member == code
            assert str(member) == f"{cls.__name__}.{name}"


def test_registration_order_in_all():
    names = q.__all__
    sdf = ["CoordinateDimension", "SdfCoordinateMode", "SdfReadParams", "SdfGraph", "SdfRecord", "SdfError"]
    io = ["MolecularIoError", "XyzWriteParams", "Mol2Type", "Mol2ReadParams", "SdfFormat",
          "MolCoordinateSelection", "MolBlockWriteParams"]
    for run in (sdf, io):
        start = names.index(run[0])
        assert names[start:start + len(run)] == run
    assert names.index("SdfError") < names.index("MolecularIoError") < names.index("SdfRecordStream")
    assert names.index("StereoGroup") == names.index("SdfRecordStream") - 1
    batch = [names.index(n) for n in ("SdfRecordMetadata", "MoleculeBatch", "BatchError", "SdfDataset")]
    assert batch == sorted(batch) and names.index("SdfDatasetIterator") == batch[-1] + 1
    assert issubclass(q.MolecularIoError, ValueError) and issubclass(q.SdfError, ValueError)


# ---------------------------------------------------------------------------------------------
# Reading

def test_mol_and_sdf_text_give_the_molecule():
    from_mol = q.Molecule.from_mol(ETHANOL_MOL)
    from_sdf = q.Molecule.from_sdf(ETHANOL_SDF)
    assert from_mol.to_smiles() == from_sdf.to_smiles() == "CCO"
    assert from_sdf.properties().name() == "ethanol"
    assert from_sdf.properties().sdf_data_fields() == [("MW", "46.07")]
    assert from_mol.properties().sdf_data_fields() == []  # a Mol block has no data items
    default = q.SdfReadParams()
    assert q.Molecule.from_sdf_with_params(ETHANOL_SDF, default).to_smiles() == "CCO"
    assert q.Molecule.from_mol_with_params(ETHANOL_MOL, default).to_smiles() == "CCO"


@pytest.mark.parametrize("read", [q.Molecule.from_mol, q.Molecule.from_sdf])
def test_query_records_and_bad_text_raise_sdf_error(read):
    with pytest.raises(q.SdfError) as raised:
        read(QUERY_MOL)
    assert (raised.value.domain, raised.value.kind) == ("io", "QueryRecord")
    assert str(raised.value) == "query-bearing SDF record cannot be represented as a concrete molecule"
    with pytest.raises(q.SdfError) as raised:
        read("")
    assert raised.value.kind == "Read"
    assert str(raised.value) == "SDF reading failed: empty molfile block"
    assert isinstance(raised.value.__cause__, ValueError)


def test_reading_files(tmp_path):
    mol = write_bytes(tmp_path, "ethanol.mol", ETHANOL_MOL)
    assert q.Molecule.read_mol(mol).to_smiles() == "CCO"
    assert q.Molecule.read_mol_with_params(mol, q.SdfReadParams()).to_smiles() == "CCO"
    two = write_bytes(tmp_path, "two.sdf", ETHANOL_SDF + BROKEN_RECORD)
    assert q.Molecule.read_sdf(two).to_smiles() == "CCO"
    assert q.Molecule.read_sdf_with_params(two, q.SdfReadParams()).properties().name() == "ethanol"
    broken_first = write_bytes(tmp_path, "broken.sdf", BROKEN_RECORD + ETHANOL_SDF)
    with pytest.raises(q.SdfError):
        q.Molecule.read_sdf(broken_first)
    query = write_bytes(tmp_path, "query.sdf", QUERY_MOL + "$$$$\n")
    with pytest.raises(q.SdfError) as raised:
        q.Molecule.read_sdf(query)
    assert (raised.value.kind, raised.value.expected, raised.value.actual) == ("WrongGraphKind", "molecule", "query_graph")
    bad_block = write_bytes(tmp_path, "bad.mol", "x\n\n\nnot a counts line\n")
    with pytest.raises(q.SdfError) as from_file:
        q.Molecule.read_mol(bad_block)
    with pytest.raises(q.SdfError) as from_text:
        q.Molecule.from_mol("x\n\n\nnot a counts line\n")
    assert str(from_file.value) == str(from_text.value)


def test_file_failures(tmp_path):
    not_utf8 = write_bytes(tmp_path, "latin.mol", ETHANOL_MOL.replace("ethanol", "\xe9thanol").encode("latin-1"))
    with pytest.raises(q.MolecularIoError) as raised:
        q.Molecule.read_mol(not_utf8)
    assert raised.value.kind == "Io" and str(raised.value).endswith("stream did not contain valid UTF-8")

    empty = write_bytes(tmp_path, "empty.sdf", "")
    with pytest.raises(q.MolecularIoError) as raised:
        q.Molecule.read_sdf(empty)
    assert (raised.value.kind, raised.value.format) == ("NoRecord", "SDF")
    assert str(raised.value) == "SDF found no molecule record"

    missing = str(tmp_path / "missing.sdf")
    for read in (q.Molecule.read_mol, q.Molecule.read_sdf, q.Molecule.read_mol2, q.Molecule.read_xyz):
        with pytest.raises(q.MolecularIoError) as raised:
            read(missing)
        e = raised.value
        assert (e.domain, e.kind) == ("io", "Io")
        assert e.path == e.filename == pathlib.Path(missing)
        assert isinstance(e.path, pathlib.Path) and isinstance(e.filename, pathlib.Path)
        assert e.errno == e.os_error_code == errno.ENOENT
        assert type(e.__cause__) is ValueError
        assert str(e).startswith(missing + ": ")


# Every road that opens a file, with a path whose file (or folder) does not exist: the failure is
# the OSError subclass of the system's error number, with errno, strerror and filename, whatever
# else it is. The molecule formats keep their ValueError class MolecularIoError; the structure
# files keep their family's class (BioReadError, BioPdbWriteError, BioMmcifWriteError) the same way,
# and a protein read holds the read's failure as its cause.
STRUCTURE = "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00           N\nEND\n"


def _batches(path):
    return next(iter(q.SdfReader.open(path).batches(10)))


FILE_ROADS = {
    "read_sdf": (lambda p: q.Molecule.read_sdf(p), "sdf", "io"),
    "read_mol": (lambda p: q.Molecule.read_mol(p), "mol", "io"),
    "read_mol2": (lambda p: q.Molecule.read_mol2(p), "mol2", "io"),
    "read_xyz": (lambda p: q.Molecule.read_xyz(p), "xyz", "io"),
    "SdfDataset.open": (lambda p: q.SdfDataset.open(p), "sdf", "io"),
    "SdfRecordStream.open": (lambda p: q.SdfRecordStream.open(p), "sdf", "io"),
    "MoleculeBatch.read_sdf": (lambda p: q.MoleculeBatch.read_sdf(p), "sdf", None),
    "SdfReader batches": (_batches, "sdf", None),
    "write_sdf": (lambda p: ethanol().write_sdf(p), "sdf", "io"),
    "write_mol": (lambda p: ethanol().write_mol(p), "mol", "io"),
    "write_xyz": (lambda p: ethanol().with_hydrogens().with_3d_conformer(q.EmbedParams(random_seed=7)).write_xyz(p),
                  "xyz", "io"),
    "BioStructure.read": (lambda p: q.BioStructure.read(p), "pdb", "bio"),
    "write_pdb": (lambda p: q.BioStructure.from_pdb(STRUCTURE).write_pdb(p), "pdb", "bio"),
    "write_mmcif": (lambda p: q.BioStructure.from_pdb(STRUCTURE).write_mmcif(p), "cif", "bio"),
}


@pytest.mark.parametrize("road", FILE_ROADS)
def test_a_missing_file_is_the_oserror_of_its_error_number(tmp_path, road):
    call, suffix, domain = FILE_ROADS[road]
    path = str(tmp_path / "no" / f"such.{suffix}")
    with pytest.raises(FileNotFoundError) as raised:
        call(path)
    e = raised.value
    assert e.errno == errno.ENOENT and e.strerror
    assert os.fspath(e.filename) == path
    if domain == "io":
        assert isinstance(e, q.MolecularIoError) and isinstance(e, ValueError)
        assert (e.domain, e.kind) == ("io", "Io")
        assert str(e).startswith(path + ": ")
        # A pickle of it is the same error: of both classes, with its text and attributes.
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is type(e) and isinstance(again, FileNotFoundError)
        assert (str(again), again.args, again.kind, again.path) == (str(e), e.args, e.kind, e.path)
        assert (again.errno, again.strerror, again.filename) == (e.errno, e.strerror, e.filename)
    elif domain == "bio":
        assert (e.domain, e.kind) == ("bio", "FileWrite" if road == "write_mmcif" else "Io")
        family = {"write_pdb": q.BioPdbWriteError, "write_mmcif": q.BioMmcifWriteError}.get(road, q.BioReadError)
        assert isinstance(e, family) and isinstance(e, ValueError)
        assert e.__cause__ is not None
    else:
        assert isinstance(e, q.BatchValidationError)


# The pickle is read back where no such error was raised before, as in a worker process.
def test_a_pickled_file_error_reads_back_in_a_new_interpreter(tmp_path):
    with pytest.raises(q.MolecularIoError) as raised:
        q.Molecule.read_sdf(str(tmp_path / "missing.sdf"))
    shown = subprocess.run(
        [sys.executable, "-c", "import pickle, sys; e = pickle.loads(sys.stdin.buffer.read()); "
                               "print(type(e).__mro__[1:4], e.errno, e.kind, e)"],
        input=pickle.dumps(raised.value), capture_output=True, check=True).stdout.decode()
    assert shown == (f"(<class 'quillmere.MolecularIoError'>, <class 'ValueError'>, <class 'FileNotFoundError'>) "
                     f"{errno.ENOENT} Io {raised.value}\n")


def test_a_protein_read_of_a_missing_file_holds_the_oserror_as_its_cause(tmp_path):
    path = str(tmp_path / "absent.pdb")
    with pytest.raises(q.ProteinReadError) as raised:
        q.Protein.read(path)
    assert raised.value.kind == "Structure"
    cause = raised.value.__cause__
    assert isinstance(cause, FileNotFoundError) and isinstance(cause, q.BioReadError)
    assert (cause.errno, cause.filename, cause.domain, cause.kind) == (errno.ENOENT, path, "bio", "Io")


class BytesPathLike:
    def __init__(self, raw):
        self.raw = raw

    def __fspath__(self):
        return self.raw


# A file name as the OS may give it: bytes that are not UTF-8 (Latin-1 "café"), and each text form
# Python hands such a name over in. The name in bytes is no text, and is refused as such.
def not_utf8_name(tmp_path, stem):
    return os.fsencode(tmp_path) + b"/" + stem.encode() + b"caf\xe9"


# The roads whose path argument is path-like: they also take an os.PathLike giving a str. Every
# other road takes its path as plain text, a str only, and refuses anything else as any text
# argument does, naming the type it was given.
PATH_LIKE = {"BioStructure.write_pdb", "BioStructure.read"}


def path_forms(raw, road):
    """The forms of the name `raw` that `road` takes, and those it refuses with the type its
    TypeError names."""
    text = os.fsdecode(raw)
    if road in PATH_LIKE:
        return ({"str": text, "PathLike": pathlib.Path(text)},
                {"bytes": (raw, "bytes"), "bytes PathLike": (BytesPathLike(raw), "bytes")})
    return ({"str": text},
            {"PathLike": (pathlib.Path(text), type(pathlib.Path(text)).__name__), "bytes": (raw, "bytes"),
             "bytes PathLike": (BytesPathLike(raw), "BytesPathLike")})


def one_molecule_batch(m):
    return q.MoleculeBatch.from_smiles_list([m.to_smiles()])


# Every road that writes a file, then every road that reads one, takes the name in each form it
# accepts and names the file it was given.
WRITE_ROADS = {
    "Molecule.write_mol": lambda m, path: m.write_mol(path),
    "Molecule.write_sdf": lambda m, path: m.write_sdf(path),
    "Molecule.write_xyz": lambda m, path: m.write_xyz(path),
    "Molecule.write_svg": lambda m, path: m.write_svg(path, 100, 100),
    "Molecule.write_png": lambda m, path: m.write_png(path, 40, 40),
    "Molecule.write_sdf_files": lambda m, path: m.write_sdf_files(path, os.fsdecode(b"caf\xe9.sdf")),
    # A file name that is itself absolute replaces the folder.
    "Molecule.write_sdf_files file_name": lambda m, path: m.write_sdf_files(os.sep, path),
    "MoleculeBatch.to_sdf": lambda m, path: one_molecule_batch(m).to_sdf(path),
    "MoleculeBatch.to_sdf report_path": lambda m, path: one_molecule_batch(m).to_sdf(os.devnull, report_path=path),
    "MoleculeBatch.to_sdf_files": lambda m, path: one_molecule_batch(m).to_sdf_files(path),
    "MoleculeBatch.to_images": lambda m, path: one_molecule_batch(m).to_images(path),
    "BatchExportReport.write_report": lambda m, path: one_molecule_batch(m).to_sdf(os.devnull).write_report(path),
    "BioStructure.write_pdb": lambda m, path: q.BioStructure.from_pdb(PDB_ENTRY).write_pdb(path),
}
# Those that write into a folder, which they are given.
INTO_FOLDER = {"Molecule.write_sdf_files", "MoleculeBatch.to_sdf_files", "MoleculeBatch.to_images"}


@pytest.mark.parametrize("road", WRITE_ROADS)
def test_file_writers_take_a_name_as_the_os_gives_it(tmp_path, road):
    for form in path_forms(b"", road)[0]:
        raw = not_utf8_name(tmp_path, f"{road} {form}")
        if road in INTO_FOLDER:
            os.mkdir(raw)
        WRITE_ROADS[road](ethanol(), path_forms(raw, road)[0][form])
        written = os.path.join(raw, os.listdir(raw)[0]) if road in INTO_FOLDER else raw
        assert os.path.getsize(written) > 0, form
    # A refused form fails before any file is touched.
    raw = not_utf8_name(tmp_path, f"{road} refused")
    if road in INTO_FOLDER:
        os.mkdir(raw)
    for form, (path, kind) in path_forms(raw, road)[1].items():
        with pytest.raises(TypeError, match=f"^'{kind}' object is not an instance of 'str'"):
            WRITE_ROADS[road](ethanol(), path)
    assert (os.listdir(raw) == []) if road in INTO_FOLDER else not os.path.exists(raw)


READ_ROADS = {
    "Molecule.read_mol": (ETHANOL_MOL, lambda path: q.Molecule.read_mol(path).to_smiles() == "CCO"),
    "Molecule.read_sdf": (ETHANOL_SDF, lambda path: q.Molecule.read_sdf(path).to_smiles() == "CCO"),
    "Molecule.read_mol2": (MOL2_ACETATE, lambda path: q.Molecule.read_mol2(path).num_atoms() > 0),
    "Molecule.read_xyz": (WATER_XYZ, lambda path: q.Molecule.read_xyz(path).num_atoms() == 3),
    "SdfDataset.open": (ETHANOL_SDF, lambda path: len(q.SdfDataset.open(q.SdfDataset.open(path).path())) == 1),
    "SdfReader.open": (ETHANOL_SDF, lambda path: len(next(iter(q.SdfReader.open(path).batches(2)))) == 1),
    "SdfRecordStream.open": (ETHANOL_SDF, lambda path: q.SdfRecordStream.open(path).next_record().title() == "ethanol"),
    "MoleculeBatch.read_sdf": (ETHANOL_SDF, lambda path: len(q.MoleculeBatch.read_sdf(path)) == 1),
    "BioStructure.read": (PDB_ENTRY, lambda path: q.BioStructure.read_with_format(path, 2).num_atoms() == 1),
    "TautomerParams.from_transform_file": ("keto\t[CX4!H0]-[C]=[O]\n",
                                           lambda path: q.TautomerParams.from_transform_file(path).transform_count() == 1),
}


@pytest.mark.parametrize("road", READ_ROADS)
def test_file_readers_take_a_name_as_the_os_gives_it(tmp_path, road):
    text, reads = READ_ROADS[road]
    raw = not_utf8_name(tmp_path, road)
    with open(raw, "w") as f:
        f.write(text)
    taken, refused = path_forms(raw, road)
    for form, path in taken.items():
        assert reads(path), form
    for form, (path, kind) in refused.items():
        with pytest.raises(TypeError, match=f"^'{kind}' object is not an instance of 'str'"):
            reads(path)
    # A missing file of such a name fails as the road's own error (the structure road's is the
    # built-in OSError of the error number), its name shown with U+FFFD.
    missing = os.fsdecode(raw + b"-missing")
    with pytest.raises(FileNotFoundError if road.startswith("BioStructure") else ValueError) as raised:
        reads(missing)
    assert "caf\ufffd-missing" in str(raised.value)


def test_home_directory_expansion(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    write_bytes(tmp_path, "ethanol.mol", ETHANOL_MOL)
    assert q.Molecule.read_mol("~/ethanol.mol").to_smiles() == "CCO"
    write_bytes(tmp_path, "ethanol.sdf", ETHANOL_SDF)
    assert q.SdfDataset.open("~/ethanol.sdf").path() == str(tmp_path / "ethanol.sdf")
    assert q.SdfRecordStream.open("~/ethanol.sdf").next_record().title() == "ethanol"
    assert ethanol().write_sdf_files("~") == tmp_path / "molecule.sdf"
    monkeypatch.delenv("HOME")
    with pytest.raises(q.MolecularIoError) as raised:
        ethanol().write_sdf_files("~")
    e = raised.value
    assert (e.kind, e.parameter, e.detail) == ("Parameter", "path", "cannot expand '~': HOME is not set")


def test_mol2_reading(tmp_path):
    files = sorted((FREESOLV / "mol2").glob("*.mol2"))[:1] if FREESOLV.is_dir() else []
    if not files:
        missing_shared_data("FreeSolv data not present")
    text = files[0].read_text()
    from_text = q.Molecule.from_mol2(text)
    assert q.Molecule.read_mol2(str(files[0])).to_smiles() == from_text.to_smiles()
    assert q.Molecule.from_mol2_with_params(text, q.Mol2ReadParams()).to_smiles() == from_text.to_smiles()
    with pytest.raises(q.MolecularIoError) as raised:
        q.Molecule.from_mol2("no molecule here\n")
    assert raised.value.domain == "io"


# ---------------------------------------------------------------------------------------------
# Writing

def test_text_writers_follow_their_parameters():
    m = ethanol()
    assert m.to_mol() == m.to_mol_with_params(q.MolBlockWriteParams())
    assert m.to_sdf() == m.to_sdf_with_params(q.MolBlockWriteParams())
    assert m.to_sdf().endswith("$$$$\n") and "M  END" in m.to_mol()
    assert "V3000" in m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000))
    assert q.Molecule.from_sdf(m.to_sdf_2d()).to_smiles() == "CCO"
    assert m.to_sdf_3d() == m.to_sdf_3d_with_params(q.MolBlockWriteParams())


LINKED_MOL = ETHANOL_MOL.replace("M  END", "M  LIN  1   2   3   1   3\nM  END")  # a link node


# A V2000 request is a preference: what V2000 has no line for (link nodes), reads as something else
# ("R", its dummy atom, is a query there) or has no room for (a coordinate that rounds to eleven
# characters) is written as V3000, so the text reads back as the molecule written.
@pytest.mark.parametrize("what, make, same", [
    ("link node", lambda: q.Molecule.from_mol(LINKED_MOL), lambda m: m.to_cx_smiles()),
    ("dummy atom", lambda: q.Molecule.from_smiles("*CC"), lambda m: m.to_smiles()),
    ("wide coordinate", lambda: q.Molecule.from_smiles("CCO").with_added_3d_conformer(
        [[0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [99999.99996, 1.0, 0.0]]), lambda m: m.coordinates_3d(0)),
])
def test_what_v2000_cannot_hold_is_written_as_v3000(what, make, same):
    m = make()
    block = m.to_mol()
    assert same(q.Molecule.from_mol(block)) == same(m)
    assert block.splitlines()[3].endswith(" V3000")


@pytest.mark.parametrize("smiles", ["CCO", "C[C@H](O)c1ccccc1"])
def test_molecules_given_hydrogens_are_written(smiles):
    # Rings kept through adding hydrogens have rows for the heavy atoms only; writing found them again.
    m = q.Molecule.from_smiles(smiles).with_hydrogens()
    heavy = q.Molecule.from_smiles(smiles).to_smiles()
    for back in (q.Molecule.from_mol(m.to_mol()), q.Molecule.from_sdf(m.to_sdf())):
        assert back.without_hydrogens().to_smiles() == heavy


def test_three_d_record_refuses_a_two_d_selection():
    m = ethanol()
    two_d = q.MolBlockWriteParams(coordinate_selection=q.MolCoordinateSelection.two_d(0))
    with pytest.raises(q.MolecularIoError) as raised:
        m.to_sdf_3d_with_params(two_d)
    e = raised.value
    assert (e.kind, e.coordinate_kind) == ("MolWrite", "CoordinateDimensionMismatch")
    assert str(e) == "MOL/SDF coordinate selection conflicts with the requested output dimension"
    no_coordinates = q.MolBlockWriteParams(coordinate_selection=q.MolCoordinateSelection.two_d(0),
                                           include_coordinates=False)
    assert m.to_sdf_3d_with_params(no_coordinates).endswith("$$$$\n")
    missing = q.MolBlockWriteParams(coordinate_selection=q.MolCoordinateSelection.three_d(7))
    with pytest.raises(q.MolecularIoError) as raised:
        m.to_sdf_3d_with_params(missing)
    e = raised.value
    assert (e.coordinate_kind, e.dimension, e.coordinate_id) == ("MissingCoordinate", "3d", 7)
    flat = q.Molecule.from_smiles("CCO")
    with pytest.raises(q.MolecularIoError) as raised:
        flat.to_sdf_3d()
    assert (raised.value.coordinate_kind, raised.value.dimension, raised.value.coordinate_id) == \
        ("MissingCoordinate", "3d", 0)


def test_file_writers_write_the_text(tmp_path):
    m = ethanol()
    params = q.MolBlockWriteParams(format=q.SdfFormat.V3000, precision=3)
    mol = tmp_path / "out.mol"
    m.write_mol_with_params(str(mol), params)
    assert mol.read_bytes() == m.to_mol_with_params(params).encode()
    m.write_mol(str(mol))
    assert mol.read_bytes() == m.to_mol().encode()
    sdf = tmp_path / "out.sdf"
    assert m.write_sdf(str(sdf)) is None
    assert sdf.read_bytes() == m.to_sdf().encode()
    m.write_sdf_with_params(str(sdf), params)
    assert sdf.read_bytes() == m.to_sdf_with_params(params).encode()
    with pytest.raises(q.MolecularIoError) as raised:
        m.write_sdf(str(tmp_path / "no" / "such" / "dir.sdf"))
    assert raised.value.kind == "Io" and raised.value.path == tmp_path / "no" / "such" / "dir.sdf"
    assert not (tmp_path / "no").exists()


# What a written text must leave out reaches the caller as a RuntimeWarning, once the text is made:
# an alias and an atom value in V3000, which has no place for them, and an SD data field that
# would end its record early.
def test_what_a_text_leaves_out_is_warned_about(tmp_path):
    aliased = q.Molecule.from_mol(ETHANOL_MOL.replace("M  END", "A    1\nMe\nV    3 seven\nM  END"))
    v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert "V2000" in aliased.to_mol()
        assert caught == []
        text = aliased.to_mol_with_params(v3000)
        aliased.write_sdf_with_params(str(tmp_path / "out.sdf"), v3000)
    assert [str(w.message) for w in caught] == [
        "the alias of atom 1 is left out: a V3000 Mol block has no place for it",
        "the value of atom 3 is left out: a V3000 Mol block has no place for it"] * 2
    assert all(w.category is RuntimeWarning for w in caught)
    assert "V3000" in text
    # Records, molecule and query alike, say the same through their own writers.
    labels = "A    1\nMe\nV    3 seven\nM  END"
    for record in (q.SdfRecord.from_sdf(ETHANOL_SDF.replace("M  END", labels)),
                   q.SdfRecord.from_sdf(QUERY_MOL.replace("M  END", labels) + "$$$$\n")):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            assert "V3000" in record.to_sdf_with_params(v3000)
            assert "V3000" in record.to_mol_with_params(v3000)
        assert [str(w.message) for w in caught] == [
            "the alias of atom 1 is left out: a V3000 Mol block has no place for it",
            "the value of atom 3 is left out: a V3000 Mol block has no place for it"] * 2
    b = q.MoleculeBuilder.new()
    b.add_atom(q.AtomSpec(q.Element.C))
    gap = b.with_sdf_data_field("note", "one\n\ntwo").build()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="^SD data field 'note' is left out"):
            gap.to_sdf()


def test_refused_writes_leave_the_file_unchanged(tmp_path):
    refused = q.MolBlockWriteParams(coordinate_selection=q.MolCoordinateSelection.three_d(9))
    flat = q.Molecule.from_smiles("CCO")
    for write in (flat.write_mol_with_params, flat.write_sdf_with_params):
        path = tmp_path / "kept.sdf"
        path.write_text("old contents")
        with pytest.raises(q.MolecularIoError) as raised:
            write(str(path), refused)
        assert raised.value.kind == "MolWrite"
        assert path.read_text() == "old contents"
    path = tmp_path / "kept.sdf"
    with pytest.raises(q.MolecularIoError):
        flat.write_sdf_files_with_params(str(tmp_path), "kept.sdf", refused)
    assert path.read_text() == "old contents"


def test_write_sdf_files(tmp_path):
    m = ethanol()
    written = m.write_sdf_files(str(tmp_path))
    assert isinstance(written, pathlib.Path) and written == tmp_path / "molecule.sdf"
    assert written.read_text() == m.to_sdf()
    assert m.write_sdf_files(str(tmp_path)) == written  # a second call overwrites
    spaced = m.write_sdf_files(str(tmp_path), " spaced name ")
    assert spaced.name == " spaced name " and spaced.exists()
    params = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    assert m.write_sdf_files_with_params(str(tmp_path), None, params).read_text() == m.to_sdf_with_params(params)

    regular = tmp_path / "regular.txt"
    regular.write_text("x")
    cases = [
        ((str(tmp_path), ""), "Parameter", "file_name: file_name cannot be empty"),
        ((str(tmp_path), " \t\u3000"), "Parameter", "file_name: file_name cannot be empty"),
        ((str(tmp_path / "missing"), ""), "Io", str(tmp_path / "missing") + ": directory does not exist"),
        ((str(regular), None), "Io", str(regular) + ": path is not a directory"),
    ]
    for args, kind, message in cases:
        with pytest.raises(q.MolecularIoError) as raised:
            m.write_sdf_files(*args)
        e = raised.value
        assert (e.kind, str(e)) == (kind, message)
        if kind == "Io":
            assert e.errno is None and e.os_error_code is None
        else:
            assert (e.parameter, e.detail) == ("file_name", "file_name cannot be empty")
    assert sorted(p.name for p in tmp_path.iterdir()) == [" spaced name ", "molecule.sdf", "regular.txt"]


# ---------------------------------------------------------------------------------------------
# XYZ

def test_xyz_reading_and_writing(tmp_path):
    water = q.Molecule.from_xyz_block(WATER_XYZ)
    assert water.num_atoms() == 3 and water.num_3d_conformers() == 1
    path = write_bytes(tmp_path, "water.xyz", WATER_XYZ)
    assert q.Molecule.read_xyz(path).coordinates_3d(0) == water.coordinates_3d(0)
    text = water.to_xyz()
    assert text == water.to_xyz_with_params(q.XyzWriteParams())
    assert text.splitlines()[2] == "O      0.000000    0.000000    0.000000"
    assert water.to_xyz_with_params(q.XyzWriteParams(precision=0)).splitlines()[3] == "H       1     0     0"
    out = tmp_path / "out.xyz"
    water.write_xyz(str(out))
    assert out.read_text() == text
    water.write_xyz_with_params(str(out), q.XyzWriteParams(0, 2))
    assert out.read_text() == water.to_xyz_with_params(q.XyzWriteParams(0, 2))


# XYZ lists every atom, hydrogens included: read back, no atom gains hydrogens by valence.
@pytest.mark.parametrize("make", [
    lambda: q.Molecule.from_xyz_block(WATER_XYZ),
    lambda: q.Molecule.from_xyz_block(q.Molecule.from_smiles("CCCCCCC(=O)O").with_hydrogens().with_2d_coordinates().to_xyz()),
    lambda: q.Molecule.from_xyz_block(q.Molecule.from_mol(ETHANOL_MOL).with_hydrogens().to_xyz()),
])
def test_xyz_atoms_carry_no_implicit_hydrogens(make):
    m = make()
    assert all(a.implicit_hydrogens() == 0 for a in m.atoms())
    assert m.molecular_formula() in ("H2O", "C7H14O2", "C2H6O")


def test_xyz_failures(tmp_path):
    cases = [
        ("", {}, "XYZ read: empty XYZ block"),
        ("2 atoms\n\n", {"value": "2 atoms"}, None),
        ("1\n\nC 0 0 x\n", {"value": "x", "line": 2}, "XYZ read: cannot convert 'x' to double on line 2"),
        ("1\n\nC 0 0\n", {"line": 2}, "XYZ read: missing coordinates on line 2"),
    ]
    for text, attributes, message in cases:
        with pytest.raises(q.MolecularIoError) as raised:
            q.Molecule.from_xyz_block(text)
        e = raised.value
        assert e.kind == "XyzRead"
        for name, value in attributes.items():
            assert getattr(e, name) == value
        if message is not None:
            assert str(e) == message
    assert not hasattr(q.Molecule, "value")
    water = q.Molecule.from_xyz_block(WATER_XYZ)
    out = tmp_path / "kept.xyz"
    out.write_text("old")
    with pytest.raises(q.MolecularIoError) as raised:
        water.write_xyz_with_params(str(out), q.XyzWriteParams(conformer_id=5))
    assert (raised.value.kind, raised.value.conformer_id) == ("XyzWrite", 5)
    assert out.read_text() == "old"
    with pytest.raises(q.MolecularIoError) as raised:
        water.to_xyz_with_params(q.XyzWriteParams(conformer_id=5))
    assert raised.value.conformer_id == 5
    # Without a conformer the text is empty; a file of it would hold none of the atoms and read
    # back as nothing, so the file writer refuses and leaves the file as it was.
    bare = q.Molecule.from_smiles("CCO")
    assert bare.to_xyz() == ""
    with pytest.raises(q.MolecularIoError) as raised:
        bare.write_xyz(str(out))
    assert (raised.value.kind, str(raised.value)) == ("NoRecord", "XYZ found no molecule record")
    assert out.read_text() == "old"


# ---------------------------------------------------------------------------------------------
# Round trips over real data

def corpus_smiles():
    if not CORPUS.exists():
        missing_shared_data("ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt", encoding="utf-8") as f:
        for line in f:
            if line.strip():
                yield line.split()[0]


def test_corpus_round_trips_through_mol_and_sdf():
    failures, checked = [], 0
    for smiles in corpus_smiles():
        try:
            m = q.Molecule.from_smiles(smiles)
        except q.SmilesError:
            continue
        expected = m.to_smiles()
        checked += 1
        for write, read in ((m.to_sdf, q.Molecule.from_sdf), (m.to_mol, q.Molecule.from_mol)):
            try:
                got = read(write()).to_smiles()
            except ValueError as e:  # the library's errors all derive from it
                got = f"<{type(e).__name__}: {e}>"
            if got != expected:
                failures.append((smiles, write.__name__, got))
    assert checked > 40000
    assert failures[:10] == []


def flat(rows):
    return [x for row in rows for x in row]


def freesolv_files(kind):
    folder = FREESOLV / kind
    if not folder.is_dir():
        missing_shared_data("FreeSolv data not present")
    return sorted(folder.iterdir())


@pytest.mark.parametrize("kind, read", [("sdf", q.Molecule.read_sdf), ("mol2", q.Molecule.read_mol2)])
def test_freesolv_round_trips(kind, read):
    failures = []
    for path in freesolv_files(kind):
        m = read(str(path))
        back = q.Molecule.from_sdf(m.to_sdf())
        props = m.properties()
        back_props = back.properties()
        same = (back.to_smiles() == m.to_smiles()
                and back.num_3d_conformers() == m.num_3d_conformers() == 1
                and flat(back.coordinates_3d(0)) == pytest.approx(flat(m.coordinates_3d(0)), abs=1e-4)
                and back_props.sdf_data_fields() == props.sdf_data_fields())
        # A pickle is the whole molecule: it comes back exactly, text forms, fields and coordinates.
        pickled = pickle.loads(pickle.dumps(m))
        same = (same and pickled.to_cx_smiles() == m.to_cx_smiles()
                and pickled.properties().sdf_data_fields() == props.sdf_data_fields()
                and pickled.coordinates_3d(0) == m.coordinates_3d(0))
        if not same:
            failures.append(path.name)
    assert failures == []


# ---------------------------------------------------------------------------------------------
# SD records and record streams

def test_sd_records_from_text():
    record = q.SdfRecord.from_sdf(ETHANOL_MOL + "> <MW>\n46.07\n\n> <MW>\n47\n\n> <note>\nx\n\n$$$$\n")
    assert (record.index(), record.title()) == (0, "ethanol")
    assert record.data_fields() == [("MW", "46.07"), ("MW", "47"), ("note", "x")]
    assert record.data_field("MW") == "46.07"
    assert record.data_field("mw") is None and record.data_field(" MW") is None
    assert record.source_coordinate_dim() is q.CoordinateDimension.ThreeD
    graph = record.graph()
    assert graph.kind == "molecule" and graph.query_graph is None
    assert graph.molecule.to_smiles() == record.molecule().to_smiles() == "CCO"
    with pytest.raises(q.SdfError) as raised:
        record.query_graph()
    assert (raised.value.kind, raised.value.expected, raised.value.actual) == ("WrongGraphKind", "query_graph", "molecule")
    assert record.properties().name() == "ethanol"
    assert record.substance_groups() == []
    assert q.Molecule.from_sdf(record.to_sdf()).to_smiles() == "CCO"
    assert record.to_mol() == record.molecule().to_mol()
    assert record.to_sdf_with_params(q.MolBlockWriteParams()) == record.to_sdf()
    with pytest.raises(q.SdfError) as raised:
        q.SdfRecord.from_sdf("")
    assert str(raised.value) == "SDF reading failed: empty molfile block"


def test_records_carry_their_property_lists():
    record = q.SdfRecord.from_sdf(ETHANOL_MOL + "> <atom.iprop.charge>\n1 n/a 3\n\n> <bond.prop.tag>\nx y\n\n$$$$\n")
    lists = {l.name(): l for l in record.properties().sdf_property_lists()}
    charge, tag = lists["charge"], lists["tag"]
    assert (charge.target(), tag.target()) == (q.SdfPropertyListTarget.Atom, q.SdfPropertyListTarget.Bond)
    values = charge.values()
    assert values[1] is None and [q.property_value_to_text(v) for v in (values[0], values[2])] == ["1", "3"]
    assert [q.property_value_to_text(v) for v in tag.values()] == ["x", "y"]


# Methanol drawn with its hydroxyl hydrogen between the heavy atoms, and lists of one value per atom
# and per bond of the file; one value per atom left after hydrogen removal is taken too.
HYDROXYL = q.Molecule.from_smiles_with_params("C([H])O", q.SmilesParseParams(remove_hydrogens=False))
HYDROXYL_LISTS = "> <atom.dprop.q>\n0.5 0.25 0.125\n\n> <atom.iprop.n>\n[?] 7 ? 9\n\n> <bond.prop.t>\nch co\n\n" \
                 "> <atom.prop.s>\nc o\n\n"
KEEP_FILE_H = q.SdfReadParams(remove_hydrogens=False)


def sd_roads(text, tmp_path, params):
    """The molecule of a one-record SD text on every road that reads SD records."""
    path = write_bytes(tmp_path, "one.sdf", text)
    flags = {"remove_hs": params.remove_hydrogens}
    return {
        "from_sdf": q.Molecule.from_sdf_with_params(text, params),
        "record": q.SdfRecord.from_sdf_with_params(text, params).molecule(),
        "stream": next(iter(q.SdfRecordStream.open_with_params(path, params))).molecule(),
        "dataset": q.SdfDataset.open_with_params(path, params).record(0).molecule(),
        "from_sdf_records": q.MoleculeBatch.from_sdf_records(text, **flags).get(0),
        "read_sdf batch": q.MoleculeBatch.read_sdf(path, **flags).get(0),
        "reader batches": next(iter(q.SdfReader.open_with_params(path, params).batches())).records()[0],
    }


def atom_lists(m):
    text = q.property_value_to_text
    return {l.name(): [None if v is None else text(v) for v in l.values()]
            for l in m.properties().sdf_property_lists()}


@pytest.mark.parametrize("params, atoms, lists", [
    (q.SdfReadParams(), "CO", {"q": ["0.5", "0.125"], "n": ["7", "9"], "t": ["co"], "s": ["c", "o"]}),
    (KEEP_FILE_H, "[H]CO", None),
], ids=["hydrogens removed", "hydrogens kept"])
def test_sd_property_lists_of_the_files_atoms_follow_hydrogen_removal(tmp_path, params, atoms, lists):
    text = HYDROXYL.to_sdf().replace("$$$$\n", HYDROXYL_LISTS.replace("c o", "c h o" if lists is None else "c o")
                                     + "$$$$\n")
    for road, m in sd_roads(text, tmp_path, params).items():
        assert m.to_smiles() == atoms, road
        if lists is None:  # every row of the file
            assert atom_lists(m) == {"q": ["0.5", "0.25", "0.125"], "n": ["7", None, "9"], "t": ["ch", "co"],
                                     "s": ["c", "h", "o"]}, road
            continue
        assert atom_lists(m) == lists, road
        assert [m.atom_property_string(a.id(), "q") for a in m.atoms()] == ["0.5", "0.125"], road
        assert [m.atom_property_string(a.id(), "n") for a in m.atoms()] == ["7", "9"], road
        # The items then hold the lists of the molecule's rows, so what is written of it reads back.
        assert q.property_value_to_text(m.properties().prop("atom.iprop.n")) == "[?] 7 9", road
        assert dict(m.properties().sdf_data_fields())["atom.iprop.n"] == "[?] 7 9", road
        assert atom_lists(q.Molecule.from_sdf(m.to_sdf())) == lists, road
    # What the toolkit writes of a read that kept the hydrogens reads back with them removed.
    kept = q.Molecule.from_sdf_with_params(text, KEEP_FILE_H) if lists is None else None
    if kept is not None:
        assert atom_lists(q.Molecule.from_sdf(kept.to_sdf()))["q"] == ["0.5", "0.125"]


def test_sd_property_lists_of_another_length_are_still_refused():
    text = HYDROXYL.to_sdf().replace("$$$$\n", "> <atom.dprop.q>\n0.1 0.2 0.3 0.4\n\n$$$$\n")
    with pytest.raises(q.SdfError, match="SDF atom property list 'atom.dprop.q' has 4 values, expected 2"):
        q.Molecule.from_sdf(text)
    with pytest.raises(q.SdfError, match="has 4 values, expected 3"):
        q.Molecule.from_sdf_with_params(text, KEEP_FILE_H)


def test_query_records_keep_their_query_graph():
    record = q.SdfRecord.from_sdf_with_params(QUERY_MOL + "> <id>\n7\n\n$$$$\n", q.SdfReadParams())
    graph = record.graph()
    assert (graph.kind, graph.molecule) == ("query_graph", None)
    assert record.query_graph().num_atoms() == 3
    with pytest.raises(q.SdfError) as raised:
        record.molecule()
    e = raised.value
    assert (e.kind, e.expected, e.actual) == ("WrongGraphKind", "molecule", "query_graph")
    assert str(e) == "expected SDF molecule payload, found query_graph" and e.__cause__ is None
    written = record.to_sdf()
    assert "<id>" in written and written.endswith("\n7\n\n$$$$\n")
    assert q.SdfRecord.from_sdf(written).graph().kind == "query_graph"
    made = q.SdfRecord.from_query_graph(record.query_graph(), record.properties())
    assert (made.index(), made.source_coordinate_dim()) == (0, None)
    assert made.data_fields() == record.properties().sdf_data_fields()


def test_record_stream_skips_a_broken_record(tmp_path):
    records = [ETHANOL_SDF, BROKEN_RECORD, ETHANOL_SDF.replace("ethanol", "third", 1)]
    path = write_bytes(tmp_path, "three.sdf", "".join(records))
    stream = q.SdfRecordStream.open(path)
    assert iter(stream) is stream
    first = next(stream)
    assert (first.index(), first.title()) == (0, "ethanol")
    assert stream.bytes_consumed() == len(records[0])
    assert stream.lines_consumed() == records[0].count("\n")
    with pytest.raises(q.SdfError) as raised:
        next(stream)
    assert raised.value.kind == "Read"
    assert str(raised.value).startswith(f"SDF reading failed: SDF record 1 at byte {len(records[0])}, line ")
    third = stream.next_record()
    assert (third.index(), third.title()) == (2, "third")
    assert stream.records_consumed() == 3
    assert stream.next_record() is None and stream.is_end()
    assert list(stream) == []


# Every road that reads a file by its path, each as a call that reads the file to its end.
PATH_ROADS = {
    "Molecule.read_mol": q.Molecule.read_mol,
    "Molecule.read_sdf": q.Molecule.read_sdf,
    "Molecule.read_mol2": q.Molecule.read_mol2,
    "Molecule.read_xyz": q.Molecule.read_xyz,
    "SdfRecordStream.open": lambda path: list(q.SdfRecordStream.open(path)),
    "SdfReader.open": lambda path: list(q.SdfReader.open(path).batches(2)),
    "SdfDataset.open": q.SdfDataset.open,
    "MoleculeBatch.read_sdf": q.MoleculeBatch.read_sdf,
    "BioStructure.read": q.BioStructure.read,
}
FIFO_WITHOUT_WRITER = "FIFO has no writer: it would read as empty, so it is not read"


@pytest.fixture
def hang_guard():
    # A read that waits holds the interpreter lock, so only a watchdog outside it can end the run.
    faulthandler.dump_traceback_later(60, exit=True)
    yield
    faulthandler.cancel_dump_traceback_later()


# A FIFO nobody writes to would read as an empty file: every road refuses it at once, in the same
# words, instead of reading nothing or waiting for a writer.
@pytest.mark.parametrize("road", PATH_ROADS)
def test_path_readers_refuse_a_fifo_without_a_writer(tmp_path, hang_guard, road):
    fifo = tmp_path / "idle.pdb"
    os.mkfifo(fifo)
    # The structure road's input and output failures are OSErrors as well as of their ValueError class.
    with pytest.raises(ValueError) as raised:
        PATH_ROADS[road](str(fifo))
    assert str(raised.value).endswith(f"{fifo}: {FIFO_WITHOUT_WRITER}")
    if "Bio" in road:
        assert isinstance(raised.value, OSError) and raised.value.strerror == str(raised.value)


# A writer in another process holds the FIFO open with the text in it, and lets it go once the
# reader has taken every byte.
FIFO_WRITER = """
import fcntl, os, struct, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDWR)
os.write(fd, sys.stdin.buffer.read())
print("ready", flush=True)
while struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, bytes(4)))[0] > 0:
    time.sleep(0.01)
os.close(fd)
"""


@pytest.mark.parametrize("road, text, check", [
    ("Molecule.read_mol", ETHANOL_MOL, lambda m: m.to_smiles() == "CCO"),
    ("Molecule.read_sdf", ETHANOL_SDF, lambda m: m.to_smiles() == "CCO"),
    ("Molecule.read_mol2", MOL2_ACETATE, lambda m: m.to_smiles() == q.Molecule.from_mol2(MOL2_ACETATE).to_smiles()),
    ("Molecule.read_xyz", WATER_XYZ, lambda m: m.num_atoms() == 3),
    ("SdfRecordStream.open", ETHANOL_SDF * 3, lambda records: [r.title() for r in records] == ["ethanol"] * 3),
    ("MoleculeBatch.read_sdf", ETHANOL_SDF * 3, lambda batch: len(batch) == 3),
    ("BioStructure.read", PDB_ENTRY, lambda s: s.num_atoms() == 1),
])
def test_path_readers_read_a_fifo_a_writer_holds(tmp_path, hang_guard, road, text, check):
    fifo = tmp_path / "pipe.pdb"
    os.mkfifo(fifo)
    writer = subprocess.Popen([sys.executable, "-c", FIFO_WRITER, str(fifo)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    writer.stdin.write(text.encode())
    writer.stdin.close()
    assert writer.stdout.readline() == b"ready\n"
    assert check(PATH_ROADS[road](str(fifo)))
    assert writer.wait(timeout=30) == 0


def batch_names(batch):
    return [m.properties().name() for m in batch.to_list()]


# The writer is a thread of this process, which needs the interpreter lock between its writes: the
# path readers wait for its bytes without holding the lock. The first bytes are in the FIFO before
# the road opens it, the rest comes in pieces with pauses, so that every road waits in a read at
# least once (a short text's road waits for the end of the file). The batch reader, which indexes a
# regular file on its workers first, opens a FIFO once, for the forward read: an index opening it
# first would take its first byte.
THREAD_ROADS = {
    **PATH_ROADS,
    "Molecule.read_mol_with_params": lambda path: q.Molecule.read_mol_with_params(path, q.SdfReadParams()),
    "Molecule.read_sdf_with_params": lambda path: q.Molecule.read_sdf_with_params(path, q.SdfReadParams()),
    "Molecule.read_mol2_with_params": lambda path: q.Molecule.read_mol2_with_params(path, q.Mol2ReadParams()),
    "MoleculeBatch.read_sdf on one job": lambda path: q.MoleculeBatch.read_sdf(path, n_jobs=1),
    "MoleculeBatch.read_sdf on two jobs": lambda path: q.MoleculeBatch.read_sdf(path, n_jobs=2),
    "TautomerParams.from_transform_file": q.TautomerParams.from_transform_file,
}
ACETATE_SMILES = q.Molecule.from_mol2(MOL2_ACETATE).to_smiles()

THREAD_CASES = [
    ("Molecule.read_mol", ETHANOL_MOL, lambda m: m.properties().name() == "ethanol"),
    ("Molecule.read_mol_with_params", ETHANOL_MOL, lambda m: m.properties().name() == "ethanol"),
    ("Molecule.read_sdf", ETHANOL_SDF * 3, lambda m: m.properties().name() == "ethanol"),
    ("Molecule.read_sdf_with_params", ETHANOL_SDF * 3, lambda m: m.properties().name() == "ethanol"),
    ("Molecule.read_mol2", MOL2_ACETATE, lambda m: m.to_smiles() == ACETATE_SMILES),
    ("Molecule.read_mol2_with_params", MOL2_ACETATE, lambda m: m.to_smiles() == ACETATE_SMILES),
    ("Molecule.read_xyz", WATER_XYZ, lambda m: m.num_atoms() == 3),
    ("SdfRecordStream.open", ETHANOL_SDF * 3, lambda records: [r.title() for r in records] == ["ethanol"] * 3),
    ("SdfReader.open", ETHANOL_SDF * 3,
     lambda batches: [batch_names(b) for b in batches] == [["ethanol"] * 2, ["ethanol"]]),
    ("MoleculeBatch.read_sdf", ETHANOL_SDF * 3, lambda batch: batch_names(batch) == ["ethanol"] * 3),
    ("MoleculeBatch.read_sdf on one job", ETHANOL_SDF * 3, lambda batch: batch_names(batch) == ["ethanol"] * 3),
    ("MoleculeBatch.read_sdf on two jobs", ETHANOL_SDF * 3, lambda batch: batch_names(batch) == ["ethanol"] * 3),
    ("BioStructure.read", PDB_ENTRY, lambda s: s.num_atoms() == 1),
    ("TautomerParams.from_transform_file", "keto\t[CX4!H0]-[C]=[O]\nenol\t[O!H0]-[C]=[C]\n",
     lambda params: params.transform_count() == 2),
]


@pytest.mark.parametrize("road, text, check", THREAD_CASES, ids=[case[0] for case in THREAD_CASES])
def test_path_readers_read_a_fifo_a_thread_of_this_process_writes(tmp_path, hang_guard, road, text, check):
    # The structure road finds the format by the name.
    fifo = tmp_path / "pipe.pdb"
    os.mkfifo(fifo)
    # Held for reading and writing, the FIFO has its writer before the road opens it.
    fd = os.open(fifo, os.O_RDWR)
    data = text.encode()
    os.write(fd, data[:100])

    def write_in_pieces():
        for start in range(100, len(data), 100):
            time.sleep(0.01)
            os.write(fd, data[start:start + 100])
        time.sleep(0.01)
        os.close(fd)

    writer = threading.Thread(target=write_in_pieces)
    writer.start()
    try:
        assert check(THREAD_ROADS[road](str(fifo)))
    finally:
        writer.join()


# A file without line breaks is refused once a line passes 64 MiB, not after the whole-file limit
# of 1 GiB has been read into memory.
@pytest.mark.parametrize("road", ["Molecule.read_mol", "Molecule.read_mol2", "Molecule.read_xyz"])
def test_line_readers_stop_at_a_line_over_the_limit(road):
    with pytest.raises(q.MolecularIoError) as raised:
        PATH_ROADS[road]("/dev/zero")
    assert str(raised.value) == "/dev/zero: file holds a line longer than 67108864 bytes, the most one line may hold"


def test_structure_files_stop_at_a_line_over_the_limit(tmp_path):
    with pytest.raises(OSError) as raised:
        q.BioStructure.read_with_format("/dev/zero", q.BioCoordinateFormat.Detect)
    assert (raised.value.domain, raised.value.kind) == ("bio", "Io")
    assert "file holds a line longer than 67108864 bytes, the most one line may hold" in str(raised.value)
    # mmJSON is JSON, whose text may be one line of any length: found by its name or by its text.
    entry = (pathlib.Path(__file__).resolve().parents[3] / "src" / "bio" / "tests" / "cases" / "small_entry.json")
    one_line = tmp_path / "one_line.json"
    one_line.write_bytes(entry.read_bytes().replace(b"\n", b" ").replace(b"{", b"{" + b" " * (1 << 26), 1))
    assert q.BioStructure.read(str(one_line)).num_atoms() == 12
    assert q.BioStructure.read_with_format(str(one_line), q.BioCoordinateFormat.Detect).num_atoms() == 12


def test_record_stream_opening(tmp_path):
    with pytest.raises(q.MolecularIoError) as raised:
        q.SdfRecordStream.open(str(tmp_path / "missing.sdf"))
    assert raised.value.kind == "Io"
    empty = q.SdfRecordStream.open_with_params(write_bytes(tmp_path, "empty.sdf", ""), q.SdfReadParams())
    assert empty.next_record() is None
    assert empty.is_end()
    assert (empty.records_consumed(), empty.bytes_consumed(), empty.lines_consumed()) == (0, 0, 0)
    with pytest.raises(TypeError):
        q.SdfRecord()


# ---------------------------------------------------------------------------------------------
# SD datasets

def three_records(tmp_path, middle=BROKEN_RECORD):
    records = [ETHANOL_SDF, middle, ETHANOL_SDF.replace("ethanol", "third", 1)]
    return write_bytes(tmp_path, "three.sdf", "".join(records)), records


def test_dataset_subscripts_and_metadata(tmp_path):
    path, records = three_records(tmp_path, middle=ETHANOL_SDF.replace("ethanol", "second", 1))
    dataset = q.SdfDataset.open(path)
    assert (len(dataset), dataset.len(), dataset.is_empty(), dataset.path()) == (3, 3, False, path)
    assert (dataset[-1].index(), dataset[-1].title()) == (2, "third")
    assert dataset[1].data_field("MW") == "46.07"
    text = "".join(records)
    for i, record in enumerate(records):
        meta = dataset.metadata(i)
        start, end = meta.byte_range()
        assert text[start:end] == dataset.record_text(i) == record
        assert (meta.index(), meta.byte_offset(), meta.byte_len()) == (i, start, end - start)
        assert meta.line_range() == (sum(r.count("\n") for r in records[:i]),
                                     sum(r.count("\n") for r in records[:i + 1]))
    assert dataset.metadata(-1).title() == "third"
    assert dataset.record_with_params(0, q.SdfReadParams()).molecule().to_smiles() == "CCO"

    for key in (3, -4, 2**70):
        with pytest.raises(IndexError, match="^SdfDataset index out of range$"):
            dataset[key]
    with pytest.raises(IndexError, match="^SdfDataset index out of range$"):
        dataset.metadata(3)
    with pytest.raises(TypeError) as raised:
        dataset[True]
    assert str(raised.value) == ("SdfDataset scalar boolean indices are not supported; use an integer index, "
                                 "slice, integer list, or boolean mask sequence")
    for key in ("0", 1.0):
        with pytest.raises(TypeError):
            dataset[key]
    # Reading past the end is a read failure, not an index error.
    for read in (dataset.record, dataset.record_text):
        with pytest.raises(q.SdfError) as raised:
            read(3)
        assert raised.value.kind == "Read"
        assert str(raised.value) == ("SDF reading failed: ERROR: Index error (idx = 3) :  "
                                     "we do not have enough mol blocks (3 records)")
    with pytest.raises(OverflowError):
        dataset.record(-1)


def test_dataset_opening(tmp_path):
    path, _ = three_records(tmp_path)
    assert len(q.SdfDataset.open(path, "memory", "always", "2D", sanitize=False, remove_hs=False,
                                 strict_parsing=False)) == 3
    assert len(q.SdfDataset.open_with_params(path, q.SdfReadParams())) == 3
    # The coordinate dimension compares without regard to case and reaches every record read.
    for dim, read in (("auto", q.CoordinateDimension.ThreeD), ("2D", q.CoordinateDimension.TwoD),
                      ("3d", q.CoordinateDimension.ThreeD)):
        assert q.SdfDataset.open(path, coordinate_dim=dim)[0].source_coordinate_dim() is read
    for dim in ("xy", ""):
        with pytest.raises(ValueError) as raised:
            q.SdfDataset.open(path, coordinate_dim=dim)
        assert str(raised.value) == f"unsupported coordinate_dim '{dim}', expected one of: auto, 2d, 3d"
    with pytest.raises(ValueError, match="^unsupported build mode, expected one of: auto, always, never$"):
        q.SdfDataset.open(path, build="sometimes")
    missing = str(tmp_path / "missing.sdf")
    with pytest.raises(NotImplementedError) as raised:
        q.SdfDataset.open(missing, index="sidecar")
    assert str(raised.value) == ("persistent SDF sidecar indexes are not implemented yet; use index='auto', "
                                 "index='memory', or None")
    with pytest.raises(q.MolecularIoError) as raised:
        q.SdfDataset.open(missing)
    assert raised.value.kind == "Io" and raised.value.path == pathlib.Path(missing)
    with pytest.raises(TypeError):
        q.SdfDataset.open(path, sanitize=1)
    # One Latin-1 byte costs its record, as on the stream, not the whole file.
    not_utf8 = write_bytes(tmp_path, "latin.sdf", (ETHANOL_SDF + ETHANOL_SDF.replace("46.07", "\xe9")).encode("latin-1"))
    latin = q.SdfDataset.open(not_utf8)
    assert len(latin) == 2 and latin[0].title() == "ethanol"
    with pytest.raises(q.SdfError) as raised:
        latin[1]
    assert (raised.value.kind, str(raised.value)) == ("Read", "SDF reading failed: stream did not contain valid UTF-8")
    # Offsets serve only the file they were found in; a pipe or a device has none to serve.
    rewritten = write_bytes(tmp_path, "rewritten.sdf", ETHANOL_SDF + ETHANOL_SDF)
    dataset = q.SdfDataset.open(rewritten)
    time.sleep(0.02)
    write_bytes(tmp_path, "rewritten.sdf", ETHANOL_SDF.replace("ethanol", "changed") + ETHANOL_SDF)
    with pytest.raises(q.SdfError) as raised:
        dataset[1]
    assert "changed after it was indexed" in str(raised.value)
    empty = q.SdfDataset.open(write_bytes(tmp_path, "empty.sdf", "\n\r\n"))
    assert (len(empty), empty.is_empty(), list(empty)) == (0, True, [])
    with pytest.raises(TypeError):
        q.SdfDataset()


def test_dataset_iteration_goes_past_a_broken_record(tmp_path):
    path, _ = three_records(tmp_path)
    iterator = q.SdfDataset.open(path).iter()
    assert iter(iterator) is iterator and iterator.__length_hint__() == 3
    assert next(iterator).index() == 0
    with pytest.raises(q.SdfError) as raised:
        next(iterator)
    assert raised.value.kind == "Read"
    assert iterator.__length_hint__() == 1
    third = next(iterator)
    assert (third.index(), third.title()) == (2, "third")
    with pytest.raises(StopIteration):
        next(iterator)
    assert iterator.__length_hint__() == 0


def outcomes(step):
    seen = []
    while True:
        try:
            record = step()
        except q.SdfError as e:
            seen.append(("error", str(e)))
            continue
        except StopIteration:
            return seen
        if record is None:
            return seen
        seen.append((record.index(), record.title(), record.data_fields(), record.molecule().to_smiles()))


@pytest.mark.parametrize("text", [
    "".join([ETHANOL_SDF, BROKEN_RECORD, "\n\n", ETHANOL_SDF.replace("MW", "other")]),
    # A data value that runs into "$$$$" without its blank line still ends there, for both readers.
    ETHANOL_MOL + "> <MW>\n46.07\n$$$$\n" + ETHANOL_SDF + "\n\n",
    ETHANOL_SDF.replace("\n", "\r\n") + ETHANOL_MOL,
])
def test_dataset_and_stream_give_the_same_records(tmp_path, text):
    path = write_bytes(tmp_path, "records.sdf", text)
    iterator = iter(q.SdfDataset.open(path))
    stream = q.SdfRecordStream.open(path)
    from_dataset = outcomes(lambda: next(iterator))
    assert from_dataset == outcomes(stream.next_record)
    assert len(from_dataset) == len(q.SdfDataset.open(path))


def properties_of(p):
    text = q.property_value_to_text
    return (p.name(), {k: text(v) for k, v in p.props().items()}, p.sdf_data_fields(),
            [(l.target(), l.name(), [None if v is None else text(v) for v in l.values()])
             for l in p.sdf_property_lists()])


def drawn(smiles, params=None):
    m = q.Molecule.from_smiles(smiles)
    m.compute_2d_coordinates_()
    block = m.to_mol() if params is None else m.to_mol_with_params(params)
    return block + "> <id>\n7\n\n> <atom.dprop.x>\n" + " ".join(["1.5"] * m.num_atoms()) + "\n\n$$$$\n"


# A record's properties are its molecule's, item for item, however the record was read and
# whichever program's layout wrote it; a query record keeps its own.
def test_record_properties_are_those_of_its_molecule(tmp_path):
    v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    texts = [
        ETHANOL_MOL + "> <MW>\n46.07\n\n> <atom.iprop.charge>\n1 n/a 3\n\n> <MW>\n47\n\n$$$$\n",
        drawn("C[C@H](N)C(=O)O"),
        drawn("F/C=C/[C@@H](Cl)Br", v3000),
        q.Molecule.from_smiles("C[C@@H](O)CC").with_hydrogens().to_sdf(),
        QUERY_MOL + "> <id>\n7\n\n$$$$\n",
    ]
    path = write_bytes(tmp_path, "records.sdf", "".join(texts))
    roads = {
        "stream": list(q.SdfRecordStream.open(path)),
        "dataset": list(q.SdfDataset.open(path)),
        "text": [q.SdfRecord.from_sdf(t) for t in texts],
    }
    expected = None
    for road, records in roads.items():
        seen = [properties_of(r.properties()) for r in records]
        assert [r.title() for r in records] == [p[0] for p in seen], road
        assert [r.data_fields() for r in records] == [p[2] for p in seen], road
        for record, props in zip(records[:-1], seen):
            assert properties_of(record.molecule().properties()) == props, road
        name, props, fields, _ = seen[-1]
        assert (name, props["id"], fields) == ("ethanol", "7", [("id", "7")]), road
        assert expected is None or seen == expected, road
        expected = seen
    assert [len(p[3]) for p in expected] == [1, 1, 1, 0, 0]


# Centres at ring fusions, spiro atoms and bridges, whose best-scoring wedge the drawing often
# leaves undecided, and ring double bonds of large rings, whose polygon draws them cis: every
# centre and double bond keeps its configuration through the 2D layout and a Mol block (V2000 and
# V3000) or CXSMILES with coordinates, whatever spelling the layout started from.
FUSED_CENTRES = [
    "O=C1C[C@@H]2CCC[C@]13CCCC[C@H]23",
    "C[N@+]1([O-])C[C@H]2CCC[C@]34[C@@H]2C[C@@H]([C@@H]2CC[C@@H]5C[C@H]2[C@@H]3C5)[C@H]41",
    "O=C1CCc2ccccc2OCCCCCCC(=O)O[C@@]23CO[C@@H]2CC[C@@H]2C(=O)CC4=C[C@H](C[C@@H](C4)C[C@@H]23)O1",
    "C[C@@]12CC[C@@H](C1)C2(C)C",
    "O=C1O[C@@H]2CC[C@@]34CCO[C@@H]3O[C@]13CC=C[C@@]243",
    "CN1Cc2cc3c4c5ccc3cc2N=C1/C=C/C=C/CCCCCCCC/C=C\\O[C@H](O5)C4=O",
    "O=C1N/N=C\\c2ccc(cc2)/C=N/NC(=O)c2ccc(cc2)C(=O)N/N=C/c2cccc(c2)/C=N/NC(=O)c2ccc1cc2",
    "CN1C/C=C2\\COC(=O)CCCCC(=O)O[C@@H](CC1)C2=O",
    "CN1C(=O)c2ccccc2[Se@@]1=O",
    "O=C1O[I@](=O)(O)c2ccccc21",
]


DRAWN_ROADS = [
    ("V2000", lambda m: q.Molecule.from_mol(m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V2000)))),
    ("V3000", lambda m: q.Molecule.from_mol(m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000)))),
    ("CXSMILES with coordinates", lambda m: q.Molecule.from_smiles(m.to_cx_smiles())),
]


@pytest.mark.parametrize("smiles", FUSED_CENTRES)
@pytest.mark.parametrize("road, through", DRAWN_ROADS, ids=[r[0] for r in DRAWN_ROADS])
def test_2d_drawing_roads_keep_every_centre(smiles, road, through):
    m = q.Molecule.from_smiles(smiles)
    canonical = m.to_smiles()
    for spelled in [smiles] + m.to_random_smiles(7, 3):
        drawn = q.Molecule.from_smiles(spelled).with_2d_coordinates()
        assert through(drawn).to_smiles() == canonical, spelled


def _bond_letters(m):
    labelled = m.with_cip_labels()
    return sorted(str(b.cip_descriptor().value) for b in labelled.bonds() if b.cip_descriptor() is not None)


# A ring double bond whose drawing the layout cannot set right (from some spellings of this
# porphyrin-like ring) is written open: read back it has lost its configuration, never the other.
def test_a_double_bond_drawn_the_wrong_way_is_written_open():
    smiles = "C=C1C/C2=C3/CCC(=N3)/C=c3\\cc/c([nH]3)=C\\C3=N[C@H](C=C3)Cc3cc1c2[nH]3"
    m = q.Molecule.from_smiles(smiles)
    letters = _bond_letters(m)
    kept = 0
    for spelled in [smiles] + m.to_random_smiles(7, 3):
        read = q.Molecule.from_mol(q.Molecule.from_smiles(spelled).with_2d_coordinates().to_mol())
        back = _bond_letters(read)
        assert all(back.count(x) <= letters.count(x) for x in back), spelled
        kept += read.to_smiles() == m.to_smiles()
    assert kept >= 6


def _built_wide():
    b = q.MoleculeBuilder.new()
    first = b.add_atom(q.AtomSpec(q.Element.C).with_atom_map(1000).with_isotope(1000))
    second = b.add_atom(q.AtomSpec(q.Element.C).with_isotope(65535))
    b.add_bond(q.BondSpec(first, second, 1))
    b.add_bond(q.BondSpec(second, b.add_atom(q.AtomSpec(q.Element.O)), 1))
    return b.build()


# Molecules whose atom map and isotopes are wider than the three V2000 columns, from several roads.
WIDE_NUMBERS = {
    "smiles": lambda: q.Molecule.from_smiles("[1000CH3:1000][65535CH2]O"),
    "v3000 text": lambda: q.Molecule.from_mol(q.Molecule.from_smiles("[1000CH3:1000][65535CH2]O").to_mol_with_params(
        q.MolBlockWriteParams(format=q.SdfFormat.V3000))),
    "builder": _built_wide,
    "pickle": lambda: pickle.loads(pickle.dumps(q.Molecule.from_smiles("[1000CH3:1000][65535CH2]O"))),
    "with_hydrogens": lambda: q.Molecule.from_smiles("[1000CH3:1000][65535CH2]O").with_hydrogens(),
}


@pytest.mark.parametrize("road", WIDE_NUMBERS)
def test_numbers_wider_than_their_v2000_columns_read_back_whole(road):
    m = WIDE_NUMBERS[road]()
    block = m.to_mol()
    # The V2000 columns cannot hold them, so the block is V3000 rather than cut.
    assert " V3000\n" in block
    # The readers remove hydrogens as reading the SMILES does.
    expected = q.Molecule.from_smiles(m.to_smiles()).to_smiles()
    assert "[1000CH3:1000]" in expected and "[65535CH2]" in expected
    assert q.Molecule.from_mol(block).to_smiles() == expected
    assert q.Molecule.from_sdf(m.to_sdf()).to_smiles() == expected
