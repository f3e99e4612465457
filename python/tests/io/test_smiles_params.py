"""SMILES reading parameters: defaults, keyword-only conversion and the replacements map."""
import pytest

import quillmere as q

FLAGS = [("sanitize", True), ("allow_cxsmiles", True), ("strict_cxsmiles", True), ("parse_name", True),
         ("remove_hydrogens", True), ("skip_cleanup", False), ("debug_parse", False)]


def test_defaults():
    p = q.SmilesParseParams()
    assert [(name, getattr(p, name)) for name, _ in FLAGS] == FLAGS
    assert p.replacements == {}
    assert q.SmilesParseParams.__text_signature__ == (
        "(*, sanitize=True, allow_cxsmiles=True, strict_cxsmiles=True, parse_name=True, remove_hydrogens=True, "
        "skip_cleanup=False, debug_parse=False, replacements=None)")


@pytest.mark.parametrize("name, default", FLAGS)
def test_each_flag_is_stored(name, default):
    assert getattr(q.SmilesParseParams(**{name: not default}), name) is (not default)


@pytest.mark.parametrize("kwargs, error", [
    ({"sanitize": None}, TypeError), ({"sanitize": 1}, TypeError), ({"replacements": {"a": 1}}, TypeError),
    ({"replacements": {1: "a"}}, TypeError), ({"replacements": [("a", "b")]}, TypeError),
    ({"no_such": True}, TypeError),
])
def test_conversion_errors(kwargs, error):
    with pytest.raises(error):
        q.SmilesParseParams(**kwargs)


def test_arguments_are_keyword_only():
    with pytest.raises(TypeError):
        q.SmilesParseParams(True)


def test_replacements_read_back_in_key_order_as_new_dicts():
    p = q.SmilesParseParams(replacements={"{z}": "C", "{b}": "N", "{a}": "O"})
    first, second = p.replacements, p.replacements
    assert list(first) == ["{a}", "{b}", "{z}"] and first == {"{a}": "O", "{b}": "N", "{z}": "C"}
    assert first is not second and first == second
    first["{q}"] = "S"
    assert "{q}" not in p.replacements
    assert q.SmilesParseParams(replacements=None).replacements == {}


def test_objects_are_immutable_values():
    p = q.SmilesParseParams()
    with pytest.raises(AttributeError):
        p.sanitize = False
    assert p != q.SmilesParseParams()  # identity equality


WRITE_FLAGS = [("do_isomeric_smiles", True), ("do_kekule", False), ("canonical", True), ("clean_stereo", True),
               ("all_bonds_explicit", False), ("all_hydrogens_explicit", False), ("include_dative_bonds", True),
               ("ignore_atom_map_numbers", False)]
RANDOM_FLAGS = [("do_isomeric_smiles", True), ("do_kekule", False), ("all_bonds_explicit", False),
                ("all_hydrogens_explicit", False)]


@pytest.mark.parametrize("cls, flags", [(q.SmilesWriteParams, WRITE_FLAGS), (q.RandomSmilesWriteParams, RANDOM_FLAGS)])
def test_write_parameter_defaults_and_flags(cls, flags):
    assert [(name, getattr(cls(), name)) for name, _ in flags] == flags
    for name, default in flags:
        assert getattr(cls(**{name: not default}), name) is (not default)
    with pytest.raises(TypeError):
        cls(True)
    with pytest.raises(TypeError):
        cls(**{flags[0][0]: None})


@pytest.mark.parametrize("value, read", [(None, None), (0, 0), (2**64 - 1, 2**64 - 1)])
def test_rooted_at_atom(value, read):
    assert q.SmilesWriteParams(rooted_at_atom=value).rooted_at_atom == read
    assert q.SmilesWriteParams().rooted_at_atom is None


@pytest.mark.parametrize("value", [-1, 2**64])
def test_rooted_at_atom_out_of_range(value):
    with pytest.raises(OverflowError):
        q.SmilesWriteParams(rooted_at_atom=value)


def test_fragment_parameters():
    p = q.FragmentSmilesWriteParams([2, 0, 2])
    assert p.atoms == [2, 0, 2] and p.atoms is not p.atoms
    assert (p.bonds, p.atom_symbols, p.bond_symbols) == (None, None, None)
    assert p.smiles.canonical is True and p.smiles is not p.smiles
    assert q.FragmentSmilesWriteParams([]).atoms == []
    full = q.FragmentSmilesWriteParams(atoms=(1,), smiles=q.SmilesWriteParams(canonical=False), bonds=[],
                                       atom_symbols=["[*]"], bond_symbols=[])
    assert full.smiles.canonical is False
    assert (full.bonds, full.atom_symbols, full.bond_symbols) == ([], ["[*]"], [])
    read = full.atoms
    read.append(5)
    assert full.atoms == [1]


@pytest.mark.parametrize("args, kwargs, error", [
    (("12",), {}, TypeError), ((None,), {}, TypeError), ((), {}, TypeError), (([-1],), {}, OverflowError),
    (([0],), {"bonds": "1"}, TypeError), (([0],), {"smiles": q.RandomSmilesWriteParams()}, TypeError),
    (([0], q.SmilesWriteParams()), {}, TypeError), (([0],), {"atom_symbols": [1]}, TypeError),
])
def test_fragment_parameter_refusals(args, kwargs, error):
    with pytest.raises(error):
        q.FragmentSmilesWriteParams(*args, **kwargs)


def test_fragment_atoms_missing_names_the_argument():
    with pytest.raises(TypeError, match="atoms"):
        q.FragmentSmilesWriteParams()
