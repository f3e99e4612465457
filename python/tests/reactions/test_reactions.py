"""Reactions from Python: reading reaction SMARTS and SMIRKS, the Reaction class as a value,
validation reports and initialisation with their standard-error lines, template removal, writing,
the parameter classes and the errors each call raises."""
import math

import pytest

import quillmere as q

R = q.ReactionRole


def read(text, **params):
    if params:
        return q.parse_smirks_with_params(text, q.ReactionParseParams(**params))
    return q.parse_smirks(text)


def counts(reaction):
    return (reaction.num_reactant_templates(), reaction.num_agent_templates(), reaction.num_product_templates())


# ---- Reading ------------------------------------------------------------------------------------

@pytest.mark.parametrize("text, expected", [
    ("CC>>CC", (1, 0, 1)),
    (">>", (0, 0, 0)),
    ("C . C > > O", (2, 0, 1)),
    ("[N]->[Fe]>>[N].[Fe]", (1, 0, 2)),
    ("(C.C)>>O", (1, 0, 1)),
    ("C.C>>O", (2, 0, 1)),
    ("C>C.N>O", (1, 2, 1)),
    ("C>>O reaction name", (1, 0, 1)),
])
def test_template_counts(text, expected):
    reaction = read(text)
    assert counts(reaction) == expected
    assert reaction.implicit_properties() is True
    assert reaction.is_initialized() is False


def test_spaced_text_reads_as_the_compact_one():
    assert read("C . C > > O").to_smirks() == read("C.C>>O").to_smirks() == "C.C>>O"


def test_grouped_component_is_one_template_of_two_fragments():
    assert read("(C.C)>>O").to_smirks() == "(C.C)>>O"


@pytest.mark.parametrize("text, kind, count, message", [
    ("C>O", "Separators", 1, "a reaction requires at least two > characters (found 1)"),
    ("", "Separators", 0, "a reaction requires at least two > characters (found 0)"),
    ("C>C>C>C", "MultiStep", 3, "multi-step reactions not supported (found 3 separators)"),
])
def test_separator_failures(text, kind, count, message):
    with pytest.raises(q.ReactionParseError) as caught:
        q.parse_smirks(text)
    e = caught.value
    assert (e.kind, e.count, str(e), e.domain) == (kind, count, message, "reaction")


def test_component_failure_names_role_and_template_and_chains_the_smarts_error():
    with pytest.raises(q.ReactionParseError) as caught:
        q.Reaction.from_smirks("C.[Q]>>C")
    e = caught.value
    assert e.kind == "Smarts"
    assert e.role == R.Reactant and e.template == 1
    assert str(e).startswith('problems constructing Reactant template 1 from SMARTS "[Q]": ')
    assert isinstance(e.__cause__, q.SmartsParseError)


def test_cx_block_across_all_templates():
    reaction = read("[C:1].[N:2]>O>[C:1]-[N:2] |$R1;R2;A;P1;P2$|")
    assert counts(reaction) == (2, 1, 1)
    assert reaction.to_cx_smirks() == "[C:1].[N:2]>O>[C:1]-[N:2] |$R1;R2;A;P1;P2$|"
    assert reaction.to_smirks() == "[C:1].[N:2]>O>[C:1]-[N:2]"


def test_smiles_components_become_element_and_order_templates():
    reaction = read("[NH4+].C=O>>CO", use_smiles=True)
    assert counts(reaction) == (2, 0, 1)
    assert reaction.to_smirks() == "[#7+].[#6]=[#8]>>[#6]-[#8]"


def test_module_function_and_static_method_agree():
    text = "[C:1]=[O:2]>>[C:1][O:2]"
    a, b = q.parse_smirks(text), q.Reaction.from_smirks(text)
    assert a.to_smirks() == b.to_smirks()
    assert (a.is_initialized(), a.implicit_properties()) == (b.is_initialized(), b.implicit_properties())
    c = q.Reaction.from_smirks_with_params(text, q.ReactionParseParams())
    assert c.to_smirks() == a.to_smirks()


# ---- Validation and initialisation ----------------------------------------------------------------

def kinds(issues):
    return [i.kind for i in issues]


