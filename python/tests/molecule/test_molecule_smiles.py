"""The Molecule class and its SMILES road: reading, canonical and random writing, the errors that
come back, and the argument refusals of the call frame."""
import gzip
import os
import pickle
from pathlib import Path

import pytest

import quillmere as q
from shared_data import needs_shared_data

Molecule = q.Molecule


def _corpus_path():
    here = Path(__file__).resolve()
    for root in (here.parents[3].parent / "shared", Path("/work/shared")):
        p = root / "data" / "chembl-47k.smi.gz"
        if p.exists():
            return p
    return None


# ---------------------------------------------------------------------------------------------
# The class itself

def test_class_cannot_be_called_and_new_is_empty():
    with pytest.raises(TypeError):
        Molecule()
    empty = Molecule.new()
    assert len(empty) == 0
    assert repr(empty) == "Molecule(num_atoms=0, num_bonds=0)"
    assert empty.to_smiles() == ""
    assert Molecule.new() is not empty


@pytest.mark.parametrize("smiles, atoms, bonds", [
    ("CCO", 3, 2),
    ("c1ccccc1", 6, 6),
    ("[H]C([H])([H])[H]", 1, 0),       # explicit hydrogens are removed on reading
    ("[2H]C", 2, 1),                     # an isotope hydrogen stays
    ("CC.O", 3, 1),
])
def test_read_counts(smiles, atoms, bonds):
    m = Molecule.from_smiles(smiles)
    assert len(m) == atoms
    assert repr(m) == f"Molecule(num_atoms={atoms}, num_bonds={bonds})"


# ---------------------------------------------------------------------------------------------
# Reading and writing

@pytest.mark.parametrize("smiles, canonical", [
    ("OCC", "CCO"),
    ("C1=CC=CC=C1", "c1ccccc1"),
    ("F/C=C/F", "F/C=C/F"),
    ("C[C@H](F)Cl", "C[C@H](F)Cl"),
    ("C[C@H](C)C", "CC(C)C"),            # not a stereocentre: the tag goes
    ("[NH4+].[Cl-]", "[Cl-].[NH4+]"),
    ("C1CC1 cyclopropane", "C1CC1"),     # the name is not part of the SMILES
])
def test_canonical_smiles(smiles, canonical):
    assert Molecule.from_smiles(smiles).to_smiles() == canonical


def test_methods_without_params_match_their_default_twins():
    for smiles in ("OCC", "C[C@@H](N)C(=O)O", "c1ccncc1[N+](=O)[O-]"):
        a = Molecule.from_smiles(smiles)
        b = Molecule.from_smiles_with_params(smiles, q.SmilesParseParams())
        assert a.to_smiles() == b.to_smiles() == a.to_smiles_with_params(q.SmilesWriteParams())
        assert a.to_random_smiles(4, 11) == a.to_random_smiles_with_params(4, 11, q.RandomSmilesWriteParams())


def test_parse_params_reach_the_reader():
    kept = Molecule.from_smiles_with_params("[H]OC", q.SmilesParseParams(remove_hydrogens=False))
    assert len(kept) == 3
    raw = Molecule.from_smiles_with_params("C1=CC=CC=C1", q.SmilesParseParams(sanitize=False, remove_hydrogens=False))
    assert raw.to_smiles() == "C1=CC=CC=C1"
    replaced = Molecule.from_smiles_with_params("{X}CO", q.SmilesParseParams(replacements={"{X}": "C"}))
    assert replaced.to_smiles() == "CCO"


def test_write_params_reach_the_writer():
    m = Molecule.from_smiles("c1ccccc1O")
    assert m.to_smiles_with_params(q.SmilesWriteParams(do_kekule=True)) == "OC1=CC=CC=C1"
    chiral = Molecule.from_smiles("C[C@H](F)Cl")
    assert chiral.to_smiles_with_params(q.SmilesWriteParams(do_isomeric_smiles=False)) == "CC(F)Cl"


def test_reading_does_not_change_what_was_read_before():
    first = Molecule.from_smiles("CCO")
    text = first.to_smiles()
    Molecule.from_smiles("c1ccccc1")
    assert first.to_smiles() == text


