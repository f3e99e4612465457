"""Molecule drawings: SVG text and PNG bytes, the files the writers make, and their errors."""
import errno
import gzip
import os
import pathlib
import pickle
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

import quillmere as q
from shared_data import needs_shared_data

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


def mol(smiles="c1ccccc1O"):
    return q.Molecule.from_smiles(smiles)


def test_drawing_exceptions_lead_the_module_names():
    assert q.__all__[2:5] == ["DrawingError", "DrawingWriteError", "OperationError"]
    assert issubclass(q.DrawingWriteError, OSError)
    assert issubclass(q.DrawingError, ValueError)


CALLS = [
    ("to_svg", lambda m, p, w, h: m.to_svg(w, h)),
    ("to_png", lambda m, p, w, h: m.to_png(w, h)),
    ("write_svg", lambda m, p, w, h: m.write_svg(p, w, h)),
    ("write_png", lambda m, p, w, h: m.write_png(p, w, h)),
]


@pytest.mark.parametrize("name, call", CALLS)
def test_zero_size_is_invalid_dimensions_and_writes_nothing(tmp_path, name, call):
    path = str(tmp_path / "picture")
    with pytest.raises(q.DrawingError) as info:
        call(mol(), path, 300, 0)
    e = info.value
    assert (e.domain, e.kind, e.width, e.height) == ("drawing", "InvalidDimensions", 300, 0)
    assert str(e) == "invalid drawing dimensions 300x0"
    assert e.__cause__ is None
    assert not os.path.exists(path)


@pytest.mark.parametrize("name, call", CALLS)
@pytest.mark.parametrize("width", [-1, 4294967296])
def test_sizes_outside_32_bits_overflow(tmp_path, name, call, width):
    with pytest.raises(OverflowError):
        call(mol(), str(tmp_path / "p"), width, 100)


