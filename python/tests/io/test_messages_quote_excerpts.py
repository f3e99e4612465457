"""A message quotes at most the first 200 bytes of the input it names, and says how long the input
was: a reader takes lines of up to 64 MiB, and a message holding one whole would be as large."""
import pathlib

import pytest

import quillmere as q

ROOT = pathlib.Path(__file__).resolve().parents[3]
MMCIF_ENTRY = (ROOT / "src" / "bio" / "tests" / "cases" / "small_entry.cif").read_text()

V3000_ATOM = ("long\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\n"
              "M  V30 BEGIN ATOM\nM  V30 {atom}\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n")
V3000_SGROUP = ("long\n  test\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 1 0 0\n"
                "M  V30 BEGIN ATOM\nM  V30 1 C 0 0 0 0\nM  V30 END ATOM\nM  V30 BEGIN SGROUP\nM  V30 1 {type} 0\n"
                "M  V30 END SGROUP\nM  V30 END CTAB\nM  END\n")

# Each road: how the long text enters, and what the message says just before it.
ROADS = [
    ("V3000 field, from_mol", lambda s: q.Molecule.from_mol(V3000_ATOM.format(atom="1 C 0 0 0 0 CHG=" + s)),
     "invalid V3000 atom charge field on line 8: "),
    ("V3000 field, from_sdf", lambda s: q.Molecule.from_sdf(V3000_ATOM.format(atom="1 C 0 0 0 0 CHG=" + s) + "$$$$\n"),
     "invalid V3000 atom charge field on line 8: "),
    ("V3000 atom line", lambda s: q.Molecule.from_mol(V3000_ATOM.format(atom=s)), "Bad atom line : '"),
    ("V3000 element", lambda s: q.Molecule.from_mol(V3000_ATOM.format(atom="1 " + s + " 0 0 0 0")), "Element '"),
    ("V3000 group type", lambda s: q.Molecule.from_mol(V3000_SGROUP.format(type=s)), "Unsupported SGroup type '"),
    ("XYZ count line", lambda s: q.Molecule.from_xyz_block("1" + s + "\n\nC 0 0 0\n"), "cannot convert '1"),
    ("XYZ coordinate", lambda s: q.Molecule.from_xyz_block("1\n\nC 0 0 " + s + "\n"), "cannot convert '"),
    ("XYZ element", lambda s: q.Molecule.from_xyz_block("1\n\n" + s + " 0 0 0\n"), "Element '"),
    ("SMILES atom", lambda s: q.Molecule.from_smiles("C" + s), "invalid atom at byte 1: "),
    ("mmCIF value", lambda s: q.BioStructure.from_mmcif(
        MMCIF_ENTRY.replace("ATOM   1  N  N   . CYS A 1 1", "ATOM   1  N  N   . CYS A 1 1" + s)), "not an integer: 1"),
    ("CIF token", lambda s: q.BioStructure.from_mmcif("data_x\n_a.b $" + s + "\n"), "invalid unquoted CIF token $"),
]


# The SMILES and mmCIF readers refuse a byte outside ASCII by itself, so they meet only ASCII text.
ASCII_ONLY = {"SMILES atom", "mmCIF value", "CIF token"}
CASES = [pytest.param(road, unit, id=f"{road[0]}, {name}") for road in ROADS
         for unit, name in (("Q", "ascii"), ("\u00e9", "two-byte")) if unit == "Q" or road[0] not in ASCII_ONLY]


@pytest.mark.parametrize("road, unit", CASES)
def test_a_long_input_is_quoted_by_its_first_bytes_and_its_length(road, unit):
    _, read, before = road
    text = unit * 100_000
    with pytest.raises(Exception) as raised:
        read(text)
    message = str(raised.value)
    assert len(message) < 1000
    start = message.index(before) + len(before)
    shown = message[start:message.index("... (", start)]
    # Cut on a character, within the 200 bytes; the length counts every byte the reader met.
    assert set(shown) <= {unit} and 190 < len(shown.encode()) <= 200
    assert "bytes)" in message[start:]


# The message quotes the template that failed, the note the reaction and that template: each by its
# first 200 bytes and its length.
@pytest.mark.parametrize("smirks", ["[C:1" + "C" * 500 + ">>[C:1]", "C>>[" + "Q" * 100_000])
def test_a_long_reaction_is_quoted_by_its_first_bytes(smirks):
    with pytest.raises(q.ReactionParseError) as raised:
        q.Reaction.from_smirks(smirks)
    assert len(str(raised.value)) < 400
    assert "... (" in str(raised.value)
    (note,) = raised.value.__notes__
    assert len(note) < 600
    assert note.count("... (") == 2


@pytest.mark.parametrize("read, message", [
    (lambda: q.Molecule.from_xyz_block("1x\n\nC 0 0 0\n"),
     "unable to recognize the number of atoms: cannot convert '1x' to unsigned int on line 0"),
    (lambda: q.Molecule.from_mol(V3000_ATOM.format(atom="1 C 0 0 0 0 CHG=" + "Q" * 200)),
     "invalid V3000 atom charge field on line 8: " + "Q" * 200),
])
def test_a_short_input_is_quoted_whole(read, message):
    with pytest.raises(Exception) as raised:
        read()
    assert str(raised.value).endswith(message)
