"""MoleculeBatch: construction in both error modes and on any pool, records and subscripts, the
transforms and output lists, the progress callback, the released interpreter lock, the progress
bar on a terminal, and the batch parameter classes."""
import copy
import os
import pickle
import pty
import select
import signal
import subprocess
import sys
import threading
import time

import pytest

import quillmere as q

B = q.MoleculeBatch
TEXTS = ["CCO", "c1ccccc1", "not a smiles", "C[C@H](N)O"]


def parse_message(text):
    with pytest.raises(q.SmilesError) as info:
        q.Molecule.from_smiles(text)
    return str(info.value)


def keep(**kw):
    return q.BatchParams(errors="keep", **kw)


def kept(texts=TEXTS, **kw):
    return B.from_smiles_list_with_params(texts, q.SmilesParseParams(), keep(**kw))


def unsanitized(texts):
    return B.from_smiles_list_with_params(texts, q.SmilesParseParams(sanitize=False), keep())


# ---- Construction and error modes -------------------------------------------------------------


def test_raise_mode_gathers_the_failures_in_one_exception():
    with pytest.raises(q.BatchValidationError) as info:
        B.from_smiles_list(["CCO", "not a smiles", "C1CC", "CC"])
    e = info.value
    assert isinstance(e, ValueError) and type(e).__module__ == "quillmere"
    assert str(e) == ("batch validation failed with 2 errors; first error at batch.from_smiles_list: "
                      + parse_message("not a smiles"))
    assert e.error_count == 2 and e.reason is None
    assert [(r.index(), r.operation()) for r in e.errors()] == [(1, "batch.from_smiles_list"), (2, "batch.from_smiles_list")]
    assert e.errors() is not e.errors()
    cause = e.__cause__
    assert type(cause) is ValueError
    assert (cause.index, cause.operation, cause.message) == (1, "batch.from_smiles_list", parse_message("not a smiles"))
    assert str(cause) == "batch.from_smiles_list at 1: " + parse_message("not a smiles")
    assert type(cause.__cause__) is q.SmilesError


def test_the_gathered_failure_carries_no_domain_or_kind():
    # The quickstart says so: the records it gathers carry what each failure was.
    with pytest.raises(q.BatchValidationError) as info:
        B.from_smiles_list(["CCO", "not a smiles"])
    assert not hasattr(info.value, "domain") and not hasattr(info.value, "kind")


def test_keep_mode_holds_the_error_record_at_its_index():
    batch = kept()
    assert [type(r).__name__ for r in batch.records()] == ["Molecule", "Molecule", "BatchError", "Molecule"]
    error = batch.get(2)
    assert (error.index(), error.operation(), error.message()) == (2, "batch.from_smiles_list", parse_message("not a smiles"))
    assert batch[2] is None and batch.get(4) is None
    assert repr(error) == f"BatchError(index=2, operation='batch.from_smiles_list', message='{error.message()}')"
    assert error.as_dict() == {"index": "2", "operation": "batch.from_smiles_list", "message": error.message()}
    assert list(error.as_dict()) == ["index", "operation", "message"]


# ---- A batch failure that crosses a process -------------------------------------------------------

def raise_by_hand(paths):
    raise q.BatchValidationError("two records failed", 2, "checked by hand", kept().records()[2:3] * 2)


# Calls that fail as a batch, by road: SMILES lists, SD records, files that are not there (the
# failure is also the OSError open() raises), SD stream and dataset batches, and the class called.
FAILING_ROADS = {
    "from_smiles_list": lambda paths: B.from_smiles_list(TEXTS),
    "read_sdf of a bad record": lambda paths: B.read_sdf(paths["bad"]),
    "read_sdf of a missing file": lambda paths: B.read_sdf(paths["missing"]),
    "SdfReader batches of a missing file": lambda paths: next(q.SdfReader.open(paths["missing"]).batches()),
    "SdfDataset batches": lambda paths: list(q.SdfDataset.open(paths["bad"]).batches(errors="raise")),
    "by hand": raise_by_hand,
}