def test_empty_reaction(recwarn):
    report = q.Reaction().validate_with_params(q.ReactionValidationParams(silent=True))
    assert [i.detail for i in report.errors] == ["reaction has no reactants", "reaction has no products"]
    assert kinds(report.errors) == [q.ReactionValidationIssueKind.MissingReactants,
                                    q.ReactionValidationIssueKind.MissingProducts]
    assert (report.is_valid, report.num_errors, report.num_warnings) == (False, 2, 0)
    with pytest.raises(q.ReactionInitializationError) as caught:
        q.Reaction().with_initialized_with_params(q.ReactionValidationParams(silent=True))
    assert [str(w.message) for w in recwarn] == ["initialization failed"]
    e = caught.value
    assert e.kind == "Invalid"
    assert str(e) == "initialization failed with 2 validation errors"
    assert isinstance(e.report, q.ReactionValidationReport)
    assert [i.detail for i in e.report.errors] == ["reaction has no reactants", "reaction has no products"]


def test_empty_text_validates_with_both_missing():
    report = read(">>").validate_with_params(q.ReactionValidationParams(silent=True))
    assert kinds(report.errors) == [q.ReactionValidationIssueKind.MissingReactants,
                                    q.ReactionValidationIssueKind.MissingProducts]


def test_findings_and_their_records(recwarn):
    K = q.ReactionValidationIssueKind
    reaction = read("[C:1].[N:1]>>[C:1].[C:1]")
    recwarn.clear()
    report = reaction.validate()
    assert [str(w.message) for w in recwarn] == ["reactant atom-mapping number 1 found multiple times.",
                                                 "product atom-mapping number 1 found multiple times."]
    assert kinds(report.errors) == [K.DuplicateReactantMap]
    assert kinds(report.warnings) == [K.DuplicateProductMap]
    issue = report.errors[0]
    assert (issue.severity, issue.role, issue.template, issue.atom, issue.map, issue.maps) == (
        q.ReactionValidationSeverity.Error, R.Reactant, 1, 0, 1, [])
    assert report.warnings[0].severity == q.ReactionValidationSeverity.Warning
    # Copies on every read, the same member objects.
    first, second = report.errors, report.errors
    assert first is not second and first[0] is not second[0]
    assert first[0].kind is second[0].kind


def test_unmapped_reactant_numbers():
    report = read("[C:3][N:5][O:7]>>[N:5]").validate_with_params(q.ReactionValidationParams(silent=True))
    (issue,) = report.warnings
    assert issue.kind == q.ReactionValidationIssueKind.UnmappedReactantMaps
    assert issue.maps == [3, 7]
    assert issue.detail.endswith("3 7 ")
    assert issue.template is None and issue.atom is None and issue.map is None
    assert report.is_valid


@pytest.mark.parametrize("text, found", [
    # An atom without a map number beside mapped ones is how a template drops or adds atoms.
    ("[C:1][N]>>[C:1]", []),
    ("[C:1]>>[C:1]O", []),
    ("[C:1][N:2]>>[C:1].[N:2]", []),
    # A template without any mapped atom is a finding, on either side.
    ("[C][N]>>[C]", ["UnmappedReactant", "UnmappedProduct"]),
    ("[C:1].[N]>>[C:1]", ["UnmappedReactant"]),
    ("[C:1]>>[C:1].O", ["UnmappedProduct"]),
])
def test_what_validation_finds_about_unmapped_atoms(recwarn, text, found):
    reaction = read(text)
    recwarn.clear()
    report = reaction.validate()
    assert kinds(report.warnings) == [getattr(q.ReactionValidationIssueKind, kind) for kind in found]
    assert report.is_valid
    assert [str(w.message) for w in recwarn] == [issue.detail for issue in report.warnings]


def test_silent_writes_nothing(recwarn):
    reaction = read("C>>[C:1]")
    recwarn.clear()
    reaction.validate_with_params(q.ReactionValidationParams(silent=True))
    reaction.with_initialized_with_params(q.ReactionValidationParams(silent=True))
    assert not recwarn.list


