"""MoleculeBatch from SD data (text, files, dataset records), the bounds-matrix lists, and the same
work spread over processes through pickled molecules."""
import gzip
import itertools
import multiprocessing
import pathlib
import pickle

import numpy as np
import pytest

import pool_workers
import quillmere as q
from shared_data import missing_shared_data

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"
SMILES = ["CCO", "c1ccccc1O", "CC(=O)Nc1ccc(O)cc1", "C[C@H](N)C(=O)O", "O=C=O"]
BROKEN_RECORD = "broken\n\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"
QUERY_RECORD = ("query\n  Quillmere\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
                "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                "  1  2  8  0\nM  END\n$$$$\n")


def sd_text(smiles, broken=()):
    records = []
    for i, text in enumerate(smiles):
        if i in broken:
            records.append(BROKEN_RECORD)
            continue
        block = q.Molecule.from_smiles(text).to_sdf()
        records.append(f"mol{i}" + block)
    return "".join(records)


def write(tmp_path, text, name="in.sdf"):
    path = tmp_path / name
    path.write_bytes(text.encode())
    return str(path)


def outline(batch):
    """Each record as its canonical SMILES, or (index, operation) of its error."""
    return [r.to_smiles() if isinstance(r, q.Molecule) else (r.index(), r.operation()) for r in batch.records()]


def corpus(count):
    if not CORPUS.exists():
        missing_shared_data("shared ChEMBL corpus not present")
    with gzip.open(CORPUS, "rt") as lines:
        texts = [line.split()[0] for line in itertools.islice(lines, count)]
    batch = q.MoleculeBatch.from_smiles_list_with_params(texts, q.SmilesParseParams(), q.BatchParams(errors="keep"))
    return batch.with_valid_records()


def test_chembl_written_as_sd_reads_back_alike_on_every_road(tmp_path):
    batch = corpus(1000)
    expected = batch.to_smiles_list()
    text = "".join(m.to_sdf() for m in batch.to_list())
    path = write(tmp_path, text)
    roads = {
        "sequential": q.MoleculeBatch.read_sdf(path),
        "indexed with a bar": q.MoleculeBatch.read_sdf(path, progress_bar=True),
        "indexed on 3 jobs": q.MoleculeBatch.read_sdf(path, n_jobs=3, progress_bar=True),
        "text": q.MoleculeBatch.from_sdf_records(text),
        "text with CR LF on 2 jobs": q.MoleculeBatch.from_sdf_records(text.replace("\n", "\r\n"), n_jobs=2),
        "dataset records": q.MoleculeBatch.from_dataset_indices(q.SdfDataset.open(path), range(len(expected)),
                                                                "raise"),
    }
    for road, read in roads.items():
        assert read.to_smiles_list() == expected, road
        assert read.parallel_jobs() is None and read.progress_bar() is None, road


def test_crlf_line_ends_read_as_lf():
    text = sd_text(SMILES)
    lf = q.MoleculeBatch.from_sdf_records(text)
    crlf = q.MoleculeBatch.from_sdf_records(text.replace("\n", "\r\n"))
    assert outline(crlf) == outline(lf) == [q.Molecule.from_smiles(s).to_smiles() for s in SMILES]
    assert [m.properties().name() for m in crlf.to_list()] == [f"mol{i}" for i in range(5)]


@pytest.mark.parametrize("text, count", [
    ("", 0),
    ("\n\n   \n", 0),
    (sd_text(SMILES[:2]) + "\n\n", 2),  # blank lines after the last record make none
    (sd_text(SMILES[:2])[:-len("$$$$\n")], 2),  # the last record without its end line still counts
])
def test_record_count_of_texts(text, count):
    assert len(q.MoleculeBatch.from_sdf_records(text)) == count


def test_a_malformed_record_in_both_modes(tmp_path):
    text = sd_text(SMILES[:3], broken={1})
    kept = q.MoleculeBatch.from_sdf_records(text, errors="keep")
    assert len(kept) == 3 and kept.valid_count() == 2
    error = kept.get(1)
    assert (error.index(), error.operation()) == (1, "batch.read_sdf_records_from_str")
    assert error.message().startswith("SDF record 1 at byte ")
    with pytest.raises(q.BatchValidationError) as raised:
        q.MoleculeBatch.from_sdf_records(text)
    assert [(e.index(), e.operation()) for e in raised.value.errors()] == [(1, "batch.read_sdf_records_from_str")]

    path = write(tmp_path, text)
    assert outline(q.MoleculeBatch.read_sdf(path, errors="keep"))[1] == (1, "read_sdf")
    assert outline(q.MoleculeBatch.read_sdf(path, errors="keep", progress_bar=True))[1] == (1, "batch.read_sdf_dataset")


# Three records, the second of which cannot be read: its title holds a byte that is not UTF-8, or
# a data value a line longer than the most one line may hold. Each gives the file's bytes and where
# each record starts.
def records_with_a_bad_second(bad):
    records = [f"mol{i}".encode() + q.Molecule.from_smiles(s).to_sdf().encode() for i, s in enumerate(SMILES[:3])]
    if bad == "byte":
        records[1] = records[1].replace(b"mol1", b"mol\xff1", 1)
    else:
        records[1] = records[1].replace(b"$$$$", b"> <blob>\n" + b"x" * (1 << 26) + b"x\n\n$$$$")
    starts = list(itertools.accumulate((len(r) for r in records), initial=0))
    return b"".join(records), starts


def batch_records(batches):
    return [r for batch in batches for r in batch.records()]


# Every road that reads a file into batches, with the operation its record errors carry.
BATCH_ROADS = {
    "read_sdf": (lambda p, mode: q.MoleculeBatch.read_sdf(p, errors=mode).records(), "read_sdf"),
    "read_sdf on one job": (lambda p, mode: q.MoleculeBatch.read_sdf(p, errors=mode, n_jobs=1).records(), "read_sdf"),
    "read_sdf on two jobs": (lambda p, mode: q.MoleculeBatch.read_sdf(p, errors=mode, n_jobs=2).records(), "read_sdf"),
    "read_sdf with a bar": (lambda p, mode: q.MoleculeBatch.read_sdf(p, errors=mode, progress_bar=True).records(),
                            "batch.read_sdf_dataset"),
    "read_sdf_with_params on one job": (
        lambda p, mode: q.MoleculeBatch.read_sdf_with_params(p, q.SdfReadParams(), mode, 1, False).records(),
        "read_sdf"),
    "SdfReader": (lambda p, mode: batch_records(q.SdfReader.open(p).batches(10, errors=mode)), "read_sdf"),
    "SdfRecordStream.batches": (lambda p, mode: batch_records(q.SdfRecordStream.open(p).batches(10, mode, None)),
                                "read_sdf"),
    "SdfDataset.batches": (lambda p, mode: batch_records(q.SdfDataset.open(p).batches(10, errors=mode)), "read_sdf"),
}


# A byte that is not UTF-8 fails only the record that holds it: one error at its index, on every
# road, whatever the mode, and the records after it are read.
@pytest.mark.parametrize("mode", ["keep", "raise"])
@pytest.mark.parametrize("road", BATCH_ROADS)
def test_a_bad_byte_fails_only_its_record_on_every_batch_road(tmp_path, road, mode):
    data, _ = records_with_a_bad_second("byte")
    path = tmp_path / "bad.sdf"
    path.write_bytes(data)
    read, operation = BATCH_ROADS[road]
    if mode == "keep":
        records = read(str(path), mode)
        assert [r.properties().name() if isinstance(r, q.Molecule) else (r.index(), r.operation())
                for r in records] == ["mol0", (1, operation), "mol2"]
        errors = [records[1]]
    else:
        with pytest.raises(q.BatchValidationError) as raised:
            read(str(path), mode)
        errors = raised.value.errors()
        assert [(e.index(), e.operation()) for e in errors] == [(1, operation)]
    assert errors[0].message().endswith("stream did not contain valid UTF-8")


# The same on the roads that hand out records: the stream counts the failed record as one, and after
# each record its counters stand where the next one starts; the dataset fails that record alone.
def test_a_bad_byte_fails_only_its_record_on_every_record_road(tmp_path):
    data, starts = records_with_a_bad_second("byte")
    path = tmp_path / "bad.sdf"
    path.write_bytes(data)
    lines_before = data[:starts[1]].count(b"\n")
    stream = q.SdfRecordStream.open(str(path))
    seen = []
    for _ in range(4):
        try:
            record = stream.next_record()
            seen.append(None if record is None else (record.index(), record.title()))
        except q.SdfError as e:
            seen.append((e.kind, str(e)))
        seen.append((stream.records_consumed(), stream.bytes_consumed()))
    assert seen == [(0, "mol0"), (1, starts[1]),
                    ("Read", f"SDF reading failed: SDF record 1 at byte {starts[1]}, line {lines_before} "
                             "failed: stream did not contain valid UTF-8"), (2, starts[2]),
                    (2, "mol2"), (3, starts[3]),
                    None, (3, starts[3])]
    dataset = q.SdfDataset.open(str(path))
    assert [m.byte_range() for m in (dataset.metadata(i) for i in range(len(dataset)))] == list(
        zip(starts, starts[1:]))
    assert (dataset.record(0).title(), dataset.record(2).title()) == ("mol0", "mol2")
    with pytest.raises(q.SdfError, match="stream did not contain valid UTF-8"):
        dataset.record(1)
    # A first record that cannot be read is the one error of Molecule.read_sdf.
    first_bad = tmp_path / "first_bad.sdf"
    first_bad.write_bytes(data[starts[1]:])
    with pytest.raises(q.SdfError) as raised:
        q.Molecule.read_sdf(str(first_bad))
    assert (raised.value.kind, str(raised.value)) == (
        "Read", "SDF reading failed: SDF record 0 at byte 0, line 0 failed: stream did not contain valid UTF-8")


@pytest.fixture(scope="module")
def long_line_file(tmp_path_factory):
    data, starts = records_with_a_bad_second("line")
    path = tmp_path_factory.mktemp("long") / "long_line.sdf"
    path.write_bytes(data)
    return str(path), starts


LINE_TOO_LONG = "SD line longer than 67108864 bytes, the most one line may hold"


# A line past the limit fails its record on the roads that read forward, which go on after it; the
# roads that index the file first (a dataset, a read with a bar) refuse the file whole, whatever the
# mode, as they refuse any file they cannot index. No road drops a record without an error.
@pytest.mark.parametrize("road", BATCH_ROADS)
def test_a_line_too_long_fails_its_record_or_the_whole_read(long_line_file, road):
    path, _ = long_line_file
    read, operation = BATCH_ROADS[road]
    if road in ("read_sdf with a bar", "SdfDataset.batches"):
        with pytest.raises(q.SdfError if road == "SdfDataset.batches" else q.BatchValidationError) as raised:
            read(path, "keep")
        assert str(raised.value).endswith(LINE_TOO_LONG)
        return
    records = read(path, "keep")
    assert [r.properties().name() if isinstance(r, q.Molecule) else (r.index(), r.operation())
            for r in records] == ["mol0", (1, operation), "mol2"]
    assert records[1].message().endswith(LINE_TOO_LONG)


def test_a_line_too_long_fails_its_record_in_a_stream(long_line_file):
    path, starts = long_line_file
    stream = q.SdfRecordStream.open(path)
    assert stream.next_record().title() == "mol0"
    with pytest.raises(q.SdfError) as raised:
        stream.next_record()
    assert str(raised.value).startswith(f"SDF reading failed: SDF record 1 at byte {starts[1]}, line ")
    assert str(raised.value).endswith(f" failed: {LINE_TOO_LONG}")
    assert (stream.records_consumed(), stream.bytes_consumed()) == (2, starts[2])
    assert [r.title() for r in stream] == ["mol2"]


def test_query_records_are_error_records_on_every_road(tmp_path):
    text = sd_text(SMILES[:1]) + QUERY_RECORD
    path = write(tmp_path, text)
    for batch in (q.MoleculeBatch.from_sdf_records(text, errors="keep"),
                  q.MoleculeBatch.read_sdf(path, errors="keep"),
                  q.MoleculeBatch.read_sdf(path, errors="keep", progress_bar=True),
                  q.MoleculeBatch.from_dataset_indices(q.SdfDataset.open(path), [1, 0], "keep")):
        assert batch.valid_count() == 1 and batch.invalid_count() == 1


def test_five_records_in_batches_of_two(tmp_path):
    path = write(tmp_path, sd_text(SMILES))
    for batches in (q.SdfReader.open(path).batches(size=2),
                    q.SdfRecordStream.open(path).batches(2, "raise", None),
                    q.SdfDataset.open(path).batches(size=2)):
        assert [len(b) for b in batches] == [2, 2, 1]
        assert batches.next_batch() is None


def test_dataset_indices_in_any_order_with_repeats(tmp_path):
    dataset = q.SdfDataset.open(write(tmp_path, sd_text(SMILES)))
    picked = q.MoleculeBatch.from_dataset_indices(dataset, [2, 0, 2], q.BatchErrorMode.RAISE)
    assert [m.properties().name() for m in picked.to_list()] == ["mol2", "mol0", "mol2"]
    assert len(q.MoleculeBatch.from_dataset_indices(dataset, [0, 0], "keep")) == 2
    beyond = q.MoleculeBatch.from_dataset_indices(dataset, [1, 9], "keep")
    assert outline(beyond)[1] == (9, "read_sdf")
    with pytest.raises(q.BatchValidationError):
        q.MoleculeBatch.from_dataset_indices(dataset, [9], "raise")
    assert len(q.MoleculeBatch.from_dataset_indices(dataset, [], "raise")) == 0


def test_error_modes_and_coordinate_texts_alike():
    text = sd_text(SMILES[:3], broken={1})
    for errors in ("KEEP", 2, q.BatchErrorMode.KEEP):
        assert len(q.MoleculeBatch.from_sdf_records(text, errors=errors)) == 3
    for errors in (None, True, "Raise", q.BatchErrorMode.RAISE):
        with pytest.raises(q.BatchValidationError):
            q.MoleculeBatch.from_sdf_records(text, errors=errors)
    good = sd_text(SMILES[:2])
    assert outline(q.MoleculeBatch.from_sdf_records(good, errors="keep", coordinate_dim="2D")) == \
        outline(q.MoleculeBatch.from_sdf_records(good, errors="keep", coordinate_dim="2d"))
    assert outline(q.MoleculeBatch.from_sdf_records(good, errors="keep", coordinate_dim="3D")) == \
        outline(q.MoleculeBatch.from_sdf_records(good, errors="keep", coordinate_dim="3d"))


def test_keyword_flags_reach_the_reader():
    text = q.Molecule.from_smiles("CO").with_hydrogens().to_sdf()
    kept_hs = q.MoleculeBatch.from_sdf_records(text, remove_hs=False)
    assert kept_hs.get(0).num_atoms() == 6
    assert q.MoleculeBatch.from_sdf_records(text).get(0).num_atoms() == 2
    read = q.SdfReadParams(remove_hydrogens=False)
    assert q.MoleculeBatch.from_sdf_records_with_params(text, read, "raise", None).get(0).num_atoms() == 6


@pytest.mark.parametrize("call, error, message", [
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, coordinate_dim=None), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, coordinate_dim="xy"), ValueError,
     "unsupported coordinate_dim 'xy', expected one of: auto, 2d, 3d"),
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, errors=0), ValueError,
     "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, errors="ignore"), ValueError,
     "unsupported errors mode 'ignore', expected one of: raise, keep"),
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, n_jobs=0), ValueError, "n_jobs must be >= 1"),
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, n_jobs=-1), OverflowError, None),
    # coordinate_dim is checked before the error mode, and both before n_jobs
    (lambda t, p: q.MoleculeBatch.from_sdf_records(t, errors=0, n_jobs=0, coordinate_dim="xy"), ValueError,
     "unsupported coordinate_dim 'xy', expected one of: auto, 2d, 3d"),
    (lambda t, p: q.MoleculeBatch.read_sdf(p, errors=0, n_jobs=0), ValueError,
     "unsupported errors mode code 0, expected BatchErrorMode.RAISE or KEEP"),
    (lambda t, p: q.MoleculeBatch.read_sdf(p, n_jobs=0), ValueError, "n_jobs must be >= 1"),
    (lambda t, p: q.MoleculeBatch.read_sdf(p, progress_bar=None), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_sdf_records_with_params(t, None, "raise", None), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_sdf_records_with_params(t, q.SdfReadParams(), None, None), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_sdf_records_with_params(t, q.SdfReadParams(), "raise"), TypeError, None),
    (lambda t, p: q.MoleculeBatch.read_sdf_with_params(p, q.SdfReadParams(), "raise", None, None), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_dataset_indices(q.SdfDataset.open(p), "0", "raise"), TypeError, None),
    (lambda t, p: q.MoleculeBatch.from_dataset_indices(q.SdfDataset.open(p), [-1], "raise"), OverflowError, None),
])
def test_argument_refusals(tmp_path, call, error, message):
    text = sd_text(SMILES[:2])
    path = write(tmp_path, text)
    with pytest.raises(error) as raised:
        call(text, path)
    if message is not None:
        assert str(raised.value) == message


