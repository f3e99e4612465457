"""What a writer writes reads back as the molecule, reaction or structure it was given: unspecified
double bonds and radicals through Mol blocks, every template of a SMIRKS, mmCIF coordinates; what a
form cannot hold is refused or named in words. The property test runs the shared corpora, with
stereo, radicals, CX labels, R-groups, attachment points and boron double bonds, and as XYZ
molecules, through every molecule writer and its reader."""
import collections
import gzip
import pickle
import re
import warnings

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import quillmere as q
from shared_data import CHEMBL, missing_shared_data
from stereo_corpus import entries

V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
# The canonical SMILES with its stereo, and the CX fields that carry radicals and stereo groups.
KEY = q.CxSmilesWriteParams(fields=q.CxSmilesFields.RADICALS | q.CxSmilesFields.ENHANCED_STEREO)

ROADS = [
    ("V2000", lambda m: q.Molecule.from_mol(m.to_mol_with_params(V2000))),
    ("V3000", lambda m: q.Molecule.from_mol(m.to_mol_with_params(V3000))),
    ("SD", lambda m: q.Molecule.from_sdf(m.to_sdf())),
    ("CXSMILES", lambda m: q.Molecule.from_smiles(m.to_cx_smiles())),
    ("archive", lambda m: q.Molecule.from_binary(m.to_binary())),
    ("pickle", lambda m: pickle.loads(pickle.dumps(m))),
]


def key(m):
    return m.to_cx_smiles_with_params(KEY)


# A double bond whose geometry the molecule leaves open, next to one it configures: written without
# the crossed mark it read back configured by the drawing (C/C=C/C=C/C).
@pytest.mark.parametrize("smiles", ["C/C=C/C=CC", "C/C=CC", "CC=C/C=C/C=CC", "F/C=C/C(/C=C/F)=CCl"])
@pytest.mark.parametrize("road", ROADS[:3], ids=[r[0] for r in ROADS[:3]])
def test_unspecified_double_bonds_stay_unspecified(smiles, road):
    m = q.Molecule.from_smiles(smiles)
    assert key(road[1](m)) == key(m)


# A boron end has two neighbours and no lone pair, so the layout drew it straight and the written
# block showed the bond "either": the configuration came back open.
MOL_ROADS = ROADS[:3] + [("SD 2D", lambda m: q.Molecule.from_sdf(m.to_sdf_2d()))]


@pytest.mark.parametrize("smiles", ["C/B=C/C", "C/B=C\\C", "C/B=B/C", "C/B=B\\C", "F/C=C/B=C/C"])
@pytest.mark.parametrize("road", MOL_ROADS, ids=[r[0] for r in MOL_ROADS])
def test_boron_double_bonds_keep_their_configuration(smiles, road):
    m = q.Molecule.from_smiles(smiles)
    assert key(road[1](m)) == key(m)


def written_with_warnings(write):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = write()
    return text, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]


def atom_text(m, atom, key_name):
    return m.atom_property_string(atom, key_name)


MOL_WRITES = [("V2000", lambda m: m.to_mol_with_params(V2000)), ("V3000", lambda m: m.to_mol_with_params(V3000)),
              ("SD", lambda m: m.to_sdf())]


# An R-group label of CXSMILES was written as a plain "R": the block holds it as the R-group symbol
# both readers take back, the atom's R-group label and isotope. The CX reader gave no isotope, so
# the block read back as another molecule ("*C" came back "[1*]C").
@pytest.mark.parametrize("write", MOL_WRITES, ids=[w[0] for w in MOL_WRITES])
@pytest.mark.parametrize("smiles, number", [("*C |$_R1;$|", 1), ("[12*]C |$_R12;$|", 12), ("CC(*)O |$;;_R3;$|", 3),
                                            ("*C |$_R99;$|", 99)])
def test_r_group_labels_are_written(write, smiles, number):
    m = q.Molecule.from_smiles(smiles)
    text, notes = written_with_warnings(lambda: write[1](m))
    assert notes == []
    back = q.Molecule.from_sdf(text) if write[0] == "SD" else q.Molecule.from_mol(text)
    dummy = next(a for a in back.atoms() if a.atomic_number() == 0)
    assert atom_text(back, dummy.id(), "dummyLabel") == f"R{number}"
    assert dummy.isotope() == number
    assert back.to_smiles() == m.to_smiles()


# CX labels a Mol block has no place for, a CX attachment point (a Mol block marks it on the atom it
# attaches to) and a dummy label that only a lenient reader takes were dropped without a word.
@pytest.mark.parametrize("write", MOL_WRITES, ids=[w[0] for w in MOL_WRITES])
@pytest.mark.parametrize("smiles, note", [
    ("*C |$_R100;$|", "the label '_R100' of atom 1 is left out: a Mol block has no place for it"),
    ("*C |$foo;$|", "the label 'foo' of atom 1 is left out: a Mol block has no place for it"),
    ("*C |$_AP1;$|", "the attachment point '_AP1' of atom 1 is left out: a Mol block marks an attachment point on "
                     "the atom it attaches to (M  APO, ATTCHPT), not as an atom"),
    ("*C |atomProp:0.dummyLabel.foo|", "the label 'foo' of atom 1 reads back only with strict_parsing=False: a "
                                       "strict Mol block reader takes no such atom symbol"),
])
def test_labels_a_mol_block_cannot_hold_are_reported(write, smiles, note):
    m = q.Molecule.from_smiles(smiles)
    text, notes = written_with_warnings(lambda: write[1](m))
    assert notes == [note]
    lenient = q.SdfReadParams(strict_parsing=False)
    back = (q.Molecule.from_sdf_with_params(text, lenient) if write[0] == "SD"
            else q.Molecule.from_mol_with_params(text, lenient))
    assert back.num_atoms() == m.num_atoms()


