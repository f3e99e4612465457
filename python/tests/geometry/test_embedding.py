"""Conformer embedding from Python: the sixteen methods, their result classes, ids, warnings and failures."""
import gzip
import os
import pathlib
import signal
import subprocess
import time

import pytest

import quillmere as q
from shared_data import missing_shared_data

HARD = "C[C@H]1C[C@@H](C)C[C@H](C)C1"
CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


def seeded(**kw):
    fields = {"random_seed": 42, "use_exp_torsion_angle_prefs": True, "use_basic_knowledge": True,
              "use_macrocycle_torsions": True, "use_macrocycle14config": True}
    return q.EmbedParams(**{**fields, **kw})


def ethanol():
    return q.Molecule.from_smiles("CCO").with_hydrogens()


def with_conformers(m, count):
    n = m.num_atoms()
    for k in range(count):
        m = m.with_added_3d_conformer([[float(i), float(k), 0.0] for i in range(n)])
    return m


def ids_of(m):
    return [c.id() for c in m.conformers_3d()]


def fields(p):
    names = ["max_iterations", "num_threads", "random_seed", "clear_confs", "use_random_coords", "box_size_mult",
             "rand_neg_eig", "num_zero_fail", "optimizer_force_tol", "ignore_smoothing_failures",
             "enforce_chirality", "use_exp_torsion_angle_prefs", "use_basic_knowledge", "verbose", "basin_thresh",
             "prune_rms_thresh", "only_heavy_atoms_for_rms", "et_version", "embed_fragments_separately",
             "use_small_ring_torsions", "use_macrocycle_torsions", "use_macrocycle14config", "timeout",
             "force_trans_amides", "use_symmetry_for_pruning", "bounds_mat_force_scaling", "track_failures",
             "enable_sequential_random_seeds", "symmetrize_conjugated_terminal_groups_for_pruning",
             "coord_map", "cpci", "failures"]
    return {name: getattr(p, name)() for name in names}


def test_default_parameters_are_etkdg_v3():
    m = ethanol()
    runs = [m.with_3d_conformer_result(), m.with_3d_conformer_result(None),
            m.with_3d_conformer_result(params=None), m.with_3d_conformer_result(q.EmbedParams.etkdg_v3())]
    got = [fields(r.params()) for r in runs]
    assert got[0] == got[1] == got[2] == got[3]
    # The copy records the attempt limit the run used (10 per atom when 0 is given).
    assert got[0] == {**fields(q.EmbedParams.etkdg_v3()), "max_iterations": 90}
    assert all(r.ok() and r.conf_id() == 0 for r in runs)
    assert q.Molecule.with_3d_conformers.__text_signature__ == "($self, num_confs, params=None)"
    assert q.Molecule.embed_3d_conformer_result_with_params_.__text_signature__ == "($self, params)"


@pytest.mark.parametrize("call", [
    lambda m: m.with_3d_conformer_with_params(),
    lambda m: m.with_3d_conformer_with_params(None),
    lambda m: m.embed_3d_conformers_with_params_(2, None),
    lambda m: m.with_3d_conformer("not params"),
    lambda m: m.with_3d_conformers("2"),
])
def test_argument_type_errors(call):
    with pytest.raises(TypeError):
        call(ethanol())


@pytest.mark.parametrize("num_confs", [-1, 2**32])
def test_conformer_count_out_of_range(num_confs):
    m = ethanol()
    for call in (m.with_3d_conformers, m.with_3d_conformers_result, m.embed_3d_conformers_):
        with pytest.raises(OverflowError):
            call(num_confs)
    assert m.num_3d_conformers() == 0


def test_ids_with_and_without_clearing():
    m = with_conformers(ethanol(), 4)
    assert ids_of(m) == [0, 1, 2, 3]
    cleared = m.with_3d_conformers_result(2, seeded())
    assert cleared.conf_ids() == [0, 1] and ids_of(cleared.molecule()) == [0, 1]
    kept = m.with_3d_conformers_result(2, seeded(clear_confs=False))
    assert kept.conf_ids() == [4, 5] and ids_of(kept.molecule()) == [0, 1, 2, 3, 4, 5]
    assert kept.molecule().coordinates_3d(3) == m.coordinates_3d(3)
    assert m.with_3d_conformer_result(seeded(clear_confs=False)).conf_id() == 4


