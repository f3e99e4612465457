"""Embedded conformers hold the stereo their molecule sets, and isomers that exist embed: on molecules
read from SMILES, V2000 and V3000 blocks, a 3D SD record and the archive, each with its mirror image
or its other double-bond isomer, by plain distance geometry and by the ETKDG preset."""
import pytest

import quillmere as q

# Molecules are also embedded as read, without their hydrogens as atoms, which the embedding warns of.
pytestmark = pytest.mark.filterwarnings("ignore:Molecule does not have explicit Hs:RuntimeWarning")

V2000 = q.MolBlockWriteParams(format=q.SdfFormat.V2000)
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


def etkdg(seed):
    return q.EmbedParams.etkdg_v3().with_json('{"randomSeed": %d}' % seed)


def dg(seed):
    return q.EmbedParams(random_seed=seed)


def mirror_image(smiles):
    """The canonical text of the molecule's mirror image (its tetrahedral marks exchanged)."""
    return q.Molecule.from_smiles(smiles.replace("@@", "!").replace("@", "@@").replace("!", "@")).to_smiles()


def from_3d_record(smiles):
    made = q.Molecule.from_smiles(smiles).with_hydrogens().with_3d_conformer(etkdg(5))
    return q.Molecule.from_sdf(made.to_sdf())


ROADS = [
    ("SMILES", q.Molecule.from_smiles),
    ("V2000", lambda s: q.Molecule.from_mol(q.Molecule.from_smiles(s).with_2d_coordinates().to_mol_with_params(V2000))),
    ("V3000", lambda s: q.Molecule.from_mol(q.Molecule.from_smiles(s).with_2d_coordinates().to_mol_with_params(V3000))),
    ("3D SD", from_3d_record),
    ("archive", lambda s: q.Molecule.from_binary(q.Molecule.from_smiles(s).to_binary())),
    ("CXSMILES with coordinates", lambda s: q.Molecule.from_smiles(q.Molecule.from_smiles(s).with_2d_coordinates().to_cx_smiles())),
]

