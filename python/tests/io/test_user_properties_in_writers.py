"""Properties a user sets on atoms or on the molecule (CXSMILES atomProp, SD property lists, the
builder) under a name a writer reads as a number never make the writer fail with an internal text:
the refusal says which property of which atom holds what."""
import warnings

import pytest

import quillmere as q

V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
LISTS = q.SdfReadParams(process_property_lists=True)
PLAIN_SDF = q.Molecule.from_smiles("CO").to_sdf()


def from_atom_prop(key, text):
    return q.Molecule.from_smiles(f"CO |atomProp:0.{key}.{text}|")


def from_sd_list(kind):
    # One value per atom; the oxygen's is 0.
    def make(key, text):
        sdf = PLAIN_SDF.replace("$$$$", f"> <atom.{kind}.{key}>\n{text} 0\n\n$$$$")
        return q.Molecule.from_sdf_with_params(sdf, LISTS)
    return make


def through_archive(make):
    return lambda key, text: q.Molecule.from_binary(make(key, text).to_binary())


# Each text property with the writer that reads it as a number: V2000 reads the attachment point,
# the reaction fields and the R-group number; V3000 reads the attachment point and order, the
# sequence id, the exact-change, stereo-care, substitution and ring-bond counts and the R-group number.
KEYS = [
    ("molAttachPoint", V2000), ("molAttachPoint", V3000), ("molAttachOrder", V3000), ("molAtomSeqId", V3000),
    ("molRxnExachg", V3000), ("molStereoCare", V3000), ("molSubstCount", V3000), ("molRingBondCount", V3000),
    ("molRxnRole", V2000), ("molRxnComponent", V2000), ("_MolFileRLabel", V2000), ("_MolFileRLabel", V3000),
]
SIGNED_RANGE = "-2147483648 to 2147483647"


@pytest.mark.parametrize("key, params", KEYS, ids=[f"{k}-{'V2000' if p is V2000 else 'V3000'}" for k, p in KEYS])
@pytest.mark.parametrize("make, text, reason", [
    (from_atom_prop, "x", "it holds the text 'x', which is not a whole number"),
    (from_atom_prop, "1.5", "it holds the text '1.5', which is not a whole number"),
    (from_sd_list("prop"), "x", "it holds the text 'x', which is not a whole number"),
    (through_archive(from_atom_prop), "x", "it holds the text 'x', which is not a whole number"),
    (from_sd_list("dprop"), "1.5", "it holds the real number 1.5, not a whole number"),
    (from_sd_list("bprop"), "1", "it holds the truth value true, not a whole number"),
], ids=["atomProp text", "atomProp decimal", "SD list text", "archive", "SD list double", "SD list bool"])
def test_a_property_no_field_takes_is_refused_in_words(key, params, make, text, reason):
    m = make(key, text)
    with pytest.raises(q.MolecularIoError) as caught:
        m.to_mol_with_params(params)
    assert str(caught.value) == f"the property {key} of atom 1 cannot be written: {reason}"
    assert caught.value.kind == "MolWrite"
    # The reading's own error stays the cause.
    assert caught.value.__cause__ is not None


@pytest.mark.parametrize("key, text, reason", [
    ("molAttachPoint", "99999999999", f"it holds the text '99999999999', a whole number outside {SIGNED_RANGE}"),
    ("molAttachPoint", "-2147483649", f"it holds the text '-2147483649', a whole number outside {SIGNED_RANGE}"),
    ("_MolFileRLabel", "99999999999", "it holds the text '99999999999', a whole number outside 0 to 4294967295"),
])
def test_a_number_past_the_field_is_refused_in_words(key, text, reason):
    with pytest.raises(q.MolecularIoError) as caught:
        from_atom_prop(key, text).to_mol_with_params(V3000)
    assert str(caught.value) == f"the property {key} of atom 1 cannot be written: {reason}"


