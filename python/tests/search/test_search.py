"""SMARTS and substructure search from Python: reading and writing SMARTS, the three parameter
classes, query graphs, compiled queries and matches, their failures, and registration."""
import gzip
import pathlib
import random

import pytest

import quillmere as q
from shared_data import needs_shared_data

CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


def raised(call, *args, cls=ValueError):
    with pytest.raises(cls) as info:
        call(*args)
    return info.value


def notes(e):
    return "".join(getattr(e, "__notes__", []))


# ---- reading ------------------------------------------------------------------------------------

@pytest.mark.parametrize("text, atoms, bonds", [
    ("c1ccccc1O", 7, 7), ("C-C-O", 3, 2), ("[#6]", 1, 0), ("C.C", 2, 0), ("", 0, 0),
    ("[$(C=O)]N", 2, 1), ("CC |$R;$|", 2, 1),
])
def test_readers_agree_and_count(text, atoms, bonds):
    graphs = [q.parse_smarts(text), q.QueryGraph.from_smarts(text),
              q.parse_smarts_with_params(text, q.SmartsParseParams()),
              q.QueryGraph.from_smarts_with_params(text, q.SmartsParseParams())]
    params = q.SmartsWriteParams()
    assert {q.write_smarts(g, params) for g in graphs} == {q.write_smarts(graphs[0], params)}
    for g in graphs:
        assert (g.num_atoms(), g.num_bonds(), len(g)) == (atoms, bonds, atoms)
        assert repr(g) == str(g) == f"QueryGraph(atoms={atoms}, bonds={bonds})"


@pytest.mark.parametrize("text, params, name", [
    ("CCO", q.SmartsParseParams(), None),
    ("CCO ethanol", q.SmartsParseParams(), "ethanol"),
    ("CCO caf\u00e9", q.SmartsParseParams(), "caf\u00e9"),
    ("CCO |$;;$| ethanol", q.SmartsParseParams(), "ethanol"),
])
def test_name_is_the_text_after_the_smarts(text, params, name):
    assert q.parse_smarts_with_params(text, params).name() == name


def test_replacements_are_applied_to_the_smarts():
    params = q.SmartsParseParams(replacements={"{X}": "[Cl,Br]"})
    graph = q.parse_smarts_with_params("c{X}", params)
    assert graph.num_atoms() == 2
    assert q.Molecule.from_smiles("c1ccccc1Br").has_substruct_match(graph)


# text -> kind, extra attributes (None: the attribute must be absent), message when it is fixed
PARSE_ERRORS = [
    ("C11", "SelfRingClosure", {"ring": 1, "atom": 0},
     "SMARTS parse error: duplicated ring closure 1 bonds atom 0 to itself"),
    ("C1CC1C1", "Parse", {"ring": None, "position": None}, "SMARTS parse error: unclosed ring"),
    ("C(C", "UnexpectedEnd", {"position": None, "character": None},
     "unexpected end of SMARTS: expected close parenthesis"),
    ("C-", "UnexpectedEnd", {"position": None, "character": None}, "unexpected end of SMARTS: expected atom but reached end"),
    ("[CH", "UnclosedBracket", {"position": 0}, "unclosed bracket at position 0"),
    ("[$(C]", "UnclosedBracket", {"position": 0}, "unclosed bracket at position 0"),
    ("CC |foo|", "CxSmiles", {"position": None}, "CXSMARTS parse error: failure parsing CXSMILES extensions"),
    ("CC)", "UnexpectedCharacter", {"position": 2, "character": ")", "context": "unexpected trailing token in molecule SMARTS"},
     "unexpected source byte 0x29 at position 2: unexpected trailing token in molecule SMARTS"),
]


@pytest.mark.parametrize("text, kind, attributes, message", PARSE_ERRORS)
def test_parse_errors(text, kind, attributes, message):
    for call in (q.parse_smarts, q.QueryGraph.from_smarts,
                 lambda t: q.parse_smarts_with_params(t, q.SmartsParseParams())):
        e = raised(call, text, cls=q.SmartsParseError)
        assert (e.domain, e.kind, e.__cause__) == ("search", kind, None)
        if message is not None:
            assert str(e) == message and e.args == (message,)
        for name, value in attributes.items():
            if value is None:
                assert not hasattr(e, name)
            elif value is int:
                assert type(getattr(e, name)) is int
            else:
                assert getattr(e, name) == value


