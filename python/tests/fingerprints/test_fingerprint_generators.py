"""Morgan and topological-torsion generators from Python: construction and its checks, the shared
settings behind every handle, the description texts, the Molecule methods with a generator, and
the bulk methods on worker threads (input order, the lowest failing index, the interpreter lock)."""
import gzip
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quillmere as q
from shared_data import missing_shared_data

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"
MOLECULES = ["CCO", "c1ccccc1C(=O)O", "C[C@H](N)C(=O)O", "CC(C)(C)c1ccc(O)cc1C1CC1", "[Na+].[Cl-]", "C"]
MORGAN_DEFAULT = (
    "Common arguments : countSimulation=0 fpSize=2048 bitsPerFeature=1 includeChirality=0 --- MorganArguments "
    "onlyNonzeroInvariants=0 radius=3 --- MorganEnvironmentGenerator --- MorganInvariantGenerator "
    "includeRingMembership=1 --- MorganInvariantGenerator useBondTypes=1 useChirality=0")
TORSION_DEFAULT = (
    "Common arguments : countSimulation=1 fpSize=2048 bitsPerFeature=1 includeChirality=0 --- "
    "TopologicalTorsionArguments torsionAtomCount=4 onlyShortestPaths=0 --- TopologicalTorsionEnvGenerator --- "
    "AtomPairInvariantGenerator topologicalTorsionCorrection=1 --- No bond invariants generator")
FORMS = [  # bulk method, single-molecule suffix, result class
    ("fingerprints", "fingerprint", q.Fingerprint),
    ("counts", "count_fingerprint", q.SparseCountFingerprint32),
    ("sparse_fingerprints", "sparse_fingerprint", q.SparseBitFingerprint),
    ("sparse_counts", "sparse_count_fingerprint", q.SparseCountFingerprint),
]
FAMILIES = [  # generator class, Molecule method prefix, exception class
    (q.MorganFingerprintGenerator, "morgan_", q.MorganReadError),
    (q.TopologicalTorsionFingerprintGenerator, "topological_torsion_", q.TopologicalTorsionReadError),
]


def content(value):
    if value is None:
        return None
    if isinstance(value, (q.Fingerprint, q.SparseBitFingerprint)):
        return type(value), value.n_bits(), value.on_bits()
    return type(value), value.length(), value.nonzero_elements()


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


def single(generator, prefix, suffix, m):
    return None if m is None else getattr(m, prefix + suffix + "_with_generator")(generator)


# ---- Construction, settings and descriptions ---------------------------------------------------

def test_default_descriptions_and_text_forms():
    morgan = q.MorganFingerprintGenerator.new()
    torsion = q.TopologicalTorsionFingerprintGenerator.new()
    assert morgan.info_string() == MORGAN_DEFAULT
    assert torsion.info_string() == TORSION_DEFAULT
    assert repr(morgan) == f"MorganFingerprintGenerator({MORGAN_DEFAULT})"
    assert repr(torsion) == f"TopologicalTorsionFingerprintGenerator({TORSION_DEFAULT})"
    assert q.MorganFingerprintGenerator().info_string() == MORGAN_DEFAULT
    assert repr(torsion.settings()) == ("TopologicalTorsionSettings(torsion_atom_count=4, fp_size=2048, "
                                        "count_simulation=true, include_chirality=false, only_shortest_paths=false)")