# A V2000 block has no hydrogen bond type: it wrote the bond as an unspecified one without a word.
# V3000 keeps it.
@pytest.mark.parametrize("write", MOL_WRITES, ids=[w[0] for w in MOL_WRITES])
def test_a_hydrogen_bond_a_v2000_block_cannot_hold_is_reported(write):
    m = q.Molecule.from_smiles("C1=CC=CCCC1 |H:5.5|")
    text, notes = written_with_warnings(lambda: write[1](m))
    back = q.Molecule.from_sdf(text) if write[0] == "SD" else q.Molecule.from_mol(text)
    if write[0] == "V3000":
        assert notes == []
        assert back.bonds()[5].order() == q.BondOrder.HYDROGEN
        return
    assert notes == ["the hydrogen bond of atoms 6 and 7 is written as an unspecified bond: a V2000 Mol block has "
                     "no hydrogen bond type"]
    assert back.bonds()[5].order() == q.BondOrder.UNSPECIFIED


# The CX label of a real atom was left out of every Mol block: a V2000 block holds it as the atom's
# alias, which the CX writer writes back as the label. V3000 has no alias, and says so.
LABEL_ROADS = [(name, road) for name, road in ROADS if name != "CXSMILES"]


@pytest.mark.parametrize("road", LABEL_ROADS, ids=[r[0] for r in LABEL_ROADS])
@pytest.mark.parametrize("smiles", ["CO |$foo;$|", "OC |$;_R1$|", "CC(C)O |$;; a b ;$|", "NC |$M  END;$|",
                                    "c1ccccc1 |$;x&#59;y;;;;$|"])
def test_labels_of_real_atoms_read_back(road, smiles):
    m = q.Molecule.from_smiles(smiles)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        back = road[1](m)
    notes = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    if road[0] == "V3000":
        assert notes and all("a V3000 Mol block has no place for it" in n for n in notes)
        return
    assert notes == []
    assert back.to_cx_smiles_with_params(NO_COORDINATES) == m.to_cx_smiles_with_params(NO_COORDINATES)


# A Mol-file alias of a real atom is its label in CXSMILES, and not repeated as an atom property; a
# dummy atom's alias is no label and stays a property. A "dummyLabel" "Pol", "Mod" or "*" was left
# out of the property record, which a dummy atom's label or symbol carries, also on a real atom,
# where nothing else carries it.
@pytest.mark.parametrize("smiles, written", [
    ("CO |atomProp:1.molFileAlias.bar|", "CO |$;bar$|"),
    ("CO |$;foo$,atomProp:1.molFileAlias.bar|", "CO |$;foo$,atomProp:1.molFileAlias.bar|"),
    ("*C |atomProp:0.molFileAlias.bar|", "*C |atomProp:0.molFileAlias.bar|"),
    ("C |atomProp:0.dummyLabel.Pol|", "C |atomProp:0.dummyLabel.Pol|"),
    ("CC |atomProp:1.dummyLabel.*|", "CC |atomProp:1.dummyLabel.*|"),
    ("*C |atomProp:0.dummyLabel.Mod|", "*C |$Mod_p;$|"),
])
def test_cx_writer_keeps_aliases_and_dummy_labels(smiles, written):
    m = q.Molecule.from_smiles(smiles)
    assert m.to_cx_smiles() == written
    assert q.Molecule.from_smiles(written).to_cx_smiles() == written


# An alias line that begins "$$$$" ended the SD record there: the record and the ones after it failed
# to read. The alias is left out, in words.
@pytest.mark.parametrize("smiles, note", [
    ("CO |$&#36;&#36;&#36;&#36;;$|", "the label '$$$$' of atom 1 is left out: an alias line holds one line that "
                                     'does not begin "$$$$"'),
    ("CO |atomProp:0.molFileAlias.$$$$x|", 'the alias of atom 1 is left out: an alias line that begins "$$$$" '
                                           "would end the SD record"),
])
def test_an_alias_that_would_end_the_sd_record_is_left_out(smiles, note):
    m = q.Molecule.from_smiles(smiles)
    text, notes = written_with_warnings(lambda: m.to_sdf() + q.Molecule.from_smiles("CCN").to_sdf())
    assert notes == [note]
    assert [b.to_smiles() for b in q.MoleculeBatch.from_sdf_records(text)] == ["CO", "CCN"]