# A chain of more cyclohexanes than there are ring labels: the canonical walk would keep a label of
# each open. Whichever road made the molecule, it writes, as a whole and as a fragment of all its
# atoms, and reads back to the same text.
_CYCLOHEXANES = "C1CCC(CC1)" * 1025
_V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


@pytest.mark.parametrize("road", [
    lambda m: m,
    lambda m: Molecule.from_sdf(m.to_sdf()),
    lambda m: Molecule.from_sdf(m.to_sdf_with_params(_V3000)),
    lambda m: pickle.loads(pickle.dumps(m)),
    lambda m: m.to_builder().build(),
    lambda m: m.with_hydrogens(),
], ids=["smiles", "sd", "sd-v3000", "pickle", "builder", "with-hydrogens"])
def test_chains_of_ring_systems_past_the_ring_labels_write(road):
    m = Molecule.from_smiles(_CYCLOHEXANES)
    text = m.to_smiles()
    assert "%" not in text
    made = road(m)
    written = made.to_smiles()
    assert Molecule.from_smiles(written).to_smiles() == text
    assert made.to_fragment_smiles(list(range(made.num_atoms()))) == written


# Pieces whose stereo is judged piece by piece: a centre, both ring isomers whose stereo is relative,
# a chiral ring system whose stereo is not, a double bond and an aromatic centre for the Kekule form.
_PIECES = ["F[C@H](Cl)Br", "C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1", "C1CC[C@H]2CCCC[C@@H]2C1",
           "C[C@@H]1C[C@H]2C[C@@H]1C2", "F/C=C/Cl", "c1ccccc1[C@@H](N)O"]
_KEKULE = q.SmilesWriteParams(do_kekule=True)
# Mixtures as (piece, copies): more copies of a piece than the ways of splitting ties can tell
# apart; and two copies of a piece whose text comes from trying every way to split its ties (the
# stored order gives the other text) beside pieces without ties of their own, which would multiply
# its ways past what the search tries.
_MIXTURES = [[(p, 40) for p in _PIECES], [("NN1C(=O)[C@H]2CCCC[C@H]2C1=O", 2), ("F[C@H](Cl)Br", 1), ("F/C=C/Cl", 1)]]


@pytest.mark.parametrize("mixture", _MIXTURES, ids=["many-copies", "tried-ways"])
@pytest.mark.parametrize("road", [
    lambda m: m,
    lambda m: Molecule.from_sdf(m.to_sdf_with_params(_V3000)),
    lambda m: m.to_builder().build(),
    lambda m: pickle.loads(pickle.dumps(m)),
], ids=["smiles", "sd-v3000", "builder", "pickle"])
def test_a_mixture_writes_as_its_pieces_do(road, mixture):
    # Copies of each piece in other spellings: each piece's text is the one it has alone, whatever
    # stands beside it and however many there are.
    spellings = [s for p, copies in mixture for s in Molecule.from_smiles(p).to_random_smiles(copies, 5)]
    written = road(Molecule.from_smiles(".".join(spellings)))
    for params in (q.SmilesWriteParams(), _KEKULE):
        alone = sorted(Molecule.from_smiles(s).to_smiles_with_params(params) for s in spellings)
        assert written.to_smiles_with_params(params) == ".".join(alone)


def test_a_mixture_with_enhanced_stereo_reads_back_as_written():
    # An OR group for each copy but the first, whose centre is in an AND group.
    copies = 40
    centres = [4 * i + 1 for i in range(copies)]
    marks = ",".join(f"o{i + 1}:{c}" for i, c in enumerate(centres[1:])) + f",&1:{centres[0]}"
    m = Molecule.from_smiles(".".join(["F[C@H](Cl)Br"] * copies) + f" |{marks}|")
    text = m.to_cx_smiles()
    assert Molecule.from_smiles(text).to_cx_smiles() == text
    assert text.count("o") == copies - 1


