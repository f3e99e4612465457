"""Layered, path and pattern fingerprints of query graphs, and their registration."""
from __future__ import annotations

import itertools
from typing import Any, Callable

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import quillmere as q


def smarts(text: str) -> q.QueryGraph:
    return q.QueryGraph.from_smarts(text)


LAYERED = q.LayeredFingerprintParams()
PATH = q.TopologicalFingerprintParams()
PATTERN = q.PatternFingerprintParams()
REQUEST = q.TopologicalFingerprintOutputRequest()

# Each function with the arguments after `query`.
FUNCTIONS: list[tuple[Callable[..., Any], tuple[Any, ...]]] = [
    (q.layered_query_fingerprint_with_params, (LAYERED,)),
    (q.layered_query_fingerprint_with_output_with_params, (LAYERED,)),
    (q.topological_query_fingerprint_with_params, (PATH,)),
    (q.topological_query_fingerprint_with_output_with_params, (PATH, REQUEST)),
    (q.pattern_query_fingerprint, ()),
    (q.pattern_query_fingerprint_with_params, (PATTERN,)),
]


@pytest.mark.parametrize(("function", "rest"), FUNCTIONS, ids=lambda f: getattr(f, "__name__", ""))
def test_query_argument_is_checked_first(function: Callable[..., Any], rest: tuple[Any, ...]) -> None:
    m = q.Molecule.from_smiles("CCO")
    with pytest.raises(TypeError, match="query"):
        function(m, *rest)
    # A wrong query and a wrong parameter object together report the query.
    if rest:
        with pytest.raises(TypeError, match="query"):
            function(m, m, *rest[1:])
        with pytest.raises(TypeError, match="params"):
            function(smarts("CCO"), m, *rest[1:])
    with pytest.raises(TypeError):
        function()
    # The same query graph fingerprinted twice gives the same value.
    query = smarts("c1ccccc1C(=O)[O,N]")
    assert bits(function(query, *rest)) == bits(function(query, *rest))


def bits(value: Any) -> list[int]:
    """The set bits of a fingerprint or of a result holding one."""
    fingerprint = value if isinstance(value, q.Fingerprint) else value.fingerprint()
    return list(fingerprint.on_bits())


def test_pattern_defaults_are_the_params_defaults() -> None:
    for text in ("c1ccccc1O", "[#7]C(=O)", "*~*", "C1CC1"):
        query = smarts(text)
        fp = q.pattern_query_fingerprint(query)
        assert fp.n_bits() == 2048
        assert fp.on_bits() == q.pattern_query_fingerprint_with_params(query, q.PatternFingerprintParams()).on_bits()
    tautomeric = q.pattern_query_fingerprint_with_params(smarts("OC=CC"), q.PatternFingerprintParams(
        n_bits=1024, tautomeric=True))
    assert tautomeric.n_bits() == 1024
    with pytest.raises(q.PatternFingerprintError) as e:
        q.pattern_query_fingerprint_with_params(smarts("CC"), q.PatternFingerprintParams(n_bits=0))
    assert (e.value.domain, e.value.kind) == ("Fingerprint", "EmptyFingerprint")


def test_outputs_of_the_query_forms() -> None:
    query = smarts("CC(=O)[O,N]")
    plain = q.topological_query_fingerprint_with_params(query, PATH)
    result = q.topological_query_fingerprint_with_output_with_params(query, PATH, REQUEST)
    assert result.fingerprint().on_bits() == plain.on_bits()
    for read in (result.bit_info, result.atom_bits):
        with pytest.raises(q.TopologicalFingerprintError) as e:
            read()
        assert (e.value.domain, e.value.kind) == ("Fingerprint", "OutputNotRequested")
    tables = q.topological_query_fingerprint_with_output_with_params(
        query, PATH, q.TopologicalFingerprintOutputRequest(atom_bits=True, bit_info=True))
    assert len(tables.atom_bits()) == query.num_atoms()
    assert set(tables.bit_info()) <= set(plain.on_bits())

    layered = q.layered_query_fingerprint_with_output_with_params(query, LAYERED)
    assert layered.atom_counts() is None
    assert layered.fingerprint().on_bits() == q.layered_query_fingerprint_with_params(query, LAYERED).on_bits()
    counted = q.layered_query_fingerprint_with_output_with_params(
        query, q.LayeredFingerprintParams(atom_counts=[0, 0, 0, 0]))
    counts = counted.atom_counts()
    assert counts is not None and len(counts) == 4 and sum(counts) > 0


