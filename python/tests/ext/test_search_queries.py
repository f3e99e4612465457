"""Query graphs that no SMARTS text reads into, made by `qm_error_test`: compiling an invalid one, and
matching one whose atom tests a predicate the matcher does not support, through every search road."""
import pytest

import qm_error_test as t


def test_compiling_an_invalid_graph_raises_query_compile_error():
    with pytest.raises(t.QueryCompileError) as info:
        t.compile_query(t.invalid_query_graph())
    e = info.value
    assert str(e).startswith("query graph is invalid: ")
    assert (e.domain, e.kind, e.__cause__) == ("search", "InvalidGraph", None)


def test_an_unsupported_predicate_fails_every_search():
    molecule = t.Molecule.from_smiles("CCO")
    query = t.unsupported_query_graph()
    roads = [molecule.substruct_match, molecule.has_substruct_match, molecule.substruct_matches,
             lambda q: molecule.substruct_matches_with_params(q, t.SubstructMatchParams())]
    messages = set()
    for road in roads:
        with pytest.raises(t.SubstructMatchError) as info:
            road(query)
        e = info.value
        assert (e.domain, e.kind, e.__cause__) == ("search", "Unsupported", None)
        assert (e.branch, e.rdkit_function) == ("a test feature", "atom_query_predicate_matches")
        messages.add(str(e))
    assert len(messages) == 1

    # The compiled road reports the same failure as a MatchError of kind Substruct.
    with pytest.raises(t.MatchError) as info:
        molecule.substruct_matches_compiled(t.compile_query(query))
    assert (info.value.domain, info.value.kind) == ("search", "Substruct")
    assert str(info.value) in messages


@pytest.mark.parametrize("atoms, bonds, text", [
    ([5, 7], [6], "MatchResult(atom_mapping=[5, 7], bond_mapping=[6])"),
    ([3], [], "MatchResult(atom_mapping=[3], bond_mapping=[])"),
    ([0, 1], [2**64 - 1], "MatchResult(atom_mapping=[0, 1], bond_mapping=[18446744073709551615])"),
])
def test_match_result_reads_and_text(atoms, bonds, text):
    match = t.match_result(atoms, bonds)
    assert (match.atom_mapping(), match.bond_mapping(), repr(match), str(match)) == (atoms, bonds, text, text)
    assert match.atom_pairs() == list(enumerate(atoms))
    # Every read is a new list: changing one leaves the match as it was.
    match.bond_mapping().append(1)
    assert match.bond_mapping() == bonds


def test_a_name_of_another_kind_is_a_property_value_error():
    with pytest.raises(t.PropertyValueError) as info:
        t.int_named_query_graph().name()
    e = info.value
    assert (e.domain, e.kind, str(e)) == ("property", "KindMismatch", "property value has kind Int, expected String")


@pytest.mark.parametrize("case, absent", [
    ("substruct_periodic_table", ("branch", "rdkit_function")),
    ("smarts_write_xor", ("position", "branch")),
    ("query_compile_invalid_graph", ("position",)),
])
def test_kinds_without_extra_attributes_carry_none(case, absent):
    with pytest.raises(ValueError) as info:
        t.raise_case(case)
    assert not any(hasattr(info.value, name) for name in absent)
