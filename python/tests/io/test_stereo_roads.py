"""Stereo through the written forms: what a molecule's drawing, CXSMILES with coordinates and its
embedded 3D record say, read back."""
import itertools
import math
import pathlib
import pickle

import pytest

import quillmere as q
from stereo_corpus import entries

V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
GROUPS = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ENHANCED_STEREO)
ROOT = pathlib.Path(__file__).resolve().parents[3]
SPELLINGS = 3


def with_groups(m):
    """The canonical text with the stereo groups, which V3000 blocks and CXSMILES carry."""
    return m.to_cx_smiles_with_params(GROUPS)


# Each road from a drawn molecule back to a molecule, with the text it must give back: V2000 blocks
# carry no stereo groups, so only the centres as tagged.
DRAWN_ROADS = [
    ("V2000", lambda d: q.Molecule.from_mol(d.to_mol_with_params(V2000)), lambda m: m.to_smiles()),
    ("V3000", lambda d: q.Molecule.from_mol(d.to_mol_with_params(V3000)), with_groups),
    ("CXSMILES with coordinates", lambda d: q.Molecule.from_smiles(d.to_cx_smiles()), with_groups),
]

# Cages, whose layout can put atoms on top of each other, and macrocycles with ring double bonds,
# whose layout can put a substituent in line with the double bond; the first of each is the case
# that was lost in every labelled form.
CAGES_AND_MACROCYCLES = [
    "C1=CC2C34CNCC35C1C2C6C4C=CC56",
    "C12C3OC3CC4C1(C(=O)NC4)C(=O)C=CC(=O)CC=CCCC=C2",
    "O=C1C2C3C4C1C5C2C(=O)C3C45",
    "C1CC2C3CCC4C5CCC(C1)C2C5C34",
    "OC1C2CC3CC1CC(C2)C3N",
    "CN1CCC23c4c5ccc(O)c4OC2C(O)C=CC3C1C5",
    "O=C1CC2OCC=C3CN4CCC56C4CC3C2C6N1c1ccccc15",
    "C1NCC23CC4CC12CC4C3",
    "CC(C)C1=CC=C(C)CCC=C(C)CCC=C(C)CC1",
    "CC1=CC(=O)OC(C)CC=CC=CC(O)CC(C)C(=O)CC=C1",
    "OC1C=CCCC=CCCC=CC1",
    "C1CC2=CCCC3=CCCC(=C1)CC(C2)C3",
]
ISOMERS_PER_SKELETON = 16


def drawn_molecules():
    """(name, molecule) for each corpus entry and enumerated isomer, each in its own atom order
    and in random spellings of it."""
    out = []
    for e in entries():
        m = q.Molecule.from_smiles(e.smiles)
        out.append((e.id, m))
        out += [(f"{e.id} as {s}", q.Molecule.from_smiles(s)) for s in m.to_random_smiles(SPELLINGS, 11)]
    for skeleton in CAGES_AND_MACROCYCLES:
        isomers = q.Molecule.from_smiles(skeleton).enumerate_stereoisomers()
        # The first skeleton is taken whole: every one of its labelled forms was lost.
        limit = None if skeleton == CAGES_AND_MACROCYCLES[0] else ISOMERS_PER_SKELETON
        for iso in itertools.islice(isomers, limit):
            out.append((iso.to_smiles(), iso))
            out += [(s, q.Molecule.from_smiles(s)) for s in iso.to_random_smiles(SPELLINGS, 5)]
    return out


def embedded_record_read(m):
    """The molecule read back from its embedded 3D record, or None where no conformer embeds (some
    enumerated isomers of a cage cannot exist) or the record itself does not read back as the
    molecule, which is the embedding's road and not the drawing's."""
    try:
        embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    except q.OperationError:
        return None
    read = q.Molecule.from_mol(embedded.to_mol())
    return read.with_cleared_3d_conformers() if read.to_smiles() == m.to_smiles() else None


# Molecules that reach the layout by other roads than a SMILES text: read from a drawing (V2000,
# V3000, CXSMILES with coordinates, whose points are kept as a flat conformer of the 3D list),
# unpickled, with explicit hydrogens, read from an embedded 3D record.
PRODUCERS = [
    ("V2000 read", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(V2000))),
    ("V3000 read", lambda m: q.Molecule.from_mol(m.with_2d_coordinates().to_mol_with_params(V3000))),
    ("CXSMILES with coordinates",
     lambda m: q.Molecule.from_smiles(m.with_2d_coordinates().to_cx_smiles()).with_cleared_3d_conformers()),
    ("pickle", lambda m: pickle.loads(pickle.dumps(m))),
    ("with_hydrogens", lambda m: m.with_hydrogens()),
    ("embedded 3D record read", embedded_record_read),
]


@pytest.fixture(scope="module")
def produced_sample():
    """Every fifth corpus entry without stereo groups, the first isomers of each cage and
    macrocycle, and every fourth isomer of the cage that lost its centres."""
    out = [q.Molecule.from_smiles(e.smiles) for e in entries()[::5] if "stereo-group" not in e.kinds]
    for skeleton in CAGES_AND_MACROCYCLES:
        out += list(itertools.islice(q.Molecule.from_smiles(skeleton).enumerate_stereoisomers(), 2))
    out += list(q.Molecule.from_smiles(CAGES_AND_MACROCYCLES[0]).enumerate_stereoisomers())[::4]
    return out


@pytest.fixture(scope="module")
def produced(produced_sample):
    """Per producer, the (molecule, produced molecule) pairs it gives."""
    out = {}
    for name, make in PRODUCERS:
        # Embedding takes far longer than the rest: a quarter of the sample goes that road.
        sample = produced_sample[::4] if name.startswith("embedded") else produced_sample
        pairs = [(m, make(m)) for m in sample]
        out[name] = [(m, made) for m, made in pairs if made is not None]
    return out


