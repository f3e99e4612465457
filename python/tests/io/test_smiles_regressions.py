"""Faults the fuzzing of the SMILES road found, each pinned by its reproducer."""
import pytest

import quillmere as q

M = q.Molecule


def ladder(rings):
    """A ladder of four-membered rings written zigzag with two ring labels."""
    n = 2 * (rings + 1)
    free, open_at, out = [2, 1], {}, []
    for p in range(n):
        token = "C"
        if p >= 3 and (p - 3) % 2 == 0:
            label = open_at.pop(p - 3)
            token += str(label)
            free.append(label)
        if p % 2 == 0 and p + 3 < n:
            label = free.pop()
            open_at[p] = label
            token += str(label)
        out.append(token)
    return "".join(out)


@pytest.mark.parametrize("text, written, prop, value", [
    ("CCO |$a&#233;b;;$|", "CCO |$a\u00e9b;;$|", "atomLabel", "a\u00e9b"),
    ("CCO |atomProp:0.x.a&#416;b|", "CCO |atomProp:0.x.a\u01a0b|", "x", "a\u01a0b"),
])
def test_escaped_characters_are_text(text, written, prop, value):
    m = M.from_smiles(text)
    assert m.to_cx_smiles() == written
    again = M.from_smiles(written)
    assert again.to_cx_smiles() == written
    assert again.atom_property_string(0, prop) == value


def test_codes_that_are_no_character_are_refused():
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles("CCO |$&#55296;;;$|")
    assert "invalid CX character code" in str(e.value)


def test_wavy_bonds_are_kept_by_cx_smiles_only():
    m = M.from_smiles("CC=CC |w:1.0|")
    assert m.to_cx_smiles() == "CC=CC |w:1.0|"
    assert m.to_smiles() == "CC=CC"
    assert len(m.to_random_smiles(2, 5)) == 2


def test_fused_strips_write_or_fail_early():
    small = M.from_smiles(ladder(1000))
    text = small.to_smiles()
    assert M.from_smiles(text).to_smiles() == text
    with pytest.raises(q.SmilesWriteError) as e:
        M.from_smiles(ladder(10000)).to_smiles()
    assert str(e.value) == "SMILES serialization failed: Too many rings open at once. SMILES cannot be generated."


@pytest.mark.parametrize("text", [
    "N1=NN~C(=N)N1", "C~1=C2C(=NN1)CCS2", "O=C~1N(C=CC=C1)C", "C1=CC=CO~1",
    "c1ccc~*1C", "C12C(N(NC1)C)CC[O@OH25]C2", "*CC* |^1:1,^1:3|", "*CC* |Sg:n:1,2:n:ht|",
    "c1ccccOccc1 |c:1|", "c1cpc2ccc1ccc2CCO |t:1|", "O=I", "O=I.C",
])
def test_canonical_smiles_reads_back_to_itself(text):
    canonical = M.from_smiles(text).to_smiles()
    assert M.from_smiles(canonical).to_smiles() == canonical


@pytest.mark.parametrize("text, canonical", [
    # the c between the two dummy atoms read back as CH2 when its bonds to them were left implicit
    ("O*1=cC=C*=C1", "O*1:c:*ccc1"),
    ("*1:n:*ccc1", "*1ccc*:n:1"),
])
def test_aromatic_atoms_bonded_only_to_dummies_keep_their_bonds_aromatic(text, canonical):
    assert M.from_smiles(text).to_smiles() == canonical
    assert M.from_smiles(canonical).to_smiles() == canonical
    assert M.from_smiles(canonical).to_cx_smiles() == canonical


@pytest.mark.parametrize("texts", [
    # a triple bond of a ring that dummy atoms make aromatic keeps its order and is written "#";
    # ranked as aromatic, the two dummies tied and each input order chose its own text
    ("*1cc*c#1", "c1*:c#*c1", "*1:c#*cc1", "*1#c:*cc1"),
])
def test_every_text_of_a_ring_with_an_aromatic_triple_bond_has_one_canonical_form(texts):
    assert {M.from_smiles(t).to_smiles() for t in texts} == {"*1cc*:c#1"}