def test_result_reports_the_new_conformers():
    m = ethanol()
    r = m.with_3d_conformers_result(5, seeded())
    assert r.requested_num_confs() == 5 and r.generated_count() == len(r.conf_ids()) == 5
    assert ids_of(r.molecule()) == r.conf_ids()
    assert repr(r) == "EmbedMultipleConfsResult(requested_num_confs=5, generated_count=5)"
    assert repr(m.with_3d_conformer_result(seeded())) == "EmbedMoleculeResult(conf_id=0, ok=true)"
    assert m.num_3d_conformers() == 0  # the pure forms leave the receiver alone
    assert r.params() is not r.params() and fields(r.params()) == fields(r.params())


def test_plain_and_result_forms_give_the_same_molecule():
    m, p = ethanol(), seeded()
    points = m.with_3d_conformer_result_with_params(p).molecule().coordinates_3d(0)
    assert m.with_3d_conformer(p).coordinates_3d(0) == points
    assert m.with_3d_conformer_with_params(p).coordinates_3d(0) == points
    several = m.with_3d_conformers_with_params(3, p)
    assert [several.coordinates_3d(i) for i in range(3)] == [
        m.with_3d_conformers(3, p).coordinates_3d(i) for i in range(3)]
    for embed in (lambda x: x.embed_3d_conformer_(p), lambda x: x.embed_3d_conformer_with_params_(p)):
        target = ethanol()
        assert embed(target) is None
        assert target.coordinates_3d(0) == points


def test_in_place_forms():
    m = ethanol()
    r = m.embed_3d_conformer_result_(seeded())
    assert r.ok() and ids_of(m) == [0] and r.molecule().coordinates_3d(0) == m.coordinates_3d(0)
    before = r.molecule().coordinates_3d(0)
    m.embed_3d_conformer_(seeded(random_seed=7))
    assert r.molecule().coordinates_3d(0) == before != m.coordinates_3d(0)
    rs = m.embed_3d_conformers_result_(3, seeded(clear_confs=False))
    assert rs.conf_ids() == [1, 2, 3] and ids_of(m) == [0, 1, 2, 3]
    assert m.embed_3d_conformers_(2, seeded()) is None and ids_of(m) == [0, 1]
    m.embed_3d_conformers_with_params_(1, seeded(clear_confs=False))
    assert m.embed_3d_conformers_result_with_params_(1, seeded()).conf_ids() == [0] and ids_of(m) == [0]


@pytest.mark.parametrize("call", [
    lambda m: m.embed_3d_conformer_(q.EmbedParams(et_version=3)),
    lambda m: m.embed_3d_conformers_result_(2, q.EmbedParams(et_version=3)),
    lambda m: m.embed_3d_conformer_with_params_(q.EmbedParams(et_version=3)),
])
def test_failed_in_place_call_leaves_the_receiver(call):
    m = with_conformers(ethanol(), 2)
    before = [m.coordinates_3d(i) for i in (0, 1)]
    with pytest.raises(q.OperationError) as info:
        call(m)
    assert info.value.domain == "operation" and info.value.kind == "Conformer"
    assert "ETversion" in str(info.value) and str(info.value).startswith("conformer operation failed: ")
    assert info.value.__cause__ is not None
    assert [m.coordinates_3d(i) for i in (0, 1)] == before


def test_empty_molecule_is_refused():
    with pytest.raises(q.OperationError, match="molecule has no atoms"):
        q.Molecule.from_smiles("").with_3d_conformer_result()


def test_failure_counts_go_to_the_result_only():
    p = seeded(track_failures=True)
    before = fields(p)
    r = ethanol().with_3d_conformers_result(3, p)
    assert len(r.params().failures()) == 12
    assert fields(p) == before
    # Attempts that fail are counted into the run's copy.
    hard = q.Molecule.from_smiles(HARD).with_hydrogens()
    counted = hard.with_3d_conformers_result(4, seeded(track_failures=True, max_iterations=1))
    assert sum(counted.params().failures()) > 0


