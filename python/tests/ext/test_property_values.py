"""Stored property values of every kind, made by `qm_error_test`: the kind, the kind-tested
accessors with their refusals, and the text form."""
import math

import pytest

import qm_error_test as t

ACCESSORS = ["as_string", "as_int", "as_uint", "as_int_vector", "as_double", "as_bool"]
KIND_OF_ACCESSOR = {"as_string": "String", "as_int": "Int", "as_uint": "UInt", "as_int_vector": "IntVector",
                    "as_double": "Double", "as_bool": "Bool"}

# sample, kind, the accessor that reads it (None for StringVector), its value, the text form
SAMPLES = [
    ("string", "String", "as_string", "caf\u00e9", "caf\u00e9"),
    ("string_empty", "String", "as_string", "", ""),
    ("int", "Int", "as_int", -2147483648, "-2147483648"),
    ("uint", "UInt", "as_uint", 4294967295, "4294967295"),
    ("int_vector", "IntVector", "as_int_vector", [1, -2, 3], "[1,-2,3]"),
    ("int_vector_empty", "IntVector", "as_int_vector", [], "[]"),
    ("string_vector", "StringVector", None, None, "[a,b,c,]"),
    ("string_vector_empty", "StringVector", None, None, "[]"),
    ("double", "Double", "as_double", 2.5, "2.5"),
    ("double_negative_zero", "Double", "as_double", -0.0, "-0"),
    ("double_infinity", "Double", "as_double", -math.inf, "-inf"),
    ("bool_true", "Bool", "as_bool", True, "1"),
    ("bool_false", "Bool", "as_bool", False, "0"),
]


@pytest.mark.parametrize("sample, kind, accessor, value, text", SAMPLES, ids=[s[0] for s in SAMPLES])
def test_kind_accessor_and_text(sample, kind, accessor, value, text):
    v = t.property_value(sample)
    assert v.kind() == getattr(t.PropertyValueKind, kind)
    assert v.kind() is v.kind()  # one shared member per kind
    if accessor is not None:
        got = getattr(v, accessor)()
        assert type(got) is type(value) and got == value
        if isinstance(value, float):
            assert math.copysign(1, got) == math.copysign(1, value)
        if isinstance(value, list):
            got.append(7)
            assert getattr(v, accessor)() == value  # a new list every call
    assert t.property_value_to_text(v) == t.property_value_to_text(value=v) == text


def test_nan_reads_back_as_nan():
    v = t.property_value("double_nan")
    assert math.isnan(v.as_double())
    assert t.property_value_to_text(v) in ("nan", "-nan")


@pytest.mark.parametrize("sample, kind", [(s[0], s[1]) for s in SAMPLES])
@pytest.mark.parametrize("accessor", ACCESSORS)
def test_other_accessors_refuse_with_both_kinds(sample, kind, accessor):
    expected = KIND_OF_ACCESSOR[accessor]
    if expected == kind:
        return
    v = t.property_value(sample)
    with pytest.raises(t.PropertyValueError) as info:
        getattr(v, accessor)()
    e = info.value
    assert isinstance(e, ValueError)
    assert str(e) == f"property value has kind {kind}, expected {expected}"
    assert (e.domain, e.kind) == ("property", "KindMismatch")
    assert e._actual == getattr(t.PropertyValueKind, kind)
    assert e._expected == getattr(t.PropertyValueKind, expected)


def test_text_that_is_not_utf8_is_refused_by_strict_decoding():
    v = t.property_value("string_not_utf8")
    with pytest.raises(UnicodeDecodeError):
        v.as_string()
    with pytest.raises(UnicodeDecodeError):
        t.property_value_to_text(v)


@pytest.mark.parametrize("bad", ["text", 1, None, t.PropertyValueKind.Int])
def test_text_form_needs_a_property_value(bad):
    with pytest.raises(TypeError, match="PropertyValue"):
        t.property_value_to_text(bad)


def test_property_values_cannot_be_made_from_python():
    with pytest.raises(TypeError):
        t.PropertyValue()
    with pytest.raises(TypeError):
        t.MoleculeProperties()
