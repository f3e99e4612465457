"""The optimised build's training road (tools/pgo/train.py) must walk the road it is meant to: a
molecule it makes that the reader refuses trains the error path instead, and the profile would
quietly favour it. Every one is read, and its Kekule text reads back to the same molecule."""
import importlib.util
from pathlib import Path

import quillmere as q

ROOT = Path(__file__).resolve().parents[3]


def load_training():
    spec = importlib.util.spec_from_file_location("pgo_train", ROOT / "tools" / "pgo" / "train.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_training_molecules_read_and_round_trip_through_kekule_form():
    train = load_training()
    rng = train.random.Random(train.SEED)
    texts = [train.molecule(rng) for _ in range(train.COUNT)]
    assert len(set(texts)) > train.COUNT * 0.9
    for text in texts:
        m = q.Molecule.from_smiles(text)
        kekule = m.to_smiles_with_params(train.KEKULE)
        assert q.Molecule.from_smiles(kekule).to_smiles() == m.to_smiles(), text


def test_training_sd_records_read_back_as_the_molecules_written():
    # Every SD road of the training reads what it was written from, in each of its line forms: a
    # record refused or read wrong would train the reader's error paths instead.
    train = load_training()
    rng = train.random.Random(train.SEED)
    molecules = [q.Molecule.from_smiles(train.molecule(rng)) for _ in range(train.SD_COUNT)]
    for n, m in enumerate(molecules):
        own = m.to_sdf()
        other = train.other_writer_record(own, n, train.unassigned_centres(m))
        for text in (own, other, m.to_sdf_with_params(train.V3000)):
            assert q.Molecule.from_sdf(text).to_smiles() == m.to_smiles(), text
        record = q.SdfRecord.from_sdf(other)
        assert record.data_fields() == [("ID", f"QM-{n}"), ("source", "training")]