# A symbol set through "smilesSymbol" that reads as no atom was written in brackets as it was
# ("[XxH4]"), a text no reader takes: the atom is written as usual and CXSMILES keeps the symbol. A
# symbol that reads back as an atom is written as given.
@pytest.mark.parametrize("smiles, written", [
    ("C |atomProp:0.smilesSymbol.Xx|", "C"),
    ("CC |atomProp:1.smilesSymbol.R|", "CC"),
    ("C[NH3+] |atomProp:1.smilesSymbol.H+|", "C[NH3+]"),
    ("c1ccccc1 |atomProp:0.smilesSymbol.[|", "c1ccccc1"),
    ("[13CH4] |atomProp:0.smilesSymbol.cl|", "[13CH4]"),
    ("C |atomProp:0.smilesSymbol.*|", "[*H4]"),
])
def test_smiles_symbols_are_written_where_they_read_back(smiles, written):
    m = q.Molecule.from_smiles(smiles)
    assert m.to_smiles() == written
    cx = m.to_cx_smiles()
    assert q.Molecule.from_smiles(cx).to_cx_smiles() == cx
    assert "smilesSymbol" in cx


# A class or sequence name with a blank or a parenthesis was written as it is, which cut the V3000
# token (the reader then refused the line) or swallowed the rest of the line.
@pytest.mark.parametrize("key_name, text", [("molAtomClass", "a b"), ("molAtomClass", "x(y"),
                                           ("molAtomSeqName", "p q"), ("molAtomSeqName", "t\tu")])
def test_v3000_text_keywords_with_blanks_read_back(key_name, text):
    m = q.Molecule.from_smiles(f"CC |atomProp:0.{key_name}.{text},atomProp:0.molAtomClass.last|"
                               if key_name == "molAtomSeqName" else f"CC |atomProp:0.{key_name}.{text}|")
    back = q.Molecule.from_mol(m.to_mol_with_params(V3000))
    assert atom_text(back, 0, key_name) == text


APO_BLOCK = ("apo\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
             "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
             "  1  2  1  0\nM  APO  2   1   1   2   3\nM  END\n")


# "M  APO" lines were read into "molAttachPoint" and never written again by the V2000 writer.
@pytest.mark.parametrize("write", MOL_WRITES, ids=[w[0] for w in MOL_WRITES])
def test_attachment_points_of_atoms_are_written(write):
    m = q.Molecule.from_mol(APO_BLOCK)
    text = write[1](m)
    back = q.Molecule.from_sdf(text) if write[0] == "SD" else q.Molecule.from_mol(text)
    assert [atom_text(back, i, "molAttachPoint") for i in range(2)] == ["1", "-1"]


def test_an_attachment_point_v2000_cannot_hold_goes_to_v3000():
    m = q.Molecule.from_smiles("CC |atomProp:0.molAttachPoint.7|")
    text = m.to_mol_with_params(V2000)
    assert " V3000\n" in text and "ATTCHPT=7" in text
    assert atom_text(q.Molecule.from_mol(text), 0, "molAttachPoint") == "7"


# A generic group of a query record ("ALK", "Alkyl") was written back as a plain "R".
@pytest.mark.parametrize("record, symbol", [
    ("g\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
     "    0.0000    0.0000    0.0000 ALK 0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n$$$$\n", "ALK"),
    ("g\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\n"
     "M  V30 BEGIN ATOM\nM  V30 1 Alkyl 0 0 0 0\nM  V30 END ATOM\nM  V30 END CTAB\nM  END\n$$$$\n", "Alkyl"),
])
def test_generic_groups_of_query_records_are_written(record, symbol):
    r = q.SdfRecord.from_sdf(record)
    for text in (r.to_mol(), r.to_mol_with_params(V3000), r.to_sdf()):
        back = q.SdfRecord.from_sdf(text if text.endswith("$$$$\n") else text + "$$$$\n")
        assert back.to_mol() == r.to_mol()
        assert f" {symbol} " in text


# An XYZ molecule's atoms, with no bonds and no hydrogens, came back with radicals through every
# text writer: they keep the electrons left unpaired, as every text form of them says.
XYZ_BLOCKS = ["3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n", "2\n\nC 0 0 0\nC 1.5 0 0\n", "2\n\nNa 0 0 0\nCl 2.4 0 0\n",
              "1\n\nFe 0 0 0\n"]
XYZ_ROADS = ROADS + [("XYZ", lambda m: q.Molecule.from_xyz_block(m.to_xyz()))]


@pytest.mark.parametrize("text", XYZ_BLOCKS)
@pytest.mark.parametrize("road", XYZ_ROADS, ids=[r[0] for r in XYZ_ROADS])
def test_xyz_molecules_read_back_through_every_writer(text, road):
    m = q.Molecule.from_xyz_block(text)
    back = road[1](m)
    assert key(back) == key(m)
    assert sorted(a.radical_electrons() for a in back.atoms()) == sorted(a.radical_electrons() for a in m.atoms())


# An open double bond of a large ring read back "either" from its crossed mark where SMILES reads it
# with no stereo, so CXSMILES wrote it "ctu" after a Mol round trip; a configured one stays so.
NO_COORDINATES = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL_BUT_COORDS)