@pytest.mark.parametrize("text", [
    # "#" between aromatic atoms is written whatever the bond's aromatic flag, but the reader took
    # it to say the bond is not aromatic: no placement of the dummies' double bonds gave the text's
    # marking, and the canonical text read back with part of the system aliphatic
    "c1c2*c1c1cc2c3cc#C*c31",
    "*1c#cc2*1C#C*2",
    "*1c#cc3c2*1*2c3",
    "c1cccP2cc*3cccc3bcc-cc1ccccc1cc2/ccccc3cc#c*c31",
    "c1cc2P*cc3cc3cc3cccc2ccc#ccc2cc3Pc2c*1",
])
def test_aromatic_triple_bonds_beside_dummies_keep_the_canonical_text(text):
    canonical = M.from_smiles(text).to_smiles()
    assert M.from_smiles(canonical).to_smiles() == canonical
    for other in M.from_smiles(text).to_random_smiles(20, 7):
        assert M.from_smiles(other).to_smiles() == canonical


def triple_bonds(m):
    return sum(1 for b in m.bonds() if b.order_name() == "TRIPLE")


@pytest.mark.parametrize("text, canonical", [
    # the read, taking its own text again, kept the aromatic flag that perception gives a triple
    # bond in such a ring, which the text does not carry, and turned the bond single
    ("*1*#cc2*c3*2*1cc3", "*1c2c#*:*:*3ccc1*:32"),
    ("*1s(c#**3)*#cc3*1", "*1*=S2*#CC1=**#C2"),
    ("c2c#*c3cn*sc#*c#*cc*3*2", "*1:c#*cc*2:*cc#*c2cn*sc#1"),
])
def test_triple_bonds_at_dummies_are_read_as_written(text, canonical):
    m = M.from_smiles(text)
    assert triple_bonds(m) == text.count("#")
    assert m.to_smiles() == canonical
    assert M.from_smiles(canonical).to_smiles() == canonical


@pytest.mark.parametrize("text", ["*3sc(ccn*#c3)*", "c1*3sc3ccc#*ncc1", "c1c2c*2c#*c2cc2ncc1*"])
def test_kekule_forms_keep_triple_bonds_that_perception_flagged_aromatic(text):
    # each retry of the Kekule search with fewer dummies reset the system's flagged bonds to single,
    # the triple bond among them, so the Kekule SMILES and the Mol block lost it
    m = M.from_smiles(text)
    canonical = m.to_smiles()
    kekule = m.to_smiles_with_params(q.SmilesWriteParams(do_kekule=True))
    assert kekule.count("#") == triple_bonds(m) == 1
    assert M.from_smiles(kekule).to_smiles() == canonical
    assert M.from_mol(m.to_mol()).to_smiles() == canonical


@pytest.mark.parametrize("text, cx, plain", [
    ("C/C=C(\\[CH4])F |C:3.2|", "C/C=C(\\[CH4])F |C:3.2|", "C/C=C(<-C)/F"),
    ("C/C=C(F)\\[CH4] |C:4.3|", "C/C=C(\\[CH4])F |C:3.2|", "C/C=C(<-C)/F"),
    ("C/C=C(/[NH3])F |C:3.2|", "C/C=C(/[NH3])F |C:3.2|", "C/C=C(<-N)\\F"),
])
def test_a_direction_mark_on_a_coordinate_bond_keeps_its_side(text, cx, plain):
    # The bond turns round to start at its donor; its mark used to stay as written and so flipped
    # the configuration on every read.
    m = M.from_smiles(text)
    assert m.to_cx_smiles() == cx
    assert M.from_smiles(cx).to_cx_smiles() == cx
    assert m.to_smiles() == plain
    assert M.from_smiles(plain).to_smiles() == plain


@pytest.mark.parametrize("text", ["o1ccc~*1", "o1ccc~*1C"])
def test_aromatic_rings_that_need_a_tilde_bond_doubled_are_refused(text):
    with pytest.raises(q.SmilesError):
        M.from_smiles(text)


@pytest.mark.parametrize("text, message", [
    ("CCCC |LN:1:1.3.0.22:2.4|", "LN: link node on atom 1 names outer atom 22 of 4 atoms"),
    ("CCC |LN:1:0.3|", "LN: link node on atom 1 repeats 0 to 3 times"),
])
def test_link_nodes_the_writer_cannot_write_are_refused(text, message):
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles(text)
    assert str(e.value) == "SMILES parsing failed: invalid CX extension: " + message


# Outer atoms that are not two distinct neighbours of the link atom: CXSMARTS, reaction SMARTS and a
# Mol block took them, and the CX writers wrote "|LN:0:1.4|" for the first, which no reader takes.
LINK_NODE_READS = [
    ("SMILES", lambda cx: M.from_smiles("CC1CCC1 " + cx)),
    ("CXSMARTS", lambda cx: q.parse_smarts("CC1CCC1 " + cx)),
    ("reaction", lambda cx: q.Reaction.from_smirks("CC1CCC1>>CC1CCC1 " + cx)),
]