def test_choices_replace_the_params_switches():
    params = q.MorganParams(use_bond_types=False, include_chirality=True, include_ring_membership=False)
    plain = q.MorganFingerprintGenerator.new(params=params).info_string()
    assert plain.endswith("MorganInvariantGenerator includeRingMembership=0 --- "
                          "MorganInvariantGenerator useBondTypes=0 useChirality=1")
    chosen = q.MorganFingerprintGenerator.new(
        params=params, atom_invariants=q.MorganAtomInvariantsGenerator.connectivity(),
        bond_invariants=q.MorganBondInvariantsGenerator.new())
    text = chosen.info_string()
    assert "includeChirality=1 " in text
    assert text.endswith("includeRingMembership=1 --- MorganInvariantGenerator useBondTypes=1 useChirality=0")
    reported = chosen.settings().params()
    assert (reported.use_bond_types, reported.include_ring_membership) == (False, False)
    pair = q.MorganAtomInvariantsGenerator.atom_pair(q.AtomPairAtomInvariantsGenerator(include_chirality=True))
    assert "--- AtomPairInvariantGenerator topologicalTorsionCorrection=0 ---" in \
        q.MorganFingerprintGenerator.new(atom_invariants=pair).info_string()
    bonds = q.MorganBondInvariantsGenerator(use_bond_types=False, include_chirality=True)
    assert (bonds.use_bond_types(), bonds.include_chirality()) == (False, True)
    torsion = q.TopologicalTorsionFingerprintGenerator.new(
        atom_invariants_generator=q.AtomPairAtomInvariantsGenerator())
    assert "topologicalTorsionCorrection=0 --- No bond invariants generator" in torsion.info_string()
    with pytest.raises(TypeError, match="params"):
        q.MorganFingerprintGenerator.new(params=q.MorganCallParams())


def test_atom_pair_invariants_start_the_morgan_environments():
    # At radius 0 every environment is one atom's invariant: here its atom-pair atom code.
    m = q.Molecule.from_smiles("c1ccccc1CC(=O)N")
    for correction in (False, True):
        choice = q.MorganAtomInvariantsGenerator.atom_pair(
            q.AtomPairAtomInvariantsGenerator(topological_torsion_correction=correction))
        generator = q.MorganFingerprintGenerator.new(params=q.MorganParams(radius=0), atom_invariants=choice)
        counts = m.morgan_sparse_count_fingerprint_with_generator(generator).nonzero_elements()
        codes = {}
        for atom in range(m.num_atoms()):
            code = m.with_atom_pair_atom_code(atom).code - (2 if correction else 0)
            codes[code] = codes.get(code, 0) + 1
        assert counts == codes


@pytest.mark.parametrize("cls, params_cls, exc", [
    (q.MorganFingerprintGenerator, q.MorganParams, q.MorganReadError),
    (q.TopologicalTorsionFingerprintGenerator, q.TopologicalTorsionParams, q.TopologicalTorsionReadError),
])
def test_construction_checks_and_unchecked_setters(cls, params_cls, exc):
    prefix = "Morgan generation failed: Morgan fingerprint error: " if cls is q.MorganFingerprintGenerator \
        else "Topological Torsion generation failed: "
    for kwargs, reason in [
        (dict(count_simulation=True, count_bounds=[]), "bad count bounds provided"),
        (dict(count_simulation=True, count_bounds=[], bits_per_feature=0), "bad count bounds provided"),
        (dict(count_simulation=False, bits_per_feature=0), "numBitsPerFeature must be >0"),
    ]:
        with pytest.raises(exc) as info:
            cls.new(params=params_cls(**kwargs))
        assert (info.value.domain, info.value.kind) == ("fingerprints", "Generator")
        assert str(info.value) == prefix + "pre-condition violation: " + reason
    cls.new(params=params_cls(count_simulation=False, count_bounds=[]))
    # The setters store what construction refuses; the next dense run reports it.
    generator = cls.new()
    settings = generator.settings()
    settings.set_bits_per_feature(0)
    settings.set_count_simulation(True)
    settings.set_count_bounds([])
    assert settings.bits_per_feature == 0 and settings.count_bounds == []
    m = q.Molecule.from_smiles("CCO")
    method = "morgan_fingerprint_with_generator" if cls is q.MorganFingerprintGenerator \
        else "topological_torsion_fingerprint_with_generator"
    with pytest.raises(exc) as info:
        getattr(m, method)(generator)
    assert info.value.kind == "Generator"
    assert str(info.value).endswith("Count bounds are empty")


# ---- Sizes no fingerprint can have --------------------------------------------------------------

WRAPPED = 4294967290  # -6 read as an unsigned 32-bit number
BITS_REFUSED = "invalid fingerprint arguments: numBitsPerFeature must be at most 1024"
SIZE_REFUSED = "invalid fingerprint arguments: fpSize of a dense fingerprint must be at most 16777216"
PARAMS_OF = {q.MorganFingerprintGenerator: q.MorganParams,
             q.TopologicalTorsionFingerprintGenerator: q.TopologicalTorsionParams}