@pytest.mark.parametrize("smiles", ["C1=CCCCCCC1", "CC1=CCCCCCC1", "C1=CCCCCCCCCCCCCCC1C=CC", "C1=C\\CCCCCC/1",
                                    "C1=C/CCCCCC/1"])
@pytest.mark.parametrize("road", MOL_ROADS, ids=[r[0] for r in MOL_ROADS])
def test_ring_double_bonds_read_back_as_from_smiles(smiles, road):
    m = q.Molecule.from_smiles(smiles)
    back = road[1](m)
    assert back.to_cx_smiles_with_params(NO_COORDINATES) == m.to_cx_smiles_with_params(NO_COORDINATES)
    assert road[1](back).to_cx_smiles_with_params(NO_COORDINATES) == m.to_cx_smiles_with_params(NO_COORDINATES)


UNSANITIZED = q.SmilesParseParams(sanitize=False)


def bond_lines(block):
    return [line.split() for line in block.splitlines()[4:] if re.fullmatch(r"(\s*\d+){4}", line)]


# A configured bond, one with two hydrogens or two equal groups on an end, or one in a small ring gets
# no crossed mark; without ranks on the atoms (any molecule that had no stereo to perceive, or an
# unsanitized one) CC=C(C)C got one.
@pytest.mark.parametrize("smiles, crossed", [
    ("C/C=C/C", 0), ("C/C=C/C=C", 0), ("C1=CCC1/C=C/C", 0), ("C/C=C/C=CC", 1), ("C/C=C/C=CC=CC", 2),
    ("CC=C(C)C", 0), ("CC(C)=C(C)C", 0), ("C=CC", 0), ("CC=CC", 1), ("CC=C(C)CC", 1), ("CC(C)=C(C)C.CC=CC", 1),
])
@pytest.mark.parametrize("read", [q.Molecule.from_smiles, lambda s: q.Molecule.from_smiles_with_params(s, UNSANITIZED)],
                         ids=["sanitized", "unsanitized"])
def test_only_bonds_that_could_be_stereo_are_written_open(smiles, crossed, read):
    block = read(smiles).to_mol_with_params(V2000)
    assert sum(1 for f in bond_lines(block) if f[2] == "2" and f[3] == "3") == crossed, block


# Radicals whose bonds add nothing to their valence ("->", "~") were written with a default valence,
# and the reader gave them two hydrogens each.
@pytest.mark.parametrize("smiles", ["[C]->C", "[N]->[Fe]", "[C]~C", "[CH]->C", "[C]", "[CH2]C", "C[N]C"])
@pytest.mark.parametrize("road", ROADS[:3], ids=[r[0] for r in ROADS[:3]])
def test_radicals_and_hydrogen_counts_read_back(smiles, road):
    m = q.Molecule.from_smiles(smiles)
    back = road[1](m)
    assert key(back) == key(m)
    assert [a.total_hydrogens() for a in back.atoms()] == [a.total_hydrogens() for a in m.atoms()]


# A ring atom whose charge leaves it fewer than four outer electrons bonds with each of them, as
# boron does: perceived aromatic, it took no double bond in the Kekule form, so its aromatic text
# read as nothing and the Mol writers failed.
@pytest.mark.parametrize("smiles", ["C1=C[N+2]=CN1", "C1=C[P+2]=CN1", "c1c[nH]c[n+2]1"])
@pytest.mark.parametrize("road", [("SMILES", lambda m: q.Molecule.from_smiles(m.to_smiles()))] + ROADS[:4],
                         ids=["SMILES"] + [r[0] for r in ROADS[:4]])
def test_ring_atoms_left_few_electrons_by_their_charge_read_back(smiles, road):
    m = q.Molecule.from_smiles(smiles)
    back = road[1](m)
    assert key(back) == key(m)
    assert sorted(a.total_hydrogens() for a in back.atoms()) == sorted(a.total_hydrogens() for a in m.atoms())


# CX coordinates up to the coordinate limit read back from every writer; past it the reader refuses
# them, as the archive could not hold them and a Mol block would carry a number no Mol reader takes.
@pytest.mark.parametrize("road", [("SMILES", lambda m: q.Molecule.from_smiles(m.to_cx_smiles()))] + ROADS,
                         ids=["CXSMILES"] + [r[0] for r in ROADS])
def test_cx_coordinates_at_the_limit_read_back(road):
    m = q.Molecule.from_smiles("CC |(-1e15,0,0;0,1e15,0.5)|")
    assert road[1](m).coordinates_3d() == [[-1e15, 0.0, 0.0], [0.0, 1e15, 0.5]]
    with pytest.raises(q.SmilesError, match="coordinate limit of 1e15"):
        q.Molecule.from_smiles("CC |(-1.0000000000000002e15,0,0;0,0,0)|")