# Plain distance geometry read a bridged macrocycle's E double bond back as Z (bounds that put both
# substituents of one end trans to the other end's); trans-cyclooctene with its hydrogens found no
# conformer by either method (its hydrogens were held trans to the ring carbon across the bond);
# with the ETKDG preset 2-quinuclidone and the bridgehead lactam found none (their amide nitrogen
# was held flat); the iodane IBX found none in either hand by either method (its ring bonds at the
# iodine were held to lengths no five-membered ring closes with); plain distance geometry found no
# conformer of the epoxide and aziridine fused trans on a six-membered ring with their hydrogens
# (their ring carbons lie almost in a face of their neighbours, inside but short of the margin asked);
# with its hydrogens the sulfonium cage, a 7-thianorbornene, found none by either method (its sulfur
# bridge was held at a cyclopentane angle that put the tagged bridgeheads 0.47 too far apart); with
# the ETKDG preset the caged lactam found none (its amide nitrogen, a bridgehead the cage gives a
# side, was held to a pyramid's volume while the amide's torsions laid it flat); with the ETKDG preset
# the hexahydrofluorene imine fused trans found none with its hydrogens (its cyclohexadiene was held
# flat, which no trans fusion to the five-membered ring allows); with its hydrogens the aziridine
# fused trans on tetralin found none by either method (the final check held its ring carbons inside
# their neighbours' tetrahedron, where the ring puts them a few hundredths of an angstrom beyond a face);
# and beyond that face, which holds the carbon's hydrogen, the carbon took another tag from a reader
# that named those three neighbours first, as CXSMILES, which numbers the atoms anew, did for that
# aziridine and for the epoxide and aziridine fused trans on cyclohexane.
CASES = [
    ("macrocycle E", r"O=C1C[C@H]2CCC/C(=C\C[C@@H]3CCC=C1C3)C2"),
    ("macrocycle E, mirror image", r"O=C1C[C@@H]2CCC/C(=C\C[C@H]3CCC=C1C3)C2"),
    ("macrocycle Z", r"O=C1C[C@H]2CCC/C(=C/C[C@@H]3CCC=C1C3)C2"),
    ("trans-cyclooctene", "C1=C/CCCCCC/1"),
    ("cis-cyclooctene", "C1=C\\CCCCCC/1"),
    ("2-quinuclidone", "O=C1CC2CCN1CC2"),
    ("bridgehead lactam", "O=C1CC[C@H]2CC[N@@]1C2"),
    ("bridgehead lactam, mirror image", "O=C1CC[C@@H]2CC[N@]1C2"),
    ("iodane", "O=C1O[I@](=O)(O)c2ccccc21"),
    ("iodane, mirror image", "O=C1O[I@@](=O)(O)c2ccccc21"),
    ("trans-fused epoxide", "C1CC[C@H]2O[C@@H]2C1"),
    ("trans-fused epoxide, mirror image", "C1CC[C@@H]2O[C@H]2C1"),
    ("trans-fused aziridine", "C1CC[C@H]2N[C@@H]2C1"),
    ("trans-fused aziridine, mirror image", "C1CC[C@@H]2N[C@H]2C1"),
    ("trans-bicyclo[4.1.0]heptane", "C1CC[C@H]2C[C@@H]2C1"),
    ("trans-bicyclo[4.1.0]heptane, mirror image", "C1CC[C@@H]2C[C@H]2C1"),
    ("sulfonium cage", "CN1C(=O)[C@@H]2[C@@H](C1=O)[C@@H]1C=C[C@H]2[S@+]1O"),
    ("sulfonium cage, mirror image", "CN1C(=O)[C@H]2[C@H](C1=O)[C@H]1C=C[C@@H]2[S@@+]1O"),
    ("sulfonium cage, other isomer", "CN1C(=O)[C@@H]2[C@H](C1=O)[C@@H]1C=C[C@@H]2[S@@+]1O"),
    ("sulfonium cage, other isomer, mirror image", "CN1C(=O)[C@H]2[C@@H](C1=O)[C@H]1C=C[C@H]2[S@+]1O"),
    ("caged lactam", "O=C1[C@H]2C[C@H]3N1CC[C@]31c3ccccc3-n3c1c2ccc3=O"),
    ("caged lactam, mirror image", "O=C1[C@@H]2C[C@@H]3N1CC[C@@]31c3ccccc3-n3c1c2ccc3=O"),
    ("trans-fused cyclohexadiene", r"C/N=C1\c2ccccc2[C@H]2C=CC=C[C@H]12"),
    ("trans-fused cyclohexadiene, mirror image", r"C/N=C1\c2ccccc2[C@@H]2C=CC=C[C@@H]12"),
    ("trans-fused cyclohexadiene, other imine", r"C/N=C1/c2ccccc2[C@H]2C=CC=C[C@H]12"),
    ("in,out-bicyclo[5.2.1]decane", "C1CCC[C@@H]2CC[C@@H](C1)C2"),
    ("in,out-bicyclo[5.2.1]decane, mirror image", "C1CCC[C@H]2CC[C@H](C1)C2"),
    ("tricyclodecane, one fusion trans", "C1C[C@@H]2CC[C@@H]3CC[C@@H]1[C@H]23"),
    ("tricyclic enone, one fusion trans", "O=C1C=C[C@@H]2CC[C@H]3C[C@@H]1[C@H]32"),
    ("tricyclic enone, one fusion trans, mirror image", "O=C1C=C[C@H]2CC[C@@H]3C[C@H]1[C@@H]32"),
    ("trans-fused tetralin aziridine", "C[N@@]1[C@H]2CCc3ccccc3[C@@H]21"),
    ("trans-fused tetralin aziridine, mirror image", "C[N@]1[C@@H]2CCc3ccccc3[C@H]21"),
]


# Ways back from an embedded frame: its 3D SD record, V2000 and V3000 blocks, and CXSMILES with its points.
RECORD_READS = [
    lambda frame, conf: q.Molecule.from_sdf(frame.to_sdf_3d()),
    lambda frame, conf: q.Molecule.from_mol(frame.to_sdf_3d_with_params(V2000)),
    lambda frame, conf: q.Molecule.from_mol(frame.to_sdf_3d_with_params(V3000)),
]
CX_READ = lambda frame, conf: q.Molecule.from_smiles(frame.to_cx_smiles_with_params(
    q.CxSmilesWriteParams(fields=q.CxSmilesFields.ALL, coordinate_selection=q.CxCoordinateSelection.three_d(conf))))


def lost_frames(m, want, params_list, reads):
    """The frames of `m`, and of `m` with its hydrogens, one per parameter set, that are not made or
    that one of `reads` does not give back as `want`."""
    lost = []
    for subject in (m, m.with_hydrogens()):
        for params in params_list:
            where = (params.use_basic_knowledge(), params.random_seed(), subject.num_atoms())
            r = subject.with_3d_conformer_result(params)
            if not r.ok():
                lost.append(("none",) + where)
                continue
            got = [read(r.molecule(), r.conf_id()).to_smiles() for read in reads]
            if got != [want] * len(got):
                lost.append((got,) + where)
    return lost