def failure(tmp_path, road):
    bad = tmp_path / "bad.sdf"
    bad.write_text(q.Molecule.from_smiles("CCO").to_sdf() + "not a record\n$$$$\n")
    with pytest.raises(q.BatchValidationError) as info:
        FAILING_ROADS[road]({"bad": str(bad), "missing": str(tmp_path / "missing.sdf")})
    return info.value


def summary(e):
    """What a batch failure says: its classes, text, arguments, fields and records, and the OSError
    fields when it is one."""
    os_fields = (e.errno, e.strerror, e.filename) if isinstance(e, OSError) else None
    return ([f"{c.__module__}.{c.__qualname__}" for c in type(e).__mro__], str(e), e.args, e.error_count, e.reason,
            [r.as_dict() for r in e.errors()], [type(r).__name__ for r in e.errors()], os_fields)


@pytest.mark.parametrize("road", FAILING_ROADS)
def test_a_batch_failure_pickles_and_copies_whole(tmp_path, road):
    e = failure(tmp_path, road)
    assert e.errors()
    for again in (pickle.loads(pickle.dumps(e)), copy.deepcopy(e)):
        assert type(again) is type(e)
        assert summary(again) == summary(e)


def test_a_failed_record_of_a_kept_batch_pickles():
    error = kept().get(2)
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is q.BatchError and repr(again) == repr(error) and again.as_dict() == error.as_dict()


# Read back where no batch has failed yet, as in a worker process or the parent of one.
def test_pickled_batch_failures_read_back_in_a_new_interpreter(tmp_path):
    errors = [failure(tmp_path, road) for road in FAILING_ROADS]
    # The pickle imports the module itself; the test module comes after, for `summary`.
    shown = subprocess.run(
        [sys.executable, "-c", "import pickle, sys; errors = pickle.loads(sys.stdin.buffer.read()); "
                               "sys.path.insert(0, sys.argv[1]); from test_batch import summary; "
                               "print(repr([summary(e) for e in errors]))", os.path.dirname(__file__)],
        input=pickle.dumps(errors), capture_output=True, check=True).stdout.decode()
    assert shown == repr([summary(e) for e in errors]) + "\n"


@pytest.mark.parametrize("mode", ["raise", "keep"])
def test_zero_jobs_fails_in_both_modes_and_empty_lists_give_empty_batches(mode):
    with pytest.raises(q.BatchValidationError) as info:
        B.from_smiles_list_with_params(TEXTS, q.SmilesParseParams(), q.BatchParams(errors=mode, n_jobs=0))
    assert str(info.value) == "batch validation failed with 1 errors; first error at n_jobs: n_jobs must be >= 1"
    assert info.value.errors()[0].index() == 0
    empty = B.from_smiles_list_with_params([], q.SmilesParseParams(), q.BatchParams(errors=mode))
    assert len(empty) == 0 and empty.is_empty()
    assert B.from_smiles_list([]).to_smiles_list() == []


def test_job_counts_give_identical_batches_in_input_order():
    texts = ["C" * (1 + i % 7) + "O" * (i % 3) for i in range(300)] + ["bad("]
    expected = [q.Molecule.from_smiles(t).to_smiles() for t in texts[:-1]] + [None]
    for n_jobs in (1, 2, 8, 2**63):
        batch = kept(texts, n_jobs=n_jobs)
        assert batch.to_smiles_list() == expected
        assert batch.parallel_jobs() is None and batch.progress_bar() is None  # construction keeps no settings
    assert kept(texts).to_smiles_list() == expected