# A bond the archive has no field for, or more rows than a reader takes: every writing road says so.
@pytest.mark.parametrize("smiles, kind, text", [
    ("C~C", "Unarchivable",
     'molecule cannot be archived: bond 0 holds a query (such as the "~" bond of SMILES), which an archive cannot hold'),
    ("C" * 1_000_001, "InvalidArchive", "invalid archive: archive 2 row limit exceeded"),
], ids=["query bond", "one atom past the rows"])
def test_a_molecule_the_archive_cannot_hold_is_refused_in_words(smiles, kind, text):
    m = q.Molecule.from_smiles(smiles)
    for write in (lambda: m.to_binary(), lambda: pickle.dumps(m), lambda: m.__reduce_ex__(0)):
        with pytest.raises(q.PickleError) as info:
            write()
        assert (info.value.kind, str(info.value)) == (kind, text)


# An empty template was written as nothing, so "C..>>O" came back with one reactant.
@pytest.mark.parametrize("smirks, written", [
    ("C..>>O", "C..>>O"),
    (".C>>O", ".C>>O"),
    (".>>O", ".>>O"),
    ("..>>O", "..>>O"),
    ("C>>O..", "C>>O.."),
    ("C.()>>O", "C..>>O"),
    ("C>>()", "C>>."),
])
def test_every_template_is_written(smirks, written):
    r = q.Reaction.from_smirks(smirks)
    assert r.to_smirks() == written
    back = q.Reaction.from_smirks(r.to_smirks())
    counts = (r.num_reactant_templates(), r.num_agent_templates(), r.num_product_templates())
    assert (back.num_reactant_templates(), back.num_agent_templates(), back.num_product_templates()) == counts


def test_an_empty_agent_template_is_refused():
    empty = q.QueryGraph.from_smarts("")
    r = q.Reaction.from_templates([q.QueryGraph.from_smarts("C")], [q.QueryGraph.from_smarts("O")], [empty])
    with pytest.raises(q.ReactionWriteError) as info:
        r.to_smirks()
    assert str(info.value) == "agent template 0 is empty, and an empty agent has no SMIRKS form"


PDB_ATOM = "ATOM      1  N   ALA A   1       1.000   2.000   3.000  1.00 10.00           N\nEND\n"


def test_an_empty_structure_has_no_mmcif_form():
    empty = q.BioStructure.from_pdb("END\n")
    with pytest.raises(q.BioMmcifWriteError) as info:
        empty.to_mmcif()
    assert "a structure without atoms has no mmCIF form" in str(info.value)
    assert q.BioStructure.from_pdb(empty.to_pdb()).atoms() == []  # PDB holds it


# Nine significant digits dropped whole units from 1e9 on (12345678902.5 was written 1.23456789e+10):
# a coordinate keeps its units and three decimals, as the PDB and mmCIF convention gives them.
@pytest.mark.parametrize("offset", [12345678901.5, -98765432109.25, 1234567.891, 0.1])
def test_mmcif_coordinates_keep_their_digits(offset):
    s = q.BioStructure.from_pdb(PDB_ATOM).with_translated_coordinates([offset, 0.0, 0.0])
    back = q.BioStructure.from_mmcif(s.to_mmcif())
    for got, want in zip(back.coordinates().positions, s.coordinates().positions):
        assert got == pytest.approx(want, abs=5e-4, rel=0)


# ---------------------------------------------------------------------------------------------
# Property test: molecules of the stereo corpus and of ChEMBL, each as it is, with a radical centre made
# in it, a CX label, an R-group, an attachment point or a SMILES symbol no reader takes, or a boron
# double bond beside it, read back as the same molecule through every writer (canonical SMILES with
# stereo, radicals and stereo groups), and every label comes back or is named as left out.
# Hypothesis draws the molecule, the change and where it goes, and the producer of the molecule.

def _chembl(limit):
    if not CHEMBL.exists():
        missing_shared_data(f"{CHEMBL} is not present")
    with gzip.open(CHEMBL, "rt") as f:
        return [line.split()[0] for _, line in zip(range(limit), f)]


_CORPORA = {}


def corpus(name):
    if name not in _CORPORA:
        _CORPORA[name] = [e.smiles for e in entries()] if name == "stereo" else _chembl(5000)
    return _CORPORA[name]


ALIPHATIC_C = re.compile(r"(?<![\[A-Za-z@])C(?![a-z@\]])")
# Radicals whose bonds add nothing to their valence, as a fragment beside the molecule.
DATIVE_RADICALS = ["[C]->C", "[N]->[Fe]", "[CH]->[Cu]"]
ONE_ISOMER = q.StereoisomerOptions(max_isomers=1)


def with_radical(smiles, pick, hydrogens):
    """The SMILES with one plain aliphatic carbon given as a radical centre ([C], [CH] or [CH2])."""
    spots = [m.start() for m in ALIPHATIC_C.finditer(smiles)]
    if not spots:
        return smiles
    at = spots[pick % len(spots)]
    return smiles[:at] + ["[C]", "[CH]", "[CH2]"][hydrogens] + smiles[at + 1:]


