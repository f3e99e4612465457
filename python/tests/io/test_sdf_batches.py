"""SD files in batches from Python: SdfReader and its batch iterator, SdfRecordStream.batches,
SdfDataset.batches and the slice, list and mask subscripts of SdfDataset."""
import errno
import sys
import threading

import pytest

import quillmere as q

SMILES = ["CCO", "CCN", "CCC", "c1ccccc1", "CC(=O)O"]
BROKEN_RECORD = "broken\n\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"


def sd_text(count, broken=()):
    records = []
    for i in range(count):
        if i in broken:
            records.append(BROKEN_RECORD)
            continue
        block = q.Molecule.from_smiles(SMILES[i % len(SMILES)]).to_sdf()
        records.append(f"mol{i}" + block[:block.rindex("$$$$")] + f"> <ID>\n{i}\n\n$$$$\n")
    return "".join(records)


def write(tmp_path, text, name="in.sdf"):
    path = tmp_path / name
    path.write_bytes(text.encode() if isinstance(text, str) else text)
    return str(path)


def titles(batch):
    return [r.properties().name() if isinstance(r, q.Molecule) else ("error", r.index(), r.operation())
            for r in batch.records()]


def test_reader_of_a_missing_file_fails_at_batches(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    reader = q.SdfReader.open("~/missing.sdf")
    assert reader.path() == tmp_path / "missing.sdf"
    with pytest.raises(q.BatchValidationError) as raised:
        reader.batches()
    [error] = raised.value.errors()
    assert error.operation() == "SdfReader.open"
    assert error.message().startswith(str(tmp_path / "missing.sdf") + ": ")
    assert str(raised.value).startswith("batch validation failed with 1 errors; first error at SdfReader.open: ")
    # As the docs say: the error is also the OSError that open() raises.
    assert isinstance(raised.value, FileNotFoundError)
    assert (raised.value.errno, raised.value.filename) == (errno.ENOENT, str(tmp_path / "missing.sdf"))


@pytest.mark.parametrize("kwargs, error, message", [
    ({"size": 0}, ValueError, "size must be >= 1"),
    ({"size": 0, "progress_bar": True}, ValueError, "size must be >= 1"),
    ({"progress_bar": True}, NotImplementedError,
     "SdfReader.batches(progress_bar=True) cannot show an accurate total for forward-only streams; "
     "use SdfDataset.batches() for indexed progress"),
    ({"errors": "ignore"}, ValueError, "unsupported errors mode 'ignore', expected one of: raise, keep"),
    ({"errors": 0}, ValueError, "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
    ({"n_jobs": 0}, ValueError, "n_jobs must be >= 1"),
])
def test_reader_argument_refusals(tmp_path, kwargs, error, message):
    # The file does not exist: every argument is refused before it is opened.
    reader = q.SdfReader.open(str(tmp_path / "missing.sdf"))
    with pytest.raises(error) as raised:
        reader.batches(**kwargs)
    assert str(raised.value) == message
    with pytest.raises(TypeError):
        reader.batches(errors=1.5)


@pytest.mark.parametrize("errors, kept", [
    (None, False), ("raise", False), ("KEEP", True), ("Keep", True), (q.BatchErrorMode.KEEP, True),
    (q.BatchErrorMode.RAISE, False), (2, True), (True, False),
])
def test_error_mode_arguments(tmp_path, errors, kept):
    path = write(tmp_path, sd_text(3, broken={1}))
    batches = q.SdfReader.open(path).batches(errors=errors)
    if kept:
        assert titles(next(batches)) == ["mol0", ("error", 1, "read_sdf"), "mol2"]
    else:
        with pytest.raises(q.BatchValidationError):
            next(batches)


def test_reader_batches_of_a_large_file(tmp_path):
    path = write(tmp_path, sd_text(2500))
    reader = q.SdfReader.open(path, "AUTO", sanitize=True)
    first, second = reader.batches(), reader.batches(size=2**40)
    assert [len(b) for b in first] == [1024, 1024, 452]
    assert first.next_batch() is None
    [whole] = list(second)  # a size beyond the file reserves nothing it cannot fill
    assert len(whole) == 2500 and whole.get(2499).properties().name() == "mol2499"
    assert whole.get(0).properties().sdf_data_fields() == [("ID", "0")]
    assert list(q.SdfReader.open(write(tmp_path, "", "empty.sdf")).batches()) == []
    assert q.SdfReader.open_with_params(path, q.SdfReadParams()).params().sanitize
    with pytest.raises(ValueError, match="^unsupported coordinate_dim 'xy', expected one of: auto, 2d, 3d$"):
        q.SdfReader.open(path, "xy")


def test_keep_and_raise_on_a_broken_record(tmp_path):
    path = write(tmp_path, sd_text(6, broken={3}))
    kept = q.SdfReader.open(path).batches(size=2, errors="keep", n_jobs=3)
    batches = list(kept)
    assert [titles(b) for b in batches] == [["mol0", "mol1"], ["mol2", ("error", 3, "read_sdf")], ["mol4", "mol5"]]
    assert batches[1].parallel_jobs() == 3 and batches[1].progress_bar() is None
    assert batches[1].get(1).message().startswith("SDF reading failed: SDF record 3 at byte ")

    raising = q.SdfReader.open(path).batches(size=2)
    assert titles(raising.next_batch()) == ["mol0", "mol1"]
    with pytest.raises(q.BatchValidationError) as raised:
        raising.next_batch()
    assert [e.index() for e in raised.value.errors()] == [3]
    assert titles(raising.next_batch()) == ["mol4", "mol5"]
    assert raising.next_batch() is None


def test_stream_hands_its_position_to_a_batch_iterator(tmp_path):
    path = write(tmp_path, sd_text(5))
    stream = q.SdfRecordStream.open(path)
    stream.next_record(), stream.next_record()
    batches = stream.batches(10, "keep", None)
    [batch] = list(batches)
    assert titles(batch) == ["mol2", "mol3", "mol4"]
    for method in (stream.next_record, stream.is_end, stream.records_consumed, stream.bytes_consumed,
                   stream.lines_consumed, lambda: next(iter(stream)), lambda: stream.batches(1, "raise", None)):
        with pytest.raises(RuntimeError, match="^SDF stream has been transferred to a batch iterator$"):
            method()


# An argument of the wrong type or a refused error mode leaves the stream as it was; a size or job
# count of 0 is refused with the stream taken, which is then gone like one handed to an iterator.
def test_refused_stream_batches(tmp_path):
    path = write(tmp_path, sd_text(3))
    stream = q.SdfRecordStream.open(path)
    for mode, error in ((None, TypeError), ("ignore", ValueError), (3, ValueError)):
        with pytest.raises(error):
            stream.batches(1, mode, None)
    with pytest.raises((OverflowError, TypeError)):
        stream.batches(-1, "raise", None)
    assert stream.next_record().title() == "mol0"  # nothing was lost to these refusals
    assert [len(b) for b in stream.batches(1, q.BatchErrorMode.RAISE, 2)] == [1, 1]
    for size, n_jobs, operation, message in ((0, None, "size", "size must be >= 1"),
                                             (1, 0, "n_jobs", "n_jobs must be >= 1")):
        stream = q.SdfRecordStream.open(path)
        with pytest.raises(q.BatchValidationError) as raised:
            stream.batches(size, "raise", n_jobs)
        [error] = raised.value.errors()
        assert (error.operation(), error.message()) == (operation, message)
        with pytest.raises(RuntimeError, match="^SDF stream has been transferred to a batch iterator$"):
            stream.next_record()


def test_dataset_selections(tmp_path):
    dataset = q.SdfDataset.open(write(tmp_path, sd_text(4)))
    three = q.SdfDataset.open(write(tmp_path, sd_text(3), "three.sdf"))
    cases = [
        (three, [True, False, True], ["mol0", "mol2"]),
        (dataset, [2, 0, 2], ["mol2", "mol0", "mol2"]),
        (dataset, [-1, 1], ["mol3", "mol1"]),
        (dataset, slice(None, None, -1), ["mol3", "mol2", "mol1", "mol0"]),
        (dataset, slice(1, None, 2), ["mol1", "mol3"]),
        (dataset, slice(5, 2), []),
        (dataset, [], []),
        (dataset, (3,), ["mol3"]),
    ]
    for source, key, expected in cases:
        batch = source[key]
        assert isinstance(batch, q.MoleculeBatch), key
        assert titles(batch) == expected, key
        assert batch.progress_bar() is None and batch.parallel_jobs() is None

    with pytest.raises(IndexError) as raised:
        dataset[[True, False, True]]
    assert str(raised.value) == "boolean mask length 3 does not match SdfDataset length 4"
    with pytest.raises(TypeError) as raised:
        dataset[[0, True]]
    assert str(raised.value) == "SdfDataset index lists must not mix bool and int values"
    for key, error in (([0, 4], IndexError), ([1, -5], IndexError), ([0, "1"], TypeError), ([1.5], TypeError),
                       ("01", TypeError), ({0: 1}, TypeError), (slice(None, None, 0), ValueError)):
        with pytest.raises(error):
            dataset[key]


def test_dataset_selection_of_a_broken_record_raises(tmp_path):
    dataset = q.SdfDataset.open(write(tmp_path, sd_text(4, broken={1, 2})))
    assert titles(dataset[[0, 3]]) == ["mol0", "mol3"]
    with pytest.raises(q.BatchValidationError) as raised:
        dataset[[3, 2, 1]]
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [(2, "read_sdf"), (1, "read_sdf")]
    assert "first error at read_sdf: SDF reading failed: SDF record 2" in str(raised.value)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"size": 0, "indices": [0]}, ValueError, "size must be >= 1"),
    ({"indices": [0]}, NotImplementedError, "indices=... for SdfDataset.batches() is not implemented yet"),
    ({"errors": "ignore"}, ValueError, "unsupported errors mode 'ignore', expected one of: raise, keep"),
    ({"n_jobs": 0}, ValueError, "n_jobs must be >= 1"),
])
def test_dataset_batches_argument_refusals(tmp_path, kwargs, error, message):
    dataset = q.SdfDataset.open(write(tmp_path, sd_text(2)))
    with pytest.raises(error) as raised:
        dataset.batches(**kwargs)
    assert str(raised.value) == message


