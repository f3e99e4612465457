"""MMFF94 optimisation from Python: with_mmff_optimized and with_mmff_optimized_confs with their
parameter classes, the status codes and reports, the mark the result carries, and the failures of a
build without the MMFF parameter texts."""
import pytest

import quillmere as q

TEXTS_BUILT_IN = q.Molecule.from_smiles("C").mmff_has_all_molecule_params()
needs_no_texts = pytest.mark.skipif(TEXTS_BUILT_IN, reason="this build carries the MMFF parameter texts")


def mark(m):
    value = m.properties().prop("_MMFFSanitized")
    return None if value is None else (value.as_int(), m.properties().is_prop_computed("_MMFFSanitized"))


def with_conformers(smiles, count):
    m = q.Molecule.from_smiles(smiles)
    for c in range(count):
        m = m.with_added_3d_conformer([(1.4 * a + 0.1 * c, 0.3 * (a % 2), 0.0) for a in range(len(m))])
    return m


# Helium has no MMFF type: the molecule is prepared but never typed against the tables.
UNTYPED = "c1ccccc1.[He]"


def test_parameter_defaults_and_variant_names():
    one = q.MmffOptimizationParams()
    assert (one.mmff_variant, one.max_iterations, one.non_bonded_threshold, one.conformer_id,
            one.ignore_interfragment_interactions) == ("MMFF94", 200, 100.0, None, True)
    assert q.MmffOptimizationParams(conformer_id=-1).conformer_id is None
    assert q.MmffOptimizationParams(conformer_id=3).conformer_id == 3
    all_ = q.MmffConformerOptimizationParams()
    assert (all_.num_threads, all_.max_iterations, all_.mmff_variant, all_.non_bonded_threshold,
            all_.ignore_interfragment_interactions) == (1, 1000, "MMFF94", 10.0, True)
    assert q.MmffConformerOptimizationParams(mmff_variant="MMFF94s").mmff_variant == "MMFF94s"
    makers = (q.MmffOptimizationParams, q.MmffConformerOptimizationParams, q.MmffEvaluationParams,
              q.MmffForceFieldParams)
    for make in makers:
        for text in ("", "MMFF", "MMFF94"):
            assert make(mmff_variant=text).mmff_variant == text
        with pytest.raises(ValueError, match="MMFF variant 'mmff94s' would select MMFF94"):
            make(mmff_variant="mmff94s")
    with pytest.raises(TypeError, match="params"):
        with_conformers("C", 1).with_mmff_optimized_with_params(q.UffOptimizationParams())


# One rule for the near misses of "MMFF94s": whatever stands between its letters and digits, and
# their case, a text that spells it and is not exactly it would run MMFF94. "MMFF 94s" was taken.
NEAR_MISSES = ["mmff94s", "MMFF94S", " MMFF94s", "MMFF94s\n", "MMFF 94s", "MMFF-94s", "mmff_94S", "MMFF94 s",
               "M.M.F.F.9.4.s"]
TAKEN_AS_MMFF94 = ["", "MMFF", "MMFF94", "mmff94", "MMFF94sx", "MMFF95s", "94s", "MMFF94 s2"]


@pytest.mark.parametrize("make", [
    q.MmffOptimizationParams, q.MmffConformerOptimizationParams, q.MmffEvaluationParams, q.MmffForceFieldParams,
    q.MmffPropertiesParams, lambda mmff_variant: q.Molecule.from_smiles("C").mmff_force_field(
        conformer_id=None, mmff_variant=mmff_variant)])
def test_the_one_near_miss_rule_on_every_road(make):
    for text in NEAR_MISSES:
        with pytest.raises(ValueError) as info:
            make(mmff_variant=text)
        assert str(info.value) == ("MMFF variant '%s' would select MMFF94: only the exact name 'MMFF94s' selects "
                                   "MMFF94s" % text)
    if make in (q.MmffOptimizationParams, q.MmffEvaluationParams, q.MmffPropertiesParams):
        for text in TAKEN_AS_MMFF94 + ["MMFF94s"]:
            assert make(mmff_variant=text).mmff_variant == text


def test_an_untyped_molecule_reports_minus_one_and_keeps_its_coordinates():
    m = with_conformers(UNTYPED, 2)
    for result in (m.with_mmff_optimized(), m.with_mmff_optimized_with_params(q.MmffOptimizationParams(conformer_id=7))):
        assert result.status_code() == -1 and result.needs_more() is False
        assert repr(result) == "MmffOptimizeMoleculeResult(needs_more=-1)"
        out = result.molecule()
        assert out.coordinates_3d(0) == m.coordinates_3d(0)
        assert mark(out) == (1, True)
    assert mark(m) is None
    confs = m.with_mmff_optimized_confs()
    assert repr(confs) == "MmffOptimizeMoleculeConfsResult(conformers=2)"
    reports = confs.conformer_results()
    assert [(r.energy(), r.status_code(), r.needs_more()) for r in reports] == [(-1.0, -1, False)] * 2
    assert repr(reports[0]) == "MmffOptimizeMoleculeConfResult(needs_more=-1, energy=-1)"
    assert mark(confs.molecule()) == (1, True)
    assert with_conformers(UNTYPED, 0).with_mmff_optimized_confs().conformer_results() == []


def test_a_negative_iteration_limit_runs_as_no_iteration():
    untyped = with_conformers(UNTYPED, 2)
    one = untyped.with_mmff_optimized_with_params(q.MmffOptimizationParams(max_iterations=-1))
    assert one.status_code() == -1 and one.molecule().coordinates_3d(0) == untyped.coordinates_3d(0)
    confs = untyped.with_mmff_optimized_confs_with_params(q.MmffConformerOptimizationParams(max_iterations=-1))
    assert [r.status_code() for r in confs.conformer_results()] == [-1, -1]
    if TEXTS_BUILT_IN:
        m = with_conformers("CCO", 1).with_hydrogens_with_params(q.AddHsParams(add_coords=True))
        for limit in (-1, -2**31):
            run = m.with_mmff_optimized_with_params(q.MmffOptimizationParams(max_iterations=limit))
            assert run.status_code() == 1 and run.molecule().coordinates_3d(0) == m.coordinates_3d(0)


@needs_no_texts
def test_without_parameter_texts_a_typed_molecule_fails_and_stays_unchanged():
    m = with_conformers("CCO", 1).with_hydrogens_with_params(q.AddHsParams(add_coords=True))
    before = m.coordinates_3d(0)
    calls = (m.with_mmff_optimized, m.with_mmff_optimized_confs,
             lambda: m.with_mmff_optimized_confs_with_params(q.MmffConformerOptimizationParams(num_threads=0)),
             m.mmff_energy_gradient, m.mmff_force_field)
    for call in calls:
        with pytest.raises(ValueError) as caught:
            call()
        assert "missing MMFF default data" in str(caught.value)
    for call in calls[:4]:
        with pytest.raises(q.OperationError) as caught:
            call()
        assert caught.value.kind == "MmffOptimization"
        assert str(caught.value).startswith("MMFF optimization failed: missing MMFF default data")
        cause = caught.value.__cause__
        assert isinstance(cause, q.MmffOptimizationError)
        assert cause.domain == "mmff_optimization" and cause.kind == "MmffOptimization"
        # The shared inner record and the stage error: two plain ValueErrors with the same text.
        links = [cause.__cause__, cause.__cause__.__cause__]
        assert [type(link) for link in links] == [ValueError, ValueError]
        assert [str(link) for link in links] == [str(cause)] * 2
    assert m.coordinates_3d(0) == before
    assert mark(m) is None