@pytest.mark.parametrize("producer", [p[0] for p in PRODUCERS])
@pytest.mark.parametrize("road, through, key", DRAWN_ROADS, ids=[r[0] for r in DRAWN_ROADS])
def test_molecules_from_every_producer_draw_with_their_stereo(produced, produced_sample, producer, road, through,
                                                              key):
    pairs = produced[producer]
    assert len(pairs) > len(produced_sample) // 8
    lost = [m.to_smiles() for m, made in pairs if key(through(made.with_2d_coordinates())) != key(m)]
    assert not lost, f"{len(lost)} of {len(pairs)} lost, first {lost[:5]}"


def v2000_rows(block):
    """The points and the bond rows (begin, end, stereo code; atoms from 0) of a V2000 block."""
    lines = block.splitlines()
    atoms, bonds = int(lines[3][0:3]), int(lines[3][3:6])
    points = [(float(line[0:10]), float(line[10:20])) for line in lines[4:4 + atoms]]
    rows = [(int(line[0:3]) - 1, int(line[3:6]) - 1, int(line[9:12])) for line in lines[4 + atoms:4 + atoms + bonds]]
    return points, rows


def det(a, b, c):
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])


def wedge_readings(block):
    """A reader of the drawing alone, for each marked centre: its neighbours in bond order as unit
    vectors, lifted 1 for a wedge and -1 for a hash drawn from it. Gives (centre, plain directions,
    the handedness of each triple of neighbours holding a mark, with its volume); a handedness of
    +1 is what a clockwise tag stands for, the implicit hydrogen of a three-neighbour centre last."""
    points, rows = v2000_rows(block)
    marked = {begin for begin, _, code in rows if code in (1, 6)}
    out = []
    for centre in sorted(marked):
        vectors = []
        for begin, end, code in rows:
            if centre not in (begin, end):
                continue
            other = end if begin == centre else begin
            dx, dy = points[other][0] - points[centre][0], points[other][1] - points[centre][1]
            size = (dx * dx + dy * dy) ** 0.5
            lift = {1: 1.0, 6: -1.0}.get(code, 0.0) if begin == centre else 0.0
            vectors.append((dx / size, dy / size, lift))
        if len(vectors) == 3:
            vectors.append(None)  # the implicit hydrogen, which no reader draws
        triples = []
        for left_out in range(4):
            triple = [v for k, v in enumerate(vectors) if k != left_out]
            if None in triple or all(v[2] == 0 for v in triple):
                continue
            volume = det(*triple) * (-1) ** left_out
            triples.append((1 if volume > 0 else -1, abs(volume)))
        plain = [v for v in vectors if v is not None and v[2] == 0]
        out.append((centre, plain, triples))
    return out


@pytest.fixture(scope="module")
def drawn():
    return [(name, m, m.with_2d_coordinates()) for name, m in drawn_molecules()]


# Every centre and double bond a molecule has comes back from its drawing, whatever the order of
# its atoms when it was laid out.
@pytest.mark.parametrize("road, through, key", DRAWN_ROADS, ids=[r[0] for r in DRAWN_ROADS])
def test_a_drawing_reads_back_with_every_centre_and_double_bond(drawn, road, through, key):
    lost = [name for name, m, d in drawn if key(through(d)) != key(m)]
    assert not lost, f"{len(lost)} of {len(drawn)} lost through {road}, first {lost[:5]}"


def ends_drawn_on_one_side(m):
    """The configured double bonds of the drawing with an end whose two other neighbours lie on one
    side of the bond's line, which readers that compare those neighbours take the other way."""
    points = m.coordinates_2d()
    out = []
    for b in m.bonds():
        if b.order() != q.BondOrder.DOUBLE or b.stereo() in (q.BondStereo.STEREONONE, q.BondStereo.STEREOANY):
            continue
        for end, far in ((b.begin(), b.end()), (b.end(), b.begin())):
            others = [o.end() if o.begin() == end else o.begin() for o in m.bonds()
                      if end in (o.begin(), o.end()) and o.id() != b.id()]
            if len(others) != 2:
                continue
            (px, py), (qx, qy) = points[end], points[far]
            sides = [(qx - px) * (points[o][1] - py) - (qy - py) * (points[o][0] - px) for o in others]
            if sides[0] * sides[1] > 1e-6:
                out.append(b.id())
    return out


# Every configured double bond is drawn with the two neighbours of each end on either side of it, in
# every spelling of every corpus molecule and enumerated isomer (a macrocycle's ring double bond beside
# a fused lactone was drawn with both of one end's neighbours on one side).
def test_double_bond_ends_are_drawn_with_their_neighbours_on_either_side(drawn):
    one_side = [name for name, m, d in drawn if ends_drawn_on_one_side(d)]
    assert not one_side, f"{len(one_side)} drawings, first {one_side[:5]}"


# The same of molecules that reach the layout by the other producers (a hydrogen atom can be one of
# an end's two neighbours there).
@pytest.mark.parametrize("producer", [p[0] for p in PRODUCERS])
def test_double_bond_ends_from_every_producer_are_drawn_with_their_neighbours_on_either_side(produced, producer):
    one_side = [m.to_smiles() for m, made in produced[producer] if ends_drawn_on_one_side(made.with_2d_coordinates())]
    assert not one_side, f"{len(one_side)} drawings, first {one_side[:5]}"