def with_one_direction_dropped(smiles, pick):
    """One stereoisomer of the molecule, its double bonds only, with one bond direction mark taken
    out, so that a double bond it configured may be left open beside others that stay configured."""
    isomer = next(iter(q.Molecule.from_smiles(smiles).enumerate_stereoisomers_with_options(ONE_ISOMER)), None)
    text = (isomer.to_smiles() if isomer is not None else smiles).replace("@", "")
    marks = [i for i, c in enumerate(text) if c in "/\\"]
    if not marks:
        return text
    at = marks[pick % len(marks)]
    return text[:at] + text[at + 1:]


SEEDED = q.EmbedParams(random_seed=7)

# The molecule as each producer gives it: a consumer meets molecules from every road, not only
# from SMILES.
PRODUCERS = {
    "SMILES": lambda m: m,
    "V2000 block": lambda m: q.Molecule.from_mol(m.to_mol_with_params(V2000)),
    "V3000 block": lambda m: q.Molecule.from_mol(m.to_mol_with_params(V3000)),
    "archive": lambda m: q.Molecule.from_binary(m.to_binary()),
    "builder": lambda m: m.to_builder().build(),
    "with hydrogens": lambda m: m.with_hydrogens(),
    "embedded": lambda m: m.with_3d_conformer(SEEDED) if m.num_atoms() <= 40 else m,
    # Its atoms alone: no bonds, no hydrogens but those listed.
    "XYZ": lambda m: q.Molecule.from_xyz_block(m.with_2d_coordinates().to_xyz()),
}


def dative_bond(m):
    return any(b.order_name() == "DATIVE" for b in m.bonds())


RAW_ATOMS = q.SmilesParseParams(sanitize=False, remove_hydrogens=False)
BORON_DOUBLE_BONDS = ["C/B=C/C", "C/B=C\\C", "C/B=B/C", "C/B=B\\C"]


def with_fragment(smiles, fragment):
    """The SMILES with a fragment after its atoms, before its CX block, so that the block's atom
    numbers still name the same atoms."""
    head, bar, fields = smiles.partition(" |")
    return head + "." + fragment + (" |" + fields if bar else "")


def with_label(smiles, label, pick=None, atom=None):
    """The SMILES with a CX label on one of its heavy atoms (by atom number, or picked)."""
    raw = q.Molecule.from_smiles_with_params(smiles, RAW_ATOMS)
    if atom is None:
        heavy = [a.id() for a in raw.atoms() if a.atomic_number() != 1]
        if not heavy:
            return smiles
        atom = heavy[pick % len(heavy)]
    labels = [""] * raw.num_atoms()
    labels[atom] = label
    head, bar, fields = smiles.partition(" |")
    record = "$" + ";".join(labels) + "$"
    return head + " |" + record + ("," + fields if bar else "|")


def with_atom_property(smiles, name, value, pick):
    """The SMILES with a CX atom property on one of its heavy atoms."""
    raw = q.Molecule.from_smiles_with_params(smiles, RAW_ATOMS)
    heavy = [a.id() for a in raw.atoms() if a.atomic_number() != 1]
    if not heavy:
        return smiles
    head, bar, fields = smiles.partition(" |")
    record = f"atomProp:{heavy[pick % len(heavy)]}.{name}.{value}"
    return head + " |" + record + ("," + fields if bar else "|")


def with_r_group(smiles, pick):
    """One plain aliphatic carbon made the R-group dummy [n*], labelled "_R<n>" as CXSMILES labels it."""
    spots = [m.start() for m in ALIPHATIC_C.finditer(smiles.partition(" |")[0])]
    if not spots:
        return smiles
    n = 1 + pick % 9
    at = spots[pick % len(spots)]
    text = smiles[:at] + f"[{n}*]" + smiles[at + 1:]
    raw = q.Molecule.from_smiles_with_params(text, RAW_ATOMS)
    dummy = next(a.id() for a in raw.atoms() if a.atomic_number() == 0 and a.isotope() == n)
    return with_label(text, f"_R{n}", atom=dummy)


def variant(smiles, change, pick):
    if change == "radical centre":
        return with_radical(smiles, pick, pick % 3)
    if change == "dative radical":
        return smiles + "." + DATIVE_RADICALS[pick % len(DATIVE_RADICALS)]
    if change == "one direction dropped":
        return with_one_direction_dropped(smiles, pick)
    if change == "CX label":
        return with_label(smiles, "note", pick=pick)
    if change == "SMILES symbol":
        return with_atom_property(smiles, "smilesSymbol", "Xx", pick)
    if change == "R-group":
        return with_r_group(smiles, pick)
    if change == "attachment point":
        text = with_fragment(smiles, "*C")
        return with_label(text, "_AP1", atom=q.Molecule.from_smiles_with_params(text, RAW_ATOMS).num_atoms() - 2)
    if change == "boron double bond":
        return with_fragment(smiles, BORON_DOUBLE_BONDS[pick % len(BORON_DOUBLE_BONDS)])
    return smiles


def atom_labels(m):
    return collections.Counter(t for a in m.atoms() if (t := m.atom_property_string(a.id(), "atomLabel")))