@pytest.mark.parametrize("road", [r[1] for r in ROADS], ids=[r[0] for r in ROADS])
@pytest.mark.parametrize("smiles", [c[1] for c in CASES], ids=[c[0] for c in CASES])
def test_each_isomer_embeds_and_its_3d_record_reads_back_as_itself(smiles, road):
    m = road(smiles)
    want = q.Molecule.from_smiles(smiles).to_smiles()
    assert m.to_smiles() == want
    assert not lost_frames(m, want, (dg(1), dg(2), etkdg(1), etkdg(2)), RECORD_READS + [CX_READ])


# Every seed embeds and gives the molecule back from its 3D records and from CXSMILES with its
# coordinates. The ETKDG preset found no conformer of either hand of a centre at the fusion of two
# rings its flat terms held in one plane with it (the amidine bicycle), of a pyramidal sulfur whose
# ring double bond it held flat towards the sulfur's methyl (the sulfonium ylide), or of the
# [5.5.5.5]fenestrane tetraene (its planarity terms held flat the centre's four neighbours, which
# the four five-membered rings keep pyramidal); both methods gave diphosphane frames whose S-P-S
# angle of 166 degrees reads back as square-planar.
HELD_FLAT = [
    ("amidine bicycle", "CN1C=N[C@H]2C=NC(=N)N=C21"),
    ("amidine bicycle, mirror image", "CN1C=N[C@@H]2C=NC(=N)N=C21"),
    ("amidine bicycle, other atom order", "N1=CN(C2=NC(=N)N=C[C@@H]21)C"),
    ("sulfonium ylide", "CN1C=[S@@](C)c2ccccc21"),
    ("sulfonium ylide, mirror image", "CN1C=[S@](C)c2ccccc21"),
    ("sulfonium ylide, other atom order", "[S@]1(C)c2ccccc2N(C=1)C"),
    ("fenestrane tetraene", "C1=C2[C@@]34C(=C1)CCC3=CC=C4CC2"),
    ("fenestrane tetraene, mirror image", "C1=C2[C@]34C(=C1)CCC3=CC=C4CC2"),
    ("fenestrane tetraene, other atom order", "C1=C2CCC3[C@@]42C(CCC4=C1)=CC=3"),
    ("diphosphane", "c1ccc2c(c1)S[P@]1Sc3ccccc3[P@]21"),
    ("diphosphane, mirror image", "c1ccc2c(c1)S[P@@]1Sc3ccccc3[P@@]21"),
    ("diphosphane, other atom order", "c1c2S[P@]3[P@](c2ccc1)c1c(S3)cccc1"),
]


@pytest.mark.parametrize("road", [r[1] for r in ROADS], ids=[r[0] for r in ROADS])
@pytest.mark.parametrize("smiles", [c[1] for c in HELD_FLAT], ids=[c[0] for c in HELD_FLAT])
def test_every_seed_embeds_and_reads_back_as_the_molecule(smiles, road):
    m = road(smiles)
    want = q.Molecule.from_smiles(smiles).to_smiles()
    assert m.to_smiles() == want
    assert not lost_frames(m, want, [make(seed) for make in (etkdg, dg) for seed in range(1, 11)], RECORD_READS + [CX_READ])


# The isomers that exist all embed, whichever isomer or none the molecule starts as: the bicyclic
# lactam's two (the enumeration's check kept neither), the iodane's two hands, the sulfonium
# cage's eight (it kept none of either), the tetralin aziridine's eight (it kept the four fused cis),
# the sixteen of the aziridine fused on a norbornane with a cyclopentane (it kept eleven), the
# two hands of a bridged spiro tetraene and of a methine over a macrocycle of Z double bonds, and
# the two hands of the amidine bicycle, the sulfonium ylide and the fenestrane tetraene above (it
# kept none of them).
LACTAM = sorted(["O=C1CC[C@H]2CC[N@@]1C2", "O=C1CC[C@@H]2CC[N@]1C2"])
KEPT = [
    ("O=C1CCC2CCN1C2", LACTAM),
    ("O=C1CC[C@H]2CC[N@@]1C2", LACTAM),
    ("O=C1CC[C@@H]2CC[N@]1C2", LACTAM),
    ("O=C1OI(=O)(O)c2ccccc21", None),
    ("CN1C(=O)C2C(C1=O)C1C=CC2[S+]1O", None),
    ("CN1C2CCc3ccccc3C21", None),
    ("CN1C2C3CC(C4CCCC43)C21", None),
    ("C1=C2C34C(=C1)CCCCC3=CC=C4CCCC2", None),
    ("C\\1C/C/2=C/CC/C/3=C/CC/C(=C1)/CC(C2)C3", None),
    ("CN1C=NC2C=NC(=N)N=C21", None),
    ("CN1C=S(C)c2ccccc21", None),
    ("C1=C2C34C(=C1)CCC3=CC=C4CC2", None),
]