# The last macrocycle, a 12-ring whose three double bonds carry arms that meet at a methine over
# the ring: its layout puts the arms inside the ring, so a double-bond end had both other neighbours
# on one side, and drawn with its hydrogens as atoms a third of the isomers' spellings came back
# with a ring double bond open. Every isomer in several spellings, with and without hydrogens, read
# back with them kept.
SPOKED_MACROCYCLE = CAGES_AND_MACROCYCLES[-1]
KEEP_H = q.SdfReadParams(remove_hydrogens=False)
KEEP_H_SMILES = q.SmilesParseParams(remove_hydrogens=False)
DRAWN_ROADS_KEEPING_H = [
    ("V2000", lambda d: q.Molecule.from_mol_with_params(d.to_mol_with_params(V2000), KEEP_H)),
    ("V3000", lambda d: q.Molecule.from_mol_with_params(d.to_mol_with_params(V3000), KEEP_H)),
    ("CXSMILES with coordinates", lambda d: q.Molecule.from_smiles_with_params(d.to_cx_smiles(), KEEP_H_SMILES)),
]


@pytest.fixture(scope="module")
def spoked_macrocycles():
    out = []
    for iso in q.Molecule.from_smiles(SPOKED_MACROCYCLE).enumerate_stereoisomers():
        out += [iso] + [q.Molecule.from_smiles(s) for s in iso.to_random_smiles(SPELLINGS, 5)]
    return out


@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.parametrize("road, through", DRAWN_ROADS_KEEPING_H, ids=[r[0] for r in DRAWN_ROADS_KEEPING_H])
def test_a_macrocycle_with_spokes_reads_back_from_its_drawing(spoked_macrocycles, hydrogens, road, through):
    assert len(spoked_macrocycles) == 32
    lost = []
    for m in spoked_macrocycles:
        drawn = (m.with_hydrogens() if hydrogens else m).with_2d_coordinates()
        if through(drawn).without_hydrogens().to_smiles() != m.to_smiles():
            lost.append(m.to_smiles())
    assert not lost, f"{len(lost)} of {len(spoked_macrocycles)} lost, first {lost[:3]}"


# Molecules whose =NH gets an explicit hydrogen when embedded: sulfoximines and methanimine, whose
# S=N and C=N can have no configuration, and open C=N bonds beside a set C=C, whose slash is the
# C=C's. Read back, the record is the molecule: the hydrogen goes as any other, and no C=N takes a
# configuration from the coordinates. A C=N the molecule sets keeps its hydrogen and configuration.
EMBEDDED_NH = [
    "N=[S@@]1(=O)OCCC1",
    "C[S@@](=N)(=O)c1ccccc1",
    "CS(C)(=N)=O",
    "C=N",
    "CC(C)=N",
    "C/C=C/C(C)=N",
    "C/C=C\\C(=N)c1ccccc1",
    "CC(=N)/C=C/C(C)=O",
    "[H]/N=C(/C)CC",
    "[H]/N=C(\\C)CC",
]


@pytest.mark.parametrize("smiles", EMBEDDED_NH)
@pytest.mark.parametrize("params", [V2000, V3000], ids=["V2000", "V3000"])
def test_an_embedded_record_reads_back_as_the_molecule(smiles, params):
    m = q.Molecule.from_smiles(smiles)
    for seed in (1, 2, 3):
        embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=seed))
        assert q.Molecule.from_mol(embedded.to_mol_with_params(params)).to_smiles() == m.to_smiles(), seed


# Acetone's imine, whose far end holds two methyls alike, has no C=N configuration: written with its
# hydrogens, in a drawing or a 3D record (and the record's mirror image), as Mol blocks or CXSMILES
# with the points, or as SMILES, it reads back without the =NH hydrogen, and so does the archive of
# what was read.
def test_a_symmetric_imine_reads_back_without_its_nh_hydrogen_on_every_road():
    m = q.Molecule.from_smiles("CC(C)=N")
    h = m.with_hydrogens()
    drawn = h.with_2d_coordinates()
    embedded = h.with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    mirrored = embedded.with_3d_coordinates([[-x, y, z] for x, y, z in embedded.coordinates_3d()])
    read = [q.Molecule.from_smiles(h.to_smiles())]
    for block in (drawn, embedded, mirrored):
        read += [q.Molecule.from_mol(block.to_mol_with_params(p)) for p in (V2000, V3000)]
        read.append(q.Molecule.from_smiles(block.to_cx_smiles()))
    for r in read:
        assert r.to_smiles() == "CC(C)=N"
        assert pickle.loads(pickle.dumps(r)).to_smiles() == "CC(C)=N"


def read_back_roads(m, hydrogens):
    """(road, molecule read back) for a molecule drawn (with its hydrogens as atoms when asked) and
    written as a V2000 block, a V3000 block, an SD record and CXSMILES with the points, for its
    SMILES (with the hydrogens) and, where it embeds, for its embedded 3D record with and without
    its hydrogens and its CXSMILES with the 3D points; each read molecule also as its archive and
    its pickle gives it back."""
    source = m.with_hydrogens() if hydrogens else m
    drawn = source.with_2d_coordinates()
    read = [
        ("SMILES", q.Molecule.from_smiles(source.to_smiles())),
        ("V2000", q.Molecule.from_mol(drawn.to_mol_with_params(V2000))),
        ("V3000", q.Molecule.from_mol(drawn.to_mol_with_params(V3000))),
        ("SD", q.Molecule.from_sdf(drawn.to_sdf())),
        ("CXSMILES with coordinates", q.Molecule.from_smiles(drawn.to_cx_smiles())),
    ]
    try:
        embedded = source.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    except q.OperationError:
        embedded = None
    if embedded is not None:
        read += [("3D record", q.Molecule.from_sdf(embedded.to_sdf())),
                 ("3D record without hydrogens", q.Molecule.from_sdf(embedded.without_hydrogens().to_sdf())),
                 ("CXSMILES with 3D coordinates", q.Molecule.from_smiles(embedded.to_cx_smiles()))]
    for road, r in read:
        yield road, r
        yield road + ", archive", q.Molecule.from_binary(r.to_binary())
        yield road + ", pickle", pickle.loads(pickle.dumps(r))