@pytest.mark.parametrize("text, character", [("C^C", "^"), ("C\u00e9", "\u00c3")])
def test_unexpected_character_is_the_offending_byte(text, character):
    e = raised(q.parse_smarts, text, cls=q.SmartsParseError)
    assert (e.domain, e.kind, e.__cause__) == ("search", "UnexpectedCharacter", None)
    assert type(e.position) is int and type(e.context) is str
    # A non-ASCII byte shows as the Latin-1 character of its value, not as the character typed.
    assert e.character == character


def test_debug_parse_is_an_unsupported_feature():
    e = raised(q.parse_smarts_with_params, "C", q.SmartsParseParams(debug_parse=True), cls=q.SmartsParseError)
    assert e.kind == "UnsupportedFeature" and type(e.feature) is str and e.feature in str(e)


# ---- parameter classes --------------------------------------------------------------------------

DEFAULT_TEXTS = {
    q.SmartsParseParams: "SmartsParseParams(SmartsParseParams { allow_cxsmiles: true, strict_cxsmiles: true, "
                         "parse_name: true, merge_hs: false, skip_cleanup: false, debug_parse: false, "
                         "replacements: {} })",
    q.SmartsWriteParams: "SmartsWriteParams(SmartsWriteParams { include_atom_maps: true, do_isomeric_smiles: true, "
                         "include_dative_bonds: true, rooted_at_atom: None })",
    q.SubstructMatchParams: "SubstructMatchParams(SubstructMatchParams { max_matches: 1000, uniquify: true, "
                            "use_chirality: false, use_enhanced_stereo: false, "
                            "specified_stereo_query_matches_unspecified: false, use_query_query_matches: false, "
                            "recursion_possible: true, max_recursive_matches: 1000, num_threads: 1, "
                            "aromatic_matches_conjugated: false, aromatic_matches_single_or_double: false, "
                            "atom_properties: [], bond_properties: [], extra_atom_check: false, "
                            "extra_atom_check_overrides_default_check: false, extra_bond_check: false, "
                            "extra_bond_check_overrides_default_check: false, use_generic_matchers: false, "
                            "extra_final_check: false })",
}
DEFAULTS = {
    q.SmartsParseParams: {"allow_cxsmiles": True, "strict_cxsmiles": True, "parse_name": True, "merge_hs": False,
                          "skip_cleanup": False, "debug_parse": False, "replacements": {}},
    q.SmartsWriteParams: {"include_atom_maps": True, "do_isomeric_smiles": True, "include_dative_bonds": True,
                          "rooted_at_atom": None},
    q.SubstructMatchParams: {"max_matches": 1000, "uniquify": True, "use_chirality": False,
                             "use_enhanced_stereo": False, "specified_stereo_query_matches_unspecified": False,
                             "use_query_query_matches": False, "recursion_possible": True,
                             "max_recursive_matches": 1000, "num_threads": 1, "aromatic_matches_conjugated": False,
                             "aromatic_matches_single_or_double": False, "atom_properties": [],
                             "bond_properties": [], "extra_atom_check_overrides_default_check": False,
                             "extra_bond_check_overrides_default_check": False, "use_generic_matchers": False},
}


@pytest.mark.parametrize("cls", list(DEFAULTS))
def test_parameter_defaults_texts_and_signature(cls):
    p = cls()
    assert {name: getattr(p, name) for name in DEFAULTS[cls]} == DEFAULTS[cls]
    assert repr(p) == str(p) == DEFAULT_TEXTS[cls]
    assert cls.__text_signature__ == "(*, " + ", ".join(
        f"{name}={'None' if value in ({}, [], None) else value}" for name, value in DEFAULTS[cls].items()) + ")"
    with pytest.raises(TypeError):
        cls(True)  # keyword-only
    with pytest.raises(AttributeError):
        setattr(p, next(iter(DEFAULTS[cls])), False)