# Molecules of more than 32 atoms with ring stereo and with centres on rings, alike halves among
# them, whose ranks a checked partition refinement finds: each with the canonical text it writes,
# read as given, in other spellings and back from an SD record.
_RANKED_ON_RINGS = [
    ('C[C@@H]1C[C@H](CCC1)[C@@H]1C[C@H](CCC1)[C@@H]1C[C@H](CCC1)[C@@H]1C[C@H](CCC1)[C@@H]1C[C@H](CCC1)[C@@H]1C[C@H](CCC1)C',
     'C[C@H]1CCC[C@H]([C@H]2CCC[C@H]([C@H]3CCC[C@H]([C@H]4CCC[C@H]([C@H]5CCC[C@H]([C@H]6CCC[C@H](C)C6)C5)C4)C3)C2)C1'),
    ('C[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)C',
     'C[C@H]1CC[C@H]([C@H]2CC[C@H]([C@H]3CC[C@H]([C@H]4CC[C@H]([C@H]5CC[C@H]([C@H]6CC[C@H](C)CC6)CC5)CC4)CC3)CC2)CC1'),
    ('C[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)C',
     'C[C@H]1CC[C@@H]([C@H]2CC[C@@H]([C@H]3CC[C@@H]([C@H]4CC[C@@H]([C@H]5CC[C@@H]([C@H]6CC[C@@H](C)CC6)CC5)CC4)CC3)CC2)CC1'),
    ('C[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)[C@H]1CC[C@H](CC1)C',
     'C[C@H]1CC[C@@H]([C@H]2CC[C@@H]([C@H]3CC[C@@H]([C@H]4CC[C@H]([C@H]5CC[C@H]([C@H]6CC[C@H](C)CC6)CC5)CC4)CC3)CC2)CC1'),
    ('C(CCCC[C@H]1CC[C@@H](C)CC1)(CCCC[C@H]1CC[C@@H](C)CC1)CCCC[C@H]1CC[C@@H](C)CC1',
     'C[C@H]1CC[C@@H](CCCCC(CCCC[C@H]2CC[C@@H](C)CC2)CCCC[C@H]2CC[C@@H](C)CC2)CC1'),
    ('C(CCCC[C@H]1CC[C@@H](C)CC1)(CCCC[C@@H]1CC[C@@H](C)CC1)CCCC[C@H]1CC[C@H](C)CC1',
     'C[C@H]1CC[C@@H](CCCCC(CCCC[C@H]2CC[C@H](C)CC2)CCCC[C@H]2CC[C@H](C)CC2)CC1'),
    ('OC(=O)[C@@H]1CC[C@H](CC1)CCCCCCCC[C@H]1CC[C@@H](CC1)C(=O)O.CCCCCCCCCCCCCCCCCCCCCC',
     'CCCCCCCCCCCCCCCCCCCCCC.O=C(O)[C@H]1CC[C@H](CCCCCCCC[C@H]2CC[C@H](C(=O)O)CC2)CC1'),
    ('C1CC[C@H]2CCCC[C@@H]2C1CCCCCCC1CC[C@H]2CCCC[C@@H]2C1CCCCCCC1CC[C@@H]2CCCC[C@@H]2C1',
     'C(CCCC1C(CCCCCCC2CCC[C@H]3CCCC[C@H]23)CC[C@H]2CCCC[C@H]12)CCC1CC[C@@H]2CCCC[C@@H]2C1'),
    ('C[C@@H]1C[C@H]2C[C@@H]1C2CCCCCCCCCCCCC[C@@H]1C[C@H]2C[C@@H]1C2CCCCCCCCCCCC',
     'CCCCCCCCCCCCC1[C@H]2C[C@@H](CCCCCCCCCCCCCC3[C@H]4C[C@@H](C)[C@@H]3C4)[C@@H]1C2'),
]


@pytest.mark.parametrize("smiles, canonical", _RANKED_ON_RINGS)
def test_ring_stereo_molecules_keep_their_canonical_text(smiles, canonical):
    m = Molecule.from_smiles(smiles)
    assert m.to_smiles() == canonical
    for spelling in m.to_random_smiles(3, 17):
        assert Molecule.from_smiles(spelling).to_smiles() == canonical, spelling
    assert Molecule.from_sdf(m.to_sdf_with_params(_V3000)).to_smiles() == canonical