# A child limited to at most two processors, asking for more threads than that through the
# environment (the process-wide pool) and through a job count (a pool built for the call).
MORE_THREADS_THAN_PROCESSORS = """
import os, sys
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
import quillmere as q
texts = ["C" * (1 + i % 5) for i in range(200)]
expected = [q.Molecule.from_smiles(t).to_smiles() for t in texts]
assert q.MoleculeBatch.from_smiles_list(texts).to_smiles_list() == expected
assert q.MoleculeBatch.from_smiles_list(texts).with_parallel_jobs(16).to_smiles_list() == expected
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs processor affinity")
def test_more_threads_than_processors_run_on_the_processors_in_silence():
    # The thread library warned on standard error, where Python cannot filter it, for each pool
    # larger than the processors the process may use.
    done = subprocess.run([sys.executable, "-c", MORE_THREADS_THAN_PROCESSORS], capture_output=True, text=True,
                          env={**os.environ, "QUILLMERE_NUM_THREADS": "16"}, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""


def test_from_records_and_its_mode():
    error = kept().get(2)
    molecule = q.Molecule.from_smiles("CC")
    batch = B.from_records([molecule, error], "KEEP")
    assert len(batch) == 2 and batch.valid_mask() == [True, False]
    assert batch.get(1).index() == 2  # the record error keeps its index
    with pytest.raises(q.BatchValidationError) as info:
        B.from_records((molecule, error), "RAISE")
    assert repr(info.value.errors()[0]) == repr(error)
    assert len(B.from_records([], 1)) == 0
    with pytest.raises(TypeError, match="records must contain Molecule or BatchError values"):
        B.from_records([molecule, error, "CC"], "keep")
    for bad, exc, text in [("never", ValueError, "unsupported errors mode 'never', expected one of: raise, keep"),
                           (3, ValueError, "unsupported errors mode code 3, expected BatchErrorMode.RAISE or KEEP"),
                           (None, TypeError, None), (1.0, TypeError, None)]:
        with pytest.raises(exc) as info:
            B.from_records([molecule], bad)
        if text:
            assert str(info.value) == text
    with pytest.raises(TypeError):
        B.from_records("CC", "keep")


# ---- Access, subscripts and settings ------------------------------------------------------------


def test_repr_counts_masks_and_settings():
    batch = B.from_smiles_list_with_params(["CC", "x(", "O"], q.SmilesParseParams(), keep(n_jobs=4))
    assert repr(batch) == "MoleculeBatch(n=3, valid=2, invalid=1, parallel_jobs=None, progress_bar=None)"
    four = batch.with_parallel_jobs(4).with_progress_bar(True)
    assert repr(four) == "MoleculeBatch(n=3, valid=2, invalid=1, parallel_jobs=Some(4), progress_bar=Some(true))"
    assert (four.parallel_jobs(), four.progress_bar()) == (4, True)
    assert four.with_parallel_jobs(None).parallel_jobs() is None
    assert batch.valid_mask() == [not x for x in batch.invalid_mask()] == [True, False, True]
    assert batch.valid_count() + batch.invalid_count() == batch.len() == len(batch) == 3
    assert repr(batch.with_valid_records()) == "MoleculeBatch(n=2, valid=2, invalid=0, parallel_jobs=None, progress_bar=None)"
    assert [m is None for m in batch] == [False, True, False]
    assert [type(e).__name__ for e in batch.errors()] == ["BatchError"]
    with pytest.raises(ValueError, match="^n_jobs must be >= 1$"):
        batch.with_parallel_jobs(0)
    for bad in (-1, 1.5):
        with pytest.raises((TypeError, OverflowError)):
            batch.with_parallel_jobs(bad)
    with pytest.raises(TypeError):
        batch.with_progress_bar(1)


def test_subscripts():
    batch = kept(["CC", "CCC", "x(", "CCCC"]).with_parallel_jobs(3)
    smiles = lambda b: [None if m is None else m.to_smiles() for m in b]
    assert batch[-1].to_smiles() == "CCCC" and batch[0].to_smiles() == "CC"
    assert batch[2] is None
    reversed_ = batch[::-1]
    assert smiles(reversed_) == ["CCCC", None, "CCC", "CC"]
    assert reversed_.get(1).index() == 2 and reversed_.get(1).message() == batch.get(2).message()
    assert reversed_.parallel_jobs() == 3  # a selection keeps the settings
    assert smiles(batch[1:3]) == ["CCC", None]
    assert smiles(batch[[True, False, False, True]]) == ["CC", "CCCC"]
    assert smiles(batch[[3, -4, 3]]) == ["CCCC", "CC", "CCCC"]
    assert len(batch[[]]) == 0
    pair = batch[[0, 0]]
    assert len(pair) == 2 and pair[0].to_smiles() == pair[1].to_smiles() == "CC"
    for key, exc, text in [
        (4, IndexError, "MoleculeBatch index out of range"),
        (-5, IndexError, "MoleculeBatch index out of range"),
        (2**70, IndexError, "MoleculeBatch index out of range"),
        ([0, 9], IndexError, "MoleculeBatch index out of range"),
        ([True, False], IndexError, "boolean mask length 2 does not match MoleculeBatch length 4"),
        (True, TypeError, "MoleculeBatch indices must be integers, slices, integer lists, or boolean masks"),
        ("0", TypeError, "MoleculeBatch indices must be integers, slices, integer lists, or boolean masks"),
        (1.0, TypeError, "MoleculeBatch indices must be integers, slices, integer lists, or boolean masks"),
        ({0: 1}, TypeError, "MoleculeBatch indices must be integers, slices, integer lists, or boolean masks"),
        ([True, 1], TypeError, "MoleculeBatch index lists must not mix bool and int values"),
        ([1, True], TypeError, "MoleculeBatch index lists must not mix bool and int values"),
    ]:
        with pytest.raises(exc) as info:
            batch[key]
        assert str(info.value) == text, key
    with pytest.raises(ValueError):
        batch[::0]
    assert smiles(kept(["CC", "O"])[[True, False]]) == ["CC"]


def test_records_handed_out_are_snapshots():
    batch = kept(["c1ccccc1O"])
    first = batch[0]
    first.add_hydrogens_()
    assert len(batch[0]) == 7 and len(first) == 13


# ---- Transforms ------------------------------------------------------------------------------------

TRANSFORMS = [
    ("with_hydrogens", lambda m: m.with_hydrogens(), (q.AddHsParams(add_coords=True), lambda m, o: m.with_hydrogens_with_params(o))),
    ("without_hydrogens", lambda m: m.without_hydrogens(), (q.RemoveHsParams(), lambda m, o: m.without_hydrogens_with_params(o))),
    ("with_2d_coordinates", lambda m: m.with_2d_coordinates(), (q.Coordinate2DParams(), lambda m, o: m.with_2d_coordinates_with_params(o))),
    ("sanitize", lambda m: m.sanitize(), (q.SanitizeParams(), lambda m, o: m.sanitize_with_params(o))),
    ("with_kekulized_bonds", lambda m: m.with_kekulized_bonds(), (q.KekulizeParams(canonical=False), lambda m, o: m.with_kekulized_bonds_with_params(o))),
]


def fingerprint(m):
    return m.to_binary()  # the whole state: blocks, conformers and derived cache


@pytest.mark.parametrize("name, single, with_params", TRANSFORMS, ids=[t[0] for t in TRANSFORMS])
def test_transforms_give_what_the_single_molecule_method_gives(name, single, with_params):
    texts = ["c1ccccc1O", "[H]OC([H])([H])[H]", "C[C@H](N)C(=O)O", "x("]
    batch = kept(texts).with_parallel_jobs(2)
    molecules = [q.Molecule.from_smiles(t) for t in texts[:3]]
    out = getattr(B, name)(batch.with_valid_records())
    assert [fingerprint(m) for m in out] == [fingerprint(single(m)) for m in molecules]
    options, single_with = with_params
    out = getattr(B, name + "_with_params")(batch, options, keep(n_jobs=3))
    assert [None if m is None else fingerprint(m) for m in out] == [fingerprint(single_with(m, options)) for m in molecules] + [None]
    assert out.get(3).operation() == "batch.from_smiles_list"  # carried over, not this call's id
    assert out.parallel_jobs() == 2  # the source's settings, not the call's
    with pytest.raises(q.BatchValidationError):  # the default mode raises for the carried-over failure
        getattr(B, name)(batch)
    with pytest.raises(q.BatchValidationError, match="first error at n_jobs: n_jobs must be >= 1"):
        getattr(B, name + "_with_params")(batch.with_parallel_jobs(4), options, keep(n_jobs=0))


def test_a_record_failing_in_the_call_gets_the_calls_operation_id():
    batch = unsanitized(["CCO", "c1cccc1", "C1=CC=CC=C1"])
    out = batch.sanitize_with_params(q.SanitizeParams(), keep())
    assert out.valid_mask() == [True, False, True]
    error = out.get(1)
    assert (error.index(), error.operation()) == (1, "batch.sanitize")
    with pytest.raises(q.OperationError) as single:
        batch[1].sanitize()
    assert error.message() == str(single.value)
    with pytest.raises(q.BatchValidationError) as info:
        batch.sanitize()
    assert str(info.value) == "batch validation failed with 1 errors; first error at batch.sanitize: " + str(single.value)
    assert type(info.value.__cause__.__cause__) is q.OperationError
    with pytest.raises(TypeError, match="options"):
        batch.sanitize_with_params(q.KekulizeParams(), keep())


# ---- Output lists and the progress callback -----------------------------------------------------------


def test_smiles_and_svg_lists():
    batch = kept()
    assert batch.to_smiles_list() == ["CCO", "c1ccccc1", None, "C[C@H](N)O"]
    kekule = batch.to_smiles_list_with_params(q.SmilesWriteParams(do_kekule=True), q.BatchQueryParams(n_jobs=2))
    assert kekule[1] == "C1=CC=CC=C1" and kekule[2] is None
    svgs = batch.to_svg_list(200, 150)
    assert svgs[2] is None
    assert svgs[0] == q.Molecule.from_smiles("CCO").to_svg(200, 150)
    assert batch.to_svg_list_with_params(200, 150, q.BatchQueryParams()) == svgs
    with pytest.raises(OverflowError):
        batch.to_svg_list(-1, 100)
    with pytest.raises(q.BatchValidationError) as info:
        kept(["CC", "O"]).to_svg_list(0, 100)
    e = info.value
    assert e.error_count == 2 and [r.operation() for r in e.errors()] == ["batch.to_svg"] * 2
    assert type(e.__cause__.__cause__) is q.DrawingError


def test_one_record_that_cannot_be_drawn_fails_the_whole_list():
    batch = unsanitized(["CCO", "c1cccc1", "CC"])
    with pytest.raises(q.DrawingError) as single:
        batch[1].to_svg(100, 100)
    with pytest.raises(q.BatchValidationError) as info:
        batch.to_svg_list(100, 100)
    e = info.value
    assert [(r.index(), r.operation()) for r in e.errors()] == [(1, "batch.to_svg")]
    assert e.errors()[0].message() == str(single.value)


@pytest.mark.parametrize("call", [
    lambda b, p: b.to_smiles_list_with_params(q.SmilesWriteParams(), p),
    lambda b, p: b.to_svg_list_with_params(120, 120, p),
], ids=["smiles", "svg"])
def test_progress_callback_is_called_once_per_record_and_its_first_exception_is_raised(call):
    batch = kept(["CC", "x(", "O", "N", "C=O"])
    calls = []
    params = q.BatchQueryParams(n_jobs=1, progress_callback=lambda: calls.append(1))
    assert len(call(batch, params)) == 5 and len(calls) == 5  # error records count too
    for n_jobs in (1, 4):
        seen = []

        def third_raises():
            seen.append(1)
            if len(seen) >= 3:
                raise KeyError(f"call {len(seen)}")

        with pytest.raises(KeyError) as info:
            call(batch, q.BatchQueryParams(n_jobs=n_jobs, progress_callback=third_raises))
        assert str(info.value) == "'call 3'" and len(seen) == 5  # the run went on to the end


def test_a_failed_list_run_raises_its_own_error_before_the_callbacks():
    def always():
        raise KeyError("callback")

    with pytest.raises(q.BatchValidationError):
        kept(["CC"]).to_svg_list_with_params(0, 0, q.BatchQueryParams(progress_callback=always))


def test_the_lock_is_released_while_a_with_params_list_runs():
    batch = B.from_smiles_list(["CC(=O)Oc1ccccc1C(=O)O", "c1ccc2ccccc2c1", "CCN(CC)CC"] * 4000)
    count = [0]
    running = threading.Event()
    stop = threading.Event()

    def counter():
        running.set()
        while not stop.is_set():
            count[0] += 1

    thread = threading.Thread(target=counter)
    thread.start()
    running.wait()
    try:
        before = count[0]
        out = batch.to_smiles_list_with_params(q.SmilesWriteParams(), q.BatchQueryParams(n_jobs=2))
        during = count[0] - before
    finally:
        stop.set()
        thread.join()
    assert len(out) == 12000
    assert during > 1000


def interrupted_within(seconds, call):
    """Runs `call` with SIGINT sent to this process 0.3 s in, and checks that it raised
    KeyboardInterrupt within `seconds`. The signal comes from another process, as Ctrl-C does: a
    run that keeps the lock leaves no Python thread of this process a chance to send it."""
    # A suite started as a background job of a plain shell inherits SIGINT ignored, and Python then
    # leaves it so: install its own handler for the test.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    killer = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    started = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            time.sleep(30)  # the signal arrived after the run: fail slowly rather than be interrupted later
    finally:
        killer.wait()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - started < seconds


def test_a_long_run_stops_on_an_interrupt():
    texts = ["CC(=O)Oc1ccccc1C(=O)O"] * 400000
    interrupted_within(5, lambda: B.from_smiles_list_with_params(texts, q.SmilesParseParams(), q.BatchParams(n_jobs=1)))


# Each of these runs about ten seconds on one worker here; the interrupt stops it within a few records.
ASPIRIN = q.Molecule.from_smiles("CC(=O)Oc1ccccc1C(=O)O")


@pytest.mark.parametrize("call", [
    lambda b: b.pattern_fingerprint_list(),
    lambda b: b.pattern_fingerprint_list_with_params(q.PatternFingerprintParams(), q.BatchQueryParams(n_jobs=1)),
    lambda b: b[:100000].to_svg_list(120, 120),
    lambda b: b[:100000].to_svg_list_with_params(120, 120, q.BatchQueryParams(n_jobs=1)),
    lambda b: b.with_hydrogens(),
], ids=["pattern_fingerprint_list", "pattern_fingerprint_list_with_params", "to_svg_list", "to_svg_list_with_params",
        "with_hydrogens"])
def test_plain_and_parameter_forms_stop_on_an_interrupt(call):
    # The records share the one molecule's blocks, so the batch costs little to make.
    batch = B.from_records([ASPIRIN] * 200000, "raise").with_parallel_jobs(1)
    interrupted_within(4, lambda: call(batch))


# ---- The progress bar -----------------------------------------------------------------------------

CHILD = ("import quillmere as q; "
         "q.MoleculeBatch.from_smiles_list_with_params(['CC'] * 7 + ['x('], q.SmilesParseParams(), "
         "q.BatchParams(errors='keep', progress_bar=True))")


def run_under_pty(env_changes):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM")}
    env.update(env_changes)
    master, slave = pty.openpty()
    proc = subprocess.Popen([sys.executable, "-c", CHILD], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=slave, env=env)
    os.close(slave)
    out = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    proc.wait(timeout=30)
    os.close(master)
    assert proc.returncode == 0, out
    return out.decode("utf-8", "replace")


def test_the_bar_appears_on_a_terminal_and_ends_full():
    out = run_under_pty({"TERM": "xterm"})
    assert "Parsing SMILES" in out
    assert out.rstrip("\r\n").endswith("8/8\x1b[K")


@pytest.mark.parametrize("env", [{"TERM": "dumb"}, {"TERM": "dumb", "CLICOLOR_FORCE": "1"}])
def test_a_dumb_terminal_shows_nothing(env):
    assert run_under_pty(env) == ""


def test_standard_error_in_a_file_shows_nothing(tmp_path):
    path = tmp_path / "stderr.txt"
    with open(path, "w") as stderr:
        subprocess.run([sys.executable, "-c", CHILD], check=True, stderr=stderr, env={**os.environ, "CLICOLOR_FORCE": "1"})
    assert path.read_text() == ""


@pytest.mark.parametrize("env, colours", [
    ({}, True),
    ({"NO_COLOR": "1"}, False),
    ({"NO_COLOR": ""}, True),
    ({"CLICOLOR": "0"}, False),
    ({"CLICOLOR": "1"}, True),
    ({"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, True),
    ({"CLICOLOR_FORCE": "0", "NO_COLOR": "1"}, False),
    ({"CLICOLOR_FORCE": "0"}, True),
])
def test_colour_environment(env, colours):
    out = run_under_pty({"TERM": "xterm", **env})
    assert "Parsing SMILES" in out
    assert ("\x1b[36m" in out) == colours


# ---- Parameter classes and module items ------------------------------------------------------------


def test_batch_params():
    p = q.BatchParams()
    assert (p.errors, p.n_jobs, p.progress_bar) == (q.BatchErrorMode.RAISE, None, None)
    assert q.BatchParams(n_jobs=0).n_jobs == 0  # refused when a run starts
    for given, member in [("KEEP", "KEEP"), ("rAiSe", "RAISE"), (2, "KEEP"), (q.BatchErrorMode.KEEP, "KEEP"), (True, "RAISE")]:
        assert q.BatchParams(errors=given).errors is getattr(q.BatchErrorMode, member)
    for given, text in [(False, "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
                        ("Sometimes", "unsupported errors mode 'Sometimes', expected one of: raise, keep")]:
        with pytest.raises(ValueError) as info:
            q.BatchParams(errors=given)
        assert str(info.value) == text
    with pytest.raises(TypeError):
        q.BatchParams(errors=1.5)
    with pytest.raises(TypeError):
        q.BatchParams("keep")
    assert q.BatchParams.__text_signature__ == "(*, errors=None, n_jobs=None, progress_bar=None)"


def test_batch_query_params_hold_the_callable_itself():
    f = lambda: None  # noqa: E731
    p = q.BatchQueryParams(n_jobs=3, progress_bar=False, progress_callback=f)
    assert (p.n_jobs, p.progress_bar, p.progress_callback) == (3, False, f)
    assert q.BatchQueryParams().progress_callback is None
    with pytest.raises(TypeError, match="^progress_callback must be callable$"):
        q.BatchQueryParams(progress_callback=5)


def test_a_callback_that_refers_to_its_params_is_collected():
    import gc

    freed = []

    class Callback:
        def __call__(self):
            pass

        def __del__(self):
            freed.append(True)

    callback = Callback()
    callback.params = q.BatchQueryParams(progress_callback=callback)  # a cycle through the params
    del callback
    gc.collect()
    assert freed == [True]


def test_module_items_in_registration_order():
    names = q.__all__
    at = names.index("BatchImageError")
    built = [n for n in ("SdfRecordMetadata", "MoleculeBatch", "BatchError", "BatchExportReport", "SdfDataset",
                         "SdfDatasetIterator", "SdfBatchIterator", "SdfReader", "SdfReaderBatchIterator")
             if hasattr(q, n)]
    assert names[at:at + len(built) + 4] == ["BatchImageError", *built, "BatchValidationError", "BATCH_ERROR_MODE_MAP",
                                            "BatchErrorMode"]
    assert dict(q.BATCH_ERROR_MODE_MAP) == {"raise": q.BatchErrorMode.RAISE, "keep": q.BatchErrorMode.KEEP}
    assert list(q.BATCH_ERROR_MODE_MAP) == ["raise", "keep"]
    with pytest.raises(TypeError):
        q.BATCH_ERROR_MODE_MAP["x"] = 1
    assert (int(q.BatchErrorMode.RAISE), int(q.BatchErrorMode.KEEP)) == (1, 2)
    assert q.BatchErrorMode.__module__ == "quillmere"
    assert issubclass(q.BatchValidationError, ValueError)
    e = q.BatchValidationError("m")
    assert (e.args, e.error_count, e.reason, e.errors()) == (("m",), 0, None, [])
    p = names.index("BatchParams")
    assert names[p:p + 2] == ["BatchParams", "BatchQueryParams"]
    with pytest.raises(TypeError):
        B()
    with pytest.raises(TypeError):
        q.BatchError()