@pytest.mark.parametrize("cls, kwargs, fragment, reads", [
    (q.SmartsParseParams, {"replacements": {"b": "x", "a": "y"}}, 'replacements: {"a": "y", "b": "x"}',
     {"replacements": {"a": "y", "b": "x"}}),
    (q.SmartsParseParams, {"replacements": None}, "replacements: {}", {"replacements": {}}),
    (q.SmartsWriteParams, {"rooted_at_atom": 3}, "rooted_at_atom: Some(3)", {"rooted_at_atom": 3}),
    (q.SubstructMatchParams, {"num_threads": -1}, "num_threads: -1,", {"num_threads": -1}),
    (q.SubstructMatchParams, {"max_matches": 0, "max_recursive_matches": 2**64 - 1},
     "max_matches: 0,", {"max_matches": 0, "max_recursive_matches": 2**64 - 1}),
    (q.SubstructMatchParams, {"atom_properties": ["a", 'b"c'], "bond_properties": ()},
     'atom_properties: ["a", "b\\"c"], bond_properties: []', {"atom_properties": ["a", 'b"c'], "bond_properties": []}),
])
def test_parameters_store_and_show(cls, kwargs, fragment, reads):
    p = cls(**kwargs)
    assert fragment in repr(p)
    assert {name: getattr(p, name) for name in reads} == reads


def test_replacement_keys_read_back_in_ascending_order_as_new_dicts():
    p = q.SmartsParseParams(replacements={"b": "x", "a": "y"})
    first = p.replacements
    assert list(first) == ["a", "b"]
    first["c"] = "z"
    assert list(p.replacements) == ["a", "b"]


@pytest.mark.parametrize("cls, kwargs, error, text", [
    (q.SubstructMatchParams, {"num_threads": 2**31}, OverflowError, None),
    (q.SubstructMatchParams, {"max_matches": -1}, OverflowError, None),
    (q.SmartsWriteParams, {"rooted_at_atom": -1}, OverflowError, None),
    (q.SubstructMatchParams, {"atom_properties": "ab"}, TypeError, "Can't extract `str` to `Vec`"),
    (q.SubstructMatchParams, {"bond_properties": [1]}, TypeError, None),
    (q.SubstructMatchParams, {"uniquify": None}, TypeError, None),
    (q.SmartsParseParams, {"merge_hs": None}, TypeError, None),
    (q.SmartsParseParams, {"replacements": [("a", "b")]}, TypeError, None),
    (q.SmartsParseParams, {"replacements": {"a": 1}}, TypeError, None),
])
def test_parameter_conversion_errors(cls, kwargs, error, text):
    with pytest.raises(error) as info:
        cls(**kwargs)
    if text is not None:
        assert str(info.value) == text


# ---- writing ------------------------------------------------------------------------------------

def test_write_cx_smarts_never_changes_its_query():
    graph = q.parse_smarts("[#6:1]-[#7] |$R;$|")
    params = q.SmartsWriteParams()
    before = q.write_smarts(graph, params)
    first = q.write_cx_smarts(graph, params)
    assert q.write_cx_smarts(graph, params) == first
    assert q.write_smarts(graph, params) == before
    assert first.startswith(before + " |") and first.endswith("|")
    # Dative bonds are always written plainly in CXSMARTS; write_smarts honours the flag.
    dative = q.parse_smarts("[#6]->[#7] |$R;$|")
    cx = {q.write_cx_smarts(dative, q.SmartsWriteParams(include_dative_bonds=flag)) for flag in (True, False)}
    assert len(cx) == 1 and "->" not in cx.pop()
    assert "->" in q.write_smarts(dative, params)
    assert "->" not in q.write_smarts(dative, q.SmartsWriteParams(include_dative_bonds=False))


@pytest.mark.parametrize("text", ["C-C-O", "c1ccccc1", "[#6]~[#8]"])
def test_cx_smarts_of_a_plain_query_is_its_smarts(text):
    graph = q.parse_smarts(text)
    plain = q.write_smarts(graph, q.SmartsWriteParams())
    assert q.write_cx_smarts(graph, q.SmartsWriteParams()) == plain and not plain.endswith(" ")
    assert q.write_cx_smarts(q.parse_smarts(""), q.SmartsWriteParams()) == ""