@pytest.mark.parametrize("text, reason", [
    ("x", "it holds the text 'x', which is not a whole number"),
    ("", "it holds the text '', which is not a whole number"),
])
@pytest.mark.parametrize("write", [lambda m: m.to_mol(), lambda m: m.to_sdf()], ids=["Mol", "SD"])
def test_a_chiral_flag_set_through_the_builder_is_refused_in_words(text, reason, write):
    m = q.Molecule.from_smiles("CO").to_builder().with_property("_MolFileChiralFlag", text).build()
    with pytest.raises(q.MolecularIoError) as caught:
        write(m)
    assert str(caught.value) == f"the property _MolFileChiralFlag of the molecule cannot be written: {reason}"


# Numbers the fields take are still written.
@pytest.mark.parametrize("make", [from_atom_prop, from_sd_list("prop"), from_sd_list("iprop")],
                         ids=["atomProp", "SD list text", "SD list int"])
def test_numbers_set_by_the_user_are_written(make):
    block = make("molAttachPoint", "2").to_mol_with_params(V3000)
    assert " ATTCHPT=2" in block
    assert q.Molecule.from_mol(block).to_mol_with_params(V3000) == block


def with_warnings(make):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        made = make()
    return made, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


# The SMILES writer appends the text of "_supplementalSmilesLabel" after its atom as it is: taken
# from a CX text or an SD property list, it wrote "*xC", which no reader takes, or "CCC(=O)O" for
# an ethane. Neither reader sets it on the atoms, and each says so.
@pytest.mark.parametrize("text, written", [
    ("*C |atomProp:0._supplementalSmilesLabel.x|", "*C"),
    ("CC |atomProp:1._supplementalSmilesLabel.C(=O)O|", "CC"),
    ("CO |atomProp:0._supplementalSmilesLabel.x:0.note.y|", "CO |atomProp:0.note.y|"),
])
def test_the_writer_text_key_is_not_read_from_atom_prop(text, written):
    m, notes = with_warnings(lambda: q.Molecule.from_smiles(text))
    assert notes == ["atomProp _supplementalSmilesLabel of atom " + text.split("atomProp:")[1].split(".")[0] +
                     " is not read: the SMILES writer writes that property's text into the SMILES as it is"]
    assert m.to_cx_smiles() == written
    assert q.Molecule.from_smiles(m.to_smiles()).to_smiles() == m.to_smiles()


# What the text says in its own way is not taken from atomProp: a chirality class number there turned
# the token's own (`@TB1` written as another bipyramid), and one that is no number, or an attachment
# point's, failed every writer with an internal text.
@pytest.mark.parametrize("text, written, note", [
    ("F[P@TB1](Cl)(Br)(I)C |atomProp:1._chiralPermutation.7|", "C[P@TB8](F)(Cl)(Br)I",
     "atomProp _chiralPermutation of atom 1 is not read: the atom's SMILES token carries its chirality class number"),
    ("F[P@TB1](Cl)(Br)(I)C |atomProp:1._chiralPermutation.x|", "C[P@TB8](F)(Cl)(Br)I",
     "atomProp _chiralPermutation of atom 1 is not read: the atom's SMILES token carries its chirality class number"),
    ("*C |atomProp:0._fromAttchpt.x|", "*C",
     "atomProp _fromAttchpt of atom 0 is not read: an attachment point is the atom's label _AP1 or _AP2"),
])
def test_keys_the_text_carries_are_not_read_from_atom_prop(text, written, note):
    m, notes = with_warnings(lambda: q.Molecule.from_smiles(text))
    assert notes == [note]
    assert m.to_cx_smiles() == written
    assert m.to_cx_smiles() == q.Molecule.from_smiles(text.split(" |")[0]).to_cx_smiles()
    assert q.Molecule.from_smiles(m.to_cx_smiles()).to_cx_smiles() == written