JSON_MEMBER = {"bits_per_feature": "numBitsPerFeature", "fp_size": "fpSize"}


def oversized_generators(cls, field, value):
    """One generator per road that makes a generator, each holding `value` for `field`."""
    member = '"%s":"%s"' % (JSON_MEMBER[field], 1 if field == "bits_per_feature" else 2048)
    document = cls.new().to_json()
    assert member in document
    from_json = cls.from_json(document.replace(member, '"%s":"%d"' % (JSON_MEMBER[field], value)))
    constructed = cls.new(params=PARAMS_OF[cls](**{field: value}))
    set_later = cls.new()
    getattr(set_later.settings(), "set_" + field)(value)
    return {"from_json": from_json, "new": constructed, "setter": set_later}


def refused(exc, call, reason):
    with pytest.raises(exc) as info:
        call()
    assert info.value.kind == "Generator" and str(info.value).endswith(reason), str(info.value)


# numBitsPerFeature 4294967290 was taken: the first run raised a bare MemoryError inside the lock and
# every later call reported the lock poisoned; fpSize 4294967290 gave 512 MiB dense fingerprints.
@pytest.mark.parametrize("generator_cls, prefix, exc", FAMILIES)
def test_sizes_no_fingerprint_can_have_are_refused_on_every_road(generator_cls, prefix, exc):
    m = q.Molecule.from_smiles("c1ccccc1CCO")
    for road, g in oversized_generators(generator_cls, "bits_per_feature", WRAPPED).items():
        for bulk, suffix, _ in FORMS:
            refused(exc, lambda: single(g, prefix, suffix, m), BITS_REFUSED)
            for threads in (1, 2):
                refused(exc, lambda: getattr(g, bulk)([m, m], num_threads=threads), BITS_REFUSED)
        # The refusal changed nothing: the generator is usable as soon as its setting is.
        g.settings().set_bits_per_feature(1024)
        assert g.fingerprints([m])[0] is not None, road
    for road, g in oversized_generators(generator_cls, "fp_size", WRAPPED).items():
        refused(exc, lambda: single(g, prefix, "fingerprint", m), SIZE_REFUSED)
        for threads in (1, 2):
            refused(exc, lambda: g.fingerprints([m], num_threads=threads), SIZE_REFUSED)
        # Counts of that length allocate nothing by it and stay as they were.
        assert single(g, prefix, "count_fingerprint", m).length() == WRAPPED, road
        g.settings().set_fp_size(1 << 24)
        assert single(g, prefix, "fingerprint", m).n_bits() == 1 << 24, road


# The same refusals on the road of a parameter record, built or read from JSON.
@pytest.mark.parametrize("method, call_params, exc", [
    ("morgan_fingerprint", q.MorganFingerprintParams, q.MorganReadError),
    ("morgan_sparse_count_fingerprint", q.MorganFingerprintParams, q.MorganReadError),
    ("atom_pair_fingerprint", q.AtomPairFingerprintParams, q.AtomPairReadError),
    ("atom_pair_count_fingerprint", q.AtomPairFingerprintParams, q.AtomPairReadError),
    ("topological_torsion_fingerprint", q.TopologicalTorsionFingerprintParams, q.TopologicalTorsionReadError),
    ("topological_torsion_sparse_fingerprint", q.TopologicalTorsionFingerprintParams,
     q.TopologicalTorsionReadError),
])
def test_sizes_no_fingerprint_can_have_are_refused_from_records(method, call_params, exc):
    m = q.Molecule.from_smiles("c1ccccc1CCO")
    record_cls = {q.MorganFingerprintParams: q.MorganParams, q.AtomPairFingerprintParams: q.AtomPairParams,
                  q.TopologicalTorsionFingerprintParams: q.TopologicalTorsionParams}[call_params]
    bounds = ', "countBounds": [1, 2, 4, 8]'  # a document without them has none
    for record in (record_cls(bits_per_feature=WRAPPED),
                   record_cls().with_json('{"numBitsPerFeature": "%d"%s}' % (WRAPPED, bounds))):
        refused(exc, lambda: getattr(m, method + "_with_params")(call_params(generator=record), None), BITS_REFUSED)
    if not method.endswith("count_fingerprint") and "sparse" not in method:
        refused(exc, lambda: getattr(m, method + "_with_params")(
            call_params(generator=record_cls().with_json('{"fpSize": %d%s}' % (WRAPPED, bounds))), None), SIZE_REFUSED)