def test_with_initialized_returns_an_initialised_copy():
    reaction = read("[C:1]>>[C+:1]")
    init = reaction.with_initialized_with_params(q.ReactionValidationParams(silent=True))
    assert init.is_initialized() and not reaction.is_initialized()
    assert not reaction.validate().errors
    assert not reaction.is_initialized()
    again = init.with_initialized_with_params(q.ReactionValidationParams(silent=True))
    assert again.is_initialized()


def test_validation_that_cannot_finish():
    with pytest.raises(q.ReactionValidationError) as caught:
        read(">>[C:1].[C:1]").validate_with_params(q.ReactionValidationParams(silent=True))
    e = caught.value
    assert (e.kind, e.template, e.atom, e.map) == ("MissingReactingAtom", 1, 0, 1)
    with pytest.raises(q.ReactionInitializationError) as caught:
        read(">>[C:1].[C:1]").with_initialized_with_params(q.ReactionValidationParams(silent=True))
    assert caught.value.kind == "Validation"
    assert str(caught.value).startswith("reaction validation execution failed: source invariant")
    assert isinstance(caught.value.__cause__, q.ReactionValidationError)


def test_template_removal():
    reaction = read("[C:1]CCCCC>>[C:1]CCCCC.[C:1]CCC")
    removal = reaction.without_unmapped_products()
    assert removal.reaction.num_product_templates() == 1
    assert len(removal.removed_templates) == 1
    assert removal.reaction.num_agent_templates() == 1
    assert removal.reaction.to_smirks() == "[C:1]CCCCC>[C:1]CCCCC>[C:1]CCC"
    same = reaction.without_unmapped_products_with_params(q.ReactionTemplateRemovalParams())
    assert same.reaction.to_smirks() == removal.reaction.to_smirks()
    kept = reaction.without_unmapped_products_with_params(
        q.ReactionTemplateRemovalParams(threshold_unmapped_atoms=0.1, move_to_agent_templates=False))
    assert kept.removed_templates == [] and kept.reaction.num_product_templates() == 2
    assert removal.reaction is not removal.reaction
    assert reaction.without_unmapped_reactants().reaction.num_reactant_templates() == 0


def test_without_agents():
    removal = read("C>N.O>S").without_agents()
    assert len(removal.removed_templates) == 2
    assert removal.reaction.to_smirks() == "C>>S"
    none = read("C>>S").without_agents()
    assert none.removed_templates == [] and none.reaction.to_smirks() == "C>>S"


# ---- The class contract -------------------------------------------------------------------------

def test_new_reaction():
    r = q.Reaction()
    assert counts(r) == (0, 0, 0)
    assert r.reactant_templates() == []
    assert (r.is_initialized(), r.implicit_properties()) == (False, False)
    with pytest.raises(TypeError):
        q.Reaction(1)


def test_template_index():
    r = read("C.N>>O")
    assert r.reactant_template(1) is not None
    with pytest.raises(q.ReactionModelError) as caught:
        r.reactant_template(2)
    e = caught.value
    assert (e.kind, e.role, e.index, e.count) == ("TemplateIndex", R.Reactant, 2, 2)
    assert str(e) == "Reactant template index 2 is outside 2 templates"
    with pytest.raises((OverflowError, TypeError, ValueError)) as caught:
        r.product_template(-1)
    assert not isinstance(caught.value, q.ReactionModelError)


def test_template_reads_are_copies():
    r = read("[C:1]=O>>[C:1]O")
    a, b = r.reactant_template(0), r.reactant_template(0)
    assert a is not b
    assert type(a) is q.QueryGraph
    rebuilt = q.Reaction.from_templates([a], [b], [])
    assert rebuilt.to_smirks() == "[C:1]=O>>[C:1]=O"
    assert (rebuilt.is_initialized(), rebuilt.implicit_properties()) == (False, False)


def test_from_templates_arguments():
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        q.Reaction.from_templates("C", [], [])
    with pytest.raises(TypeError):
        q.Reaction.from_templates([], [q.ReactionParseParams()], [])
    assert counts(q.Reaction.from_templates([], [], [])) == (0, 0, 0)