@pytest.mark.parametrize("smiles", ["CCO", "c1ccccc1O", "C[C@H](N)O", "[NH4+].[Cl-]"])
def test_molecule_smarts_forms_agree(smiles):
    m = q.Molecule.from_smiles(smiles)
    text = m.to_smarts()
    assert text == m.to_smarts_with_params(q.SmartsWriteParams())
    assert m.to_cx_smarts() == m.to_cx_smarts_with_params(q.SmartsWriteParams())
    # Nothing for the CX block: no blank is appended.
    assert m.to_cx_smarts() == text and not text.endswith(" ")
    assert m.has_substruct_match(q.parse_smarts(text))


def test_molecule_cx_smarts_carries_the_cx_block():
    m = q.Molecule.from_smiles("CC[C@H](F)Cl |$R;;;;$|")
    assert m.to_smarts() == "[#6]-[#6]-[#6@H](-[#9])-[#17]"
    assert m.to_cx_smarts() == m.to_smarts() + " |$R;;;;$|"


V3000_COPOLYMER = """
     quillm  2D

  0  0  0     0  0            999 V3000
M  V30 BEGIN CTAB
M  V30 COUNTS 3 2 1 0 0
M  V30 BEGIN ATOM
M  V30 1 C 0 0 0 0
M  V30 2 C 1.5 0 0 0
M  V30 3 O 3 0 0 0
M  V30 END ATOM
M  V30 BEGIN BOND
M  V30 1 1 1 2
M  V30 2 1 2 3
M  V30 END BOND
M  V30 BEGIN SGROUP
M  V30 1 COP 0 ATOMS=(2 1 2)
M  V30 END SGROUP
M  V30 END CTAB
M  END
"""


# The query block codes a copolymer without subtype "co", where the molecule block writes "alt",
# whichever reader brought the group.
@pytest.mark.parametrize("make", [
    lambda: q.Molecule.from_smiles("CCO |Sg:co:0,1::::|"),
    lambda: q.Molecule.from_mol(V3000_COPOLYMER),
], ids=["cxsmiles", "mol v3000"])
def test_cx_smarts_group_records_follow_the_query_rules(make):
    m = make()
    assert "Sg:alt:0,1:" in m.to_cx_smiles()
    text = m.to_cx_smarts()
    assert "Sg:co:0,1:" in text, text
    assert "Sg:co:0,1:" in q.write_cx_smarts(q.parse_smarts(text), q.SmartsWriteParams())


def test_rooted_molecule_smarts():
    assert q.Molecule.new().to_smarts() == ""
    assert q.Molecule.new().to_smarts_with_params(q.SmartsWriteParams(rooted_at_atom=5)) == ""
    m = q.Molecule.from_smiles("CCO")
    assert m.to_smarts_with_params(q.SmartsWriteParams(rooted_at_atom=2)).startswith("[#8]")
    for call in (m.to_smarts_with_params, m.to_cx_smarts_with_params):
        e = raised(call, q.SmartsWriteParams(rooted_at_atom=3), cls=q.SmartsWriteError)
        assert (e.domain, e.kind, e.__cause__) == ("search", "RootedAtomOutOfRange", None)
    e = raised(q.write_smarts, q.parse_smarts("CC"), q.SmartsWriteParams(rooted_at_atom=2), cls=q.SmartsWriteError)
    assert e.kind == "RootedAtomOutOfRange"


@pytest.mark.parametrize("call, argument", [
    (lambda x: q.write_smarts(x, q.SmartsWriteParams()), "query"),
    (lambda x: q.write_cx_smarts(x, q.SmartsWriteParams()), "query"),
    (lambda x: q.compile_query(x), "query"),
    (lambda x: q.write_smarts(q.parse_smarts("C"), x), "params"),
    (lambda x: q.parse_smarts_with_params("C", x), "params"),
    (lambda x: q.Molecule.from_smiles("C").to_smarts_with_params(x), "params"),
])
def test_wrong_classes_are_refused_by_name(call, argument):
    e = raised(call, q.Molecule.from_smiles("C"), cls=TypeError)
    assert str(e).startswith("'Molecule' object is not an instance of '") and f"while processing '{argument}'" in notes(e)
    if argument == "query":
        assert str(e) == "'Molecule' object is not an instance of 'QueryGraph'"


# ---- matching -----------------------------------------------------------------------------------