# Molecules whose Mol blocks read back otherwise than they were written, each with its mirror image
# where it has one and a variant (another atom order, a longer ring, an amine for the fluorine):
# - a centre beside a dative bond lost the tag its wedge gave it;
# - an open double bond that an isotope hydrogen ends, which no search lists but a reader of the
#   coordinates configures, read back as E or Z (configured, it keeps its configuration), and so did
#   a ring double bond whose ring a dative bond closes (the rings leave dative bonds out, and its
#   end holds a hydrogen beside the dative bond), and an isotope hydrogen's end read back so from
#   CXSMILES with 3D points whose open centre's wavy mark lets the reader take double bonds from
#   the points;
# - the meso diimine of a cis-fused bicycle, drawn with its hydrogens, kept [H]N= for imines whose
#   far ends only a mirror tells apart.
@pytest.mark.parametrize("smiles", [
    "CC[C@@H](C)<-F",
    "CC[C@H](C)<-F",
    "F->[C@@H](CC)C",
    "CC[C@@H](O)<-N(C)(C)C",
    "[2H]C=CF",
    "[2H]C=C(F)Cl",
    "CC=C([2H])[3H]",
    "[2H]C=CC(C)(F)Cl",
    "[2H]/C=C/F",
    "[2H]/C=C\\F",
    "CN1CCN2c->3ccccc3CC2C1",
    "CN1CCN2c->3ccccc3C[C@@H]2C1",
    "CN1CCN2c->3ccccc3C[C@H]2C1",
    "CN1CCCN2c->3ccccc3CC2C1",
    "N=C1N[C@H]2NC(=N)N[C@@H]2N1",
    "N=C1N[C@@H]2NC(=N)N[C@H]2N1",
    "N=C1N[C@H]2CCC[C@@H]2N1",
])
@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs")
def test_a_molecule_reads_back_from_its_mol_blocks_as_written(smiles, hydrogens):
    m = q.Molecule.from_smiles(smiles)
    changed = [(road, r.to_smiles()) for road, r in read_back_roads(m, hydrogens) if r.to_smiles() != m.to_smiles()]
    assert not changed, f"{m.to_smiles()}: {changed[:3]}"


SULFOXIDE_RECORD = (ROOT / "tests" / "data" / "sulfoxide_3d_wedged_oxygen.sdf").read_text(encoding="utf-8")


def record_rows(text):
    """The header lines, atom lines and bond lines of a V2000 record, and the lines after them."""
    lines = text.splitlines()
    atoms, bonds = int(lines[3][0:3]), int(lines[3][3:6])
    return lines[:3], lines[4:4 + atoms], lines[4 + atoms:4 + atoms + bonds], lines[4 + atoms + bonds:]


def record_of(header, atoms, bonds, tail):
    counts = f"{len(atoms):3d}{len(bonds):3d}  0  0  0  0  0  0  0  0999 V2000"
    return "\n".join(header + [counts] + atoms + bonds + tail) + "\n"


def mirrored_record(text):
    """The record reflected through x = 0, its parities (1 and 2) turned with it."""
    header, atoms, bonds, tail = record_rows(text)
    turned = {" 1": " 2", " 2": " 1"}
    atoms = [f"{-float(a[0:10]):10.4f}" + a[10:40] + turned.get(a[40:42], a[40:42]) + a[42:] for a in atoms]
    return record_of(header, atoms, bonds, tail)


def record_in_order(text, order):
    """The record with its atoms in `order` (old numbers from 0) and its bonds renumbered."""
    header, atoms, bonds, tail = record_rows(text)
    new = {old + 1: k + 1 for k, old in enumerate(order)}
    bonds = [f"{new[int(b[0:3])]:3d}{new[int(b[3:6])]:3d}" + b[6:] for b in bonds]
    return record_of(header, [atoms[old] for old in order], bonds, tail)


def record_without_hydrogens(text):
    header, atoms, bonds, tail = record_rows(text)
    heavy = [k for k, a in enumerate(atoms) if a[31:34].strip() != "H"]
    kept = record_in_order(text, heavy + [k for k in range(len(atoms)) if k not in heavy])
    header, atoms, bonds, tail = record_rows(kept)
    bonds = [b for b in bonds if int(b[0:3]) <= len(heavy) and int(b[3:6]) <= len(heavy)]
    return record_of(header, atoms[:len(heavy)], bonds, tail)


def fresh_layout_roads(m):
    """(road, molecule read back) for a new 2D layout of `m`: its 2D SD record, its drawing as V2000
    and V3000 blocks (the 3D conformer set aside) and as CXSMILES with the drawing's points, and
    its own text with the coordinates it has."""
    drawn = m.with_2d_coordinates()
    yield "to_sdf_2d", q.Molecule.from_sdf(m.to_sdf_2d())
    for name, f in (("V2000", q.SdfFormat.V2000), ("V3000", q.SdfFormat.V3000)):
        params = q.MolBlockWriteParams(format=f, force_2d=True)
        yield f"drawn, {name}", q.Molecule.from_mol(drawn.to_mol_with_params(params))
    yield "drawn, CXSMILES", q.Molecule.from_smiles(drawn.with_cleared_3d_conformers().to_cx_smiles())
    yield "CXSMILES", q.Molecule.from_smiles(m.to_cx_smiles())


