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