# An ethylidenecyclohexane with a centre across the ring, whose ring atoms next to the centre the
# handedness pass tells apart: the pass once read the centre's other neighbours in the order its
# bonds were stored in, so three copies wrote four texts over 30 spellings, and the molecule with
# its hydrogens two texts, each for about half the spellings.
@pytest.mark.parametrize("smiles", [r"C/C=C1\CC[C@H](C)CC1", r"C/C=C1\CC[C@@H](C)CC1"])
def test_a_centre_across_a_ring_from_a_double_bond_writes_one_text(smiles):
    spellings = Molecule.from_smiles(smiles).to_random_smiles(30, 3)
    copies = Molecule.from_smiles(".".join([smiles] * 3))
    text = copies.to_smiles()
    assert {Molecule.from_smiles(s).to_smiles() for s in copies.to_random_smiles(30, 3)} == {text}
    assert Molecule.from_sdf(copies.to_sdf_with_params(_V3000)).to_smiles() == text
    with_h = {Molecule.from_smiles(s).with_hydrogens().to_smiles() for s in spellings}
    assert with_h == {Molecule.from_smiles(smiles).with_hydrogens().to_smiles()}


# Long chains of rings whose centres are stereo relative to each other within each ring (the 1,4
# chain; its 60 rings once wrote two texts, as the search for a symmetry of the whole chain ran out
# of steps for the rings far along it), or not (the 1,2,4 rings), or bridgeheads: every spelling
# writes one text, which reads back to itself. Chains of 27 to 42 rings (under 257 atoms) once
# wrote another text for about one spelling in ten, as that search ran out of steps for some atom
# orders: many spellings of those. Chains of four rings, whose ring flips leave at least 16 ways to
# split the ties, and of five, whose flips leave more ways than the search keeps (it gives up before
# ranking one): the two sides of the point where the search stops before it starts.
@pytest.mark.parametrize("unit, rings, spellings", [
    ("[C@@H]1CC[C@H](CC1)", 4, 30),
    ("[C@@H]1CC[C@H](CC1)", 5, 30),
    ("[C@H]1CC[C@H](CC1)", 4, 30),
    ("[C@@H]1C[C@H](CCC1)", 5, 30),
    ("[C@@H]1CC[C@H](CC1)", 60, 6),
    ("[C@@H]1C[C@H](CC[C@@H]1O)", 50, 6),
    ("C1C[C@H]2CC[C@@H](C1)C2", 60, 6),
    ("[C@H]1CC[C@H](CC1)", 30, 100),
    ("[C@H]1CC[C@H](CC1)", 42, 100),
    ("[C@@H]1CC[C@H](CC1)", 42, 100),
])
def test_long_chains_of_stereo_rings_write_one_text(unit, rings, spellings):
    m = Molecule.from_smiles("C" + unit * rings + "C")
    text = m.to_smiles()
    assert {Molecule.from_smiles(s).to_smiles() for s in m.to_random_smiles(spellings, 1)} == {text}
    assert Molecule.from_smiles(text).to_smiles() == text


# ---------------------------------------------------------------------------------------------
# Random SMILES

def test_random_smiles_seeding():
    m = Molecule.from_smiles("CC(C)c1ccc(O)cc1")
    five = m.to_random_smiles(5, 7)
    assert len(five) == 5 and five == m.to_random_smiles(5, 7)
    assert all(Molecule.from_smiles(s).to_smiles() == m.to_smiles() for s in five)
    # seed 0 continues the shared sequence that the last seeded call started
    assert m.to_random_smiles(3, 7) + m.to_random_smiles(3, 0) == m.to_random_smiles(6, 7)
    assert m.to_random_smiles(4, 2147483647) == m.to_random_smiles(4, 1)
    assert m.to_random_smiles(0, 7) == []
    assert m.to_random_smiles(3, 0) == m.to_random_smiles(3, 7)