def kept_labels(m):
    """The labels a molecule read back holds: its CX labels, the aliases that a V2000 block holds for the
    labels of real atoms, and the R-group labels "R<n>" of dummy atoms that a Mol block holds for "_R<n>"."""
    r_groups = (m.atom_property_string(a.id(), "dummyLabel") for a in m.atoms() if a.atomic_number() == 0)
    aliases = (m.atom_property_string(a.id(), "molFileAlias") for a in m.atoms() if a.atomic_number() != 0
               and not m.atom_property_string(a.id(), "atomLabel"))
    return (atom_labels(m) + collections.Counter(t for t in aliases if t)
            + collections.Counter("_" + t for t in r_groups if t and re.fullmatch(r"R[1-9]\d?", t)))


def real_atom_labels(m):
    """The labels of real atoms: CX labels, or the aliases a V2000 block holds for them."""
    texts = (m.atom_property_string(a.id(), "atomLabel") or m.atom_property_string(a.id(), "molFileAlias")
             for a in m.atoms() if a.atomic_number() != 0)
    return collections.Counter(t for t in texts if t)


def symbols(m):
    return collections.Counter(t for a in m.atoms() if (t := m.atom_property_string(a.id(), "smilesSymbol")))


@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # the embedding's note on implicit hydrogens
@pytest.mark.parametrize("name", ["stereo", "chembl"])
def test_every_writer_reads_back_the_molecule(name):
    molecules = corpus(name)

    @settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow], derandomize=True)
    @given(st.integers(min_value=0, max_value=len(molecules) - 1),
           st.sampled_from(["as it is", "radical centre", "dative radical", "one direction dropped", "CX label",
                            "R-group", "attachment point", "boron double bond", "SMILES symbol"]),
           st.integers(min_value=0, max_value=1000), st.sampled_from(sorted(PRODUCERS)))
    def reads_back(which, change, pick, producer):
        try:
            smiles = variant(molecules[which], change, pick)
            m = q.Molecule.from_smiles(smiles)
        except q.SmilesError:
            return  # a corpus entry or a radical the valence rules refuse
        try:
            m = PRODUCERS[producer](m)
        except q.OperationError:
            return  # a molecule that does not embed
        # The readers remove explicit hydrogens by default, so both sides are compared without them.
        expected = key(m.without_hydrogens())
        labels = kept_labels(m)
        real = real_atom_labels(m)
        for road_name, road in ROADS:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                back = road(m)
            assert key(back.without_hydrogens()) == expected, (road_name, producer, smiles)
            # A label the road does not bring back is one its writer named as left out (an alias by its atom).
            named = " ".join(str(w.message) for w in caught)
            left_out = labels - kept_labels(back)
            assert all(f"'{t}' of atom" in named or "the alias of atom" in named for t in left_out), (
                road_name, producer, smiles, left_out)
            # A V2000 block holds the label of a real atom as its alias; only one written as V3000 leaves it out.
            if road_name in ("V2000", "SD") and real - kept_labels(back):
                assert "a V3000 Mol block has no place for it" in named, (road_name, producer, smiles)
            # A symbol the SMILES reader takes for no atom stays a property of the atoms it was set on.
            if road_name in ("CXSMILES", "archive", "pickle"):
                assert symbols(back) == symbols(m), (road_name, producer, smiles)

    reads_back()


# ---------------------------------------------------------------------------------------------
# A fault of another road that the property test above met, now a test of its own.

# A bridged lactam written with its nitrogen bridgehead unmarked is the molecule its carbon
# bridgehead says; embedded, its frame reads back as that molecule on every road, in either hand and
# whatever the seed (with seed 7 it once lost the carbon's configuration on the roads that read the
# frame, and its mirror image with seeds 1 and 2).
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("seed", [1, 2, 7])
@pytest.mark.parametrize("smiles", ["O=C1C[C@H]2C=CCN1C2", "O=C1C[C@@H]2C=CCN1C2"])
def test_a_bridged_lactam_embedded_keeps_its_centre(smiles, seed):
    expected = key(q.Molecule.from_smiles(smiles))
    m = q.Molecule.from_smiles(smiles).with_3d_conformer(q.EmbedParams(random_seed=seed))
    for road_name, road in ROADS:
        back = road(m)
        assert key(back) == expected, road_name
        assert key(road(back)) == expected, road_name


# A fragment beside the molecule made the writer find the molecule's rings again on its own copy of
# the fragment, with a search that misses a three-membered ring fused to a larger one, and so dropped
# an aziridine nitrogen's configuration: a fragment's stereo does not depend on what stands beside it.
UNRELATED = ["[C]->C", "[Na+].[Cl-]", "[NH3]->[Fe]", "[CH3]", "CC(=O)[O-].[NH4+]"]
ROADS_WITH_FRAGMENTS = [("SMILES", lambda m: m), ROADS[0], ROADS[1], ROADS[3]]


def fragments(m):
    return sorted(m.to_smiles().split("."))