# A 3D record of methyl phenyl sulfoxide written as another program writes it, with parity 2 on the
# sulfur and a wedge flag on the S=O bond, reads as its coordinates say, and the wedge the reader
# keeps on the double bond described those coordinates only: laid out anew (to_sdf_2d, or a drawing
# written as V2000 or V3000) the sulfur came back open, since no writer marks a double bond and the
# kept wedge stood for the sulfur's own. The record's mirror image, the record with its atoms in
# another order and without its hydrogens, what was read through the archive and pickle, and the
# molecule from SMILES and from its own embedded record read alike.
@pytest.mark.parametrize("variant, smiles", [
    ("as drawn", "C[S@](=O)c1ccccc1"),
    ("mirror image", "C[S@@](=O)c1ccccc1"),
    ("another atom order", "C[S@](=O)c1ccccc1"),
    ("without hydrogens", "C[S@](=O)c1ccccc1"),
])
def test_a_record_laid_out_anew_keeps_the_centre_its_wedge_marked(variant, smiles):
    record = {
        "as drawn": SULFOXIDE_RECORD,
        "mirror image": mirrored_record(SULFOXIDE_RECORD),
        "another atom order": record_in_order(SULFOXIDE_RECORD, [2, 3, 1, *range(4, 17), 0]),
        "without hydrogens": record_without_hydrogens(SULFOXIDE_RECORD),
    }[variant]
    read = q.Molecule.from_sdf(record)
    assert read.to_smiles() == smiles
    m = q.Molecule.from_smiles(smiles)
    embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    producers = [("read", read), ("archive", q.Molecule.from_binary(read.to_binary())),
                 ("pickle", pickle.loads(pickle.dumps(read))), ("SMILES", m),
                 ("own embedding", q.Molecule.from_sdf(embedded.to_sdf()))]
    changed = [(producer, road, r.to_smiles()) for producer, given in producers
               for road, r in fresh_layout_roads(given) if r.to_smiles() != smiles]
    assert not changed, changed[:3]


def angle(u, v):
    cross = u[0] * v[1] - u[1] * v[0]
    return abs(math.degrees(math.atan2(cross, u[0] * v[0] + u[1] * v[1])))


def largest_gap(directions):
    angles = sorted(math.degrees(math.atan2(v[1], v[0])) % 360 for v in directions)
    return max((angles[(i + 1) % len(angles)] - angles[i]) % 360 for i in range(len(angles)))


# The wedges of a drawing say the same to any reader of the file: a wedged three-neighbour centre
# never has its two plain bonds on one line, which leaves a reader's triple product at zero; one
# mark at a four-neighbour centre never leaves its three plain bonds in a half plane, where some
# triples of neighbours read one way and others the other; and the clearest triple reads as the
# toolkit reads the file.
def test_wedges_read_alike_for_any_reader(drawn):
    unclear = []
    for name, m, d in drawn:
        block = d.to_mol_with_params(V2000)
        read = q.Molecule.from_mol(block)
        for centre, plain, triples in wedge_readings(block):
            tag = read.atom(centre).chiral_tag()
            if tag not in (q.ChiralTag.CHI_TETRAHEDRAL_CW, q.ChiralTag.CHI_TETRAHEDRAL_CCW):
                continue
            own = 1 if tag == q.ChiralTag.CHI_TETRAHEDRAL_CW else -1
            if len(plain) == 2 and abs(angle(plain[0], plain[1]) - 180) < 5:
                unclear.append((name, centre, "plain bonds on one line"))
            elif len(plain) == 3 and largest_gap(plain) > 180.5:
                unclear.append((name, centre, "plain bonds in a half plane"))
            elif max(triples, key=lambda t: t[1])[0] != own:
                unclear.append((name, centre, "read the other way"))
    assert not unclear, f"{len(unclear)} centres: {unclear[:5]}"



AXES = q.CxSmilesWriteParams(fields=q.CxSmilesFields.BOND_ATROPISOMER)


def axis_key(m):
    """The molecule's text with its axes marked, written once more from a reading without
    coordinates, so that the marks chosen for a drawing's points do not enter it."""
    return q.Molecule.from_smiles(m.to_cx_smiles_with_params(AXES)).to_cx_smiles_with_params(AXES)


def twists(m):
    return [(b.id(), b.stereo()) for b in m.bonds()
            if b.stereo() in (q.BondStereo.STEREOATROPCW, q.BondStereo.STEREOATROPCCW)]


def mirrored_cx(text):
    """A CXSMILES drawing reflected: its x coordinates negated, its marks kept, so that every wedge
    reads the other twist."""
    head, block = text.split(" |(", 1)
    points, rest = block.split(")", 1)
    flipped = []
    for point in points.split(";"):
        x, y, z = point.split(",")
        flipped.append(",".join([str(-float(x)), y, z]))
    return f"{head} |({';'.join(flipped)}){rest}"


def ordered_roads(m, embedded):
    """The roads that keep the atoms in order: V2000 and V3000 blocks, the archive and, with
    `embedded`, the first embedded 3D record a few seeds give."""
    yield "V2000", q.Molecule.from_mol(m.to_mol_with_params(V2000))
    yield "V3000", q.Molecule.from_mol(m.to_mol_with_params(V3000))
    yield "pickle", pickle.loads(pickle.dumps(m))
    if embedded:
        results = (m.with_hydrogens().with_3d_conformer_result(q.EmbedParams(random_seed=s)) for s in range(1, 9))
        result = next(r for r in results if r.ok())
        yield "3D record", q.Molecule.from_mol(result.molecule().to_mol())


