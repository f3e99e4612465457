"""Read methods of exception fields kept under a leading underscore, and ResidueCodeParseError."""
import sys

import pytest

import quillmere as q

ACCESSORS = [
    (q.PropertyValueError, ["expected", "actual"]),
    (q.UffParameterError, ["kind"]),
    (q.UffOptimizationError, ["kind"]),
    (q.BioPdbReadError, ["stage", "line_number", "record_tag"]),
    (q.BioMmcifReadError, ["stage"]),
    (q.ResidueCodeParseError, ["input"]),
]
CASES = [(cls, name) for cls, names in ACCESSORS for name in names]


@pytest.mark.parametrize("cls, name", CASES, ids=[f"{c.__name__}.{n}" for c, n in CASES])
def test_accessor_reads_the_underscore_field(cls, name):
    method = getattr(cls, name)
    assert method.__name__ == name and method.__module__ == "quillmere"
    e = cls.__new__(cls)
    setattr(e, "_" + name, ("value", name))
    assert getattr(e, name)() == ("value", name)
    bare = cls.__new__(cls)
    with pytest.raises(AttributeError):
        getattr(bare, name)()


def test_property_value_error_methods_give_the_two_kinds():
    value = q.Molecule.from_smiles("CC").property("_StereochemDone")
    with pytest.raises(q.PropertyValueError) as info:
        value.as_bool()
    assert info.value.expected() == q.PropertyValueKind.Bool
    assert info.value.actual() == value.kind() == q.PropertyValueKind.Int


def test_residue_code_parse_error():
    e = q.ResidueCodeParseError("XYZ")
    assert isinstance(e, ValueError)
    assert str(e) == "unknown residue code name 'XYZ'"
    assert e.input() == "XYZ"
    with pytest.raises(q.ResidueCodeParseError, match="'ALA2'"):
        raise q.ResidueCodeParseError(input="ALA2")


@pytest.mark.parametrize("bad", [3, None, b"XYZ"])
def test_residue_code_parse_error_needs_a_str(bad):
    with pytest.raises(TypeError, match="input must be str"):
        q.ResidueCodeParseError(bad)


def test_embedded_modules_stay_loaded():
    assert "_quillmere_error_accessors" in sys.modules
    assert "_quillmere_residue_error" in sys.modules