def test_settings_are_shared_by_every_handle():
    generator = q.MorganFingerprintGenerator.new()
    first, second = generator.settings(), generator.settings()
    before = first.params()
    first.set_radius(1)
    assert second.params().radius == 1 and before.radius == 3
    assert "radius=1 " in generator.info_string()
    m = q.Molecule.from_smiles("c1ccccc1CCNC(=O)C")
    assert content(m.morgan_fingerprint_with_generator(generator)) == \
        content(m.morgan_fingerprint_with_params(q.MorganFingerprintParams(generator=q.MorganParams(radius=1)), None))
    second.radius = 2
    assert first.radius == 2 and "radius=2 " in repr(generator)
    first.include_chirality = True
    assert "includeChirality=1 " in generator.info_string()
    assert generator.info_string().endswith("useChirality=0")  # the bond choice keeps its own switch
    first.count_bounds = (1, 2)
    assert second.count_bounds == [1, 2]
    with pytest.raises(TypeError):
        first.count_bounds = None
    with pytest.raises(TypeError):
        first.set_count_bounds("12")
    for bad in (-1, 4294967296):
        with pytest.raises(OverflowError):
            first.set_radius(bad)
    assert first.radius == 2
    # A handle outlives its generator.
    handle = q.TopologicalTorsionFingerprintGenerator.new().settings()
    handle.set_fp_size(1024)
    handle.torsion_atom_count = 5
    assert (handle.params().fp_size, handle.params().torsion_atom_count) == (1024, 5)
    with pytest.raises(TypeError):
        q.MorganSettings()


@pytest.mark.parametrize("generator_cls, prefix, exc", FAMILIES)
@pytest.mark.parametrize("bulk, suffix, cls", FORMS)
def test_default_generator_gives_the_plain_methods_results(generator_cls, prefix, exc, bulk, suffix, cls):
    generator = generator_cls.new()
    for smiles in MOLECULES:
        m = q.Molecule.from_smiles(smiles)
        value = getattr(m, prefix + suffix + "_with_generator")(generator)
        assert type(value) is cls
        assert content(value) == content(getattr(m, prefix + suffix)())


def test_call_params_and_unprepared_molecules():
    generator = q.MorganFingerprintGenerator.new()
    m = q.Molecule.from_smiles("c1ccccc1CCO")
    assert content(m.morgan_fingerprint_with_generator(generator, params=q.MorganCallParams.new())) == \
        content(m.morgan_fingerprint_with_generator(generator))
    call = q.MorganCallParams(from_atoms=[])
    assert call.from_atoms == [] and call.ignore_atoms is None and call.conformer_id == -1
    out = q.FingerprintAdditionalOutput()
    out.allocate_bit_info_map()
    m.morgan_fingerprint_with_generator(generator, output=out)
    assert out.bit_info_map()
    with pytest.raises(TypeError):
        m.morgan_fingerprint_with_generator(generator, q.MorganCallParams())
    torsion_call = q.TopologicalTorsionCallParams()
    assert torsion_call.use_legacy_stereo_perception is True and torsion_call.conformer_id == -1
    for generator_cls, prefix, exc in FAMILIES:
        with pytest.raises(exc) as info:
            getattr(unsanitized("CCN"), prefix + "fingerprint_with_generator")(generator_cls.new())
        assert info.value.kind == "Preparation"
        assert str(info.value).endswith("Fingerprint preparation requires a valid prepared valence assignment")


# ---- Bulk ----------------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def corpus_molecules():
    if not CORPUS.exists():
        missing_shared_data("shared ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt") as f:
        texts = [line.split()[0] for i, line in enumerate(f) if i % 10 == 0 and line.strip()]
    molecules = []
    for k, text in enumerate(texts):
        try:
            molecules.append(q.Molecule.from_smiles(text))
        except ValueError:
            continue
        if k % 97 == 5:
            molecules.append(None)
    return molecules