@pytest.mark.parametrize(
    ("call", "error", "kind", "message"),
    [
        (lambda g: q.topological_query_fingerprint_with_params(g, q.TopologicalFingerprintParams(min_path=0)),
         q.TopologicalFingerprintError, "InvalidArguments", "minPath==0"),
        (lambda g: q.topological_query_fingerprint_with_params(
            g, q.TopologicalFingerprintParams(atom_invariants=[1])),
         q.TopologicalFingerprintError, "InvalidArguments", "bad atomInvariants size"),
        (lambda g: q.layered_query_fingerprint_with_params(g, q.LayeredFingerprintParams(fp_size=0)),
         q.LayeredFingerprintError, "InvalidArguments", None),
    ],
)
def test_library_refusals(call: Callable[[q.QueryGraph], Any], error: type[Exception], kind: str,
                          message: str | None) -> None:
    with pytest.raises(error) as e:
        call(smarts("CCO"))
    assert (getattr(e.value, "domain"), getattr(e.value, "kind")) == ("Fingerprint", kind)
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize(
    ("smiles", "query"),
    [("c1ccccc1C(=O)O", "C(=O)O"), ("c1ccccc1C(=O)O", "c1ccccc1"), ("CCN(CC)CCOc1ccc(Cl)cc1", "[#7]CC[O,N]"),
     ("OC1CCCCC1", "[R]"), ("c1ccncc1", "c:n"), ("CC#N", "*~*")],
)
def test_query_bits_are_set_in_a_matching_molecule(smiles: str, query: str) -> None:
    m, g = q.Molecule.from_smiles(smiles), smarts(query)
    assert m.has_substruct_match(g)
    pattern = set(m.pattern_fingerprint().on_bits())
    assert set(q.pattern_query_fingerprint(g).on_bits()) <= pattern
    layered = set(m.layered_fingerprint().on_bits())
    assert set(q.layered_query_fingerprint_with_params(g, LAYERED).on_bits()) <= layered


# Molecules on several roads: SMILES, an SD record, the archive, hydrogens made atoms.
SCREEN_TEXTS = ["CNC", "C[NH3+]", "c1ccncc1O", "OC1CCCCC1N", "CC(=O)[O-]", "C=CC#N", "c1ccc2[nH]ccc2c1",
                "CS(=O)(=O)N", "C1CC2CCC1C2", "[2H]OC(C)(C)C"]


def screen_targets() -> list[tuple[q.Molecule, set[int], set[int]]]:
    out = []
    for text in SCREEN_TEXTS:
        m = q.Molecule.from_smiles(text)
        for road in (m, q.Molecule.from_sdf(m.to_sdf()), q.Molecule.from_binary(m.to_binary()), m.with_hydrogens()):
            out.append((road, set(road.pattern_fingerprint().on_bits()), set(road.layered_fingerprint().on_bits())))
    return out


SCREEN_TARGETS = screen_targets()
ELEMENT_TESTS = ["C", "N", "O", "c", "n", "o", "#6", "#7", "#8", "H"]
OTHER_TESTS = ["D1", "D2", "D3", "X2", "X3", "X4", "H0", "H1", "H2", "R", "R0", "!R", "+0", "+", "-", "^2",
               "^3", "v3", "v4", "a", "A", "r6", "x2", "$(*=O)", "$(*~[#7])", "!D1", "2"]
factors = st.tuples(st.sampled_from(ELEMENT_TESTS), st.lists(st.sampled_from(OTHER_TESTS), min_size=1, max_size=3,
                                                             unique=True)).map(lambda t: [t[0], *t[1]])


@settings(max_examples=200, derandomize=True, database=None, deadline=None)
@given(factors, st.sampled_from(["&", ";"]), st.sampled_from(["", "-C", "~*", ":c", "=O", "-[#6]-*"]))
@example(["D2", "N"], "&", "-C")
@example(["R", "C"], ";", "")
@example(["X3", "c"], ";", ":c")
def test_query_bits_are_set_in_every_molecule_it_matches(tests: list[str], join: str, tail: str) -> None:
    # In whatever order the factors of an And stand, a molecule the query matches holds every bit
    # the query sets, in the pattern and the layered fingerprint alike.
    for order in itertools.permutations(tests):
        text = "[" + join.join(order) + "]" + tail
        g = smarts(text)
        pattern = set(q.pattern_query_fingerprint(g).on_bits())
        layered = set(q.layered_query_fingerprint_with_params(g, LAYERED).on_bits())
        for m, m_pattern, m_layered in SCREEN_TARGETS:
            if m.has_substruct_match(g):
                assert pattern <= m_pattern, (text, m.to_smiles())
                assert layered <= m_layered, (text, m.to_smiles())


def test_registration_order() -> None:
    names = q.__all__
    groups = [
        ("LayeredFingerprintResult", "LayeredFingerprintError", "layered_query_fingerprint_with_params",
         "layered_query_fingerprint_with_output_with_params"),
        ("PatternFingerprintParams", "PatternFingerprintError", "pattern_query_fingerprint",
         "pattern_query_fingerprint_with_params"),
        ("TopologicalFingerprintResult", "TopologicalFingerprintError", "topological_query_fingerprint_with_params",
         "topological_query_fingerprint_with_output_with_params"),
    ]
    for group in groups:
        places = [names.index(n) for n in group]
        assert places == sorted(places) and places[-1] - places[0] == 3, group
    assert names.index("layered_query_fingerprint_with_output_with_params") < names.index("PatternFingerprintParams")
    assert q.topological_query_fingerprint_with_output_with_params.__text_signature__ == "(query, params, request)"
