"""Every registered class against its catalogue entry (name, module, text signature, docstring,
base, flags, place in `__all__`), one table for `quillmere` and one for the test-only module, plus
checks of the catalogue data itself."""
import importlib
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools" / "codegen"))

import gen_py_classes  # noqa: E402

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    import tomli as tomllib  # type: ignore[no-redef]

BASETYPE = 1 << 10
HAVE_GC = 1 << 14
DISALLOW_INSTANTIATION = 1 << 7
IMMUTABLETYPE = 1 << 8
SEQUENCE_OR_MAPPING = (1 << 5) | (1 << 6)

CATALOGUES = {"quillmere": ROOT / "data" / "py_classes.toml", "qm_frame_test": ROOT / "python/tests/ext/frame_test.toml"}


def load(path: Path) -> gen_py_classes.Model:
    text = path.read_text(encoding="utf-8")
    return gen_py_classes.Model(tomllib.loads(text), text.splitlines(), path.name)


def registered_rows():
    # Every class of the module's catalogue, registered or not, so that a missing class fails its row;
    # the test module registers some classes only on request.
    rows = []
    for module_name, path in CATALOGUES.items():
        module = importlib.import_module(module_name)
        rows += [(module_name, c) for c in load(path).classes
                 if module_name == "quillmere" or c.name in getattr(module, "__all__", ())]
    return rows


ROWS = registered_rows()


@pytest.mark.parametrize("module_name, entry", ROWS, ids=[f"{m}.{c.name}" for m, c in ROWS])
def test_registered_class_matches_its_entry(module_name, entry):
    module = sys.modules[module_name]
    assert hasattr(module, entry.name), f"{entry.name} is not in the module"
    cls = getattr(module, entry.name)
    assert isinstance(cls, type)
    assert cls.__name__ == cls.__qualname__ == entry.name
    assert cls.__module__ == (entry.module or "builtins")
    assert repr(cls) == f"<class '{entry.module or 'builtins'}.{entry.name}'>"
    assert cls.__bases__ == (object,)
    constructible = entry.signature is not None
    assert cls.__text_signature__ == (f"({entry.signature})" if constructible else None)
    assert cls.__doc__ == (entry.doc or ("" if constructible else None))
    flags = cls.__flags__
    assert not flags & (BASETYPE | IMMUTABLETYPE | SEQUENCE_OR_MAPPING)
    assert bool(flags & DISALLOW_INSTANTIATION) == (not constructible)
    assert bool(flags & HAVE_GC) == entry.gc
    assert module.__all__.count(entry.name) == 1


@pytest.mark.parametrize("module_name", CATALOGUES)
def test_built_classes_are_registered_in_catalogue_order(module_name):
    module = importlib.import_module(module_name)
    model = load(CATALOGUES[module_name])
    registered = [c.name for c in model.classes if c.name in module.__all__]
    # Every class is registered at import; the test module registers Broken only on request.
    expected = {c.name for c in model.classes} if module_name == "quillmere" else set(model.built)
    assert expected - set(registered) <= {"Broken"}
    assert [n for n in module.__all__ if n in registered] == registered


def test_quillmere_catalogue_data():
    model = load(CATALOGUES["quillmere"])
    classes = model.classes
    assert len(classes) == 272
    assert sum(c.signature is not None for c in classes) == 92
    assert [c.name for c in classes if c.module is None] == [
        "StereoisomerOptions", "StereoisomerRandomSource", "StereoisomerIterator"]
    raw = tomllib.loads(CATALOGUES["quillmere"].read_text(encoding="utf-8"))
    entries = raw["class"]
    assert sum("enum_members" in e for e in entries) == 26
    assert [e["name"] for e in entries if "enum_compare" in e] == ["RotatableBondsOptions", "MmffVariant"]
    # The catalogue order is the registration order: groups appear in their own order.
    groups = [g["name"] for g in raw["group"]]
    order = [groups.index(e["group"]) for e in entries]
    assert order == sorted(order)
    assert (classes[0].name, classes[-1].name) == ("Molecule", "EmbedMultipleConfsResult")
