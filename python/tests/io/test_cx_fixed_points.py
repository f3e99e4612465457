"""Canonical CX texts read back to themselves: the canonical text of a molecule with stereo or
substance groups, read and written again, is the same text; its reading is the molecule the text was
written for (the same centres, each group over the same centres in the same relation); and every other
road of that reading (texts from other roots, the stored order, the archive, pickle, a Mol block)
writes the same text again."""
import itertools
import pickle
import random
import re

import pytest

import quillmere as q
from stereo_corpus import entries, mirror

M = q.Molecule
F = q.CxSmilesFields

ATOM_TOKEN = re.compile(r"\[[^\]]*\]|Cl|Br|[BCNOPSFI]|[bcnops]|\*")


def atom_spans(smiles):
    """Where each atom's token sits in a SMILES text, in atom order."""
    spans, i = [], 0
    while i < len(smiles):
        if smiles[i] == "%":
            i += 3
            continue
        token = ATOM_TOKEN.match(smiles, i)
        if token:
            spans.append(token.span())
            i = token.end()
        else:
            i += 1
    return spans


def stereo_groups(block):
    """The enhanced-stereo records of a CX block (without its bars): (kind letter, atoms) each."""
    groups = []
    for item in block.split(","):
        head = re.fullmatch(r"([oa&])\d*:(\d+)", item)
        if head:
            groups.append((head.group(1), [int(head.group(2))]))
        elif item.isdigit() and groups:
            groups[-1][1].append(int(item))
        else:
            groups.append(("", []))  # another record ends the group before it
    return [g for g in groups if g[0]]


def turned(smiles, atoms):
    """The SMILES text with the centres of `atoms` given their mirror image."""
    spans = atom_spans(smiles)
    out = smiles
    for a in sorted(atoms, reverse=True):
        begin, end = spans[a]
        token = out[begin:end]
        token = token.replace("@@", "\0").replace("@", "@@").replace("\0", "@")
        out = out[:begin] + token + out[end:]
    return out


def meaning(m):
    """What a molecule with stereo groups says: the plain canonical text of every way of turning its
    OR and AND groups, and the kind and size of each group."""
    text = m.to_cx_smiles_with_params(q.CxSmilesWriteParams(smiles=q.SmilesWriteParams(canonical=False)))
    smiles, _, block = text.partition(" ")
    groups = stereo_groups(block.strip("|"))
    relative = [atoms for kind, atoms in groups if kind in "o&"]
    forms = set()
    for picks in itertools.product([False, True], repeat=len(relative)):
        chosen = [a for pick, atoms in zip(picks, relative) if pick for a in atoms]
        forms.add(M.from_smiles(turned(smiles, chosen)).to_smiles())
    return sorted(forms), sorted((kind, len(atoms)) for kind, atoms in groups)


def centres(m):
    return [a.id() for a in m.atoms() if a.chiral_tag_name() in ("CHI_TETRAHEDRAL_CW", "CHI_TETRAHEDRAL_CCW")]


def random_groups(rng, atoms):
    """One to three groups of random kinds over disjoint random sets of `atoms`."""
    pool = rng.sample(atoms, len(atoms))
    records, numbers = [], {"o": 0, "&": 0}
    count = rng.randint(1, min(3, len(pool)))
    for g in range(count):
        size = len(pool) if g == count - 1 else rng.randint(1, len(pool) - (count - g - 1))
        members, pool = pool[:size], pool[size:]
        kind = rng.choice("o&a")
        if kind != "a":
            numbers[kind] += 1
        label = "a" if kind == "a" else f"{kind}{numbers[kind]}"
        records.append(label + ":" + ",".join(map(str, members)))
    return ",".join(records)


def assert_fixed_point(text, rng, other_roots=True):
    """`text` read and written canonically gives T; T is a fixed point of every road and means what
    `text` means. Without `other_roots`, texts from other roots are left out."""
    first = M.from_smiles(text)
    canonical = first.to_cx_smiles()
    m = M.from_smiles(canonical)
    assert m.to_cx_smiles() == canonical, text
    assert meaning(m) == meaning(first), (text, canonical)
    spellings = {"stored": m.to_cx_smiles_with_params(q.CxSmilesWriteParams(smiles=q.SmilesWriteParams(canonical=False)))}
    for root in rng.sample(range(m.num_atoms()), min(3, m.num_atoms()) if other_roots else 0):
        params = q.CxSmilesWriteParams(smiles=q.SmilesWriteParams(rooted_at_atom=root))
        spellings[f"root {root}"] = m.to_cx_smiles_with_params(params)
    for road, spelling in spellings.items():
        assert M.from_smiles(spelling).to_cx_smiles() == canonical, (text, road, spelling)
    for road, copy in (("archive", M.from_binary(m.to_binary())), ("pickle", pickle.loads(pickle.dumps(m)))):
        assert copy.to_cx_smiles() == canonical, (text, road)
        assert copy.to_smiles() == m.to_smiles(), (text, road)
    # A Mol block adds a drawing; the groups and the text without its points and wedges stay.
    # (Its polymer groups come back without their crossing bonds, which this leaves aside.)
    groups_only = q.CxSmilesWriteParams(fields=F.ENHANCED_STEREO | F.SGROUPS)
    assert M.from_mol(m.to_mol()).to_cx_smiles_with_params(groups_only) == m.to_cx_smiles_with_params(groups_only)


