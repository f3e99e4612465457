"""SMARTS written from a query reads back as the same query: over generated SMARTS, read, write,
read again and write again; the two texts are equal, and the first and second queries find the
same atoms in molecules that come from several readers."""
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

import quillmere as q

WRITE = q.SmartsWriteParams()

# Atom tests as the reader takes them inside brackets, each one primitive.
ELEMENTS = ["C", "N", "O", "S", "P", "F", "Cl", "Br", "I", "B", "c", "n", "o", "s", "p", "se", "as",
            "Fe", "Pt", "Na", "K", "Co", "Si", "H", "A", "a", "*"]
NUMBERED = ["D", "d", "X", "v", "H", "h", "R", "r", "k", "x", "z", "Z"]
RANGED = ["D", "d", "X", "v", "R", "z", "Z", "r", "x", "h", "k", "+", "-"]
# "@TH1" and "@TH2" are read as "@" and "@@", which the writer writes; after a ";" the reader keeps
# the class on the atom without its number, after an "&" with it, and the writer joins both "&".
CHIRAL = ["@", "@@", "@SP1", "@SP2", "@SP3", "@TB1", "@TB7", "@TB20", "@OH1", "@OH15", "@OH30"]


def numbers(low=0, high=9):
    return st.integers(low, high).map(str)


primitive = st.one_of(
    st.sampled_from(ELEMENTS),
    st.builds(lambda n: f"#{n}", st.integers(0, 130)),
    st.builds(lambda l, n: l + n, st.sampled_from(NUMBERED), st.one_of(st.just(""), numbers())),
    st.builds(lambda l, lo, hi: f"{l}{{{lo}-{hi}}}", st.sampled_from(RANGED),
              st.one_of(st.just(""), numbers(0, 3)), numbers(3, 6)),
    st.builds(lambda l, lo: f"{l}{{{lo}-}}", st.sampled_from(RANGED), numbers(0, 3)),
    st.sampled_from(["+", "-", "++", "--", "+0", "+2", "-3", "^0", "^1", "^2", "^3", "^4", "^5"]),
    st.builds(lambda m, e: m + e, st.sampled_from(["0", "2", "13"]),
              st.sampled_from(["", "C", "c", "H", "#7", "Fe"])),
    st.sampled_from(["$(C=O)", "$(*~[#7])", "$([#6;R]-,:c)"]),
)
negated = st.builds(lambda bang, p: bang + p, st.sampled_from(["", "", "!", "!!"]), primitive)


def joined(parts, joiner):
    return st.lists(parts, min_size=1, max_size=3).map(joiner.join)


# "&" binds tighter than "," and "," tighter than ";"; juxtaposed primitives join as "&" does, but
# two written side by side can fuse ("C" and "a" read as calcium), so "&" is spelled out.
expression = joined(joined(joined(negated, "&"), ","), ";")


def with_chirality(expr, chiral, front):
    if not chiral:
        return expr
    return chiral + "&" + expr if front else expr + "&" + chiral


bracket_atom = st.builds(lambda e, chiral, front, label: "[" + with_chirality(e, chiral, front) + label + "]",
                         expression, st.sampled_from([""] * 4 + CHIRAL), st.booleans(),
                         st.sampled_from(["", "", "", ":1", ":7", ":12"]))
plain_atom = st.sampled_from(["C", "N", "O", "c", "n", "*", "A", "a", "Cl", "Br", "S", "P"])
atom = st.one_of(plain_atom, bracket_atom)

# "~" stands alone: beside other primitives the reader drops it (or, negated, the whole side it is
# on) and the bond keeps the order of the "~", which what is left of its test may not be able to
# state. A compound expression does not begin with a direction: beside a double bond the writer
# writes a direction only where the stereo needs one, and spells the test out where it has none.
# Nor with an arrow, and a ring bond has none: a ring bond read so is dative with the arrow's own
# order as its test (or the whole expression), which a chain bond cannot be, and the writer may write
# a ring bond of the text as a chain bond.
BOND_PRIMITIVES = ["-", "=", "#", "$", ":", "/", "\\", "@", "->", "<-"]
bond_primitive = st.builds(lambda bang, p: bang + p, st.sampled_from(["", "", "!"]),
                           st.sampled_from(BOND_PRIMITIVES))
