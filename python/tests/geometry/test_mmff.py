"""MMFF94 from Python: Molecule.mmff_properties and mmff_has_all_molecule_params, the MmffProperties
and MmffAtomProperties classes, MmffPropertiesParams, the MmffVariant members, and the exception a
failed query raises."""
import pytest

import quillmere as q

# Methane has MMFF94 parameters exactly when the build carries the parameter texts.
TEXTS_BUILT_IN = q.Molecule.from_smiles("C").mmff_has_all_molecule_params()
needs_no_texts = pytest.mark.skipif(TEXTS_BUILT_IN, reason="this build carries the MMFF parameter texts")


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


@needs_no_texts
def test_without_the_texts_a_typed_molecule_names_the_missing_table():
    m = mol("c1ccccc1O")
    with pytest.raises(q.MmffMolPropertiesError) as info:
        m.mmff_properties()
    e = info.value
    assert isinstance(e, ValueError)
    assert e.domain == "mmff_properties"
    assert e.kind == "Params"
    assert str(e) == "missing MMFF default data: MMFFPROP.PAR (MMFF94 atom-type properties)"
    assert e.__cause__ is None
    with pytest.raises(q.MmffMolPropertiesError):
        m.mmff_properties_with_params(q.MmffPropertiesParams("MMFF94s"))
    assert m.mmff_has_all_molecule_params() is False


@pytest.mark.parametrize("smiles", ["C[Zn]C", "[I-]", "[H]Cl"])
def test_an_untyped_atom_gives_invalid_properties_not_an_exception(smiles):
    m = mol(smiles) if smiles != "[H]Cl" else q.Molecule.from_smiles_with_params(
        smiles, q.SmilesParseParams(remove_hydrogens=False))
    props = m.mmff_properties()
    assert isinstance(props, q.MmffProperties)
    assert props.is_valid() is False
    assert m.mmff_has_all_molecule_params() is False
    rows = props.atoms()
    assert len(rows) == m.num_atoms()
    assert 0 in [r.atom_type() for r in rows]
    assert all(r.formal_charge() == 0.0 and r.partial_charge() == 0.0 for r in rows)
    assert props.variant() is q.MmffVariant.Mmff94


def test_atom_rows_and_indexed_access():
    props = mol("C[Zn]C").mmff_properties()
    rows = props.atoms()
    assert [r.atom_type() for r in rows] == [1, 0, 1]
    assert all(isinstance(r, q.MmffAtomProperties) for r in rows)
    assert props.atoms() is not rows and props.atoms()[0] is not rows[0]
    assert props.atom_type(0) == 1 and props.atom_type(1) == 0
    assert type(props.formal_charge(2)) is float and type(props.partial_charge(2)) is float
    for method in (props.atom_type, props.formal_charge, props.partial_charge):
        with pytest.raises(q.MmffMolPropertiesError) as info:
            method(3)
        assert info.value.kind == "AtomIndexOutOfRange"
        assert str(info.value) == "MMFF atom property index 3 is out of range for 3 atoms"
        with pytest.raises((OverflowError, TypeError)):
            method(-1)


@pytest.mark.parametrize("variant, member", [("MMFF94", "Mmff94"), ("MMFF94s", "Mmff94s")])
def test_the_params_select_the_variant(variant, member):
    params = q.MmffPropertiesParams(mmff_variant=variant)
    assert params.mmff_variant == variant
    props = mol("C[Zn]C").mmff_properties_with_params(params)
    assert props.variant() is getattr(q.MmffVariant, member)


def test_params_defaults_and_refused_variant_names():
    assert q.MmffPropertiesParams().mmff_variant == "MMFF94"
    assert q.MmffPropertiesParams("MMFF94s").mmff_variant == "MMFF94s"
    # Any text is a variant name and reads back as given; only the exact "MMFF94s" selects MMFF94s.
    for name in ["", "MMFF", "mmff94", "anything"]:
        params = q.MmffPropertiesParams(name)
        assert params.mmff_variant == name
        assert mol("C[Zn]C").mmff_properties_with_params(params).variant() is q.MmffVariant.Mmff94
    # "MMFF94s" but for case or spacing was meant as MMFF94s and would run MMFF94: refused.
    for name in ["mmff94s", "MMFF94S", " MMFF94s", "MMFF94s\n"]:
        with pytest.raises(ValueError, match="only the exact name 'MMFF94s' selects MMFF94s"):
            q.MmffPropertiesParams(name)
    with pytest.raises(TypeError):
        q.MmffPropertiesParams(94)
    with pytest.raises(TypeError):
        mol("C").mmff_properties_with_params("MMFF94")


def test_mmff_variant_members():
    v94, v94s = q.MmffVariant.Mmff94, q.MmffVariant.Mmff94s
    assert repr(v94) == "MmffVariant.Mmff94" and str(v94s) == "MmffVariant.Mmff94s"
    assert int(v94) == 0 and int(v94s) == 1
    # Identity equality: a member equals only itself, and serves as a dictionary key.
    assert v94 == v94 and v94 != v94s and v94 != 0
    assert {v94: "a", v94s: "b"}[q.MmffVariant.Mmff94s] == "b"
    with pytest.raises(TypeError):
        q.MmffVariant()


def test_the_query_leaves_the_molecule_as_it_was():
    m = mol("c1ccccc1[Zn]C")
    before = m.to_smiles()
    m.mmff_properties()
    m.mmff_has_all_molecule_params()
    assert m.to_smiles() == before


def test_registration_order():
    names = q.__all__
    order = [names.index(n) for n in ("MmffVariant", "MmffAtomProperties", "MmffMolPropertiesError",
                                      "MmffOptimizationError", "MmffPropertiesParams", "MmffProperties")]
    assert order == sorted(order)
