"""Alignment and RMSD from Python: parameter and result classes, queries, and coordinate operations."""
import math

import pytest

import quillmere as q


def benzene_points(turn=0.0, shift=(0.0, 0.0, 0.0)):
    """Six ring carbons, then six hydrogens, rotated by `turn` about z and moved by `shift`."""
    points = []
    for radius in (1.39, 2.47):
        for k in range(6):
            a = math.pi / 3 * k + turn
            points.append([radius * math.cos(a) + shift[0], radius * math.sin(a) + shift[1], shift[2]])
    return points


def benzene(*conformers):
    m = q.Molecule.from_smiles("c1ccccc1").with_hydrogens()
    assert m.num_atoms() == 12
    for points in conformers or (benzene_points(),):
        m = m.with_added_3d_conformer(points)
    return m


# Propanoate with the charge drawn on either oxygen, every atom at the same position by index: a
# probe that keeps its terminal groups apart can only match the oxygens the other way round, and
# the bent chain keeps a turn about the C-C axis from undoing that.
PROPANOATE_POINTS = [[-0.5, 1.3, 0.0], [0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [2.2, 1.1, 0.0], [2.2, -1.1, 0.0]]


def propanoate(smiles):
    return q.Molecule.from_smiles(smiles).with_added_3d_conformer(PROPANOATE_POINTS)


def flat(rows):
    return [x for row in rows for x in row]


def test_parameter_defaults_and_atom_maps():
    best = q.BestAlignmentParameters()
    assert (best.atom_maps, best.weights, best.probe_conformer_id, best.reference_conformer_id) == ([], None, -1, -1)
    assert (best.max_iterations, best.max_matches, best.num_threads, best.reflect) == (50, 1000000, 1, False)
    assert best.symmetrize_conjugated_terminal_groups and best.ignore_hydrogens
    with pytest.raises(TypeError, match="atom_maps"):
        best.atom_maps = None

    pair = q.AlignmentAtomMap(2, 5)
    params = q.AlignmentParameters(atom_map=[pair], weights=[2.0])
    pair.probe_atom = 9  # the record took a copy
    read = params.atom_map
    assert [(p.probe_atom, p.reference_atom) for p in read] == [(2, 5)]
    read[0].probe_atom = 7  # and hands out new objects
    assert params.atom_map[0].probe_atom == 2
    params.atom_map = None
    assert params.atom_map is None
    assert q.AlignmentParameters(atom_map=None).atom_map is None

    maps = q.CoordinateRmsdParameters.new(atom_maps=[[q.AlignmentAtomMap(0, 1)], []]).atom_maps
    assert [len(m) for m in maps] == [1, 0]
    conf = q.ConformerAlignmentParameters(atom_indices=[0, 1], conformer_ids=[])
    assert (conf.atom_indices, conf.conformer_ids, conf.weights) == ([0, 1], [], None)
    assert q.AllConformerRmsdParameters(max_matches=-1, num_threads=0).num_threads == 0
    with pytest.raises(AttributeError, match="property has no deleter"):
        del conf.reflect


@pytest.mark.parametrize("build, argument", [
    (lambda: q.AlignmentAtomMap(-1, 0), "probe_atom"),
    (lambda: q.AlignmentParameters(max_iterations=2**32), "max_iterations"),
    (lambda: q.AlignmentParameters(atom_map="ab"), "atom_map"),
    (lambda: q.AlignmentParameters(atom_map=[(0, 1)]), "atom_map"),
    (lambda: q.BestAlignmentParameters(atom_maps=[[q.AlignmentAtomMap(0, 0)], 3]), "atom_maps"),
    (lambda: q.ConformerAlignmentParameters(atom_indices=[-2]), "atom_indices"),
])
def test_constructor_arguments_are_checked(build, argument):
    # Wrong types are TypeErrors and integers out of range OverflowErrors, each naming the argument.
    with pytest.raises((TypeError, OverflowError), match=argument):
        build()


def test_texts():
    assert repr(q.AlignmentAtomMap(1, 2)) == "AlignmentAtomMap(probe_atom=1, reference_atom=2)"
    assert q.AlignmentParameters.__doc__ == "Parameters for an explicit or first-match molecular alignment."
    assert q.AlignmentParameters.new.__text_signature__ == (
        "(probe_conformer_id=..., reference_conformer_id=..., atom_map=None, weights=None, reflect=False, "
        "max_iterations=50)")
    assert q.Molecule.best_rmsd_to.__text_signature__ == "($self, reference, params=None)"
    assert q.Molecule.align_to_with_params_.__text_signature__ == "($self, reference, params)"
    # One atom onto itself needs no movement: a zero deviation and the identity, exactly.
    ion = q.Molecule.from_smiles("[Na+]").with_added_3d_conformer([[1.0, 2.0, 3.0]])
    result = ion.alignment_transform_to(ion)
    assert repr(result) == "AlignmentResult(rmsd=0, mapped_atoms=1)"
    assert repr(result.transform()) == "AlignmentTransform(matrix=4x4)"
    assert result.transform().matrix() == [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0],
                                           [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
    assert repr(benzene().alignment_transform_to(benzene())).endswith(", mapped_atoms=12)")
    with pytest.raises(TypeError):
        q.AlignmentResult()


def test_rmsd_queries():
    m = benzene()
    moved = benzene(benzene_points(turn=0.4, shift=(3.0, -1.0, 2.0)))
    assert m.best_rmsd_to(m) == pytest.approx(0.0, abs=1e-6)
    assert m.coordinate_rmsd_to(m) == pytest.approx(0.0, abs=1e-12)
    # The same value with params left out, None, a default record and by keyword.
    values = {m.best_rmsd_to(moved), m.best_rmsd_to(moved, None),
              m.best_rmsd_to(moved, q.BestAlignmentParameters()),
              m.best_rmsd_to(reference=moved, params=q.BestAlignmentParameters())}
    assert len(values) == 1 and values.pop() == pytest.approx(0.0, abs=1e-6)
    identity = [[q.AlignmentAtomMap(i, i) for i in range(12)]]
    with_identity = m.best_rmsd_to(moved, q.BestAlignmentParameters(atom_maps=identity))
    assert m.best_rmsd_to(moved) <= with_identity + 1e-12
    assert m.coordinate_rmsd_to(moved) > 1.0  # nothing is fitted
    best = m.best_alignment_to(moved)
    assert best.rmsd() == pytest.approx(0.0, abs=1e-6) and len(best.atom_map()) == 6  # hydrogens left out
    with pytest.raises(TypeError, match="params"):
        m.best_rmsd_to_with_params(m, None)


def test_terminal_groups_match_either_way_round():
    probe, reference = propanoate("CCC(=O)[O-]"), propanoate("CCC([O-])=O")
    relaxed = probe.best_rmsd_to(reference)
    strict = probe.best_rmsd_to(reference, q.BestAlignmentParameters(symmetrize_conjugated_terminal_groups=False))
    assert relaxed == pytest.approx(0.0, abs=1e-6)
    assert strict > 0.3
    assert reference.best_rmsd_to(probe) == pytest.approx(0.0, abs=1e-6)


@pytest.mark.parametrize("call, kind, text, attributes", [
    (lambda m: q.Molecule.from_smiles("CCN").with_added_3d_conformer(PROPANOATE_POINTS[:3]).best_rmsd_to(m),
     "NoSubstructureMatch", "no substructure match found between the reference and probe molecules", {}),
    (lambda m: m.coordinate_rmsd_to(m, q.CoordinateRmsdParameters(probe_conformer_id=7)),
     "ConformerNotFound", "conformer id 7 was not found", {"id": 7}),
    (lambda m: m.alignment_transform_to(m, q.AlignmentParameters(atom_map=[q.AlignmentAtomMap(12, 0)])),
     "ProbeAtomOutOfRange", "probe atom index 12 is out of range for 12 atoms", {"index": 12, "atom_count": 12}),
    (lambda m: m.alignment_transform_to(m, q.AlignmentParameters(atom_map=[q.AlignmentAtomMap(0, 20)])),
     "ReferenceAtomOutOfRange", "reference atom index 20 is out of range for 12 atoms", {"index": 20}),
    (lambda m: m.alignment_transform_to(m, q.AlignmentParameters(weights=[1.0, 2.0])),
     "WeightCountMismatch", "alignment has 12 mapped atoms but 2 weights", {"map_len": 12, "weight_len": 2}),
    (lambda m: m.best_alignment_to(m, q.BestAlignmentParameters(
        atom_maps=[[q.AlignmentAtomMap(i, i) for i in range(3)], [q.AlignmentAtomMap(i, i) for i in range(4)]],
        weights=[1.0, 1.0, 1.0])),
     "WeightCountMismatch", "alignment has 4 mapped atoms but 3 weights", {"map_len": 4}),
    (lambda m: m.all_conformer_best_rmsds(q.AllConformerRmsdParameters(num_threads=0)),
     "ThreadSelection", None, {}),
    (lambda m: q.Molecule.from_smiles("c1ccccc1").with_hydrogens().best_rmsd_to(m),
     "NoConformers", "molecule has no 3D conformers", {}),
])
def test_query_errors(call, kind, text, attributes):
    with pytest.raises(q.AlignmentError) as caught:
        call(benzene())
    e = caught.value
    assert (e.kind, e.domain) == (kind, "alignment")
    if text is not None:
        assert str(e) == text
    for name, value in attributes.items():
        assert getattr(e, name) == value


def test_coordinate_operations():
    m = benzene(benzene_points(), benzene_points(turn=0.3, shift=(1.0, 2.0, 3.0)), benzene_points(shift=(5, 5, 5)))
    before = [m.coordinates_3d(i) for i in range(3)]
    reference = benzene()
    moved, result = m.with_alignment_to(reference, q.AlignmentParameters(probe_conformer_id=1))
    assert isinstance(moved, q.Molecule) and moved is not m
    assert [m.coordinates_3d(i) for i in range(3)] == before
    assert moved.coordinates_3d(0) == before[0] and moved.coordinates_3d(2) == before[2]
    assert flat(moved.coordinates_3d(1)) == pytest.approx(flat(reference.coordinates_3d(0)), abs=1e-6)
    assert result.rmsd() == pytest.approx(0.0, abs=1e-6)
    # The receiver is its own reference, also in place, where it reads its coordinates from before.
    assert m.with_alignment_to(m)[1].rmsd() == pytest.approx(0.0, abs=1e-6)
    shifted = benzene(benzene_points(shift=(0, 0, 4)))
    assert shifted.align_to_(shifted).rmsd() == pytest.approx(0.0, abs=1e-6)
    assert shifted.align_to_(reference).rmsd() == pytest.approx(0.0, abs=1e-6)
    assert flat(shifted.coordinates_3d()) == pytest.approx(flat(reference.coordinates_3d()), abs=1e-6)

    aligned, report = m.with_aligned_conformers()
    assert repr(report) == "ConformerAlignmentReport(rmsds=2)" and len(report.rmsds()) == 2
    assert aligned.coordinates_3d(0) == before[0]
    assert flat(aligned.coordinates_3d(1)) == pytest.approx(flat(before[0]), abs=1e-6)
    picked = m.align_conformers_(q.ConformerAlignmentParameters(conformer_ids=[2, 1], atom_indices=[0, 1, 2]))
    assert len(picked.rmsds()) == 1
    assert m.coordinates_3d(2) == before[2]
    assert flat(m.coordinates_3d(1)) == pytest.approx(flat(before[2]), abs=1e-6)
    assert q.Molecule.from_smiles("CC").with_aligned_conformers(
        q.ConformerAlignmentParameters(conformer_ids=[9]))[1].rmsds() == []


@pytest.mark.parametrize("call", [
    lambda m: m.with_alignment_to(m, q.AlignmentParameters(weights=[1.0])),
    lambda m: m.align_to_(m, q.AlignmentParameters(weights=[1.0])),
    lambda m: m.align_to_(3, q.AlignmentParameters(weights=[1.0])),  # weights are checked first
    lambda m: m.align_to_(m, q.AlignmentParameters(atom_map=[q.AlignmentAtomMap(0, 30)])),
    lambda m: m.align_conformers_(q.ConformerAlignmentParameters(conformer_ids=[0, 4])),
    lambda m: m.align_conformers_(q.ConformerAlignmentParameters(weights=[1.0, -1.0] + [1.0] * 10)),
])
def test_failed_operations_change_nothing(call):
    m = benzene(benzene_points(), benzene_points(turn=1.0, shift=(0, 1, 0)))
    before = [m.coordinates_3d(i) for i in range(2)]
    with pytest.raises(q.OperationError) as caught:
        call(m)
    assert caught.value.kind == "Alignment"
    assert isinstance(caught.value.__cause__, q.AlignmentError)
    assert [m.coordinates_3d(i) for i in range(2)] == before


def test_reference_must_be_a_molecule():
    m = benzene()
    with pytest.raises(TypeError, match="reference"):
        m.align_to_(3)
    with pytest.raises(TypeError, match="reference"):
        m.with_alignment_to(3)


def test_all_conformer_rmsds():
    turns = [0.0, 0.5, 1.0, 1.5]
    m = benzene(*(benzene_points(turn=t, shift=(t, 0, 0)) for t in turns))
    ids = [c.id() for c in m.conformers_3d()]
    for threads in (1, 2, 4, 16):
        pairs = m.all_conformer_best_rmsds(q.AllConformerRmsdParameters(num_threads=threads))
        got = [(p.probe_conformer_id(), p.reference_conformer_id()) for p in pairs]
        assert got == [(ids[i], ids[j]) for i in range(1, 4) for j in range(i)]
        assert all(p.rmsd() == pytest.approx(0.0, abs=1e-6) for p in pairs)
    assert repr(pairs[0]).startswith(f"ConformerRmsd(probe_conformer_id={ids[1]}, reference_conformer_id={ids[0]}")
    assert benzene().all_conformer_best_rmsds() == []


# Propanoate turned about two axes and moved far from the origin: every fit finds the copy again.
# The far copy's coordinates hold only the digits a double keeps there, so the deviation left is at
# most about one unit in the last place of the translation, beside the 1e-7 or so that the solver's
# stopping rule leaves of an exact fit anywhere.
TRANSLATIONS = [0.0, 1e3, 1e6, 1e9, 1e12, 1e15]
V3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)


def far_points(translation, mirror=False):
    c, s = math.cos(0.7), math.sin(0.7)
    out = []
    for x, y, z in PROPANOATE_POINTS_3D:
        if mirror:
            z = -z
        x1, y1 = c * x - s * y, s * x + c * y
        y2, z2 = c * y1 - s * z, s * y1 + c * z
        out.append([x1 + 0.999 * translation, y2 - 0.5 * translation, z2 + 0.3 * translation])
    return out


PROPANOATE_POINTS_3D = [[-0.5, 1.3, 0.2], [0.0, 0.0, 0.0], [1.5, 0.0, 0.1], [2.2, 1.1, -0.3], [2.2, -1.1, 0.4]]
FAR_ROADS = {
    "built": (lambda m: m, 0.0),
    "archive": (lambda m: q.Molecule.from_binary(m.to_binary()), 0.0),
    "V3000": (lambda m: q.Molecule.from_mol(m.to_mol_with_params(V3000)), 1e-4),  # written to four places
}


@pytest.mark.parametrize("road", list(FAR_ROADS))
@pytest.mark.parametrize("translation", TRANSLATIONS)
def test_alignments_far_from_the_origin_keep_their_digits(road, translation):
    make, written = FAR_ROADS[road]
    tolerance = math.ulp(translation) + written + 1e-6

    def propanoate_at(*conformers):
        """One conformer: the molecule read by the road; more: each conformer's coordinates so read."""
        read = [make(q.Molecule.from_smiles("CCC(=O)[O-]").with_added_3d_conformer(c)) for c in conformers]
        if len(read) == 1:
            return read[0]
        m = q.Molecule.from_smiles("CCC(=O)[O-]")
        for one in read:
            m = m.with_added_3d_conformer(one.coordinates_3d())
        return m

    reference = propanoate_at(PROPANOATE_POINTS_3D)
    far = propanoate_at(far_points(translation))
    both_far = propanoate_at(far_points(translation), far_points(translation * 0.5))
    weights = q.AlignmentParameters(weights=[1.0, 2.0, 3.0, 0.5, 4.0])
    rmsds = {
        "best_rmsd_to": far.best_rmsd_to(reference),
        "best_rmsd_to, reference far": reference.best_rmsd_to(far),
        "both far": both_far.best_rmsd_to(far, q.BestAlignmentParameters(probe_conformer_id=1)),
        "alignment_transform_to": far.alignment_transform_to(reference).rmsd(),
        "weighted": far.alignment_transform_to(reference, weights).rmsd(),
        "with_alignment_to": far.with_alignment_to(reference)[1].rmsd(),
        "mirror image, reflect": propanoate_at(far_points(translation, mirror=True)).best_rmsd_to(
            reference, q.BestAlignmentParameters(reflect=True)),
    }
    conformers = propanoate_at(PROPANOATE_POINTS_3D, far_points(translation))
    aligned, report = conformers.with_aligned_conformers()
    rmsds["with_aligned_conformers"] = report.rmsds()[0]
    rmsds["all_conformer_best_rmsds"] = conformers.all_conformer_best_rmsds()[0].rmsd()
    for entry, value in rmsds.items():
        assert value <= tolerance, (entry, value)
    moved = far.with_alignment_to(reference)[0]
    assert flat(moved.coordinates_3d()) == pytest.approx(flat(reference.coordinates_3d()), abs=10 * tolerance)
    assert flat(aligned.coordinates_3d(1)) == pytest.approx(flat(aligned.coordinates_3d(0)), abs=10 * tolerance)