def test_parameter_forms_refuse_zero_jobs_through_the_batch_error(tmp_path):
    text = sd_text(SMILES[:2])
    path = write(tmp_path, text)
    for call in (lambda: q.MoleculeBatch.from_sdf_records_with_params(text, q.SdfReadParams(), "keep", 0),
                 lambda: q.MoleculeBatch.read_sdf_with_params(path, q.SdfReadParams(), "keep", 0, False),
                 lambda: q.MoleculeBatch.read_sdf_with_params(path, q.SdfReadParams(), "keep", 0, True)):
        with pytest.raises(q.BatchValidationError) as raised:
            call()
        [error] = raised.value.errors()
        assert (error.index(), error.operation(), error.message()) == (0, "n_jobs", "n_jobs must be >= 1")


def test_read_sdf_paths(tmp_path, monkeypatch):
    write(tmp_path, sd_text(SMILES[:2]), "home.sdf")
    monkeypatch.setenv("HOME", str(tmp_path))
    for bar in (False, True):
        assert len(q.MoleculeBatch.read_sdf("~/home.sdf", progress_bar=bar)) == 2
        with pytest.raises(q.BatchValidationError) as raised:
            q.MoleculeBatch.read_sdf(str(tmp_path / "missing.sdf"), errors="keep", progress_bar=bar)
        [error] = raised.value.errors()
        assert (error.index(), error.operation()) == (0, "read_sdf")
        assert error.message().startswith(str(tmp_path / "missing.sdf") + ": ")