def test_a_run_that_generates_nothing():
    # A one-second budget is not enough for this many atoms; the result forms report an empty run,
    # the stored conformers stay (clearing only makes room for new ones), the plain forms raise.
    big = with_conformers(q.Molecule.from_smiles("C" * 150).with_hydrogens(), 1)
    before = big.coordinates_3d(0)
    p = q.EmbedParams(timeout=1, random_seed=1)
    r = big.with_3d_conformers_result(50, p)
    assert r.conf_ids() == [] and r.generated_count() == 0 and r.requested_num_confs() == 50
    assert r.molecule().coordinates_3d(0) == before
    single = big.embed_3d_conformer_result_(p)
    assert single.conf_id() == -1 and not single.ok() and ids_of(big) == [0]
    assert repr(single) == "EmbedMoleculeResult(conf_id=-1, ok=false)"
    for call in (lambda: big.with_3d_conformer(p), lambda: big.embed_3d_conformers_(3, p),
                 lambda: big.with_3d_conformer_with_params(p), lambda: big.embed_3d_conformers_with_params_(2, p)):
        with pytest.raises(q.OperationError, match="no conformer could be embedded") as info:
            call()
        assert info.value.kind == "Conformer"
    assert big.coordinates_3d(0) == before and ids_of(big) == [0]
    assert big.with_3d_conformers_with_params(0, p).coordinates_3d(0) == before  # nothing asked, nothing wrong


def test_warnings_are_python_warnings(recwarn, capfd):
    m = q.Molecule.from_smiles("CCO.CC")
    coord = q.EmbedParams(random_seed=3, coord_map={0: (0.0, 0.0, 0.0)})
    m.with_3d_conformer(coord)
    assert [str(w.message) for w in recwarn] == [
        "Molecule does not have explicit Hs. Consider calling AddHs()",
        "Constrained conformer generation (via the coordMap argument) does not work with molecules "
        "that have multiple fragments."]
    assert {w.category for w in recwarn} == {RuntimeWarning}
    recwarn.clear()
    ethanol().with_3d_conformer(seeded())
    assert not recwarn.list
    assert capfd.readouterr().err == ""


def test_an_interrupt_after_the_run_raises_keyboard_interrupt():
    # Python's own handler (a background shell may have started the process ignoring SIGINT); the
    # embedder installs its handler for the run only and must put this one back.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        ethanol().with_3d_conformers(2, seeded())
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
        with pytest.raises(KeyboardInterrupt):
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(5)
    finally:
        signal.signal(signal.SIGINT, previous)


# Ctrl-C while the attempts run: the call raises KeyboardInterrupt (it used to end as if no conformer
# could be embedded, or as an empty result, and the program went on), the conformers made are
# dropped, an in-place call stores none, and the warning still comes. A 150-carbon chain takes
# seconds per conformer; the signal comes from another process half a second in, so each case
# takes about half a second.
@pytest.mark.parametrize("call", [
    lambda m, p: m.with_3d_conformers(3, p),
    lambda m, p: m.embed_3d_conformers_result_(3, p),
], ids=["pure plain form", "in-place result form"])
def test_ctrl_c_during_the_run_raises_keyboard_interrupt(call, recwarn):
    big = with_conformers(q.Molecule.from_smiles("C" * 150).with_hydrogens(), 1)
    before = big.coordinates_3d(0)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        killer = subprocess.Popen(["sh", "-c", f"sleep 0.5; kill -INT {os.getpid()}"])
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            call(big, q.EmbedParams(random_seed=1, timeout=60))
        killer.wait()
        assert time.monotonic() - start < 30
        assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    finally:
        signal.signal(signal.SIGINT, previous)
    assert ids_of(big) == [0] and big.coordinates_3d(0) == before
    assert "Interrupted, cancelling conformer generation" in [str(w.message) for w in recwarn]