@pytest.mark.parametrize("cx, message", [
    ("|LN:0:1.4.1.1|", "atom 0 names outer atom 1 twice"),
    ("|LN:0:1.4.1.3|", "atom 0 names outer atom 3, which is not bonded to it"),
])
@pytest.mark.parametrize("read", LINK_NODE_READS, ids=[r[0] for r in LINK_NODE_READS])
def test_link_nodes_whose_outer_atoms_are_not_two_neighbours_are_refused(read, cx, message):
    with pytest.raises(ValueError, match=message):
        read[1](cx)


@pytest.mark.parametrize("linknode", ["1 4 2 1 2 1 2", "1 4 2 3 2 3 2", "1 4 2 2 3 2 3"],
                         ids=["one neighbour", "two neighbours", "three neighbours"])
@pytest.mark.parametrize("write, read", [(M.to_cx_smiles, M.from_smiles), (M.to_cx_smarts, q.parse_smarts)],
                         ids=["CXSMILES", "CXSMARTS"])
def test_a_mol_block_link_node_with_one_outer_atom_twice_is_left_out_in_words(linknode, write, read):
    block = M.from_smiles("CC1CCC1 |LN:1:1.4.0.2|").to_mol().replace("1 4 2 2 1 2 3", linknode)
    m = M.from_mol(block)
    with pytest.warns(RuntimeWarning, match=f"^the same outer atom on both bonds in LINKNODE '{linknode}'$"):
        text = write(m)
    assert "LN:" not in text
    read(text)


def test_a_polymer_group_bond_listed_twice_is_refused():
    # Read, it was written back with other bonds each time ("14,14:12,11", then "10,10:13,12").
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles("CC(=O)OC1=CC=CC=C1CCCCC |Sg:n:2:n:eu:1,1:2,3|")
    assert str(e.value) == "SMILES parsing failed: invalid CX extension: Sg: polymer group 0 lists bond 1 twice"


# A coordinate block lists points in atom order; points past the last atom are dropped.
@pytest.mark.parametrize("text, points", [
    ("C |(0,0;1,0),(0,0;0,1)|", [[0.0, 0.0, 0.0]]),
    ("CCC |(1,1,;2,2,;3,3,;4,4,)|", [[1.0, 1.0, 0.0], [2.0, 2.0, 0.0], [3.0, 3.0, 0.0]]),
])
def test_points_past_the_atoms_are_dropped(text, points):
    assert M.from_smiles(text).coordinates_3d() == points


def test_several_coordinate_blocks_need_a_selection():
    # Each block becomes a conformer; CXSMILES carries one, so the writer is told which.
    m = M.from_smiles("CC |(0,0;1,0),(0,0;0,1)|")
    with pytest.raises(q.SmilesWriteError) as e:
        m.to_cx_smiles()
    assert str(e.value) == "SMILES serialization failed: CX coordinate selection is ambiguous (0 2D and 2 3D sets)"
    for conformer, written in ((0, "CC |(0,0,;1,0,)|"), (1, "CC |(0,0,;0,1,)|")):
        params = q.CxSmilesWriteParams(coordinate_selection=q.CxCoordinateSelection.three_d(conformer))
        assert m.to_cx_smiles_with_params(params) == written
        assert M.from_smiles(written).to_cx_smiles() == written


def test_many_enhanced_stereo_groups():
    text = "C[C@H](F)C[C@H](F)C |" + ",".join(f"&{i}:1" for i in range(1, 10001)) + "|"
    written = M.from_smiles(text).to_cx_smiles()
    assert written.count("&") == 10000
    assert M.from_smiles(written).to_cx_smiles() == written


@pytest.mark.parametrize("text", ["[CH3:0]C", "C[CH3:0]", "[CH3:0]C[CH3:1]", "OC[CH2:0]C"])
def test_a_map_number_0_is_not_the_absence_of_one(text):
    # Found by the SMILES fuzz target: ranking took ":0" for no map number, so the atom order of
    # the input decided the canonical text.
    canonical = M.from_smiles(text).to_smiles()
    for spelling in M.from_smiles(text).to_random_smiles(8, 1):
        assert M.from_smiles(spelling).to_smiles() == canonical