def test_ethanol_matches_c_c_o():
    m = q.Molecule.from_smiles("CCO")
    query = q.QueryGraph.from_smarts("C-C-O")
    match = m.substruct_match(query)
    assert type(match) is q.MatchResult
    assert [pair[0] for pair in match.atom_pairs()] == [0, 1, 2]
    assert match.atom_pairs() == list(zip(range(3), match.atom_mapping()))
    assert sorted(match.atom_mapping()) == [0, 1, 2] and sorted(match.bond_mapping()) == [0, 1]
    assert repr(match) == f"MatchResult(atom_mapping={match.atom_mapping()}, bond_mapping={match.bond_mapping()})"
    assert m.has_substruct_match(query) is True
    assert [x.atom_mapping() for x in m.substruct_matches(query)] == [match.atom_mapping()]


@pytest.mark.parametrize("smiles, smarts", [
    ("CCO", "N"), ("CCO", "C=O"), ("CCO", "CCCCCC"), ("C", "CC"), ("CCO", ""),
])
def test_absent_queries(smiles, smarts):
    m = q.Molecule.from_smiles(smiles)
    query = q.parse_smarts(smarts)
    assert m.substruct_match(query) is None
    assert m.has_substruct_match(query) is False
    assert m.substruct_matches(query) == []
    assert m.substruct_matches_with_params(query, q.SubstructMatchParams()) == []
    assert m.substruct_matches_compiled(q.compile_query(query)) == []


# A bracket of many primitives under one operator nests nothing, yet past 256 of them it was refused
# as "query nests deeper than 256 levels". It reads on every road a SMARTS takes, matches as its
# short form does, and its SMARTS reads back.
LONG = 5000


@pytest.mark.parametrize("long_text, short_text", [
    ("[C" + ";!N" * LONG + "]", "[C;!N]"),
    ("[" + "N," * LONG + "C]", "[N,C]"),
    ("[C" + "&X4" * LONG + "]", "[C&X4]"),
    ("[C" + "&X4" * LONG + ";!N]", "[C&X4;!N]"),
], ids=["clauses", "alternatives", "factors", "factors, then a clause"])
@pytest.mark.parametrize("road", [
    q.QueryGraph.from_smarts,
    lambda text: q.parse_smarts_with_params(text + " |$A$|", q.SmartsParseParams()),
    lambda text: q.Reaction.from_smirks(text + ">>C").reactant_template(0),
], ids=["SMARTS", "CXSMARTS", "SMIRKS"])
def test_a_long_flat_bracket_reads_and_matches_as_its_short_form(road, long_text, short_text):
    targets = [q.Molecule.from_smiles(s) for s in ("CCO", "CN", "CC(C)(C)C", "c1ccncc1", "[NH4+]")]
    long_query, short_query = road(long_text), road(short_text)
    written = q.QueryGraph.from_smarts(q.write_smarts(long_query, q.SmartsWriteParams()))
    for query in (long_query, written):
        assert [[x.atom_mapping() for x in m.substruct_matches(query)] for m in targets] == [
            [x.atom_mapping() for x in m.substruct_matches(short_query)] for m in targets]


# Random brackets with long lists of factors, of alternatives, of clauses, or of any of them, and
# recursive SMARTS among the primitives: each one that reads matches the atoms its logic gives ("&"
# before "," before ";"), and so does its written SMARTS. A long list under an operator of another
# kind is refused as too deep.
PRIMITIVES = ["C", "c", "N", "O", "X4", "X3", "H1", "H0", "R", "!R", "+0", "D2", "a", "#7", "$(C=O)", "!$(CO)"]
TARGETS = ["CC(=O)NC1CCCCC1", "c1ccncc1O", "C[N+](C)(C)C", "OCC(=O)O"]