# The cases of the report, each with its mirror image and a variant: OR and AND groups on centres
# that ring symmetry ties (all-cis and cis,trans forms of one ring), data and polymer groups over two
# atoms the graph cannot tell apart, and groups over part of a cage whose bridgeheads have one
# configuration between them.
CASES = [
    "C[C@@H]1C[C@H](C)C[C@H](C)C1 |o1:1|",
    "C[C@H]1C[C@@H](C)C[C@@H](C)C1 |o1:1|",
    "C[C@@H]1C[C@H](C)C[C@H](C)C[C@H](C)C1 |o1:1|",
    "C[C@@H]1O[C@H](C)O[C@H](C)O1 |&1:1|",
    "C[C@H]1O[C@@H](C)O[C@@H](C)O1 |&1:1|",
    "[H][C@]1(C)O[C@H](C)O[C@H](C)O1 |&1:1|",
    "Cl/C=C\\Cl |SgD:1,2:F:v::::|",
    "Cl/C=C\\Cl |SgD:2,1:F:v::::|",
    "Cl/C=C/Cl |SgD:1,2:F:v::::|",
    "O[C@H]1C[C@@H]2CC[C@H]1C2 |&3:3,1|",
    "O[C@@H]1C[C@H]2CC[C@@H]1C2 |&3:3,1|",
    "O[C@H]1C[C@@H]2CC[C@H]1CC2 |&1:1,3|",
    "C/N=C1/C[C@H]2CC[C@@H](C1)N2C |&1:4,&2:7|",
    "C/N=C1/C[C@@H]2CC[C@H](C1)N2C |&1:4,&2:7|",
    # a norbornane fused into a polycycle, an OR group over its bridgeheads and four more centres
    "C1C2[C@H]3C4OC([C@H]3C1[C@@H]1COC[C@H]21)[C@@H]1[C@@H]4[C@H]2CC[C@@H]1C2 |o1:8,18,13,14,6,15,a:12,o2:2|",
]


@pytest.mark.parametrize("text", CASES)
def test_canonical_cx_texts_of_the_report_are_fixed_points(text):
    assert_fixed_point(text, random.Random(text))


# A polymer group lists its crossing bonds in the order it holds them, which a text from another
# root changes: those texts are left out here.
POLYMER_CASES = [
    "c1ccc2ccccc2c1 |Sg:n:3,8:n:ht|",
    "c1ccc2ccccc2c1 |Sg:n:8,3:n:ht|",
    "c1ccc2cc3ccccc3cc2c1 |Sg:n:3,12:n:ht|",
]


@pytest.mark.parametrize("text", POLYMER_CASES)
def test_canonical_cx_texts_of_polymer_groups_on_tied_atoms_are_fixed_points(text):
    assert_fixed_point(text, random.Random(text), other_roots=False)


def test_a_cage_group_keeps_its_bridgeheads():
    # Written with the group turned, the text gave the bridgeheads against one another, and its
    # reader dropped both.
    read = M.from_smiles(M.from_smiles("O[C@H]1C[C@@H]2CC[C@H]1C2 |&3:3,1|").to_cx_smiles())
    assert centres(read) == [1, 3, 6]
    assert read.to_smiles() == "O[C@H]1C[C@@H]2CC[C@H]1C2"


# Random groups over the centres of every corpus entry and its mirror image.
def grouped_texts():
    rng = random.Random(152)
    for e in entries():
        for smiles in dict.fromkeys([e.smiles, mirror(e.smiles)]):
            plain = M.from_smiles(smiles).to_smiles()
            atoms = centres(M.from_smiles(plain))
            if atoms:
                for _ in range(3):
                    yield e.id, plain + " |" + random_groups(rng, atoms) + "|"


def test_random_groups_over_the_corpus_centres_give_fixed_points():
    rng = random.Random(7)
    failed = []
    for ident, text in grouped_texts():
        try:
            assert_fixed_point(text, rng)
        except AssertionError as e:
            failed.append((ident, e.args))
    assert not failed, failed[:5]