# CX atom data, substance groups and link nodes on atoms the graph alone cannot tell apart:
# ranking orders such atoms by what is written for them, so the text reads back to itself, and
# where the data sits in the input does not change the text.
@pytest.mark.parametrize("texts", [
    ("C1=CC=CC=C1 |$R;;;;;;$|", "c1ccccc1 |$;;R;;;$|", "c1ccccc1 |$;;;;;R$|"),
    ("C1=CC=CC=C1 |$R;;R;;;$|", "c1ccccc1 |$;R;;R;;$|"),
    ("CC(C)C |$_AV:x;;;$|", "CC(C)C |$_AV:;;;x$|"),
    ("CC(C)C |atomProp:0.p.v|", "CC(C)C |atomProp:3.p.v|"),
    ("c1ccccc1 |(0,0,;1,0,;2,0,;3,0,;4,0,;5,0,)|", "c1ccccc1 |(5,0,;0,0,;1,0,;2,0,;3,0,;4,0,)|"),
    ("C.C |$R;$|", "C.C |$;R$|"),
    ("c1ccccc1 |SgD:0:f:v::::|", "c1ccccc1 |SgD:2:f:v::::|"),
    ("c1ccccc1 |Sg:n:1:n:ht,SgD:0:f:v::::|", "c1ccccc1 |SgD:3:f:v::::,Sg:n:4:n:ht|"),
    ("C1CCCCC1 |LN:0:1.2|", "C1CCCCC1 |LN:2:1.2|"),
    # a cis/trans mark on a single bond is skipped: kept, it told the atoms apart without being written
    ("CCCCC |Sg:n:1,t:1|", "CCCCC |Sg:n:3|"),
])
def test_cx_atom_data_on_tied_atoms(texts):
    written = {M.from_smiles(t).to_cx_smiles() for t in texts}
    assert len(written) == 1
    cx = written.pop()
    assert M.from_smiles(cx).to_cx_smiles() == cx
    assert M.from_smiles(cx).to_smiles() == M.from_smiles(texts[0]).to_smiles()


def test_a_flat_carbanion_at_a_ring_fusion_keeps_no_mark():
    # The mark, kept through the ring stereo of the other fusion atom, moved between the two.
    canonical = M.from_smiles("C1C[C@-]2CCC[C@H]2C1").to_smiles()
    assert "@" not in canonical
    assert M.from_smiles(canonical).to_smiles() == canonical


def test_an_aromatic_atom_over_its_valence_with_whole_bonds_is_refused():
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles("Ob1=CC=CC=C1")
    assert "Explicit valence for atom # 1 B, 4, is greater than permitted" in str(e.value)


@pytest.mark.parametrize("text", [
    "*CC(*)C |Sg:n:2,3:n:eu:1|", "*CC(*)C |Sg:n:2,3:n:eu::3|", "*CC(*)C |Sg:n:2,3:n:eu:1:3|",
    "*CC(*)C |Sg:n:2,3:n:eu:1,3|", "*CC(*)C |Sg:n:2,3:n:eu|",
])
def test_polymer_crossing_bonds_the_writer_leaves_out_are_found_from_the_atoms(text):
    # CX lists crossing bonds only for two head bonds or more; a single head bond used to be kept
    # when read, dropped when written, and found again from the atoms on the next read.
    cx = M.from_smiles(text).to_cx_smiles()
    assert cx == "*C(C)C* |Sg:n:1,0:n:eu:2,1::|"
    assert M.from_smiles(cx).to_cx_smiles() == cx


def test_a_polymer_group_bond_that_crosses_nothing_is_refused():
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles("*CC* |Sg:n:1,2:n:ht:0:1|")
    assert str(e.value) == ("SMILES parsing failed: invalid CX extension: Sg: polymer group 0 lists bond 1, which "
                            "does not cross the group")
    assert M.from_smiles("*CC* |Sg:n:1,2:n:ht:0:2|").to_cx_smiles() == "*CC* |Sg:n:1,2:n:ht:::|"


@pytest.mark.parametrize("text", ["c1ccccc1~1ccccccc1", "c1cc~c1c1ccccc1~1ccccccc1", "c1~cc~c11ccccc1"])
def test_a_spiro_atom_keeps_the_double_bond_its_first_ring_gave_it(text):
    # The second ring through the spiro atom used to clear the first ring's double bond there and
    # place its own, so the benzene came out one double bond short and was written as a text that
    # did not read back; the second ring's atoms cannot all be paired, so the text is refused.
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles(text)
    assert "could not kekulize molecule" in str(e.value)