@pytest.mark.parametrize("generator_cls, prefix, exc", FAMILIES)
@pytest.mark.parametrize("bulk, suffix, cls", FORMS)
def test_bulk_equals_a_loop_for_every_thread_count(corpus_molecules, generator_cls, prefix, exc, bulk, suffix, cls):
    generator = generator_cls.new()
    expected = [content(single(generator, prefix, suffix, m)) for m in corpus_molecules]
    for threads in (1, 2, 4, 16):
        got = getattr(generator, bulk)(corpus_molecules, num_threads=threads)
        assert [content(v) for v in got] == expected, threads


@pytest.mark.parametrize("generator_cls, prefix, exc", FAMILIES)
def test_bulk_edges(generator_cls, prefix, exc):
    generator = generator_cls.new()
    m = q.Molecule.from_smiles("c1ccccc1O")
    for threads in (1, 4, 16):
        assert generator.fingerprints([], num_threads=threads) == []
        got = generator.fingerprints([m, None, m], num_threads=threads)
        assert got[1] is None and content(got[0]) == content(got[2])
        assert generator.counts([None, None], num_threads=threads) == [None, None]
    assert generator.fingerprints.__text_signature__ == "($self, molecules, *, num_threads=1)"
    for bad in ("CCO", (x for x in [m]), [m, 3], {m}):
        with pytest.raises(TypeError):
            generator.fingerprints(bad)
    with pytest.raises(OverflowError):
        generator.fingerprints([m], num_threads=2147483648)
    for threads, kind_text in [(0, "windows"), (-1, "windows"), (-2147483648, "-2147483648")]:
        with pytest.raises(exc) as info:
            generator.fingerprints([], num_threads=threads)
        assert info.value.kind == "Generator" and kind_text in str(info.value)
    with pytest.raises(exc) as info:
        generator.fingerprints([m], num_threads=0)
    assert str(info.value.__cause__) == \
        "source-backed automatic hardware count unavailable on windows; use an explicit positive thread count"
    with pytest.raises(exc) as info:
        generator.fingerprints([m, m, m, unsanitized("CC"), m, m, m, unsanitized("CO")], num_threads=0)
    assert info.value.kind == "Preparation"  # preparation comes before the thread count


@pytest.mark.parametrize("generator_cls, prefix, exc", FAMILIES)
def test_bulk_reports_the_lowest_failing_index(generator_cls, prefix, exc):
    generator = generator_cls.new()
    good = q.Molecule.from_smiles("CCO")
    molecules = [good] * 10
    molecules[3] = unsanitized("C[NH3+]")
    molecules[7] = unsanitized("CC")
    expected = None
    for threads in (1, 2, 4, 16):
        with pytest.raises(exc) as info:
            generator.sparse_counts(molecules, num_threads=threads)
        assert info.value.kind == "Preparation"
        expected = expected or str(info.value)
        assert str(info.value) == expected
    # Every molecule left unprepared fails; the run stops at the settings first that bite.
    generator.settings().set_count_bounds([])
    generator.settings().set_count_simulation(True)
    for threads in (1, 3, 8):
        with pytest.raises(exc) as info:
            generator.fingerprints([None, good, good], num_threads=threads)
        assert str(info.value).endswith("Count bounds are empty")


def test_borrowed_molecules_and_the_same_molecule_twice():
    generator = q.MorganFingerprintGenerator.new()
    m = q.Molecule.from_smiles("c1ccncc1")
    a, b = generator.fingerprints([m, m], num_threads=2)
    assert content(a) == content(b)


# Scripts run in a child interpreter whose address space can be capped without touching this one.
LIMIT_PRELUDE = textwrap.dedent("""
    import resource, sys
    import quillmere as q

    def limit_address_space(extra):
        used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + extra, resource.RLIM_INFINITY))

    def unlimit_address_space():
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
""")

