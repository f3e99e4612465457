"""A text the molecule holds (a name, a CX label, an atom property, a group field) may carry a line
break into a writer's field that the format keeps on one line. The CX writer writes the break as a
character code, so the text stays on one line and reads back whole; the XYZ writer cuts the name at
its first line feed and says so."""
import warnings

import pytest

import quillmere as q

BREAKS = ["\n", "\r", "\r\n"]
NO_COORDINATES = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL_BUT_COORDS)
MOL_WITH_ALIAS = ("\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                  "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                  "    1.2990    0.7500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                  "  1  2  1  0\nA    1\n{}\nM  END\n")
PLAIN_SDF = q.Molecule.from_smiles("CO").to_sdf()


def escaped(text):
    return text.replace("\r", "&#13;").replace("\n", "&#10;")


def with_warnings(write):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = write()
    return text, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


# Each producer gives a molecule whose first atom holds `text` under `key` (a line feed cannot stand
# inside a Mol block line or an SD list value, so those producers carry a lone carriage return).
def cx_raw(key, text):
    return q.Molecule.from_smiles(f"CO |$a{text}b;$|" if key == "atomLabel" else f"CO |atomProp:0.{key}.a{text}b|")


def cx_escaped(key, text):
    return cx_raw(key, escaped(text))


def through_archive(key, text):
    return q.Molecule.from_binary(cx_raw(key, text).to_binary())


def mol_alias(key, text):
    return q.Molecule.from_mol(MOL_WITH_ALIAS.format(f"a{text}b"))


def sd_list(key, text):
    sdf = PLAIN_SDF.replace("$$$$", f"> <atom.prop.{key}>\na{text}b 0\n\n$$$$")
    return q.Molecule.from_sdf_with_params(sdf, q.SdfReadParams(process_property_lists=True))


PRODUCERS = [
    ("CXSMILES", cx_raw, BREAKS, ["atomLabel", "note"]),
    ("CXSMILES escaped", cx_escaped, BREAKS, ["atomLabel", "note"]),
    ("archive", through_archive, BREAKS, ["atomLabel", "note"]),
    ("Mol alias", mol_alias, ["\r"], ["atomLabel"]),
    ("SD list", sd_list, ["\r"], ["note"]),
]
CASES = [(name, make, brk, key) for name, make, breaks, keys in PRODUCERS for brk in breaks for key in keys]
CX_WRITERS = [
    ("CX", lambda m: m.to_cx_smiles()),
    ("CX no coordinates", lambda m: m.to_cx_smiles_with_params(NO_COORDINATES)),
    ("fragment CX", lambda m: m.to_fragment_cx_smiles(list(range(m.num_atoms())))),
    ("CXSMARTS", lambda m: m.to_cx_smarts()),
]


def atom_text(m, key):
    # The alias of a Mol block is the label the CX writer writes.
    return m.atom_property_string(0, key) or m.atom_property_string(0, "molFileAlias")


# A label or atomProp value with a line break was written with the break in it, so the CXSMILES
# ended its line inside its block: "CO |$a<LF>b;$|" as a line of a file is "CO |$a" and "b;$|".
@pytest.mark.parametrize("write", CX_WRITERS, ids=[w[0] for w in CX_WRITERS])
@pytest.mark.parametrize("producer, make, brk, key", CASES,
                         ids=[f"{c[0]}-{c[3]}-{c[2].encode().hex()}" for c in CASES])
def test_cx_texts_with_line_breaks_stay_on_one_line(producer, make, brk, key, write):
    m = make(key, brk)
    assert atom_text(m, key) == f"a{brk}b"
    text, notes = with_warnings(lambda: write[1](m))
    assert notes == []
    assert "\n" not in text and "\r" not in text
    assert escaped(f"a{brk}b") in text
    if write[0] != "CXSMARTS":
        back = q.Molecule.from_smiles(text)
        assert back.atom_property_string(0, key if producer != "Mol alias" else "atomLabel") == f"a{brk}b"
        assert write[1](back) == text


def test_a_data_group_field_with_a_line_break_stays_on_one_line():
    m = q.Molecule.from_smiles("CO |SgD:0,1:name\r\nx:va\nlue::::|")
    text = m.to_cx_smiles()
    assert text == "CO |SgD:0,1:name&#13;&#10;x:va&#10;lue::::|"
    assert q.Molecule.from_smiles(text).to_cx_smiles() == text


def test_a_reaction_label_with_a_line_break_stays_on_one_line():
    text = q.Reaction.from_smirks("[C:1]>>[C:1]O |$;a\nb$|").to_cx_smirks()
    assert text == "[C:1]>>[C:1]O |$;a&#10;b;$|"
    assert q.Reaction.from_smirks(text).to_cx_smirks() == text


# The XYZ comment line is the name up to its first line feed (the reader keeps a carriage return
# inside a line); the rest was dropped without a word.
@pytest.mark.parametrize("make", [
    lambda name: q.Molecule.from_smiles(f"CO |(0,0,;1.299,0.75,)| {name}"),
    lambda name: q.Molecule.from_mol(q.Molecule.from_smiles("CO").to_mol()).to_builder().with_name(name).build(),
    lambda name: q.Molecule.from_mol(q.Molecule.from_smiles("CO").to_mol()).to_builder().with_property("_Name", name)
    .build(),
    lambda name: q.Molecule.from_binary(q.Molecule.from_smiles(f"CO |(0,0,;1.299,0.75,)| {name}").to_binary()),
], ids=["SMILES", "Mol block and builder", "_Name property", "archive"])
@pytest.mark.parametrize("write", [
    lambda m, path: m.to_xyz(),
    lambda m, path: m.to_xyz_with_params(q.XyzWriteParams()),
    lambda m, path: (m.write_xyz(str(path)), path.read_bytes().decode())[1],
], ids=["to_xyz", "with params", "file"])
@pytest.mark.parametrize("name, comment, cut", [
    ("eth\nanol", "eth", True), ("eth\r\nanol", "eth", True), ("eth\ranol", "eth\ranol", False),
], ids=["LF", "CR LF", "CR"])
def test_an_xyz_name_with_a_line_feed_is_cut_in_words(tmp_path, make, write, name, comment, cut):
    m = make(name)
    text, notes = with_warnings(lambda: write(m, tmp_path / "out.xyz"))
    assert notes == (["the name is written up to its first line break: the comment line holds one line"] if cut else [])
    back = q.Molecule.from_xyz_block(text)
    assert back.num_atoms() == 2
    assert text.split("\n")[1].rstrip("\r") == comment


V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
MOL_WRITERS = [
    ("V2000", lambda m, path: m.to_mol_with_params(V2000)),
    ("V3000", lambda m, path: m.to_mol_with_params(V3000)),
    ("SD", lambda m, path: m.to_sdf()),
    ("SD file", lambda m, path: (m.write_sdf(str(path)), path.read_text())[1]),
]
GROUP_TEXTS = [
    ("CO |SgD:0,1:na{}me:value::::|", "FIELDNAME"), ("CO |SgD:0,1:name:va{}lue::::|", "data field"),
    ("CO |SgD:0,1:name:value:=:un{}its::|", "FIELDINFO"), ("CCO |Sg:n:1:a{}b:ht|", "LABEL"),
]
GROUP_PRODUCERS = [
    ("CXSMILES", lambda smiles, brk: q.Molecule.from_smiles(smiles.format(brk))),
    ("CXSMILES escaped", lambda smiles, brk: q.Molecule.from_smiles(smiles.format(escaped(brk)))),
    ("archive", lambda smiles, brk: q.Molecule.from_binary(q.Molecule.from_smiles(smiles.format(brk)).to_binary())),
]


# A group's field name, field info, data value or label with a line feed was written with the feed in
# it: V2000 read back a stray line and lost the rest of the text, and V3000 did not read at all
# ("Line 16 does not start with 'M  V30 '").
@pytest.mark.parametrize("write", MOL_WRITERS, ids=[w[0] for w in MOL_WRITERS])
@pytest.mark.parametrize("produce", GROUP_PRODUCERS, ids=[p[0] for p in GROUP_PRODUCERS])
@pytest.mark.parametrize("smiles, what", GROUP_TEXTS, ids=[t[1] for t in GROUP_TEXTS])
@pytest.mark.parametrize("brk", ["\n", "\r\n"], ids=["LF", "CR LF"])
def test_a_group_text_with_a_line_feed_is_refused(tmp_path, write, produce, smiles, what, brk):
    m = produce[1](smiles, brk)
    with pytest.raises(q.MolecularIoError) as caught:
        write[1](m, tmp_path / "out.sdf")
    assert caught.value.kind == "MolWrite"
    assert str(caught.value).endswith(
        f"the {what} of SGroup 1 holds a line feed, which would end its Mol block line there")
    assert not (tmp_path / "out.sdf").exists()


def test_a_batch_reports_a_group_text_with_a_line_feed(tmp_path):
    batch = q.MoleculeBatch.from_records([q.Molecule.from_smiles("CO |SgD:0,1:name:va\nlue::::|")], "raise")
    with pytest.raises(q.BatchValidationError, match="the data field of SGroup 1 holds a line feed"):
        batch.to_sdf(str(tmp_path / "out.sdf"))


# A lone carriage return stays inside its line as the readers take it; V3000 quotes the text, as an
# unquoted one ended its token there and the block did not read. So did a tab, vertical tab or form
# feed ("Found character when expecting a separator (space)").
@pytest.mark.parametrize("params", [V2000, V3000], ids=["V2000", "V3000"])
@pytest.mark.parametrize("smiles", [t[0] for t in GROUP_TEXTS], ids=[t[1] for t in GROUP_TEXTS])
@pytest.mark.parametrize("char", ["\r", "\t", "\v", "\f"], ids=["CR", "tab", "VT", "FF"])
def test_a_group_text_with_a_carriage_return_or_a_tab_reads_back(params, smiles, char):
    m = q.Molecule.from_smiles(smiles.format(char))
    back = q.Molecule.from_mol(m.to_mol_with_params(params))
    assert back.to_cx_smiles_with_params(NO_COORDINATES) == m.to_cx_smiles_with_params(NO_COORDINATES)


# An atom's PXA text, SEQNAME or CLASS goes on its line up to the first line break; the rest was
# dropped without a word.
@pytest.mark.parametrize("key, params, note", [
    ("_MolFile_PXA", V2000, 'the PXA text of atom 1 is written up to its first line break: an "M  PXA" line holds one line'),
    ("molAtomSeqName", V3000, "the SEQNAME of atom 1 is written up to its first line break: an atom line holds one line"),
    ("molAtomClass", V3000, "the CLASS of atom 1 is written up to its first line break: an atom line holds one line"),
], ids=["PXA", "SEQNAME", "CLASS"])
@pytest.mark.parametrize("make, brk", [
    (cx_raw, "\n"), (cx_raw, "\r\n"), (cx_escaped, "\r"), (through_archive, "\n"), (sd_list, "\r"),
], ids=["CXSMILES LF", "CXSMILES CR LF", "escaped CR", "archive", "SD list CR"])
@pytest.mark.parametrize("sd", [False, True], ids=["Mol block", "SD record"])
def test_an_atom_text_with_a_line_break_is_cut_in_words(key, params, note, make, brk, sd):
    m = make(key, brk)
    text, notes = with_warnings(lambda: m.to_sdf_with_params(params) if sd else m.to_mol_with_params(params))
    assert notes == [note]
    back = q.Molecule.from_mol(text.split("$$$$")[0])
    assert back.atom_property_string(0, key) == "a"