# A file that cannot be written is a DrawingWriteError and the OSError subclass of its number, so
# `except FileNotFoundError` catches a missing folder as it does for the molecule files.
@pytest.mark.parametrize("name", ["write_png", "write_svg"])
@pytest.mark.parametrize("where, os_class, number", [
    ("missing/m.picture", FileNotFoundError, errno.ENOENT),
    ("taken", IsADirectoryError, errno.EISDIR),
])
def test_file_failures_are_the_oserror_of_their_number(tmp_path, name, where, os_class, number):
    (tmp_path / "taken").mkdir()
    path = str(tmp_path / where)
    with pytest.raises(os_class) as info:
        getattr(mol(), name)(path, 200, 200)
    e = info.value
    assert isinstance(e, q.DrawingWriteError)
    text = f"{os.strerror(number)} (os error {number})"
    assert (e.domain, e.kind, e.errno, e.strerror, e.filename) == ("drawing", "Io", number, text, path)
    assert str(e) == f"[Errno {number}] {text}: {path!r}"
    assert e.__cause__ is None
    again = pickle.loads(pickle.dumps(e))
    assert isinstance(again, os_class) and isinstance(again, q.DrawingWriteError)
    assert (again.domain, again.kind, again.errno, again.strerror, again.filename) == ("drawing", "Io", number, text,
                                                                                       path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["taken"]


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_a_number_without_a_subclass_is_the_drawing_write_error_itself():
    with pytest.raises(q.DrawingWriteError) as info:
        mol().write_svg("/dev/full", 100, 100)
    assert type(info.value) is q.DrawingWriteError and info.value.errno == errno.ENOSPC


# The image export keeps the file failure as the cause of its record's error, converted the same way.
def test_a_batch_picture_that_cannot_be_written_has_the_same_error_as_its_cause(tmp_path):
    (tmp_path / "mol_0.png").mkdir()
    with pytest.raises(q.BatchValidationError) as info:
        q.MoleculeBatch.from_smiles_list(["CCO", "CC"]).to_images(str(tmp_path))
    e = info.value
    while not isinstance(e, OSError):
        e = e.__cause__
    assert isinstance(e, IsADirectoryError) and isinstance(e, q.DrawingWriteError)
    assert (e.kind, e.errno, e.filename) == ("Io", errno.EISDIR, str(tmp_path / "mol_0.png"))


def test_written_svg_is_the_returned_text_and_replaces_a_longer_file(tmp_path):
    path = tmp_path / "m.svg"
    path.write_text("x" * 100000)
    m = mol("CC(=O)Oc1ccccc1C(=O)O")
    m.write_svg(str(path), 320, 240)
    assert path.read_text(encoding="utf-8") == m.to_svg(320, 240)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["m.svg"]


def test_tilde_paths(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    mol().write_svg("~/x.svg", 100, 100)
    assert (tmp_path / "x.svg").read_text(encoding="utf-8").startswith("<?xml")
    monkeypatch.chdir(tmp_path)
    mol().write_svg("~y.svg", 100, 100)  # a tilde before a name is part of the name
    assert (tmp_path / "~y.svg").exists()
    monkeypatch.delenv("HOME")
    with pytest.raises(ValueError, match="^cannot expand '~': HOME is not set$"):
        mol().write_png("~/x.png", 100, 100)


def test_png_header_and_same_document_as_svg():
    data = mol("Cn1cnc2c1c(=O)n(C)c(=O)n2C").to_png(300, 200)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert data[12:16] == b"IHDR"
    assert int.from_bytes(data[16:20], "big") == 300
    assert int.from_bytes(data[20:24], "big") == 200
    assert data[24:26] == bytes([8, 6])  # 8-bit RGBA


def test_png_reads_no_installed_font(tmp_path):
    script = "import sys, quillmere as q; sys.stdout.buffer.write(q.Molecule.from_smiles('NCC(=O)O').to_png(200, 200))"
    env = dict(os.environ, FONTCONFIG_FILE=str(tmp_path / "empty.conf"), FONTCONFIG_PATH=str(tmp_path))
    (tmp_path / "empty.conf").write_text("<?xml version='1.0'?><fontconfig></fontconfig>")
    bare = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, check=True).stdout
    assert bare == mol("NCC(=O)O").to_png(200, 200)


def test_svg_labels_leave_the_font_to_the_viewer():
    # The drawing page says so: the labels name the generic family and embed no font.
    root = ElementTree.fromstring(mol("NCC(=O)O").to_svg(200, 200).encode("utf-8"))
    texts = [e for e in root.iter() if e.tag.endswith("text")]
    assert texts and all("font-family:sans-serif" in e.get("style", "") for e in texts)
    assert not [e for e in root.iter() if e.tag.endswith("font") or e.tag.endswith("font-face")]


@needs_shared_data(not CORPUS.exists(), "shared ChEMBL corpus not present")
def test_every_hundredth_chembl_molecule_draws_as_xml():
    with gzip.open(CORPUS, "rt") as f:
        texts = [line.split()[0] for i, line in enumerate(f) if i % 100 == 0 and line.strip()]
    drawn = 0
    for text in texts:
        try:
            m = q.Molecule.from_smiles(text)
        except q.SmilesError:
            continue
        before = m.to_cx_smiles()
        svg = m.to_svg(300, 300)
        root = ElementTree.fromstring(svg.encode("utf-8"))
        assert root.tag == "{http://www.w3.org/2000/svg}svg"
        assert m.to_cx_smiles() == before
        drawn += 1
    assert drawn > 400


# ---- data-group notes and traces -------------------------------------------------------------------

ETHANOL_ATOMS = """
  3  2  0  0  0  0  0  0  0  0999 V2000
    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0
    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0
  1  2  1  0
  2  3  1  0
"""
V2000_DAT = "ethanol\n  quillmere\n" + ETHANOL_ATOMS + """M  STY  1   1 DAT
M  SAL   1  1   3
M  SDT   1 pKa
M  SED   1 15.9
M  END
"""
V3000_DAT = """ethanol
  quillmere

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 3 2 1 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 0
M  V30 2 C 1.299 0.75 0 0
M  V30 3 O 2.5981 0 0 0
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 2 1 2 3
M  V30 END BOND
M  V30 BEGIN SGROUP
M  V30 1 DAT 0 ATOMS=(1 3) FIELDNAME=pKa FIELDDATA=15.9
M  V30 END SGROUP
M  V30 END CTAB
M  END
"""


def note_text(svg):
    """The characters of the `note` texts of a document, in order."""
    root = ElementTree.fromstring(svg.encode("utf-8"))
    return "".join(e.text or "" for e in root.iter("{http://www.w3.org/2000/svg}text") if e.get("class") == "note")


# The data group's value is drawn beside its atom whichever producer made the group.
@pytest.mark.parametrize("make", [
    lambda: q.Molecule.from_mol(V2000_DAT),
    lambda: q.Molecule.from_mol(V3000_DAT),
    lambda: q.Molecule.from_mol(q.Molecule.from_mol(V2000_DAT).to_mol()),
], ids=["v2000", "v3000", "written-and-read"])
def test_data_group_values_are_drawn(make):
    m = make()
    assert note_text(m.to_svg(300, 300)) == "15.9"
    assert note_text(q.Molecule.from_mol("ethanol\n  quillmere\n" + ETHANOL_ATOMS + "M  END\n").to_svg(300, 300)) == ""


SD_NOTE = "ethanol\n  quillmere\n" + ETHANOL_ATOMS + "M  END\n>  <molNote>\n\u00e9thanol \u00b0C\n\n$$$$\n"


# A note of characters outside ASCII is drawn one character to a text element, written as a
# character reference, so the document stays text; the PNG road reads it back.
@pytest.mark.parametrize("make, text", [
    (lambda path: q.Molecule.from_smiles("CCO |atomProp:2.atomNote.\u00e9t\u00e9 \u00b0C|"), "\u00e9t\u00e9 \u00b0C"),
    (lambda path: q.Molecule.read_sdf(str(path)), "\u00e9thanol \u00b0C"),
], ids=["cx-atom-note", "sd-molecule-note"])
def test_notes_outside_ascii_are_drawn_whole(tmp_path, make, text):
    path = tmp_path / "note.sdf"
    path.write_text(SD_NOTE, encoding="utf-8")
    m = make(path)
    svg = m.to_svg(300, 300)
    assert svg.isascii() and "&#233;" in svg and "&#176;" in svg
    assert note_text(svg) == text
    assert m.to_png(300, 300)[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("row, labels", [
    ("123", ["QUILLM_CALC_SCALE_PRE x_min=", "QUILLM_CALC_SCALE_POST new_scale=", "QUILLM_LABEL_EXTREME atom=2 symbol=OH",
             "QUILLM_RADICAL_RECT atom=0 count=1 orient="]),
    ("12", ["row12-pre-draw at_cds0=(", "row12-post-draw at_cds1=("]),
    ("58", ["QUILLM_AT_CDS idx=0", "QUILLM_RANGE x_min=", "QUILLM_TRANSFORM trans="]),
])
def test_trace_rows_write_their_lines(row, labels):
    script = ("import quillmere as q; q.Molecule.from_smiles('[CH2]CO').to_svg(300, 300); "
              "q.Molecule.from_smiles('CC(C)C').to_svg(300, 300)")
    env = dict(os.environ, QUILLMERE_DEBUG_SVG_ROW=row)
    err = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True).stderr
    for label in labels:
        assert label in err, label
    quiet = subprocess.run([sys.executable, "-c", script], env=dict(env, QUILLMERE_DEBUG_SVG_ROW=row + " "),
                           capture_output=True, text=True, check=True).stderr
    assert "QUILLM" not in quiet and "row12" not in quiet


def test_join_and_bond_traces():
    script = "import quillmere as q; q.Molecule.from_smiles('CC(C)C=O').to_svg(300, 300)"
    joins = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, QUILLMERE_DEBUG_SVG_ROW="58"),
                           capture_output=True, text=True, check=True).stderr
    assert "QUILLM_JOIN_DRAW idx=0 pts=(" in joins and " bits=(0x" in joins
    bonds = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, QUILLM_DEBUG_BOND="+3"),
                           capture_output=True, text=True, check=True).stderr
    assert "QUILLM_BOND new_bond_line_with_metadata bond=3 " in bonds
    assert "QUILLM_BOND calc_double_bond_lines bond=3 " in bonds
    assert "new_bond_line_with_metadata bond=0 " not in bonds
    unset = subprocess.run([sys.executable, "-c", script], env=dict(os.environ, QUILLM_DEBUG_BOND="three"),
                           capture_output=True, text=True, check=True).stderr
    assert "QUILLM_BOND" not in unset