@pytest.mark.parametrize("seed", range(40))
def test_long_brackets_match_as_their_logic_says(seed):
    rng = random.Random(seed)
    long_factors, long_alternatives, long_clauses = [seed % 4 in (k, 3) for k in range(3)]
    size = lambda long: rng.randint(250, 400) if long and rng.random() < 0.5 else rng.randint(1, 3)
    # Only the first three lists of a level hold long lists, which keeps the texts small.
    clauses = []
    for _ in range(1 if seed % 4 == 1 else size(long_clauses)):
        alternatives = []
        for _ in range(1 if seed % 4 == 0 else size(long_alternatives and len(clauses) < 3)):
            alternatives.append([rng.choice(PRIMITIVES) for _ in range(size(long_factors and len(alternatives) < 3))])
        clauses.append(alternatives)
    text = "[" + ";".join(",".join("&".join(factors) for factors in alternatives) for alternatives in clauses) + "]"
    try:
        query = q.QueryGraph.from_smarts(text)
    except q.SmartsParseError as e:
        assert str(e) == "SMARTS parse error: query nests deeper than 256 levels at position 1"
        return
    written = q.QueryGraph.from_smarts(q.write_smarts(query, q.SmartsWriteParams()))
    for smiles in TARGETS:
        m = q.Molecule.from_smiles(smiles)
        holds = {p: {x.atom_mapping()[0] for x in m.substruct_matches(q.QueryGraph.from_smarts(f"[{p}]"))}
                 for p in PRIMITIVES}
        expected = {a for a in range(m.num_atoms())
                    if all(any(all(a in holds[p] for p in factors) for factors in alternatives)
                           for alternatives in clauses)}
        for found in (query, written):
            assert {x.atom_mapping()[0] for x in m.substruct_matches(found)} == expected


# Bracket trees within the depth limit keep their pairwise joins, which the hydrogen merge reads:
# a hydrogen is merged when it is a direct member of its atom's AND, so of three primitives joined
# two at a time, the first two are not.
@pytest.mark.parametrize("smarts, atoms", [("[#1&X1]C", 1), ("[#1&X1&+0]C", 2), ("[#1&X1;+0]C", 2)])
def test_hydrogen_merge_sees_the_pairwise_joins(smarts, atoms):
    assert q.QueryGraph.from_smarts_with_params(smarts, q.SmartsParseParams(merge_hs=True)).num_atoms() == atoms


@pytest.mark.parametrize("smiles, smarts, params, count", [
    ("c1ccccc1", "c", q.SubstructMatchParams(), 6),
    ("c1ccccc1", "cc", q.SubstructMatchParams(), 6),
    ("c1ccccc1", "cc", q.SubstructMatchParams(uniquify=False), 12),
    ("c1ccccc1", "c", q.SubstructMatchParams(max_matches=2), 2),
    ("OCCO", "[OH]", q.SubstructMatchParams(), 2),
])
def test_match_enumerations_agree(smiles, smarts, params, count):
    m = q.Molecule.from_smiles(smiles)
    query = q.parse_smarts(smarts)
    found = m.substruct_matches_with_params(query, params)
    assert len(found) == count
    if repr(params) == repr(q.SubstructMatchParams()):
        maps = [x.atom_mapping() for x in found]
        assert [x.atom_mapping() for x in m.substruct_matches(query)] == maps
        assert [x.atom_mapping() for x in m.substruct_matches_compiled(q.compile_query(query))] == maps
        assert m.substruct_match(query).atom_mapping() == maps[0]


def test_compiled_queries_hold_a_copy():
    query = q.parse_smarts("CC(=O)O")
    compiled = q.compile_query(query)
    assert (compiled.num_atoms(), compiled.num_bonds()) == (4, 3)
    assert repr(compiled) == str(compiled) == "CompiledQuery(atoms=4, bonds=3)"
    assert sorted(compiled.atom_order()) == [0, 1, 2, 3]
    copy = compiled.query()
    assert type(copy) is q.QueryGraph and copy is not query and compiled.query() is not copy
    assert q.write_smarts(copy, q.SmartsWriteParams()) == q.write_smarts(query, q.SmartsWriteParams())
    assert not hasattr(compiled, "__len__")


def test_search_arguments_are_refused_by_name():
    m = q.Molecule.from_smiles("CCO")
    query = q.parse_smarts("C")
    compiled = q.compile_query(query)
    for call, wrong in ((m.substruct_matches, compiled), (m.substruct_match, compiled),
                        (m.has_substruct_match, compiled), (m.substruct_matches_compiled, query),
                        (lambda x: m.substruct_matches_with_params(x, q.SubstructMatchParams()), compiled)):
        e = raised(call, wrong, cls=TypeError)
        assert "while processing 'query'" in notes(e)
    e = raised(m.substruct_matches_with_params, query, q.SmartsWriteParams(), cls=TypeError)
    assert "while processing 'params'" in notes(e)