def test_the_writer_text_key_is_not_set_from_an_sd_property_list():
    sdf = PLAIN_SDF.replace("$$$$", "> <atom.prop._supplementalSmilesLabel>\nx C(=O)O\n\n$$$$")
    m, notes = with_warnings(lambda: q.Molecule.from_sdf_with_params(sdf, LISTS))
    assert notes == ["Property list atom.prop._supplementalSmilesLabel is not set on the atoms: the SMILES writer "
                     "writes that property's text into the SMILES as it is."]
    assert m.to_smiles() == "CO"
    # The list and its data item are kept as read.
    [kept] = m.properties().sdf_property_lists()
    assert [v.as_string() for v in kept.values()] == ["x", "C(=O)O"]
    assert ">  <atom.prop._supplementalSmilesLabel>  \nx C(=O)O\n" in m.to_sdf()


# An alias with a line break was written cut at it, silently: it is left out, in words, as a label a
# Mol block cannot hold is.
@pytest.mark.parametrize("alias", ["a&#10;b", "a&#13;b", "&#10;"])
@pytest.mark.parametrize("write", [lambda m: m.to_mol_with_params(V2000), lambda m: m.to_sdf()], ids=["V2000", "SD"])
def test_an_alias_with_a_line_break_is_left_out_in_words(alias, write):
    m = q.Molecule.from_smiles(f"CO |atomProp:0.molFileAlias.{alias}|")
    text, notes = with_warnings(lambda: write(m))
    assert notes == ["the alias of atom 1 is left out: an alias line holds one line"]
    assert "\nA  " not in text
    assert q.Molecule.from_mol(text).to_smiles() == "CO"



# Bond properties the V3000 bond line writes were written as they were (RXCTR=x, ENDPTS=7), a
# block its reader refuses: a reaction status must be a whole number and an ENDPTS list must name
# atoms of the block.
def bond_from_sd_list(kind):
    def make(key, text):
        sdf = PLAIN_SDF.replace("$$$$", f"> <bond.{kind}.{key}>\n{text}\n\n$$$$")
        return q.Molecule.from_sdf_with_params(sdf, LISTS)
    return make


@pytest.mark.parametrize("make", [bond_from_sd_list("prop"), through_archive(bond_from_sd_list("prop"))],
                         ids=["SD list", "archive"])
@pytest.mark.parametrize("key, text, message", [
    ("molReactStatus", "x", "the property molReactStatus of bond 1 cannot be written: it holds the text 'x', which is "
                            "not a whole number"),
    ("_MolFileBondEndPts", "7", "MolBlock writing failed: the property _MolFileBondEndPts of bond 1 cannot be "
                                "written: '7' is no ENDPTS list, its count of atoms and each atom from 1 to 2"),
])
def test_a_bond_property_the_bond_line_cannot_hold_is_refused_in_words(make, key, text, message):
    with pytest.raises(q.MolecularIoError) as caught:
        make(key, text).to_mol_with_params(V3000)
    assert str(caught.value) == message


@pytest.mark.parametrize("key, text, written", [
    ("molReactStatus", "4", " RXCTR=4"), ("molReactStatus", "0", ""),
])
def test_bond_numbers_set_by_the_user_are_written(key, text, written):
    block = bond_from_sd_list("prop")(key, text).to_mol_with_params(V3000)
    [bond_line] = [line for line in block.splitlines() if line.startswith("M  V30 1 1 1 2")]
    assert bond_line == "M  V30 1 1 1 2" + written
    assert q.Molecule.from_mol(block).to_mol_with_params(V3000) == block


def test_an_endpts_list_read_from_a_block_is_written_back():
    block = q.Molecule.from_smiles("*C.CC").to_mol_with_params(V3000).replace(
        "M  V30 1 1 1 2", "M  V30 1 1 1 2 ENDPTS=(2 3 4) ATTACH=ANY")
    again = q.Molecule.from_mol(block).to_mol_with_params(V3000)
    assert "ENDPTS=(2 3 4) ATTACH=ANY" in again


