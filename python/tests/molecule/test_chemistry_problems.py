"""Valence check and chemistry-problem reports: answers and problems as data, the receiver unchanged."""
import pytest

import quillmere as q


def raw(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False))


@pytest.mark.parametrize("smiles, atom, expected", [
    ("[*+3]", 0, False),          # dummy atoms never violate
    ("[H+]", 0, False), ("[H-]", 0, False), ("[H]", 0, False),
    ("[H+2]", 0, True), ("[H-2]", 0, True),
    ("[Na+]", 0, True),           # effective neon: another period
    ("[Cl-]", 0, False),          # effective argon: same period, valence fine
    ("[C+7]", 0, True),           # effective atomic number below zero
    ("C", 0, False),
    ("C(C)(C)(C)(C)C", 0, True),  # five bonds on an uncharged carbon
    ("[N+](C)(C)(C)C", 0, False),
])
def test_has_valence_violation(smiles, atom, expected):
    assert raw(smiles).has_valence_violation(atom) is expected


def test_has_valence_violation_refusals():
    m = raw("CC")
    with pytest.raises(q.ValenceError) as info:
        m.has_valence_violation(2)
    assert (info.value.domain, info.value.kind) == ("valence", "AtomOutOfRange")
    with pytest.raises(OverflowError):
        m.has_valence_violation(-1)
    with pytest.raises(TypeError):
        m.has_valence_violation("0")
    assert m.has_valence_violation(atom_id=1) is False


def test_clean_molecule_gives_an_empty_report():
    report = q.Molecule.from_smiles("c1ccccc1O").detect_chemistry_problems()
    assert isinstance(report, q.ChemistryProblemReport)
    assert report.problems == []


def test_valence_problems_in_atom_order_as_data():
    m = raw("C(C)(C)(C)(C)CC(C)(C)(C)(C)C")
    before = m.to_smiles()
    problems = m.detect_chemistry_problems().problems
    assert [p.operation for p in problems] == [q.SanitizeStage.Properties] * 2
    assert problems[0].operation is q.SanitizeStage.Properties
    e = problems[0].error
    assert isinstance(e, q.ChemistryProblemError) and isinstance(e, ValueError)
    assert (e.domain, e.kind) == ("sanitize", "Valence")
    assert isinstance(e.__cause__, q.ValenceError) and e.__cause__.domain == "valence"
    assert str(e) == str(e.__cause__)
    assert m.to_smiles() == before


def test_kekule_problem():
    problems = raw("c1cccc1").detect_chemistry_problems().problems
    assert [p.operation for p in problems] == [q.SanitizeStage.Kekulize]
    e = problems[0].error
    assert e.kind == "Kekulize"
    assert isinstance(e.__cause__, q.KekulizeError) and e.__cause__.domain == "kekulize"
    assert str(e) == str(e.__cause__)


def test_error_is_built_anew_on_every_read_and_can_be_raised():
    problem = raw("C(C)(C)(C)(C)C").detect_chemistry_problems().problems[0]
    a, b = problem.error, problem.error
    assert a is not b and str(a) == str(b)
    with pytest.raises(q.ChemistryProblemError):
        raise a
    report = raw("C(C)(C)(C)(C)C").detect_chemistry_problems()
    assert report.problems[0] is not report.problems[0]


@pytest.mark.parametrize("cls", [q.ChemistryProblemReport, q.ChemistryProblem])
def test_records_have_no_constructor(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("smiles, operations, stages", [
    ("C(C)(C)(C)(C)CC(C)(C)(C)(C)C", q.SanitizeOperations.PROPERTIES, ["Properties", "Properties"]),
    ("C(C)(C)(C)(C)CC(C)(C)(C)(C)C", q.SanitizeOperations.KEKULIZE, []),
    ("c1cccc1", q.SanitizeOperations.KEKULIZE, ["Kekulize"]),
    ("c1cccc1", q.SanitizeOperations.PROPERTIES, []),
    ("CCO", q.SanitizeOperations.NONE, []),
    ("c1cccc1", q.SanitizeOperations.ALL, ["Kekulize"]),
])
def test_the_parameters_select_the_checks(smiles, operations, stages):
    report = raw(smiles).detect_chemistry_problems_with_params(q.SanitizeParams(operations))
    assert [p.operation for p in report.problems] == [getattr(q.SanitizeStage, s) for s in stages]


def test_default_parameters_equal_the_plain_method():
    m = raw("C(C)(C)(C)(C)Cc1cccc1")
    plain = [(p.operation, str(p.error)) for p in m.detect_chemistry_problems().problems]
    with_params = [(p.operation, str(p.error)) for p in
                   m.detect_chemistry_problems_with_params(params=q.SanitizeParams()).problems]
    assert plain == with_params and len(plain) == 2


def test_parameter_object_is_checked():
    with pytest.raises(TypeError) as info:
        raw("C").detect_chemistry_problems_with_params(q.SanitizeOperations.ALL)
    assert "is not an instance of 'SanitizeParams'" in str(info.value)