# A seed's spellings are the same texts from one release to the next, whichever reader made the
# molecule: those of ring systems, where the walk draws which ring bonds it closes as well as its
# first atom and the order of its branches.
@pytest.mark.parametrize("smiles, spellings", [
    ("c1ccc2ccccc2c1", ["c1ccc2c(cccc2)c1", "c1c2c(cccc2)ccc1", "c1ccc2c(cccc2)c1", "c1cc2ccccc2cc1"]),
    ("C1CC2CCC1C2", ["C12CCC(CC2)C1", "C1CC2CCC1C2", "C12CC(CC1)CC2", "C1CC2CC1CC2"]),
    ("C12C3C4C1C5C2C3C45",
     ["C12C3C4C5C3C1C5C24", "C12C3C4C1C1C4C3C12", "C12C3C4C5C(C41)C2C35", "C12C3C4C5C(C14)C2C53"]),
])
def test_random_smiles_of_a_seed_stay_the_same(smiles, spellings):
    m = Molecule.from_smiles(smiles)
    assert m.to_random_smiles(4, 5) == spellings
    assert Molecule.from_sdf(m.to_sdf_with_params(_V3000)).to_random_smiles(4, 5) == spellings
    assert {Molecule.from_smiles(s).to_smiles() for s in spellings} == {m.to_smiles()}


@pytest.mark.parametrize("count, seed, error, text", [
    (-1, 7, OverflowError, None),
    (1, 4294967296, OverflowError, "out of range integral type conversion attempted"),
    (1, -1, OverflowError, None),
    (1.0, 7, TypeError, None),
])
def test_random_smiles_argument_refusals(count, seed, error, text):
    m = Molecule.from_smiles("CCO")
    with pytest.raises(error) as e:
        m.to_random_smiles(count, seed)
    if text is not None:
        assert str(e.value) == text


# ---------------------------------------------------------------------------------------------
# Errors

def test_unclosed_ring_error_shape():
    with pytest.raises(q.SmilesError) as e:
        Molecule.from_smiles("C1CC")
    err = e.value
    assert str(err) == "SMILES parsing failed: unclosed ring index 1"
    assert err.domain == "smiles"
    assert err.kind == "Parse"
    assert type(err.__cause__) is ValueError
    assert str(err.__cause__) == "unclosed ring index 1"
    assert isinstance(err, ValueError)


SMILES_ERRORS = [
    # text, params, message, kind
    ("C1CC", None, "SMILES parsing failed: unclosed ring index 1", "Parse"),
    ("C(C", None, "SMILES parsing failed: ", "Parse"),
    ("CC)", None, "SMILES parsing failed: ", "Parse"),
    ("[Xy]", None, "SMILES parsing failed: ", "Parse"),
    ("", None, None, None),                                    # the empty text is an empty molecule
    ("C(C)(C)(C)(C)C", None, "SMILES hydrogen removal failed: ", "Hydrogen"),
    ("C(C)(C)(C)(C)C", dict(remove_hydrogens=False), "SMILES sanitization failed: ", "Sanitize"),
    ("c1cccc1", None, "SMILES hydrogen removal failed: ", "Hydrogen"),
    ("c1cccc1", dict(remove_hydrogens=False), "SMILES sanitization failed: ", "Sanitize"),
    ("C(C)(C)(C)(C)C", dict(sanitize=False, remove_hydrogens=False), None, None),  # nothing checks valences
    ("CC |badcx|", None, "SMILES parsing failed: ", "Parse"),
    ("CC |badcx|", dict(strict_cxsmiles=False), None, None),
]


@pytest.mark.parametrize("text, params, message, kind", SMILES_ERRORS)
def test_smiles_errors(text, params, message, kind):
    def read():
        if params is None:
            return Molecule.from_smiles(text)
        return Molecule.from_smiles_with_params(text, q.SmilesParseParams(**params))
    if message is None:
        read()
        return
    with pytest.raises(q.SmilesError) as e:
        read()
    assert str(e.value).startswith(message)
    assert e.value.kind == kind
    assert e.value.domain == "smiles"
    assert e.value.__cause__ is not None