compound_bond = joined(joined(joined(bond_primitive, "&"), ","), ";").filter(
    lambda text: not text.lstrip("!").startswith(("/", "\\", "->", "<-")))
bond = st.one_of(st.just(""), st.sampled_from(BOND_PRIMITIVES + ["~"]), compound_bond)
ring_bond = bond.filter(lambda text: "->" not in text and "<-" not in text)


@st.composite
def smarts(draw):
    """A connected or dotted chain with branches and ring closures, each ring closed once."""
    pieces, open_rings, atoms = [], [], 0
    for _ in range(draw(st.integers(1, 7))):
        if atoms and draw(st.integers(0, 9)) == 0:
            pieces.append(".")
        elif atoms:
            pieces.append(draw(bond))
        pieces.append(draw(atom))
        atoms += 1
        if draw(st.integers(0, 3)) == 0:
            label = draw(st.sampled_from([1, 2, 3, 10, 123]))
            if label not in open_rings:
                open_rings.append(label)
                pieces.append(ring_label(label))
            elif atoms > 2:
                open_rings.remove(label)
                pieces.append(draw(ring_bond) + ring_label(label))
        if draw(st.integers(0, 4)) == 0:
            pieces.append("(" + draw(bond) + draw(atom) + ")")
            atoms += 1
    for label in open_rings:
        pieces.append("C" + ring_label(label))
    return "".join(pieces)


def ring_label(n):
    return str(n) if n < 10 else f"%{n}" if n < 100 else f"%({n})"


def targets():
    """Molecules read by several roads: SMILES, Mol blocks, hydrogens made atoms, archives."""
    texts = ["CCO", "c1ccccc1O", "C1CCCCC1N", "N[C@@H](C)C(=O)O", "N[C@H](C)C(=O)O", "F/C=C/F", "F/C=C\\F",
             "[NH4+].[Cl-]", "[13CH4]", "C[N+](C)(C)[O-]", "c1ccncc1", "C#N", "[Fe+2]", "O=S(=O)(O)O",
             "C1CC2CCC1C2", "[2H]C([2H])O", "C[S@@](=O)c1ccccc1", "F[Pt@SP1](Cl)(Br)I", "CC=CC(=O)Cl",
             "C->[Fe]", "Brc1cccs1", "[Si](C)(C)(C)C"]
    mols = []
    for text in texts:
        m = q.Molecule.from_smiles(text)
        mols += [m, m.with_hydrogens(), q.Molecule.from_mol(m.to_mol()),
                 q.Molecule.from_binary(m.to_binary())]
    return mols


TARGETS = targets()
# A class form's number ("@SP2") is tested against the target's stored number, each of which names
# an order of its own atom's neighbours; the writer keeps the arrangement, and where vacant places
# let several numbers name it, it writes the smallest. So with chirality used, targets with such
# centres are left out.
CHIRAL_TARGETS = [t for t in TARGETS if "@SP" not in t.to_smiles()]
CHIRAL_MATCH = q.SubstructMatchParams(use_chirality=True, max_matches=0)
PLAIN_MATCH = q.SubstructMatchParams(max_matches=0)


def found(query, params, targets):
    return [sorted({tuple(sorted(m.atom_mapping())) for m in t.substruct_matches_with_params(query, params)})
            for t in targets]


# A fixed seed, so that every run asks the same texts (a failure prints the text it found).
@settings(max_examples=200, derandomize=True, database=None, deadline=None,
          suppress_health_check=[HealthCheck.too_slow])
@given(smarts())
@example("[#119]")
@example("C-<-N")
@example("[Pt@SP1](F)(Cl)(Br)I")
@example("C@&@/A")
@example("C=,//F")
@example("[CH255]")
def test_written_smarts_reads_back_as_itself(text):
    try:
        first = q.parse_smarts(text)
    except q.SmartsParseError:
        return  # not a query the reader takes: nothing to write
    once = q.write_smarts(first, WRITE)
    second = q.parse_smarts(once)
    assert q.write_smarts(second, WRITE) == once, (text, once)
    for params, targets in ((PLAIN_MATCH, TARGETS), (CHIRAL_MATCH, CHIRAL_TARGETS)):
        assert found(first, params, targets) == found(second, params, targets), (text, once)