@pytest.mark.parametrize("extra", UNRELATED)
@pytest.mark.parametrize("road", ROADS_WITH_FRAGMENTS, ids=[r[0] for r in ROADS_WITH_FRAGMENTS])
def test_a_fragment_beside_the_molecule_changes_none_of_its_stereo(extra, road):
    added = q.Molecule.from_smiles(extra).to_smiles().split(".")
    for e in entries():
        # The fragment goes after the molecule's atoms, so that its CX fields still name them.
        smiles, _, fields = e.smiles.partition(" ")
        alone = fragments(road[1](q.Molecule.from_smiles(e.smiles)))
        beside = fragments(road[1](q.Molecule.from_smiles(f"{smiles}.{extra} {fields}".strip())))
        assert beside == sorted(alone + added), (e.smiles, extra)


# A centre or double bond the molecule leaves open was configured by the readers from a 3D frame:
# the Mol blocks now carry a wavy bond at the centre (and the crossed mark on the double bond), the
# CXSMILES its "w" and "ctu" fields. A centre made by the geometry of double bonds, a tropane
# whose nitrogen bridge inverts (no centre, though a double bond tells its branches apart) and ring
# cis/trans pairs take the same road. An open phosphorane came back with the bipyramid the frame
# shows (P@TB10), a class read from the frame as no tetrahedral one is. An open cage's carbon
# bridgeheads, written with wavy bonds, came back configured from its nitrogen bridgehead, which
# the reading of the frame marked and the cage then completed. An open carbon between two branches
# alike but for a centre each, one of them open too, came back configured: the frame gave both
# branches one configuration, so that the carbon was no centre, but with the open branch written
# wavy they differ and a reader takes the carbon from the frame.
NITROGEN_BRIDGE = "C/N=C1/C[C@H]2CC[C@@H](C1)N2C"
OPEN_CAGE = "O=[1*]1C2CC3N1CCC31c3ccccc3-n3c1c2ccc3=O |$;_R1;;;;;;;;;;;;;;;;;;;;$|"
OPEN_BESIDE_A_FRAME = ["CC(F)Cl", "OC1CCC(C)CC1", "CC(F)C=CC", "C[C@H](O)C(F)C=CC", "FC(/C=C/C)/C=C\\C",
                       NITROGEN_BRIDGE, "C/N=C1/C[C@@H]2CC[C@H](C1)N2C", "CC(F)Cl.C[C@@H](N)C(=O)O", "CN1C2CCC1CC2",
                       "CP1(ON=CC1)(C)C", "CP(C)(C)(F)Cl", OPEN_CAGE, "C[C@H](Cl)C(O)C(C)Cl"]
# The molecule with its 3D frame as each producer gives it.
FRAME_PRODUCERS = {
    "embedded": lambda m: m.with_3d_conformer(SEEDED),
    "with hydrogens": lambda m: m.with_hydrogens().with_3d_conformer(SEEDED),
    "pickle": lambda m: pickle.loads(pickle.dumps(m.with_3d_conformer(SEEDED))),
    "V3000 block": lambda m: q.Molecule.from_mol(m.with_3d_conformer(SEEDED).to_mol_with_params(V3000)),
    "CXSMILES": lambda m: q.Molecule.from_smiles(m.with_3d_conformer(SEEDED).to_cx_smiles()),
}


@pytest.mark.filterwarnings("ignore::RuntimeWarning")  # the embedding's note on implicit hydrogens
@pytest.mark.parametrize("producer", sorted(FRAME_PRODUCERS))
@pytest.mark.parametrize("smiles", OPEN_BESIDE_A_FRAME)
def test_open_stereo_beside_a_frame_stays_open(smiles, producer):
    m = FRAME_PRODUCERS[producer](q.Molecule.from_smiles(smiles))
    expected = key(m.without_hydrogens())
    assert expected == key(q.Molecule.from_smiles(smiles))
    for road_name, road in ROADS:
        back = road(m)
        assert key(back.without_hydrogens()) == expected, road_name
        # Read back, the centre is still open, and written again it stays so.
        assert key(road(back).without_hydrogens()) == expected, road_name


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_only_open_centres_beside_a_frame_get_a_wavy_bond():
    # CC(F)Cl: one wavy bond, narrow end at the centre (atom 2); a configured centre, a symmetric
    # carbon and a drawing get none, and the SMILES itself is unchanged.
    for smiles, wavy in [("CC(F)Cl", [("2", "1")]), ("C[C@H](F)Cl", []), ("CC(C)(C)C", []), ("CC(C)C", [])]:
        m = q.Molecule.from_smiles(smiles)
        framed = m.with_3d_conformer(SEEDED)
        got = [(f[0], f[1]) for f in bond_lines(framed.to_mol_with_params(V2000)) if f[3] == "4"]
        assert len(got) == len(wavy) and all(b[0] == w[0] for b, w in zip(got, wavy)), (smiles, got)
        v3000_bonds = [line for line in framed.to_mol_with_params(V3000).splitlines() if re.match(r"M  V30 \d+ 1 ", line)]
        assert any(line.endswith("CFG=2") for line in v3000_bonds) == bool(wavy), smiles
        assert ("w:" in framed.to_cx_smiles()) == bool(wavy), smiles
        assert framed.to_smiles() == m.to_smiles()
        assert all(f[3] != "4" for f in bond_lines(m.with_2d_coordinates().to_mol_with_params(V2000)))
