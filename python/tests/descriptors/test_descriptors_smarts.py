"""SMARTS-based counts, rotatable bonds in their four modes, and Crippen logP and molar refractivity
through the Molecule methods: values, the derived-state checks and the Crippen cache."""
import pytest

import quillmere as q

R = q.RotatableBondsOptions


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def with_hydrogens(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(remove_hydrogens=False))


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


@pytest.mark.parametrize("smiles, method, expected", [
    ("C[N+](=O)[O-]", "lipinski_hba", 3),
    ("CN", "lipinski_hbd", 2),
    ("CN", "num_hbd", 1),
    ("CO", "lipinski_hbd", 1),
    ("O", "num_hbd", 0),
    ("C[N+](=O)[O-]", "num_hba", 2),
    ("ClCCO", "num_heteroatoms", 2),
    ("NC(N)=O", "num_amide_bonds", 2),
])
def test_counts(smiles, method, expected):
    value = getattr(mol(smiles), method)()
    assert type(value) is int and value == expected


@pytest.mark.parametrize("implicit, bracket, as_atoms", [
    ("CN", "C[NH2]", "[H]N([H])C"),
    ("CO", "C[OH]", "[H]OC"),
    ("O", "[OH2]", "[H]O[H]"),
])
def test_donor_hydrogens_do_not_depend_on_how_they_are_written(implicit, bracket, as_atoms):
    ms = [mol(implicit), mol(bracket), with_hydrogens(as_atoms), mol(implicit).with_hydrogens()]
    assert len({m.lipinski_hbd() for m in ms}) == 1
    assert len({m.num_hbd() for m in ms}) == 1


@pytest.mark.parametrize("smiles, default, non_strict, strict, strict_linkages", [
    ("CCCC", 1, 1, 1, 1),
    ("CC", 0, 0, 0, 0),
    ("CC(=O)NC", 0, 1, 0, 0),
    ("c1ccccc1-c1ccccc1", 1, 1, 1, 0),
])
def test_rotatable_bonds(smiles, default, non_strict, strict, strict_linkages):
    m = mol(smiles)
    assert m.num_rotatable_bonds() == default
    assert [m.num_rotatable_bonds_with_params(o) for o in (R.Default, R.NonStrict, R.Strict, R.StrictLinkages)] == [
        default, non_strict, strict, strict_linkages]
    assert m.num_rotatable_bonds_with_params(params=R.Strict) == default


def test_rotatable_bonds_options():
    assert repr(R.StrictLinkages) == "RotatableBondsOptions.StrictLinkages"
    assert [int(o) for o in (R.Default, R.NonStrict, R.Strict, R.StrictLinkages)] == [0, 1, 2, 3]
    assert R.Strict == R.Strict and R.Strict != R.Default
    assert R.Strict != 2 and R.Default != 0
    with pytest.raises(TypeError):
        R()
    with pytest.raises(TypeError):
        mol("CCCC").num_rotatable_bonds_with_params(0)


MISSING_VALENCE = ("descriptor query requires a prepared valence assignment; the molecule has no valid cached "
                   "assignment")


def test_what_needs_a_prepared_valence_assignment():
    m = unsanitized("C[N+](=O)[O-]")
    assert m.lipinski_hba() == 3
    assert m.num_heteroatoms() == 3
    calls = [("lipinski_hbd", ()), ("num_hbd", ()), ("num_hba", ()), ("num_amide_bonds", ()),
             ("num_rotatable_bonds", ()), ("num_rotatable_bonds_with_params", (R.StrictLinkages,)),
             ("crippen_descriptors", ()), ("crippen_descriptors_with_params", (False, False))]
    for method, args in calls:
        with pytest.raises(q.DescriptorReadError) as info:
            getattr(m, method)(*args)
        assert (info.value.kind, str(info.value), info.value.__cause__) == (
            "MissingPreparedValence", MISSING_VALENCE, None), method


@pytest.mark.parametrize("smiles, logp, mr", [
    ("[Na+]", -2.996, 0.0),
    ("[Na]", -0.3808, 5.754),
    ("[Fe]", -0.0025, 0.0),
    ("C", 0.1441 + 4 * 0.123, 2.503 + 4 * 1.057),
    ("", 0.0, 0.0),
])
def test_crippen_totals(smiles, logp, mr):
    totals = mol(smiles).crippen_descriptors()
    assert type(totals) is q.CrippenTotals
    assert totals.logp == pytest.approx(logp, abs=1e-12)
    assert totals.molar_refractivity == pytest.approx(mr, abs=1e-12)
    with pytest.raises(AttributeError):
        totals.logp = 1.0  # type: ignore[misc]
    assert totals.logp == pytest.approx(logp, abs=1e-12)


def test_crippen_caches_each_hydrogen_mode_apart():
    m = mol("CCO")
    with_h = m.crippen_descriptors()
    without_h = m.crippen_descriptors_with_params(False, False)
    assert without_h.logp != with_h.logp
    assert m.crippen_descriptors_with_params(include_hydrogens=True, force=False).logp == with_h.logp
    assert m.crippen_descriptors_with_params(False, True).logp == without_h.logp
    # The hydrogen-complete molecule typed directly gives the same totals.
    explicit = with_hydrogens("[H]OC([H])([H])C([H])([H])[H]")
    assert explicit.crippen_descriptors_with_params(False, False).logp == pytest.approx(with_h.logp, rel=1e-12)
    with pytest.raises(TypeError):
        m.crippen_descriptors_with_params(True)