def test_with_template_copies():
    init = read("[C:1]>>[C:1]").with_initialized_with_params(q.ReactionValidationParams(silent=True))
    graph = read("N>>O").reactant_template(0)
    with_reactant = init.with_reactant_template(graph)
    assert not with_reactant.is_initialized()
    assert with_reactant.num_reactant_templates() == 2
    assert init.with_product_template(graph).is_initialized()
    assert init.with_agent_template(graph).is_initialized()
    assert init.num_reactant_templates() == 1 and init.is_initialized()


def test_implicit_properties_switch():
    r = q.Reaction().with_implicit_properties(True)
    assert r.implicit_properties() and not r.is_initialized()
    with pytest.raises(TypeError):
        q.Reaction().with_implicit_properties(1)


# ---- Writing ------------------------------------------------------------------------------------

def test_writing():
    r = read("O.C>S.Cl>[O:1].[C:2]")
    assert r.to_smirks() == "O.C>S.Cl>[O:1].[C:2]"
    assert r.to_smirks_with_params(q.ReactionWriteParams(canonical=True)) == "C.O>Cl.S>[C:2].[O:1]"
    assert r.to_smirks() == r.to_smirks_with_params(q.ReactionWriteParams())
    assert r.to_cx_smirks() == r.to_cx_smirks_with_params(q.ReactionWriteParams()) == r.to_smirks()


def test_cx_block_only_from_the_cx_methods():
    r = read("C.N>>C |$R1;;P$|")
    assert r.to_smirks_with_params(q.ReactionWriteParams(include_cx=True)) == "C.N>>C"
    assert r.to_cx_smirks_with_params(q.ReactionWriteParams(include_cx=False)) == "C.N>>C |$R1;;P$|"
    fields = q.ReactionWriteParams(cx_fields=q.CxSmilesFields.COORDS)
    assert r.to_cx_smirks_with_params(fields) == "C.N>>C"


def test_round_trip():
    for text in ["[C:1](=[O:2])-[OH:3].[N:4]>>[C:1](=[O:2])-[N:4].[O:3]",
                 "[F:2][C@:1]([Cl:3])[Br:4]>>[F:2][C@@:1]([Cl:3])[Br:4]",
                 "([C:1].[C:2])>[Pd]>[C:1]-[C:2]",
                 "[C:1][O:2]>>[C:1].[O:2] |(0,0,;1.5,0,;0,0,;1.5,0,)|"]:
        written = read(text).to_cx_smirks()
        assert read(written).to_cx_smirks() == written


# A recursive SMARTS numbers its bonds with its template's, and ring bonds read back after the
# chain bonds: the block must name each bond by the number the reader gives it, else a coordinate
# bond fails to read or lands on another bond, and a polymer's crossing bonds move on each trip.
# A later template's dative bond whose number the recursive SMARTS moves past the template's bonds
# is named past every template's: its "->" says it.
@pytest.mark.parametrize("text, written", [
    ("[C$(*~C):1]->[N:2]>>[C:1][N:2]", "[C&$(*~C):1]->[N:2]>>[C:1][N:2] |C:0.1|"),
    ("[C$(*~C):1]->[N:2].[C$(CC)]->[O]>>[C:1][N:2]", "[C&$(*~C):1]->[N:2].[C&$(CC)]->O>>[C:1][N:2] |C:0.1,2.3|"),
    ("[C:1][N$(N=C)]->[Fe]>>[C:1]", "[C:1][N&$(N=C)]->[#26]>>[C:1] |C:1.2|"),
    ("[C:1]>>[N$(N=C)]-C->[Fe]", "[C:1]>>[N&$(N=C)]-C->[#26] |C:2.3|"),
    ("[C:1]>>[N$(N=C)]->[Fe]", "[C:1]>>[N&$(N=C)]->[#26] |C:1.2|"),
    ("[C:1]>>*C1CC1CC* |Sg:n:2,3,4,5::ht:0,5|", "[C:1]>>*C1CC1CC* |Sg:n:2,3,4,5::ht:0,5::|"),
    ("*C1CC1C*>>*C1CC1C* |Sg:n:1,2,3,4::ht:0,4,Sg:n:7,8,9,10::ht:6,10|",
     "*C1CC1C*>>*C1CC1C* |Sg:n:1,2,3,4::ht:0,4::,Sg:n:7,8,9,10::ht:6,10::|"),
])
def test_cx_block_names_bonds_as_the_reader_numbers_them(text, written, recwarn):
    assert read(text).to_cx_smirks() == written
    assert read(written).to_cx_smirks() == written
    assert not recwarn.list