def test_bounds_matrix_lists():
    batch = q.MoleculeBatch.from_smiles_list_with_params(["CCO", "not a smiles", "c1ccccc1O"], q.SmilesParseParams(),
                                                         q.BatchParams(errors="keep"))
    calls = []
    params = q.BatchQueryParams(n_jobs=2, progress_callback=lambda: calls.append(1))
    for matrices in (batch.dg_bounds_matrix_list(), batch.dg_bounds_matrix_list_with_params(params)):
        assert matrices[1] is None
        for i in (0, 2):
            single = batch.get(i).dg_bounds_matrix()
            assert matrices[i].dtype == np.float64 and matrices[i].shape == single.shape
            assert matrices[i].shape[0] == matrices[i].shape[1] == batch.get(i).num_atoms()
            assert np.array_equal(matrices[i], single)
    assert len(calls) == 3  # once per record, the error record included
    assert q.MoleculeBatch.from_smiles_list([]).dg_bounds_matrix_list() == []

    with pytest.raises(q.BatchValidationError) as raised:
        q.MoleculeBatch.from_smiles_list(["CC", ""]).dg_bounds_matrix_list()
    [error] = raised.value.errors()
    assert (error.index(), error.operation()) == (1, "batch.dg_bounds_matrix")


def test_a_spawned_process_pool_gives_what_the_batch_gives():
    if CORPUS.exists():
        batch = corpus(400)
    else:
        batch = q.MoleculeBatch.from_smiles_list(SMILES * 20)
    smiles = batch.to_smiles_list()
    morgan = [fp.on_bits() for fp in batch.fingerprint_morgan_list()]
    expected = list(zip(smiles, morgan))
    parts = [smiles[i:i + 37] for i in range(0, len(smiles), 37)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        over_molecules = pool.map(pool_workers.smiles_and_morgan, batch.to_list(), chunksize=16)
        over_partitions = pool.map(pool_workers.partition_smiles_and_morgan, parts)
    assert over_molecules == expected
    assert list(itertools.chain.from_iterable(over_partitions)) == expected


def with_data_items(block, atoms, title):
    """`block` (an SD record) under `title`, its data items replaced by a repeated name, a value of
    two lines and a per-atom list."""
    mol_block = block[:block.index("M  END") + len("M  END\n")]
    tags = " ".join(f"t{i}" for i in range(atoms))
    return (title + mol_block[mol_block.index("\n"):] + f"> <ID>\n{title}\n\n> <note>\nline one\nline two\n\n"
            f"> <ID>\nagain\n\n> <atom.prop.tag>\n{tags}\n\n$$$$\n")


def test_data_items_and_property_lists_alike_on_every_file_road(tmp_path):
    v3000 = q.MolBlockWriteParams(format=q.SdfFormat.V3000)
    made = [("v2000", q.Molecule.from_smiles("CCO"), None), ("v3000", q.Molecule.from_smiles("c1ccccc1O"), v3000),
            ("pickled", pickle.loads(pickle.dumps(q.Molecule.from_smiles("CC(=O)N"))), None)]
    text = "".join(with_data_items(m.to_sdf_with_params(p) if p else m.to_sdf(), m.num_atoms(), title)
                   for title, m, p in made)
    path = write(tmp_path, text)

    def seen(m):
        p = m.properties()
        tags = [m.atom_property_string(i, "tag") for i in range(m.num_atoms())]
        return p.name(), p.sdf_data_fields(), [(lst.name(), len(lst.values())) for lst in p.sdf_property_lists()], tags

    expected = [(title, [("ID", title), ("note", "line one\nline two"), ("ID", "again"), ("atom.prop.tag",
                 " ".join(f"t{i}" for i in range(m.num_atoms())))], [("tag", m.num_atoms())],
                 [f"t{i}" for i in range(m.num_atoms())]) for title, m, _ in made]
    stream = q.SdfRecordStream.open(path)
    records = [stream.next_record() for _ in made]
    assert stream.next_record() is None
    assert [r.data_fields() for r in records] == [e[1] for e in expected]
    roads = {
        "stream": [r.molecule() for r in records],
        "sequential batch": q.MoleculeBatch.read_sdf(path, n_jobs=1).to_list(),
        "indexed batch": q.MoleculeBatch.read_sdf(path, n_jobs=2).to_list(),
        "reader batches": [m for b in q.SdfReader.open(path).batches(size=2) for m in b.to_list()],
    }
    one = tmp_path / "one.sdf"
    one.write_text(text[:text.index("$$$$\n") + 5])
    roads["Molecule.read_sdf"] = [q.Molecule.read_sdf(str(one))]
    for road, molecules in roads.items():
        assert [seen(m) for m in molecules] == expected[:len(molecules)], road