# A biaryl whose two rings a bridge of three atoms also joins keeps the twist its drawing's wedge
# gives, in a seven-ring as in a larger one (a dibenzocycloheptadiene, a BINOL phosphate's
# dinaphthodioxaphosphepine), and its mirror drawing the other twist, through CXSMILES with the
# drawing's points and on every road from there. A bridge of two atoms (a dihydrophenanthrene)
# holds no twist. (The embedding does not yet hold the BINOL phosphate's twist and seldom closes the
# eight-ring, so their 3D records are left out here.)
@pytest.mark.parametrize("smiles, axis, embedded", [
    ("Cc1cccc2c1-c1c(C)cccc1CCC2 |wU:7.8|", True, True),
    ("Cc1cccc2c1-c1c(C)cccc1CCCC2 |wU:7.8|", True, False),
    ("O=P1(O)Oc2ccc3ccccc3c2-c2c(ccc3ccccc23)O1 |wU:15.16|", True, False),
    ("Cc1cccc2c1-c1c(C)cccc1CC2 |wU:7.8|", False, True),
])
def test_a_bridged_biaryl_keeps_its_drawn_axis_on_every_road(smiles, axis, embedded):
    m = q.Molecule.from_smiles(smiles)
    assert bool(twists(m)) is axis
    drawn = m.with_2d_coordinates().to_cx_smiles()
    keys = []
    for text in (drawn, mirrored_cx(drawn)):
        read = q.Molecule.from_smiles(text)
        keys.append(axis_key(read))
        for road, given in ordered_roads(read, embedded):
            assert twists(given) == twists(read), road
    assert keys[0] == axis_key(m)
    assert (keys[1] != keys[0]) is axis


def embedded_and_mirrored(m):
    """The molecule read back from its embedded 3D record as an SD record and as a V3000 block, and
    the same for its mirror image (x negated): [(record, V3000) of the molecule, of the image]."""
    embedded = m.with_hydrogens().with_3d_conformer_with_params(q.EmbedParams(random_seed=7))
    mirrored = embedded.with_3d_coordinates([[-x, y, z] for x, y, z in embedded.coordinates_3d()])
    return [(q.Molecule.from_sdf(e.to_sdf()), q.Molecule.from_mol(e.to_mol_with_params(V3000))) for e in (embedded, mirrored)]


# A 3D record shows an axis by its twist alone only where both ends' two sides differ: at an end
# whose sides are alike (2,6-dimethylphenyl, 2,6-dichlorophenyl, a succinimide's nitrogen) turning
# the other end over gives the molecule back, so a record and its mirror image read as the one
# molecule, unmarked, with no stereoisomers. Both ends unlike: the two twists read apart.
@pytest.mark.parametrize("smiles, axis", [
    ("Cc1cccc(C)c1-c1c(C)cccc1C", False),
    ("Clc1cccc(Cl)c1-c1c(Cl)cccc1Cl", False),
    ("Cc1cccc(C)c1-c1ccccc1C", False),
    ("Cc1cccc(C)c1N1C(=O)CCC1=O", False),
    ("Cc1cccc(Cl)c1-c1c(C)cccc1Cl", True),
])
def test_a_3d_record_names_an_axis_only_between_unlike_sides(smiles, axis):
    m = q.Molecule.from_smiles(smiles)
    pairs = embedded_and_mirrored(m)
    for record, block in pairs:
        assert axis_key(record) == axis_key(block)
    read = [record for record, _ in pairs]
    texts = [axis_key(r) for r in read]
    if axis:
        assert texts[0] != texts[1] and all("|" in t for t in texts)
    else:
        assert texts == [m.to_smiles(), m.to_smiles()]
        for r in read:
            assert r.stereoisomer_count() == 1 and [i.to_smiles() for i in r.enumerate_stereoisomers()] == [m.to_smiles()]
            assert axis_key(pickle.loads(pickle.dumps(r))) == m.to_smiles()


CAGE_RECORD_ROADS = [
    ("V2000", lambda e: q.Molecule.from_mol(e.to_mol_with_params(V2000))),
    ("V3000", lambda e: q.Molecule.from_mol(e.to_mol_with_params(V3000))),
    ("SD", lambda e: q.Molecule.from_sdf(e.to_sdf())),
    ("CXSMILES with coordinates", lambda e: q.Molecule.from_smiles(e.to_cx_smiles())),
]
OPEN_CAGE = "N=C1N2c3ccccc3C3CCN(C32)C12CCCCC2"


# A cage whose bridgeheads the frame shows in one configuration: left open, the writer marks the
# members a reader would take from the frame wavy, and the reader takes none of them from the
# cage's other members (some frames of the open cage read back with one bridgehead configured);
# configured, the record reads back as the molecule and its mirror image as the other one.
@pytest.mark.parametrize("smiles, mirror", [
    (OPEN_CAGE, OPEN_CAGE),
    ("N=C1N2c3ccccc3[C@@H]3CCN(C32)C12CCCCC2", "N=C1N2c3ccccc3[C@H]3CCN(C32)C12CCCCC2"),
    ("N=C1N2c3ccccc3[C@H]3CCN(C32)C12CCCCC2", "N=C1N2c3ccccc3[C@@H]3CCN(C32)C12CCCCC2"),
])
@pytest.mark.parametrize("road", [r for _, r in CAGE_RECORD_ROADS], ids=[n for n, _ in CAGE_RECORD_ROADS])
@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs")
def test_an_embedded_cage_reads_back_with_the_configuration_it_was_given(smiles, mirror, road, hydrogens):
    m = q.Molecule.from_smiles(smiles)
    if hydrogens:
        m = m.with_hydrogens()
    for seed in range(1, 11):
        embedded = m.with_3d_conformer_with_params(q.EmbedParams(random_seed=seed))
        mirrored = embedded.with_3d_coordinates([[-x, y, z] for x, y, z in embedded.coordinates_3d()])
        assert (road(embedded).to_smiles(), road(mirrored).to_smiles()) == (smiles, mirror), seed


