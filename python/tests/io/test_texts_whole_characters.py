"""Texts a molecule holds are whole characters: a reader keeps a character whole or refuses the text,
so no molecule a reader accepts is one the writers cannot write."""
import pickle

import pytest

import quillmere as q

E_ACUTE = "\u00e9"


# The byte after a data group's atoms was skipped as the ":" whatever it was, so the first byte of
# "é" went and the group's field name began with the second: the molecule was read, and then
# to_cx_smiles raised UnicodeDecodeError, to_sdf failed "not UTF-8" and pickling failed.
@pytest.mark.parametrize("read, error", [
    (q.Molecule.from_smiles, q.SmilesError),
    (q.QueryGraph.from_smarts, ValueError),
])
def test_a_data_group_cut_inside_a_character_is_refused(read, error):
    with pytest.raises(error):
        read("C |SgD:0" + E_ACUTE + ":::::|")


def write_everything(m):
    m.to_smiles()
    m.to_cx_smiles()
    m.to_sdf()
    m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000))
    pickle.loads(pickle.dumps(m))


CX_TEXTS = [
    "CCCC |SgD:1,2:MW:12,13::::|",
    "CCO |$lab;;_AP1$,atomProp:0.note.a:2.x.y|",
    "C1CCCCC1 |Sg:n:1,2,3::ht|",
    "CC(*)C |$;;_AP1;$,SgD:0:name:value:=:info:tag:(1,2)|",
]


# A character put before every byte of texts with labels, properties and groups: whatever reads,
# writes, through every writer.
@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # unrecognised polymer texts are warned about
@pytest.mark.parametrize("text", CX_TEXTS)
def test_every_cx_text_a_reader_accepts_writes(text):
    accepted = 0
    for at in range(text.index("|"), len(text) + 1):
        for insert in (E_ACUTE, "\u20ac", "\U0001f600"):
            try:
                m = q.Molecule.from_smiles(text[:at] + insert + text[at:])
            except q.SmilesError:
                continue
            accepted += 1
            write_everything(m)
    assert accepted > 0


SGROUP_BLOCK = ("group\n\n\n  2  1  0  1  0  0  0  0  0  0999 V2000\n"
                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "  1  2  1  0\n"
                "M  STY  1   1 DAT\nM  SAL   1  2   1   2\n"
                "M  SDT   1 {name:<30}T\n"
                "M  SDD   1     0.0000    0.0000    DR    ALL  0       0\n"
                "{data}M  END\n")


def data_lines(value, chunk):
    raw = value.encode()
    pieces = [raw[k:k + chunk] for k in range(0, len(raw), chunk)] or [b""]
    tags = ["SCD"] * (len(pieces) - 1) + ["SED"]
    return "".join(f"M  {tag}   1 " + piece.decode("utf-8", "surrogateescape") + "\n"
                   for tag, piece in zip(tags, pieces))


def test_v2000_data_group_texts_keep_their_characters():
    value = E_ACUTE * 60  # 120 bytes: two or more lines
    m = q.Molecule.from_mol(SGROUP_BLOCK.format(name="r" + E_ACUTE + "sum" + E_ACUTE, data=data_lines(value, 68)))
    write_everything(m)
    text = m.to_cx_smiles()
    assert value in text and "r" + E_ACUTE + "sum" + E_ACUTE in text
    assert q.Molecule.from_mol(m.to_mol()).to_cx_smiles() == text


def test_v2000_text_columns_that_cut_a_character_are_refused():
    # A field name whose 30 columns end inside "é" read as no name at all.
    name = "n" * 29 + E_ACUTE
    with pytest.raises(q.SdfError) as raised:
        q.Molecule.from_mol(SGROUP_BLOCK.format(name=name, data=data_lines("1", 69)))
    assert "columns 12-41 of line 10 cut a character of the text" in str(raised.value)