def test_an_exclusively_borrowed_molecule_refuses_searches():
    m = q.Molecule.from_smiles("C")
    query = q.parse_smarts("C")
    refused = []

    class Coordinate:
        # Read while `set_3d_coordinates_` holds the molecule exclusively.
        def __float__(self):
            for call in (lambda: m.substruct_match(query), lambda: m.substruct_matches(query),
                         lambda: m.has_substruct_match(query), m.to_smarts, m.to_cx_smarts):
                with pytest.raises(RuntimeError) as info:
                    call()
                refused.append(str(info.value))
            return 0.0
    try:
        m.set_3d_coordinates_([(Coordinate(), 0.0, 0.0)])
    except (TypeError, ValueError):
        pass
    assert refused == ["Already mutably borrowed"] * 5


# ---- classes and registration -------------------------------------------------------------------

@pytest.mark.parametrize("callable_, signature", [
    (q.parse_smarts, "parse_smarts(text)"),
    (q.parse_smarts_with_params, "parse_smarts_with_params(text, params)"),
    (q.write_smarts, "write_smarts(query, params)"),
    (q.write_cx_smarts, "write_cx_smarts(query, params)"),
    (q.compile_query, "compile_query(query)"),
    (q.QueryGraph.from_smarts, "from_smarts(text)"),
    (q.QueryGraph.from_smarts_with_params, "from_smarts_with_params(text, params)"),
    (q.Molecule.to_smarts, "to_smarts($self)"),
    (q.Molecule.to_smarts_with_params, "to_smarts_with_params($self, params)"),
    (q.Molecule.to_cx_smarts, "to_cx_smarts($self)"),
    (q.Molecule.to_cx_smarts_with_params, "to_cx_smarts_with_params($self, params)"),
    (q.Molecule.substruct_matches_with_params, "substruct_matches_with_params($self, query, params)"),
])
def test_text_signatures(callable_, signature):
    # The docstring is the signature line and "--" alone, so the interpreter keeps no text beside it.
    name, _, arguments = signature.partition("(")
    assert callable_.__name__ == name and callable_.__text_signature__ == "(" + arguments
    assert callable_.__doc__ is None


def test_registration_order():
    names = list(q.__all__)
    search = ["QueryGraph", "CompiledQuery", "MatchResult", "SmartsParseParams", "SmartsWriteParams",
              "SubstructMatchParams", "SmartsParseError", "SmartsWriteError", "SubstructMatchError",
              "QueryCompileError", "MatchError", "parse_smarts", "parse_smarts_with_params", "compile_query",
              "write_smarts", "write_cx_smarts"]
    start = names.index("QueryGraph")
    assert names[start:start + len(search)] == search
    for name in search:
        assert getattr(q, name) is not None
    for cls in (q.SmartsParseError, q.SmartsWriteError, q.SubstructMatchError, q.QueryCompileError, q.MatchError):
        assert issubclass(cls, ValueError)
    with pytest.raises(TypeError):
        q.QueryGraph()
    with pytest.raises(TypeError):
        q.MatchResult()


# ---- real data ----------------------------------------------------------------------------------

# A triple bond that aromaticity flags as aromatic: the molecule's SMARTS writes it ":", which reads
# back as a test of aromatic bond order, and the triple bond does not have it.
AROMATIC_TRIPLE = {"C1=NC#CN1C"}


@needs_shared_data(not CORPUS.exists(), "shared ChEMBL corpus not present")
def test_every_molecule_matches_its_own_smiles_and_smarts():
    with gzip.open(CORPUS, "rt") as f:
        texts = [line.split()[0] for line in f if line.strip()]
    checked, failures = 0, []
    for text in texts:
        try:
            m = q.Molecule.from_smiles(text)
        except q.SmilesError:
            continue  # the corpus holds a few molecules that do not sanitize
        checked += 1
        by_smiles = m.has_substruct_match(q.QueryGraph.from_smarts(m.to_smiles()))
        by_smarts = m.has_substruct_match(q.parse_smarts(m.to_smarts()))
        if not (by_smiles and by_smarts) and text not in AROMATIC_TRIPLE:
            failures.append((text, by_smiles, by_smarts))
    assert checked > 40000
    assert failures == [], f"{len(failures)} of {checked} failed, first: {failures[:10]}"
