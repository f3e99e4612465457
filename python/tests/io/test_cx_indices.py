"""A CX record names atoms and bonds by number: a number the molecule does not have, or one written
so that another reads in its place, is refused on every road the block is read on, and the
CXSMILES reader says which record named what."""
import pytest

import quillmere as q

# Each road, its error, and what its message says of the failure (the SMARTS reader gives its own
# fixed text for any CX block it cannot read).
READERS = [
    ("CXSMILES", q.Molecule.from_smiles, q.SmilesError, True),
    ("CXSMARTS", q.QueryGraph.from_smarts, q.SmartsParseError, False),
]


# A sign or a letter before an atom number was passed over, and the digits after it named atom 1.
@pytest.mark.parametrize("text", ["CC |atomProp:-1.a.b|", "CC |atomProp:0.a.b:x1.c.d|"])
@pytest.mark.parametrize("road, read, error, detailed", READERS, ids=[r[0] for r in READERS])
def test_an_atom_property_entry_starts_with_its_number(text, road, read, error, detailed):
    with pytest.raises(error) as caught:
        read(text)
    if detailed:
        assert "invalid CX integer" in str(caught.value)


# Every record that names atoms, bonds or groups by number, each with a number the molecule does
# not have: the record was dropped (or the part of it that named nothing), and the molecule read
# as if the text had not said it.
OUT_OF_RANGE = [
    ("CC |^1:5|", "^: names atom 5 of 2 atoms"),
    ("C |wU:0.7|", "wU: names bond 7 of 0 bonds"),
    ("C[C@H](F)Cl |&1:9|", "&1: names atom 9 of 4 atoms"),
    ("CC |atomProp:5.k.v|", "atomProp: names atom 5 of 2 atoms"),
    ("CC |C:5.0|", "C: names atom 5 of 2 atoms"),
    ("CC |C:0.3|", "C: names bond 3 of 1 bonds"),
    ("C.C |Z:0|", "Z: names bond 0 of 0 bonds"),
    ("CC=CC |c:7|", "c: names bond 7 of 3 bonds"),
    ("CCC |LN:4:1.3|", "LN: names atom 4 of 3 atoms"),
    ("CC |SgD:0,5:N:v::::|", "SgD: names atom 5 of 2 atoms"),
    ("CC |Sg:n:0:::1|", "Sg: names bond 1 of 1 bonds"),
    ("CC |SgD:0:N:v::::,SgH:3:0|", "SgH: names group 3 of 1 groups"),
    ("*C |m:0:9|", "m: names atom 9 of 2 atoms"),
]


@pytest.mark.parametrize("text, detail", OUT_OF_RANGE)
def test_a_number_the_molecule_does_not_have_is_refused(text, detail):
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles(text)
    assert str(caught.value) == f"SMILES parsing failed: invalid CX extension: {detail}"
    # Read leniently, the whole block is dropped, as for any block that does not apply.
    lenient = q.Molecule.from_smiles_with_params(text, q.SmilesParseParams(strict_cxsmiles=False))
    assert lenient.to_cx_smiles() == q.Molecule.from_smiles(text.split(" ")[0]).to_cx_smiles()


# A hierarchy that names a group as an ancestor of its own parent is a cycle: taken, every Mol
# writer refused the molecule.
@pytest.mark.parametrize("text", [
    "CC |SgD:0:a:b::::,SgH:0:0|",
    "CC |SgD:0:a:b::::,SgD:1:c:d::::,SgH:0:1,1:0|",
])
def test_a_substance_group_hierarchy_without_a_root_is_refused(text):
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles(text)
    assert str(caught.value).endswith("SgH: group 0 would become its own ancestor")


# What is read is written: a hierarchy within the molecule reads back from every Mol form.
@pytest.mark.parametrize("fmt", [q.SdfFormat.V2000, q.SdfFormat.V3000], ids=["V2000", "V3000"])
def test_a_hierarchy_within_the_molecule_reads_back_from_the_mol_writers(fmt):
    m = q.Molecule.from_smiles("CC |SgD:0:a:b::::,SgD:1:c:d::::,SgH:0:1|")
    back = q.Molecule.from_mol(m.to_mol_with_params(q.MolBlockWriteParams(format=fmt)))
    assert "SgH:0:1" in back.to_cx_smiles()


# Long hierarchies: a chain of groups each the parent of the next (in either order) and one parent
# of every other group are written back as read, through CXSMILES and a V3000 block; the chain
# closed back onto its first group is a cycle.
GROUPS = 2000
HIERARCHIES = {
    "chain": ",".join(f"{i}:{i + 1}" for i in range(GROUPS - 1)),
    "chain named from its end": ",".join(f"{i}:{i + 1}" for i in reversed(range(GROUPS - 1))),
    "children before parents": ",".join(f"{i + 1}:{i}" for i in range(GROUPS - 1)),
    "one parent": "0:" + ".".join(str(i) for i in range(1, GROUPS)),
}


def long_hierarchy(entries):
    return "CC |" + ",".join(["SgD:0:f:1::::"] * GROUPS) + ",SgH:" + entries + "|"


def hierarchy_field(m):
    text = m.to_cx_smiles()
    return text[text.index("SgH:"):].rstrip("|")


@pytest.mark.parametrize("entries", HIERARCHIES.values(), ids=HIERARCHIES.keys())
def test_a_long_hierarchy_reads_back(entries):
    written = "SgH:" + ",".join(sorted(entries.split(","), key=lambda e: int(e.split(":")[0])))
    m = q.Molecule.from_smiles(long_hierarchy(entries))
    assert hierarchy_field(m) == written
    block = m.to_mol_with_params(q.MolBlockWriteParams(format=q.SdfFormat.V3000))
    assert hierarchy_field(q.Molecule.from_mol(block)) == written


def test_a_long_chain_of_groups_closed_onto_its_first_is_refused():
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles(long_hierarchy(HIERARCHIES["chain"] + f",{GROUPS - 1}:0"))
    assert str(caught.value).endswith("SgH: group 0 would become its own ancestor")