def test_dataset_batches(tmp_path):
    dataset = q.SdfDataset.open(write(tmp_path, sd_text(5, broken={2})))
    for progress_bar in (False, True):
        batches = dataset.batches(size=2, errors="keep", n_jobs=2, progress_bar=progress_bar)
        assert [titles(b) for b in batches] == [["mol0", "mol1"], [("error", 2, "read_sdf"), "mol3"], ["mol4"]]
        assert batches.next_batch() is None and batches.next_batch() is None
    raising = dataset.batches(size=2)
    raising.next_batch()
    with pytest.raises(q.BatchValidationError):
        raising.next_batch()
    assert titles(raising.next_batch()) == ["mol4"]
    assert list(q.SdfDataset.open(write(tmp_path, "", "empty.sdf")).batches(progress_bar=True)) == []


# Another thread runs while a file is indexed. With the switch interval raised far beyond the
# test's length, the waiting thread gets the interpreter lock only when the caller lets it go, so
# a thread that has run by the time open returns shows that indexing let it go.
@pytest.mark.parametrize("road", ["open", "open_with_params"])
def test_other_threads_run_while_a_file_is_indexed(tmp_path, road):
    # Records of nothing but their end line are the slowest to index for their size.
    path = write(tmp_path, "$$$$\n" * 500_000)
    go, ran = threading.Event(), threading.Event()

    def waiter():
        go.wait()
        ran.set()

    thread = threading.Thread(target=waiter)
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        thread.start()
        go.set()
        dataset = q.SdfDataset.open(path) if road == "open" else q.SdfDataset.open_with_params(path, q.SdfReadParams())
        ran_during_open = ran.is_set()
    finally:
        sys.setswitchinterval(interval)
        thread.join(timeout=60)
    assert len(dataset) == 500_000
    assert ran_during_open