@pytest.mark.parametrize("text, cx", [
    ("C1CC1CC(C)C |Sg:n:4,5:n:ht:4,6::|", "CC(C)CC1CC1 |Sg:n:1,0:n:ht:2,1::|"),
    ("CC(=O)OC1=CC=CC=C1CCCCCCCC |Sg:n:1,2:n:ht:::::|", "CCCCCCCCc1ccccc1OC(C)=O |Sg:n:15,17:n:ht:16,15::|"),
])
def test_polymer_crossing_bonds_are_numbered_as_written(text, cx):
    # CX numbers a ring closure's bond at its closing digit; the listed crossings used to be taken
    # as the molecule's own bond numbers, which put closures last, so a written text was refused.
    assert M.from_smiles(text).to_cx_smiles() == cx
    assert M.from_smiles(cx).to_cx_smiles() == cx
    with pytest.raises(q.SmilesError) as e:
        M.from_smiles("C1CC1CC(C)C |Sg:n:4,5:n:ht:3,6::|")
    assert "lists bond 3, which does not cross the group" in str(e.value)


@pytest.mark.parametrize("text", ["c1ccccc1~1ccc*cccc1", "*1=CC=Cc2(ccccc2)~C=CC=C1"])
def test_a_spiro_atom_takes_its_double_bond_from_its_aromatic_ring(text):
    # When the other ring came first, the spiro atom was asked for a double bond there, where none
    # of its bonds is aromatic, and the written text did not read back.
    canonical = M.from_smiles(text).to_smiles()
    assert canonical == "*1=CC=Cc2(ccccc2)~C=CC=C1"
    assert M.from_smiles(canonical).to_smiles() == canonical


@pytest.mark.parametrize("text", [
    "c1ccc2c3cc2c31", "C1=c2c3cccc2c31", "C1=c2c3cccc2=C13", "c1ccc2c3c\\c2c3ccccccccNcc1.c2c1Cc2c1",
])
def test_rings_of_one_size_across_fused_four_rings_are_all_tested(text):
    # The smallest rings kept here are one choice among equal 6-rings, made by the atom order; the
    # aromatic atoms, and so the canonical text, must not follow that choice.
    canonical = M.from_smiles(text).to_smiles()
    assert M.from_smiles(canonical).to_smiles() == canonical
    for other in M.from_smiles(text).to_random_smiles(20, 7):
        assert M.from_smiles(other).to_smiles() == canonical


@pytest.mark.parametrize("texts", [
    # a symmetric diene with one double bond marked: a bracket atom's hydrogens, stored on the atom,
    # told its end apart from the other before the writer tried both ways of splitting the tie
    ("C/C=C/C=CC", "CC=C/C=C/C", "[CH3]/C=C/C=CC", "CC=C/C=C/[CH3]", "C/C=C/C=[CH]C", "C/C=C/C=[C@H]C"),
    ("C[C@H]1CC[C@@H](C)CC1", "[CH3][C@H]1CC[C@@H](C)CC1", "C[C@H]1[CH2]C[C@@H](C)CC1"),
])
def test_hydrogens_written_in_brackets_do_not_move_the_canonical_text(texts):
    written = {M.from_smiles(t).to_smiles() for t in texts}
    assert len(written) == 1
    canonical = written.pop()
    assert M.from_smiles(canonical).to_smiles() == canonical
    # Every spelling's molecule through the archive, and with its hydrogens made atoms and taken
    # away again, which stores each count on its atom.
    for t in texts:
        read = M.from_smiles(t)
        assert M.from_binary(read.to_binary()).to_smiles() == canonical
        assert read.with_hydrogens().without_hydrogens().to_smiles() == canonical


@pytest.mark.parametrize("text, kekule", [
    # dummies take a double bond only where the system needs one, however the matching got there
    ("c1ccc2cc3n[nH]*c3c*2c1", "*1NN=C2C=C3C=CC=C*3C=C12"),
    ("c1ccc2*(*1)cn1c3ccc*c3ncc21", "*1C=CC=C2*1=CN1C3=CC=C*C3=NC=C21"),
    ("c1cc*2cn3c(c*2c1)nc1cc*cc13", "*1C=CC2=NC3=C*4C=CC=C*4=CN3C2=C1"),
    ("C1=CC*2c(cc[n+]3cc4cc*cc4cc23)C1", "*1C=CC2=C[N+]3=CC=C4CC=CC*4C3=CC2=C1"),
    ("C=*1*(=O)n(C)c2nc3c(*(=O)n(C)c(=O)n3C)n2c1=O", "C=*1*(=O)N(C)C2=NC3=C(*(=O)N(C)C(=O)N3C)N2C1=O"),
])
def test_dummies_in_aromatic_systems_take_only_the_double_bonds_they_need(text, kekule):
    written = M.from_smiles(text).to_smiles_with_params(q.SmilesWriteParams(do_kekule=True))
    assert written == kekule