USABLE_AFTER_MEMORY_SCRIPT = textwrap.dedent("""
    m = q.Molecule.from_smiles("CCO")
    runs = [(q.MorganFingerprintGenerator.new(), "morgan_fingerprint_with_generator"),
            (q.TopologicalTorsionFingerprintGenerator.new(), "topological_torsion_fingerprint_with_generator")]
    for g, _ in runs:
        g.settings().set_fp_size(1 << 24)
    # Room for the interpreter but not for a 2 MiB bit vector: each run fails inside the lock. Both
    # fail before any such vector is made and freed, which would leave its room to the next.
    limit_address_space(512 << 10)
    for g, method in runs:
        try:
            getattr(m, method)(g)
            sys.exit("the run did not fail")
        except MemoryError:
            pass
    unlimit_address_space()
    # The runs only read the generators, so nothing of them is half changed: every call works.
    for g, method in runs:
        assert getattr(m, method)(g).n_bits() == 1 << 24
        assert g.info_string() and repr(g) and g.settings().params().fp_size == 1 << 24
        g.settings().set_fp_size(2048)
        assert g.settings().fp_size == 2048 and g.fingerprints([]) == []
        assert len(g.counts([m], num_threads=4)) == 1
    print("usable")
""")

HUGE_THREAD_COUNT_SCRIPT = textwrap.dedent("""
    m = q.Molecule.from_smiles("CCO")
    for g, prefix in [(q.MorganFingerprintGenerator.new(), "fingerprint worker creation failed: "),
                      (q.TopologicalTorsionFingerprintGenerator.new(),
                       "Topological Torsion bulk worker creation failed: ")]:
        limit_address_space(1 << 30)
        try:
            g.fingerprints([m], num_threads=2147483647)
            sys.exit("so many workers were started")
        except (q.MorganReadError, q.TopologicalTorsionReadError) as e:
            assert e.kind == "Generator" and prefix + "Cannot allocate memory (os error 12)" in str(e), str(e)
        unlimit_address_space()
        assert len(g.fingerprints([m, m], num_threads=2)) == 2  # the generator stays usable
    print("refused")
""")


# AddressSanitizer reserves its shadow memory up front and reports a failed allocation itself, so a
# capped address space tests the sanitizer there, not the module.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer needs more address space than the cap leaves")
@pytest.mark.parametrize("script, printed", [(USABLE_AFTER_MEMORY_SCRIPT, "usable"),
                                             (HUGE_THREAD_COUNT_SCRIPT, "refused")])
def test_failures_under_a_capped_address_space(script, printed):
    # A run that fails inside the lock for memory leaves the generator usable, where it once poisoned
    # it for good; a worker count too large to keep the workers' records is a refused creation.
    done = subprocess.run([sys.executable, "-c", LIMIT_PRELUDE + script], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr + done.stdout
    assert done.stdout.strip() == printed


def test_interpreter_lock_released_by_morgan_bulk_only(corpus_molecules):
    base = [m for m in corpus_molecules if m is not None]
    for generator, releases in [(q.MorganFingerprintGenerator.new(), True),
                                (q.TopologicalTorsionFingerprintGenerator.new(), False)]:
        # Enough molecules for a call of about half a second on this machine, however many cores
        # the bulk call spreads them over.
        molecules = base * 10
        while True:
            began = time.perf_counter()
            generator.fingerprints(molecules)
            if time.perf_counter() - began > 0.4 or len(molecules) > 64 * len(base) * 10:
                break
            molecules = molecules * 2
        ticks = []
        running = threading.Event()
        stop = threading.Event()

        def count():
            running.set()
            while not stop.is_set():
                ticks.append(time.perf_counter())
                time.sleep(0.0005)

        counter = threading.Thread(target=count)
        counter.start()
        running.wait()
        start = time.perf_counter()
        generator.fingerprints(molecules)
        end = time.perf_counter()
        stop.set()
        counter.join()
        during = [t for t in ticks if start + 0.05 < t < end - 0.05]
        assert end - start > 0.3, "the bulk call was too short to tell"
        if releases:
            assert len(during) > 20
        else:
            assert len(during) <= 2


def test_two_threads_sharing_one_generator():
    generator = q.MorganFingerprintGenerator.new()
    molecules = [q.Molecule.from_smiles(s) for s in MOLECULES] * 20
    expected = [content(m.morgan_fingerprint()) for m in molecules]
    results = {}

    def work(key, threads):
        results[key] = [content(v) for v in generator.fingerprints(molecules, num_threads=threads)]
        results[key + "single"] = [content(m.morgan_fingerprint_with_generator(generator)) for m in molecules]

    workers = [threading.Thread(target=work, args=(str(k), k + 1)) for k in range(2)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert all(v == expected for v in results.values()) and len(results) == 4