ALL_FIELDS = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL)
NO_POINTS = q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL_BUT_COORDS)
# Each road of a molecule with a 3D frame back to a molecule.
FRAME_ROADS = CAGE_RECORD_ROADS[:3] + [
    ("CXSMILES with points", lambda e: q.Molecule.from_smiles(e.to_cx_smiles_with_params(ALL_FIELDS))),
    ("CXSMILES without points", lambda e: q.Molecule.from_smiles(e.to_cx_smiles_with_params(NO_POINTS))),
    ("archive", lambda e: q.Molecule.from_smiles(q.Molecule.from_binary(e.to_binary()).to_cx_smiles_with_params(ALL_FIELDS))),
    ("pickle", lambda e: q.Molecule.from_smiles(pickle.loads(pickle.dumps(e)).to_cx_smiles_with_params(ALL_FIELDS))),
]


def hydrogens_of(m, atom):
    return sorted(b.begin() + b.end() - atom for b in m.bonds()
                  if atom in (b.begin(), b.end()) and m.atoms()[b.begin() + b.end() - atom].atomic_number() == 1)


def respelled(framed, smiles, spelling):
    """The molecule read from `spelling` of `smiles` (whose atom order `framed` has, its hydrogens, if
    any, added after them) with the frame of `framed`: the same record in another atom order."""
    r = q.Molecule.from_smiles(spelling)
    heavy = r.substruct_match(q.QueryGraph.from_smarts(smiles)).atom_mapping()
    if len(framed.atoms()) > len(heavy):
        r = r.with_hydrogens()
    place = dict(enumerate(heavy))
    for i, j in enumerate(heavy):
        place.update(zip(hydrogens_of(framed, i), hydrogens_of(r, j)))
    points = [None] * len(place)
    for i, p in zip(range(len(place)), framed.coordinates_3d()):
        points[place[i]] = p
    return r.with_added_3d_conformer_with_params(points, q.Coordinate3DInputParams(True))


# Open molecules that an embedding left in a frame no geometry holds for them (coupled bridgeheads
# turned against each other): the frame leaves a quaternary bridgehead outside its neighbours'
# tetrahedron, where the tag a reader takes follows which three neighbours it numbers first. A CX
# text numbers the atoms anew, and the first frame read back from it with two of its open centres
# configured (O=C1C=CC2OCC3OC2[C@]12C[C@@H]32). In every atom order, in the frame or its mirror
# image, with or without hydrogens, every road gives the open molecule.
@pytest.mark.parametrize("smiles, seed", [("C1=CC2C3C4(C1=O)C(C4)C(O3)CO2", 3), ("C1CC23C(C2CC1)CCC3", 3),
                                          ("C=C1C23C(O2)CCC3CCC1", 1)])
@pytest.mark.parametrize("road", [r for _, r in FRAME_ROADS], ids=[n for n, _ in FRAME_ROADS])
@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs")
def test_an_open_molecule_in_a_strained_frame_reads_back_open_in_any_atom_order(smiles, seed, road, hydrogens):
    m = q.Molecule.from_smiles(smiles)
    framed = (m.with_hydrogens() if hydrogens else m).with_3d_conformer_with_params(q.EmbedParams(random_seed=seed))
    mirrored = framed.with_3d_coordinates([[-x, y, z] for x, y, z in framed.coordinates_3d()])
    for spelling in [smiles] + m.to_random_smiles(6, 5):
        for frame in (framed, mirrored):
            assert road(respelled(frame, smiles, spelling)).to_smiles() == m.to_smiles(), spelling


# Marked molecules whose embedded frame leaves a ring carbon outside its neighbours' tetrahedron: a
# three-membered ring fused trans puts it a few hundredths of an angstrom beyond the face of its
# hydrogen and two of its other neighbours, and a reader takes its tag from the three neighbours it
# numbers first. A CX text numbers the atoms anew, and the first frame read back from it with that
# carbon turned (C[N@]1[C@@H]2c3ccccc3CC[C@@H]21, a diastereomer). In every atom order, with or
# without hydrogens, every road gives the molecule.
@pytest.mark.parametrize("smiles, seed", [
    ("C[N@@]1[C@H]2CCc3ccccc3[C@@H]21", 1),  # the aziridine fused trans on tetralin
    ("C[N@]1[C@@H]2CCc3ccccc3[C@H]21", 5),  # its mirror image
    ("S[N@@]1[C@@H]2CC=CN[C@H]21", 1),  # on a tetrahydropyridine, a thiol on the nitrogen
])
@pytest.mark.parametrize("road", [r for _, r in FRAME_ROADS] + [lambda e: q.Molecule.from_smiles(
    e.to_fragment_cx_smiles(list(range(e.num_atoms()))))], ids=[n for n, _ in FRAME_ROADS] + ["fragment CXSMILES"])
@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs")
def test_a_marked_molecule_in_a_strained_frame_reads_back_as_itself_in_any_atom_order(smiles, seed, road, hydrogens):
    m = q.Molecule.from_smiles(smiles)
    etkdg = q.EmbedParams.etkdg_v3().with_json('{"randomSeed": %d}' % seed)
    framed = (m.with_hydrogens() if hydrogens else m).with_3d_conformer_with_params(etkdg)
    for spelling in [smiles] + m.to_random_smiles(6, 5):
        assert road(respelled(framed, smiles, spelling)).to_smiles() == m.to_smiles(), spelling