@pytest.mark.parametrize("road", [r[1] for r in ROADS], ids=[r[0] for r in ROADS])
@pytest.mark.parametrize(("smiles", "kept"), KEPT, ids=[k[0] for k in KEPT])
def test_try_embedding_keeps_the_isomers_that_exist(smiles, kept, road):
    m = road(smiles)
    options = q.StereoisomerOptions(try_embedding=True, only_unassigned=False)
    got = sorted(x.to_smiles() for x in m.enumerate_stereoisomers_with_options(options))
    if kept is None:
        every = q.StereoisomerOptions(only_unassigned=False)
        kept = sorted(x.to_smiles() for x in m.enumerate_stereoisomers_with_options(every))
        assert len(kept) > 1
    assert got == kept


# The tricyclic enone's sixteen isomers (its cyclobutane, cyclopentane and cyclohexenone fused about
# one CH) count and enumerate apart, and the check keeps the twelve that embed: the two pairs of
# mirror images whose cyclobutane has both its fusions trans to the central hydrogen find no
# conformer (the check kept two, the all-cis pair, where six pairs exist). It takes some seconds, as
# each of the four isomers that find none uses up its attempts.
def test_try_embedding_keeps_the_tricyclic_enones_that_embed():
    m = q.Molecule.from_smiles("O=C1C=CC2CCC3CC1C23")
    every = sorted(x.to_smiles() for x in m.enumerate_stereoisomers())
    got = sorted(x.to_smiles() for x in m.enumerate_stereoisomers_with_options(q.StereoisomerOptions(try_embedding=True)))
    none = ["O=C1C=C[C@@H]2CC[C@@H]3C[C@H]1[C@H]32", "O=C1C=C[C@@H]2CC[C@H]3C[C@@H]1[C@@H]32"]
    none += [mirror_image(t) for t in none]
    assert len(every) == 16 and got == sorted(set(every) - set(none))


# A long flexible chain finds no conformer from the distance matrix's eigenvectors on any seed and
# embeds from random coordinates: the check tries those too, and keeps both hands of a centre in the
# middle of 51 carbons, where it kept neither.
def test_try_embedding_keeps_both_hands_of_a_long_chain():
    m = q.Molecule.from_smiles("C" * 25 + "C(O)" + "C" * 24)
    options = q.StereoisomerOptions(try_embedding=True)
    got = [x for x in m.enumerate_stereoisomers_with_options(options)]
    assert sorted(x.to_smiles() for x in got) == sorted(x.to_smiles() for x in m.enumerate_stereoisomers())
    assert len(got) == 2 and all(x.num_3d_conformers() == 1 for x in got)


# Isomers whose double bonds plain distance geometry let go on some seeds or on every seed (ring
# paths from a bond's end atom compared with the wrong stereo atoms, outer atoms held trans across a
# ring bond the ring holds trans): every seed must read back from its 3D record with every double
# bond and centre it had, on each road in, as must the mirror image or other double-bond isomer.
# The epoxide's carbon of four heavy neighbours must stay inside their tetrahedron: a final check
# that let it pass a face read it back as its other hand on seed 1.
EVERY_SEED = [
    r"C=C1C(=O)O[C@H]2/C=C3/CC[C@H]4O[C@@]4(CC[C@H]12)COC3",
    r"C=C1C(=O)O[C@@H]2/C=C3/CC[C@@H]4O[C@]4(CC[C@@H]12)COC3",
    r"C=C1C(=O)O[C@@H]2/C=C3/CC[C@H]4O[C@@]4(CC[C@@H]12)COC3",
    r"C=C1C(=O)O[C@H]2/C=C3/CC[C@@H]4O[C@]4(CC[C@H]12)COC3",
    r"O=C1C[C@H]2CCC/C(=C\C[C@@H]3CCC=C1C3)C2",
    r"O=C1C[C@@H]2CCC/C(=C\C[C@H]3CCC=C1C3)C2",
    r"O=C1C[C@H]2CCC/C(=C/C[C@@H]3CCC=C1C3)C2",
    r"C/C1=C\C=C(\C(C)C)CC/C(C)=C/CC/C(C)=C/CC1",
    r"C/C1=C\CC/C(C)=C/CC/C(C)=C/CC1",
    r"C/C1=C(/F)CCCCCCCC1",
    r"C/C1=C(\F)CCCCCCCC1",
]


