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
