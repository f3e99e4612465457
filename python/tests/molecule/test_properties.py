"""Molecule, atom and bond properties: the properties block copy, lookups, text forms and the
registration of the property classes."""
import pytest

import quillmere as q


@pytest.fixture
def named():
    # A name, a CX block (kept as "_CXSMILES_Data") with atom properties, and the computed keys
    # that reading records.
    return q.Molecule.from_smiles("CC(=O)O |atomProp:0.label.m\u00e9thyl:3.charge.-1|  acetic acid")


def test_properties_block(named):
    props = named.properties()
    assert isinstance(props, q.MoleculeProperties)
    assert props.name() == "acetic acid"
    assert props.sdf_data_fields() == [] and props.sdf_property_lists() == []
    stored = props.props()
    keys = list(stored)
    assert keys == sorted(keys, key=lambda k: k.encode()) and "__computedProps" in keys
    assert all(isinstance(v, q.PropertyValue) for v in stored.values())
    assert stored["_CXSMILES_Data"].as_string() == "|atomProp:0.label.m\u00e9thyl:3.charge.-1|"
    assert props.prop("_CXSMILES_Data").as_string() == stored["_CXSMILES_Data"].as_string()
    assert props.prop("_cxsmiles_data") is None and props.prop("") is None


def test_computed_keys(named):
    props = named.properties()
    names = props.computed_prop_names()
    assert names and all(isinstance(n, str) for n in names)
    assert names == q.property_value_to_text(props.prop("__computedProps"))[1:-1].split(",")
    assert all(props.is_prop_computed(n) for n in names)
    assert not props.is_prop_computed("_CXSMILES_Data")
    assert not props.is_prop_computed(names[0].upper())
    assert props.prop("__computedProps").kind() == q.PropertyValueKind.StringVector


def test_a_molecule_without_name():
    assert q.Molecule.from_smiles("CO").properties().name() is None


def test_each_read_gives_new_copies(named):
    first, second = named.properties(), named.properties()
    assert first is not second
    assert first.prop("_CXSMILES_Data") is not first.prop("_CXSMILES_Data")
    assert named.property("_CXSMILES_Data") is not named.property("_CXSMILES_Data")


def test_molecule_property(named):
    value = named.property("_CXSMILES_Data")
    assert value.kind() == q.PropertyValueKind.String
    assert named.property(key="_CXSMILES_Data").as_string() == value.as_string()
    assert named.property("missing") is None
    with pytest.raises(q.PropertyValueError) as info:
        value.as_uint()
    assert str(info.value) == "property value has kind String, expected UInt"
    assert (info.value.domain, info.value.kind) == ("property", "KindMismatch")
    assert (info.value._actual, info.value._expected) == (q.PropertyValueKind.String, q.PropertyValueKind.UInt)


@pytest.mark.parametrize("atom, key, text", [(0, "label", "m\u00e9thyl"), (3, "charge", "-1"), (1, "label", None),
                                             (0, "Label", None), (4, "label", None), (2**64 - 1, "label", None)])
def test_atom_property_string(named, atom, key, text):
    assert named.atom_property_string(atom, key) == text
    assert named.atom_property_string(id=atom, key=key) == text


def test_bond_property_string():
    # Bonds keep their numbers in text order when clean-up is skipped.
    mol = q.Molecule.from_smiles_with_params("CCO", q.SmilesParseParams(skip_cleanup=True, sanitize=False))
    assert [mol.bond_property_string(i, "_cxsmilesBondIdx") for i in range(2)] == ["0", "1"]
    assert mol.bond_property_string(2, "_cxsmilesBondIdx") is None  # id equal to the bond count
    assert mol.bond_property_string(0, "other") is None


@pytest.mark.parametrize("method", ["atom_property_string", "bond_property_string"])
@pytest.mark.parametrize("args, error", [((-1, "k"), OverflowError), (("0", "k"), TypeError),
                                         ((0.0, "k"), TypeError), ((0, 1), TypeError), ((0,), TypeError)])
def test_row_property_refusals(named, method, args, error):
    with pytest.raises(error):
        getattr(named, method)(*args)


@pytest.mark.parametrize("bad", [1, None, b"key"])
def test_keys_must_be_str(named, bad):
    with pytest.raises(TypeError):
        named.property(bad)
    with pytest.raises(TypeError):
        named.properties().prop(bad)
    with pytest.raises(TypeError):
        named.properties().is_prop_computed(bad)


def test_registration_order_and_classes():
    assert issubclass(q.PropertyStringError, ValueError)
    names = q.__all__
    i = names.index("PropertyStringError")
    assert names[i:i + 7] == ["PropertyStringError", "property_value_to_text", "PropertyValueKind",
                              "PropertyValue", "MoleculeProperties", "SdfPropertyList", "SdfPropertyListTarget"]
    assert q.property_value_to_text.__module__ == "quillmere"
    assert q.property_value_to_text.__text_signature__ == "(value)"
    assert q.Molecule.atom_property_string.__text_signature__ == "($self, id, key)"
    assert q.MoleculeProperties.prop.__text_signature__ == "($self, key)"


@pytest.mark.parametrize("cls", [q.PropertyValue, q.MoleculeProperties, q.SdfPropertyList])
def test_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()