@pytest.mark.parametrize("road", [r[1] for r in ROADS], ids=[r[0] for r in ROADS])
@pytest.mark.parametrize("smiles", EVERY_SEED)
def test_plain_distance_geometry_keeps_double_bonds_on_every_seed(smiles, road):
    m = road(smiles)
    want = q.Molecule.from_smiles(smiles).to_smiles()
    assert m.to_smiles() == want
    lost = []
    for subject in (m, m.with_hydrogens()):
        for seed in range(1, 6):
            r = subject.with_3d_conformer_result(dg(seed))
            assert r.ok(), (subject.num_atoms(), seed)
            if q.Molecule.from_sdf(r.molecule().to_sdf_3d()).to_smiles() != want:
                lost.append((subject.num_atoms(), seed))
    assert not lost


# A small cage's bridgeheads have one configuration between them: each frame of the bridged lactam,
# with or without its hydrogens, gives the nitrogen the hand the carbon's tag leaves it, read back
# from the frame as a V2000 block (without hydrogens some seeds once gave the nitrogen the other
# hand, the carbon meeting its tag only by distortion).
@pytest.mark.parametrize("road", [r[1] for r in ROADS], ids=[r[0] for r in ROADS])
@pytest.mark.parametrize("smiles", ["O=C1C[C@H]2C=CCN1C2", "O=C1C[C@@H]2C=CCN1C2"])
def test_a_bridged_lactam_frame_reads_back_as_the_molecule_on_every_seed(smiles, road):
    m = road(smiles)
    want = q.Molecule.from_smiles(smiles).to_smiles()
    lost = []
    for subject in (m, m.with_hydrogens()):
        for seed in range(1, 9):
            r = subject.with_3d_conformer_result(dg(seed))
            assert r.ok(), (subject.num_atoms(), seed)
            read = q.Molecule.from_mol(r.molecule().to_sdf_3d_with_params(V2000))
            if read.to_smiles() != want:
                lost.append((subject.num_atoms(), seed))
    assert not lost


# Frames of bare tricycles with a ring fusion trans to the central hydrogen, found by distance
# geometry from the unmarked skeleton with its hydrogens: with their tags set from the structure, a
# frame and its mirror image write 3D records (SD, V2000, V3000) and archives that read back with
# the four marks of the isomer they hold. The enone's came back with the central mark alone, the
# tricyclodecane's with none, as if each ring fusion were cis.
@pytest.mark.parametrize(("skeleton", "params", "want"), [
    ("C1CC2CCC3CCC1C23", dg(2), "C1C[C@@H]2CC[C@@H]3CC[C@@H]1[C@H]23"),
    ("O=C1C=CC2CCC3CC1C23", dg(8), "O=C1C=C[C@@H]2CC[C@H]3C[C@@H]1[C@H]32"),
    ("O=C1C=CC2CCC3CC1C23", etkdg(8), "O=C1C=C[C@@H]2CC[C@H]3C[C@@H]1[C@H]32"),
])
def test_a_frame_with_a_trans_fusion_writes_its_marks(skeleton, params, want):
    frame = q.Molecule.from_smiles(skeleton).with_hydrogens().with_3d_conformer_with_params(params)
    image = frame.with_3d_coordinates([[-x, y, z] for x, y, z in frame.coordinates_3d()])
    for m, expected in ((frame, want), (image, mirror_image(want))):
        tagged = m.with_chiral_tags_from_structure()
        reads = [q.Molecule.from_sdf(tagged.to_sdf_3d()), q.Molecule.from_binary(tagged.to_binary()).without_hydrogens()]
        reads += [q.Molecule.from_mol(tagged.to_sdf_3d_with_params(block)) for block in (V2000, V3000)]
        assert [r.to_smiles() for r in reads] == [expected] * 4