# A name or comment with a line break is written up to the break, as a header line holds one line;
# the rest was dropped without a word ("CCO ethanol<LF>96%" wrote the title "ethanol").
@pytest.mark.parametrize("make, what", [
    (lambda: q.Molecule.from_smiles("CCO ethanol\n96%"), "the name"),
    (lambda: q.Molecule.from_smiles("CCO ethanol\r96%"), "the name"),
    (lambda: q.Molecule.from_smiles("CCO").to_builder().with_name("ethanol\n96%").build(), "the name"),
    (lambda: q.Molecule.from_smiles("CCO ethanol").to_builder().with_property("_MolFileComments", "ethanol\n96%")
     .build(), "the comment line"),
], ids=["SMILES LF", "SMILES CR", "builder", "comment"])
@pytest.mark.parametrize("write", [
    lambda m, path: m.to_mol_with_params(V2000), lambda m, path: m.to_mol_with_params(V3000),
    lambda m, path: m.to_sdf(), lambda m, path: (m.write_sdf(str(path)), path.read_text())[1],
    lambda m, path: (q.MoleculeBatch.from_records([m], "raise").to_sdf(str(path)), path.read_text())[1],
], ids=["V2000", "V3000", "SD", "SD file", "batch export"])
def test_a_header_text_with_a_line_break_is_cut_in_words(tmp_path, make, what, write):
    m = make()
    text, notes = with_warnings(lambda: write(m, tmp_path / "out.sdf"))
    assert notes == [f"{what} is written up to its first line break: a header line holds one line"]
    assert text.split("\n")[0 if what == "the name" else 2] == "ethanol"
    back = q.Molecule.from_mol(text.split("$$$$")[0])
    assert back.properties().name() == "ethanol" and back.to_smiles() == "CCO"


# A header line beginning with "$$$$" ends an SD record wherever it stands, so every reader cut the
# written record there and the molecule was lost: the SD writers refuse it in words and leave the
# file as it was; a bare Mol block, which no separator closes, keeps the line.
def named_cco_mol_block(title):
    return title + "\n" + q.Molecule.from_smiles("CCO").to_mol().split("\n", 1)[1]


@pytest.mark.parametrize("make, line", [
    (lambda: q.Molecule.from_smiles("CCO $$$$x"), 1),
    (lambda: q.Molecule.from_binary(q.Molecule.from_smiles("CCO $$$$x").to_binary()), 1),
    (lambda: q.Molecule.from_mol(named_cco_mol_block("$$$$x")), 1),
    (lambda: q.Molecule.from_smiles("CCO").to_builder().with_name("$$$$").build(), 1),
    (lambda: q.Molecule.from_smiles("CCO e").to_builder().with_property("_MolFileComments", "$$$$ c").build(), 3),
], ids=["SMILES", "archive", "Mol block", "builder", "comment"])
@pytest.mark.parametrize("write, error", [
    (lambda m, path: m.to_sdf(), q.MolecularIoError),
    (lambda m, path: m.to_sdf_with_params(V3000), q.MolecularIoError),
    (lambda m, path: m.write_sdf(str(path)), q.MolecularIoError),
    (lambda m, path: q.MoleculeBatch.from_records([m], "raise").to_sdf(str(path)), q.BatchValidationError),
], ids=["SD", "SD V3000", "SD file", "batch export"])
def test_a_header_line_that_begins_with_the_record_end_is_refused(tmp_path, make, line, write, error):
    m = make()
    path = tmp_path / "out.sdf"
    path.write_text("kept\n")
    with pytest.raises(error, match=f'header line {line} begins with "\\$\\$\\$\\$", which ends an SD record'):
        write(m, path)
    assert path.read_text() == "kept\n"
    assert m.to_mol().split("\n")[line - 1].startswith("$$$$")