@pytest.mark.parametrize("call, text", [
    (lambda: Molecule.from_smiles(), "Molecule.from_smiles() missing 1 required positional argument: 'smiles'"),
    (lambda: Molecule.from_smiles("C", "C"), "Molecule.from_smiles() takes 1 positional arguments but 2 were given"),
    (lambda: Molecule.from_smiles(smile="C"), "Molecule.from_smiles() got an unexpected keyword argument 'smile'"),
    (lambda: Molecule.from_smiles("C", smiles="C"), "Molecule.from_smiles() got multiple values for argument 'smiles'"),
    (lambda: Molecule.from_smiles(1), "'int' object is not an instance of 'str'"),
    (lambda: Molecule.from_smiles(b"CCO"), "'bytes' object is not an instance of 'str'"),
    (lambda: Molecule.from_smiles(None), "'None' is not an instance of 'str'"),
    (lambda: Molecule.from_smiles_with_params("C"),
     "Molecule.from_smiles_with_params() missing 1 required positional argument: 'params'"),
    (lambda: Molecule.from_smiles_with_params("C", q.SmilesWriteParams()),
     "'SmilesWriteParams' object is not an instance of 'SmilesParseParams'"),
    (lambda: Molecule.new().to_smiles_with_params(None), "'None' is not an instance of 'SmilesWriteParams'"),
])
def test_argument_refusals(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == text


def test_keyword_arguments_are_accepted():
    assert Molecule.from_smiles(smiles="OCC").to_smiles() == "CCO"
    assert Molecule.from_smiles_with_params(params=q.SmilesParseParams(), input="OCC").to_smiles() == "CCO"


def test_text_with_surrogates_is_refused():
    with pytest.raises(UnicodeEncodeError):
        Molecule.from_smiles("C\udc80")


# ---------------------------------------------------------------------------------------------
# The ChEMBL corpus

@needs_shared_data(_corpus_path() is None, "the ChEMBL corpus is not on this machine")
def test_chembl_corpus_reads_and_canonical_smiles_is_stable():
    # A handful of entries carry impossible valences (neutral four-bonded nitrogen, five-bonded
    # carbon, a two-bonded hydrogen); refusing those is right. Anything else is a fault.
    refused, failures = [], []
    count = 0
    with gzip.open(_corpus_path(), "rt", encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            count += 1
            try:
                first = Molecule.from_smiles(line).to_smiles()
            except q.SmilesError as e:
                (refused if "is greater than permitted" in str(e) else failures).append(f"{line}: {e}")
                continue
            try:
                again = Molecule.from_smiles(first).to_smiles()
            except (q.SmilesError, q.SmilesWriteError) as e:
                failures.append(f"{line}: {first} does not read back: {e}")
                continue
            if again != first:
                failures.append(f"{line}: {first} then {again}")
    assert count > 40000
    assert failures == [], f"{len(failures)} of {count} failed, first: {failures[:10]}"
    assert len(refused) < count // 1000, refused[:10]


# ---------------------------------------------------------------------------------------------
# Fragment SMILES

def test_fragment_smiles():
    m = Molecule.from_smiles("OCC(=O)N")
    assert m.to_fragment_smiles([0, 1, 2]) == Molecule.from_smiles("OCC").to_smiles()
    assert m.to_fragment_smiles((0, 1, 2)) == m.to_fragment_smiles([0, 1, 2])
    with pytest.raises(q.SmilesWriteError) as e:
        m.to_fragment_smiles([0, 99])
    assert str(e.value).startswith("fragment SMILES serialization failed: ")
    assert e.value.kind == "Fragment" and e.value.domain == "smiles"
    with pytest.raises(q.SmilesWriteError) as e:
        m.to_fragment_smiles([])
    assert e.value.kind == "Fragment"
    assert m.to_fragment_smiles_with_params(q.FragmentSmilesWriteParams([0, 1, 2])) == m.to_fragment_smiles([0, 1, 2])
    kekule = q.FragmentSmilesWriteParams([0, 1, 2, 3], smiles=q.SmilesWriteParams(canonical=False))
    assert Molecule.from_smiles(m.to_fragment_smiles_with_params(kekule)).to_smiles() == \
        Molecule.from_smiles("OCC=O").to_smiles()
    with pytest.raises(TypeError) as e:
        m.to_fragment_smiles_with_params(q.SmilesWriteParams())
    assert str(e.value) == "'SmilesWriteParams' object is not an instance of 'FragmentSmilesWriteParams'"


@pytest.mark.parametrize("atoms, text", [
    ("123", "Can't extract `str` to `Vec`"),
    ({0, 1}, "'set' object is not an instance of 'Sequence'"),
])
def test_fragment_atoms_refusals(atoms, text):
    with pytest.raises(TypeError) as e:
        Molecule.from_smiles("CCO").to_fragment_smiles(atoms)
    assert str(e.value) == text


def test_whole_molecule_write_failure_is_write_kind():
    # A root atom outside the molecule is the writer's own refusal, without the fragment prefix.
    with pytest.raises(q.SmilesWriteError) as e:
        Molecule.from_smiles("CCO").to_smiles_with_params(q.SmilesWriteParams(rooted_at_atom=7))
    assert e.value.kind == "Write"
    assert not str(e.value).startswith("fragment")
    assert e.value.domain == "smiles"


def test_large_molecule_reads_and_writes():
    # 24,000 atoms in linked rings: nothing on the road may recurse per atom.
    m = Molecule.from_smiles("c1ccccc1" * 4000)
    assert len(m) == 24000
    text = m.to_smiles()
    assert Molecule.from_smiles(text).to_smiles() == text


def _annulene_with_an_either_bond():
    """[10]annulene as a V2000 block whose first ring double bond is marked "either" (3): a mark
    for a configuration that the aromatic ring it becomes no longer has."""
    block = Molecule.from_smiles("C1=CC=CC=CC=CC=C1").with_2d_coordinates().to_mol_with_params(
        q.MolBlockWriteParams(kekulize=True)).split("\n")
    counts = block[3]
    atoms = int(counts[:3])
    for i in range(4 + atoms, 4 + atoms + int(counts[3:6])):
        if block[i][6:9].strip() == "2":
            block[i] = block[i][:9] + "  3"
            break
    return "\n".join(block)


_PORPHYRIN_LIKE = "C1=C2CCC(=N2)C3=C4C(=CC(=N4)C=C5NC(=CC6=CC=C1N6)CC5)C(=O)OC3=O"

# Molecules the readers accept, each with stereo marks plain SMILES cannot carry (wedges, an
# "either" bond, a wavy bond, directions left by a drawing): written as SMILES with and without
# stereo, and the isomeric text reads back to the same canonical form.
WRITABLE = [
    ("own CXSMILES with a wedge", lambda: Molecule.from_smiles(
        Molecule.from_smiles("N[C@@H](C)C(=O)O").with_2d_coordinates().to_cx_smiles()), "C[C@H](N)C(=O)O"),
    ("porphyrin-like ring from a 2D Mol block", lambda: Molecule.from_mol(
        Molecule.from_smiles(_PORPHYRIN_LIKE).with_2d_coordinates().to_mol()), Molecule.from_smiles(_PORPHYRIN_LIKE).to_smiles()),
    ("porphyrin-like ring from a 2D SD record", lambda: Molecule.from_sdf(
        Molecule.from_smiles(_PORPHYRIN_LIKE).with_2d_coordinates().to_sdf_2d()), Molecule.from_smiles(_PORPHYRIN_LIKE).to_smiles()),
    ("either double bond in a ring that becomes aromatic", lambda: Molecule.from_mol(_annulene_with_an_either_bond()),
     "c1ccccccccc1"),
    ("wavy bond", lambda: Molecule.from_smiles("CC=CC |w:1.0|"), "CC=CC"),
]


@pytest.mark.parametrize("name, make, canonical", WRITABLE, ids=[w[0] for w in WRITABLE])
def test_molecules_the_readers_accept_are_writable(name, make, canonical):
    m = make()
    written = m.to_smiles()
    if canonical is not None:
        assert written == canonical
    assert Molecule.from_smiles(written).to_smiles() == written
    assert "@" not in m.to_smiles_with_params(q.SmilesWriteParams(do_isomeric_smiles=False))
    assert len(m.to_random_smiles(3, 2)) == 3