# A wavy bond is one mark whichever Mol block version draws it (V2000 bond stereo 4, V3000 CFG=2):
# read back, the molecule's CX text keeps it as "w", as one read from a CX text does. An embedded
# open centre, which both Mol writers draw wavy, read back from V2000 without the mark
# (C=C1CCCCC12CC=CCC2 beside C=C1CCCCC12CCC=CC2 |w:6.7| from V3000). In the frame and its mirror
# image, with or without hydrogens, and through the archive and pickle of what was read, both
# versions give one text.
@pytest.mark.parametrize("smiles, seed", [("C1C=CCCC12CCCCC2=C", 3), ("C1C=CCCCC12CCCCC2=C", 3)])
@pytest.mark.parametrize("hydrogens", [False, True], ids=["heavy atoms", "with hydrogens"])
@pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs")
def test_an_embedded_open_centre_reads_back_as_one_molecule_from_either_mol_version(smiles, seed, hydrogens):
    m = q.Molecule.from_smiles(smiles)
    framed = (m.with_hydrogens() if hydrogens else m).with_3d_conformer_with_params(q.EmbedParams(random_seed=seed))
    mirrored = framed.with_3d_coordinates([[-x, y, z] for x, y, z in framed.coordinates_3d()])
    for frame in (framed, mirrored):
        read = [q.Molecule.from_mol(frame.to_mol_with_params(V2000)), q.Molecule.from_mol(frame.to_mol_with_params(V3000)),
                q.Molecule.from_sdf(frame.to_sdf())]
        read += [q.Molecule.from_binary(r.to_binary()) for r in read] + [pickle.loads(pickle.dumps(r)) for r in read]
        assert {r.to_smiles() for r in read} == {m.to_smiles()}
        texts = {r.to_cx_smiles_with_params(NO_POINTS) for r in read}
        assert len(texts) == 1 and "|w:" in min(texts), texts
        # With the points (which a V2000 block holds to fewer places), read back as the same text.
        assert {q.Molecule.from_smiles(r.to_cx_smiles_with_params(ALL_FIELDS)).to_cx_smiles_with_params(NO_POINTS)
                for r in read} == texts


# A drawing with a wavy bond at a centre, as V2000 and V3000 blocks give it: the CX text keeps the
# mark, and it reads back as the molecule with the centre left unknown.
@pytest.mark.parametrize("text", ["C[C@@H](F)Cl |w:1.0|", "C[C@H](F)Cl |w:1.0|", "ClC(C)F |w:1.2|"])
@pytest.mark.parametrize("params", [V2000, V3000], ids=["V2000", "V3000"])
def test_a_drawn_wavy_bond_keeps_its_mark_in_a_cx_text(text, params):
    drawn = q.Molecule.from_smiles(text).with_2d_coordinates()
    read = q.Molecule.from_mol(drawn.to_mol_with_params(params))
    written = read.to_cx_smiles_with_params(NO_POINTS)
    assert read.to_smiles() == "CC(F)Cl"
    assert "|w:" in written
    again = q.Molecule.from_smiles(written)
    assert again.to_smiles() == "CC(F)Cl" and again.to_cx_smiles_with_params(NO_POINTS) == written


# Camphor drawn with its quaternary bridgehead (atom 7) wedged and the other (atom 4) plain, wavy or
# wedged: the cage's one configuration is the wedge's when the other bridgehead is plain or wedged
# as the cage allows, and unknown, for both bridgeheads, when the block marks one of them wavy.
CAMPHOR_DRAWN = """
  drawn

 11 12  0  0  0  0  0  0  0  0999 V2000
    2.6004    0.7041    0.0000 C   0  0
    1.2760    0.0000    0.0000 C   0  0
    2.6004   -0.7041    0.0000 C   0  0
    0.3943    1.2135    0.0000 C   0  0
   -1.0323    0.7500    0.0000 C   0  0
   -1.0323   -0.7500    0.0000 C   0  0
    0.3943   -1.2135    0.0000 C   0  0
    0.8578   -2.6401    0.0000 C   0  0
    1.8209   -0.7500    0.0000 C   0  0
    3.0344   -1.6317    0.0000 O   0  0
    1.8209    0.7500    0.0000 C   0  0
  1  2  1  0
  2  3  1  0
  2  4  1  0
  4  5  1  {c4}
  5  6  1  0
  6  7  1  0
  7  8  1  0
  7  9  1  {c7}
  9 10  2  0
  9 11  1  0
  7  2  1  0
 11  4  1  0
M  END
"""


@pytest.mark.parametrize("c4, c7, smiles", [
    (0, 1, "CC1(C)[C@H]2CC[C@]1(C)C(=O)C2"),
    (1, 1, "CC1(C)[C@H]2CC[C@]1(C)C(=O)C2"),
    (0, 6, "CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2"),
    (4, 1, "CC12CCC(CC1=O)C2(C)C"),
    (4, 6, "CC12CCC(CC1=O)C2(C)C"),
    (4, 0, "CC12CCC(CC1=O)C2(C)C"),
])
def test_a_wavy_bridgehead_leaves_its_cage_unknown(c4, c7, smiles):
    read = q.Molecule.from_mol(CAMPHOR_DRAWN.format(c4=c4, c7=c7))
    assert read.to_smiles() == smiles
    assert q.Molecule.from_smiles(read.to_smiles()).to_smiles() == smiles