def chembl_sample():
    if not CORPUS.exists():
        missing_shared_data("shared ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt") as f:
        lines = [line.split()[0] for line in f if line.strip()]
    return lines[::4000]


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def test_embedded_chembl_molecules_keep_their_stereo():
    # Each molecule as one fully assigned stereoisomer; the embedded conformer must show the same
    # chiral tags (perceived again from the points) and the same cis/trans double bonds.
    sample = ["F/C=C\\Cl", "C/C=C/C(=O)OC", "CC/C=C\\C[C@H](C)N"] + chembl_sample()
    embedded = centres = bonds = 0
    for k, text in enumerate(sample):
        options = q.StereoisomerOptions(max_isomers=1, random_source=k)
        isomer = next(iter(q.Molecule.from_smiles(text).enumerate_stereoisomers_with_options(options)))
        r = isomer.with_hydrogens().with_3d_conformer_result(seeded())
        if not r.ok():
            continue
        embedded += 1
        points = r.molecule().coordinates_3d(0)
        again = r.molecule().with_chiral_tags_from_structure()
        for i in range(isomer.num_atoms()):
            tag = isomer.atom(i).chiral_tag_name()
            if "TETRAHEDRAL" in tag:
                centres += 1
                assert again.atom(i).chiral_tag_name() == tag, (text, i)
        for b in (isomer.bond(i) for i in range(isomer.num_bonds())):
            if b.stereo_name() not in ("STEREOCIS", "STEREOZ", "STEREOTRANS", "STEREOE"):
                continue
            bonds += 1
            first, last = b.stereo_atoms()
            n1 = cross(sub(points[first], points[b.begin()]), sub(points[b.end()], points[b.begin()]))
            n2 = cross(sub(points[last], points[b.end()]), sub(points[b.end()], points[b.begin()]))
            cis = sum(x * y for x, y in zip(n1, n2)) > 0
            assert cis == (b.stereo_name() in ("STEREOCIS", "STEREOZ")), (text, b.id())
    assert embedded >= len(sample) - 3 and centres > 0 and bonds > 0


def test_pruning_keeps_conformers_apart():
    m = q.Molecule.from_smiles("CCCCO").with_hydrogens()
    everything = m.with_3d_conformers_result(20, seeded())
    r = m.with_3d_conformers_result(20, seeded(prune_rms_thresh=0.5))
    assert 1 <= r.generated_count() < everything.generated_count() == 20
    assert r.conf_ids() == list(range(r.generated_count())) == ids_of(r.molecule())
    pairs = r.molecule().all_conformer_best_rmsds()
    assert len(pairs) == r.generated_count() * (r.generated_count() - 1) // 2
    assert min(p.rmsd() for p in pairs) >= 0.5 - 1e-6
    for off in (0.0, -1.0, float("nan")):
        assert m.with_3d_conformers_result(20, seeded(prune_rms_thresh=off)).generated_count() == 20


@pytest.mark.parametrize("smiles, first, second", [
    ("CC(C)(C)O", 0, 2),      # two methyl groups of tert-butanol
    ("CC(F)C(=O)[O-]", 4, 5),  # the two carboxylate oxygens, equal once the terminal group is relaxed
])
def test_pruning_with_symmetry_sees_swapped_atoms_as_one(smiles, first, second):
    m = q.Molecule.from_smiles(smiles).with_hydrogens()
    points = m.with_3d_conformer(seeded()).coordinates_3d(0)
    swapped = [list(p) for p in points]
    swapped[first], swapped[second] = swapped[second], swapped[first]
    stored = m.with_only_3d_conformer(swapped)
    # The same seed makes the same conformer again: against the stored swap it is a duplicate only
    # when symmetric mappings are used.
    kw = dict(clear_confs=False, prune_rms_thresh=0.1)
    assert stored.with_3d_conformers_result(1, seeded(**kw)).conf_ids() == []
    assert stored.with_3d_conformers_result(1, seeded(use_symmetry_for_pruning=False, **kw)).conf_ids() == [1]
    if "O-" in smiles:
        strict = seeded(symmetrize_conjugated_terminal_groups_for_pruning=False, **kw)
        assert stored.with_3d_conformers_result(1, strict).conf_ids() == [1]