def test_cx_block_refuses_a_bond_a_later_template_cannot_name(recwarn):
    # The reader cuts a later template's bond numbers to its own bond count, and the recursive
    # SMARTS moves the zero-order bond's number past it: the block would put it on "CO".
    smarts = q.parse_smarts
    unreachable = q.Reaction.from_templates([smarts("CC"), smarts("[C$(*~C)]-N |Z:1|"), smarts("CO")],
                                            [smarts("[C:1]")], [])
    with pytest.raises(q.ReactionWriteError, match="template 1: the CX block names a bond whose number"):
        unreachable.to_cx_smirks()
    assert unreachable.to_smirks() == "CC.[C&$(*~C)]-N.CO>>[C:1]"
    # A number the recursive SMARTS leaves inside the template, and the same template read first.
    for templates, written in [
            (["C", "C-C-[C$(*~C)] |Z:0|", "CO"], "C.C-C-[C&$(*~C)].CO>>[C:1] |Z:0|"),
            (["[C$(*~C)]-N-C |Z:2|", "CO"], "[C&$(*~C)]-N-C.CO>>[C:1] |Z:2|")]:
        reaction = q.Reaction.from_templates([smarts(t) for t in templates], [smarts("[C:1]")], [])
        assert reaction.to_cx_smirks() == written
        assert read(written).to_cx_smirks() == written
    assert not recwarn.list


# ---- Parameter classes --------------------------------------------------------------------------

def test_parse_params():
    p = q.ReactionParseParams()
    assert (p.use_smiles, p.sanitize, p.replacements, p.allow_cxsmiles, p.strict_cxsmiles) == (
        False, False, {}, True, True)
    p = q.ReactionParseParams(replacements={"b": "N", "a": "C"})
    assert list(p.replacements) == ["a", "b"]
    assert read("a>>b", replacements={"a": "[C:1]", "b": "[N:1]"}).to_smirks() == "[C:1]>>[N:1]"
    with pytest.raises(TypeError):
        q.ReactionParseParams(use_smiles=1)


def test_write_params():
    p = q.ReactionWriteParams()
    assert (p.canonical, p.do_isomeric_smiles, p.rooted_at_atom, p.include_dative_bonds, p.include_cx) == (
        False, True, None, True, False)
    assert p.cx_fields.bits() == q.CxSmilesFields.ALL.bits()
    assert p.coordinate_selections == []
    sel = q.ReactionWriteParams(coordinate_selections=[q.ReactionCoordinateSelection.two_d(3),
                                                       q.ReactionCoordinateSelection.auto()])
    first, second = sel.coordinate_selections
    assert (first.id, first.is_2d, first.is_auto) == (3, True, False)
    assert (second.id, second.is_auto, second.is_3d) == (None, True, False)
    with pytest.raises(TypeError):
        q.ReactionWriteParams(coordinate_selections="ab")
    with pytest.raises(TypeError):
        q.ReactionWriteParams(cx_fields=1)


def test_validation_and_removal_params():
    assert q.ReactionValidationParams().silent is False
    p = q.ReactionTemplateRemovalParams(threshold_unmapped_atoms=1)
    assert p.threshold_unmapped_atoms == 1.0 and isinstance(p.threshold_unmapped_atoms, float)
    assert math.isnan(q.ReactionTemplateRemovalParams(threshold_unmapped_atoms=float("nan")).threshold_unmapped_atoms)
    d = q.ReactionTemplateRemovalParams()
    assert (d.threshold_unmapped_atoms, d.move_to_agent_templates) == (0.2, True)


def test_records_have_no_constructor():
    for cls in (q.ReactionValidationReport, q.ReactionValidationIssue, q.ReactionTemplateRemoval):
        with pytest.raises(TypeError):
            cls()
