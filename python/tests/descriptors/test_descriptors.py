"""Descriptor methods of Molecule: values by descriptor family, the derived-state checks, the
exceptions a failed query raises, the per-option cache, and invariance under atom renumbering."""
import gzip
import math
import pathlib
import pickle
import random

import pytest

import quillmere as q
from shared_data import needs_shared_data


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def with_hydrogens(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(remove_hydrogens=False))


def unsanitized(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(sanitize=False, remove_hydrogens=False))


def check(value, expected):
    if isinstance(expected, float):
        assert type(value) is float
        assert value == pytest.approx(expected, rel=1e-9, abs=1e-12)
    else:
        assert type(value) is type(expected) and value == expected


H, C, N, O, E = 1.008, 12.011, 14.007, 15.999, 0.00054857991
H_EXACT = 1.007825032

WEIGHT_AND_FORMULA = [
    ("C", "molecular_weight", (), 16.043),
    ("C", "molecular_weight_with_params", (True,), 12.011),
    ("C", "molecular_weight_with_params", (False,), 16.043),
    ("C", "exact_molecular_weight", (), 12.0 + 4 * H_EXACT),
    ("C", "exact_molecular_weight_with_params", (True,), 12.0),
    ("[NH4+]", "exact_molecular_weight", (), 14.003074 + 4 * H_EXACT - E),
    ("C", "molecular_formula", (), "CH4"),
    ("[13CH3]C", "molecular_formula_with_params", (True, False), "C[13C]H6"),
    ("[2H]C", "molecular_formula", (), "CH4"),
    ("[2H]C", "molecular_formula_with_params", (True, False), "CH3[2H]"),
    ("[2H]C", "molecular_formula_with_params", (True, True), "CH3D"),
    ("[2H]C", "molecular_formula_with_params", (False, True), "CH4"),
    ("O", "molecular_formula", (), "H2O"),
    ("[NH4+]", "molecular_formula", (), "H4N+"),
    ("[NH3+]CC[NH3+]", "molecular_formula", (), "C2H10N2+2"),
    ("[O-]C(=O)C(=O)[O-]", "molecular_formula", (), "C2O4-2"),
    ("CCO", "molecular_weight", (), 2 * C + 6 * H + O),
]

COUNTS = [
    ("C", "num_atoms", 1), ("C", "num_bonds", 0), ("C", "num_heavy_atoms", 1), ("C", "total_atom_count", 5),
    ("C", "fraction_csp3", 1.0),
    ("CC(=O)O", "fraction_csp3", 0.5), ("c1ccccc1", "fraction_csp3", 0.0),
    ("c1ccccc1", "num_rings", 1), ("c1ccccc1", "num_aromatic_rings", 1), ("c1ccccc1", "num_aromatic_carbocycles", 1),
    ("c1ccccc1", "num_aliphatic_rings", 0), ("c1ccccc1", "num_saturated_rings", 0),
    ("c1ccncc1", "num_heterocycles", 1), ("c1ccncc1", "num_aromatic_heterocycles", 1),
    ("c1ccncc1", "num_aromatic_carbocycles", 0),
    ("C1CCC=CC1", "num_aliphatic_rings", 1), ("C1CCC=CC1", "num_aliphatic_carbocycles", 1),
    ("C1CCC=CC1", "num_saturated_rings", 0), ("C1CCC=CC1", "num_aliphatic_heterocycles", 0),
    ("C1CCNCC1", "num_saturated_heterocycles", 1), ("C1CCCCC1", "num_saturated_carbocycles", 1),
    ("C1CCC2(CC1)CCCC2", "num_spiro_atoms", 1), ("C1CCC2(CC1)CCCC2", "num_bridgehead_atoms", 0),
    ("C1CC2CCC1C2", "num_spiro_atoms", 0), ("C1CC2CCC1C2", "num_bridgehead_atoms", 2),
    ("c1ccc2ccccc2c1", "num_bridgehead_atoms", 0),
    ("FC(Cl)Br", "num_atom_stereo_centers", 1), ("FC(Cl)Br", "num_unspecified_atom_stereo_centers", 1),
    ("F[C@H](Cl)Br", "num_atom_stereo_centers", 1), ("F[C@H](Cl)Br", "num_unspecified_atom_stereo_centers", 0),
    ("CC", "num_atom_stereo_centers", 0),
]

TPSA = [
    ("CCO", (), 20.23),
    ("C1CN1", (), 21.94),   # the NH of a three-membered ring
    ("C1CCNC1", (), 12.03),  # the NH of a larger ring
    ("N", (), 35.0),
    ("O", (), 31.5),
    ("CCS", (), 0.0),
    ("CCS", (True, False), 38.80),
    ("CCS", (False, True), 0.0),
]

SQRT7 = math.sqrt(7.0)
CHI = [
    ("CC", "chi_0_n", 2.0), ("CC", "chi_0_v", 2.0), ("CC", "chi_1_n", 1.0), ("CC", "chi_2_n", 0.0),
    ("CC", "chi_0", 2.0), ("CC", "chi_1", 1.0),
    ("CCl", "chi_0_n", 1 + 1 / SQRT7), ("CCl", "chi_0_v", 1 + 3 / SQRT7),
    ("CCl", "chi_1_n", 1 / SQRT7), ("CCl", "chi_1_v", 3 / SQRT7),
    ("C", "chi_0_n", 0.0), ("C", "chi_0", 0.0),
]

# Benzene: A = 6, alpha = 6 * -0.13, P1 = P2 = P3 = 6.
_S = 6 - 0.78
_BENZENE = (_S * (_S - 1) ** 2 / _S ** 2, (_S - 1) * (_S - 2) ** 2 / _S ** 2, (_S - 3) * (_S - 2) ** 2 / _S ** 2)
SHAPE = [
    ("CCCC", "kappa_1", 4.0), ("CCCC", "kappa_2", 3.0), ("CCCC", "kappa_3", 4.0), ("CCCC", "phi", 3.0),
    ("c1ccccc1", "kappa_1", _BENZENE[0]), ("c1ccccc1", "kappa_2", _BENZENE[1]),
    ("c1ccccc1", "kappa_3", _BENZENE[2]), ("c1ccccc1", "phi", _BENZENE[0] * _BENZENE[1] / 6),
    ("c1ccccc1", "hall_kier_alpha", 6 * -0.13), ("CO", "hall_kier_alpha", -0.04),
]


@pytest.mark.parametrize("smiles, method, args, expected", WEIGHT_AND_FORMULA)
def test_weights_and_formula(smiles, method, args, expected):
    check(getattr(mol(smiles), method)(*args), expected)


@pytest.mark.parametrize("smiles, method, expected", COUNTS)
def test_counts(smiles, method, expected):
    check(getattr(mol(smiles), method)(), expected)


def test_counts_with_hydrogen_atoms():
    m = with_hydrogens("[H]C([H])([H])[H]")
    assert (m.num_atoms(), m.num_heavy_atoms(), m.total_atom_count(), m.fraction_csp3()) == (5, 1, 5, 1.0)


# A counted pattern is counted to its last match: a cap at a thousand would give a
# polyol of 1,500 hydroxy groups 1,000 donors, silently.
@pytest.mark.parametrize("road", [
    lambda m: m,
    lambda m: q.Molecule.from_mol(m.to_mol()),
    lambda m: pickle.loads(pickle.dumps(m)),
    lambda m: m.with_hydrogens(),
], ids=["smiles", "mol block", "pickle", "with hydrogens"])
def test_counts_past_a_thousand_matches(road):
    m = road(mol("C(O)" * 1500))
    assert (m.num_heteroatoms(), m.num_hbd(), m.num_hba()) == (1500, 1500, 1500)


@pytest.mark.parametrize("smiles, args, expected", TPSA)
def test_tpsa(smiles, args, expected):
    m = mol(smiles)
    check(m.tpsa_with_params(*args) if args else m.tpsa(), expected)


@pytest.mark.parametrize("smiles, method, expected", CHI)
def test_chi(smiles, method, expected):
    check(getattr(mol(smiles), method)(), expected)


def test_chi_with_params_and_orders():
    m = mol("CC(C)C1CCCCC1")
    for family in "nv":
        for order in range(5):
            plain = getattr(m, f"chi_{order}_{family}")()
            check(getattr(m, f"chi_{order}_{family}_with_params")(True), plain)
            check(getattr(m, f"chi_{order}_{family}_with_params")(force=False), plain)
            if order >= 2:
                check(getattr(m, f"chi_n_{family}")(order), plain)
                check(getattr(m, f"chi_n_{family}_with_params")(order, True), plain)
        check(getattr(m, f"chi_n_{family}")(0), getattr(m, f"chi_0_{family}")())
        check(getattr(m, f"chi_n_{family}")(2 ** 32 - 1), 0.0)
    with pytest.raises(OverflowError):
        m.chi_n_v(2 ** 32)
    with pytest.raises(TypeError):
        m.chi_n_n("2")


@pytest.mark.parametrize("smiles, method, expected", SHAPE)
def test_shape(smiles, method, expected):
    check(getattr(mol(smiles), method)(), expected)


def test_hall_kier_alpha_contributions():
    assert mol("CO").hall_kier_alpha_with_contributions() == (pytest.approx(-0.04), [0.0, pytest.approx(-0.04)])
    assert mol("").hall_kier_alpha_with_contributions() == (0.0, [])
    alpha, contributions = mol("*CO").hall_kier_alpha_with_contributions()
    assert contributions[0] == 0.0 and alpha == pytest.approx(-0.04)


MISSING_VALENCE = ("descriptor query requires a prepared valence assignment; the molecule has no valid cached "
                   "assignment")
MISSING_RINGS = ("ring query requires initialized ring state; the molecule has no valid cached ring assignment")


@pytest.mark.parametrize("method, args, kind, message", [
    ("tpsa", (), "MissingPreparedValence", MISSING_VALENCE),  # valence is checked before rings
    ("tpsa_with_params", (True, True), "MissingPreparedValence", MISSING_VALENCE),
    ("chi_2_v", (), "MissingPreparedValence", MISSING_VALENCE),
    ("total_atom_count", (), "MissingPreparedValence", MISSING_VALENCE),
    ("fraction_csp3", (), "MissingPreparedValence", MISSING_VALENCE),
    ("num_atom_stereo_centers", (), "MissingPreparedValence", MISSING_VALENCE),
    ("labute_asa", (), "MissingPreparedValence", MISSING_VALENCE),
    ("labute_asa_contributions_with_params", (False, True), "MissingPreparedValence", MISSING_VALENCE),
    ("slogp_vsa_with_params", ([0.0], False), "MissingPreparedValence", MISSING_VALENCE),
    ("smr_vsa_10", (), "MissingPreparedValence", MISSING_VALENCE),
    ("mqns", (), "MissingPreparedValence", MISSING_VALENCE),
    ("qed", (), "MissingPreparedValence", MISSING_VALENCE),
    ("num_rings", (), "MissingInitializedRings", MISSING_RINGS),
    ("num_aromatic_rings", (), "MissingInitializedRings", MISSING_RINGS),
])
def test_queries_need_prepared_state(method, args, kind, message):
    m = unsanitized("c1ccccc1O")
    with pytest.raises(q.DescriptorReadError) as info:
        getattr(m, method)(*args)
    e = info.value
    assert (str(e), e.kind, e.domain, e.__cause__) == (message, kind, "descriptors", None)
    assert not isinstance(e, q.DescriptorError) and isinstance(e, ValueError)


def test_what_needs_no_prepared_state_still_answers():
    m = unsanitized("c1ccccc1O")
    check(m.molecular_weight(), mol("c1ccccc1O").molecular_weight())
    check(m.molecular_formula(), "C6H6O")
    for method in ("num_atoms", "num_bonds", "num_heavy_atoms", "num_spiro_atoms", "num_bridgehead_atoms", "chi_0",
                   "chi_1", "kappa_1", "kappa_2", "kappa_3", "phi", "hall_kier_alpha"):
        getattr(m, method)()


def test_descriptor_failure_is_chained():
    with pytest.raises(q.DescriptorReadError) as info:
        mol("[7CH4]").molecular_weight()
    e = info.value
    assert (str(e), e.kind, e.domain) == ("descriptor query failed", "Algorithm", "descriptors")
    cause = e.__cause__
    assert type(cause) is q.DescriptorError and not isinstance(e, q.DescriptorError)
    assert str(cause) == "descriptor `molecular_weight` cannot evaluate this topology: unknown isotope 7 for element C"
    assert (cause.kind, cause.domain, cause.function, cause.detail) == (
        "Unsupported", "descriptors", "molecular_weight", "unknown isotope 7 for element C")
    assert cause.__cause__ is None


def test_options_cache_apart_and_force_recomputes():
    m = mol("OCCS")
    assert m.tpsa() == pytest.approx(20.23)
    assert m.tpsa_with_params(True, False) == pytest.approx(20.23 + 38.80)
    assert m.tpsa() == pytest.approx(20.23)
    assert m.tpsa_with_params(include_sulfur_phosphorus=False, force=True) == pytest.approx(20.23)
    assert m.tpsa_with_params(True, True) == pytest.approx(20.23 + 38.80)
    with pytest.raises(TypeError):
        m.tpsa_with_params(True)
    with pytest.raises(TypeError):
        m.tpsa_with_params(True, 1)


def snapshot(m):
    """Everything a descriptor could change: the text form, the properties, and each atom's stored state."""
    keys = ("_ChiralityPossible", "_CIPCode", "_CIPRank", "_ringStereochemCand")
    atoms = [(a.chiral_tag_code(), a.hybridization(), a.implicit_hydrogens(), a.is_aromatic(),
              tuple(m.atom_property_string(a.id(), k) for k in keys)) for a in m.atoms()]
    props = {k: (v.kind(), q.property_value_to_text(v)) for k, v in m.properties().props().items()}
    return m.to_cx_smiles(), props, atoms


def every_descriptor(m):
    values = {}
    for name in dir(q.Molecule):
        if name in INVARIANT_METHODS:
            values[name] = getattr(m, name)()
    for family in "nv":
        values[f"chi_n_{family}(2)"] = getattr(m, f"chi_n_{family}")(2)
    values["tpsa_sp"] = m.tpsa_with_params(True, False)
    values["formula_isotopes"] = m.molecular_formula_with_params(True, True)
    values["heavy_weight"] = m.molecular_weight_with_params(True)
    for option in (q.RotatableBondsOptions.NonStrict, q.RotatableBondsOptions.StrictLinkages):
        values[f"rotatable_{int(option)}"] = m.num_rotatable_bonds_with_params(option)
    for include_hydrogens in (False, True):
        totals = m.crippen_descriptors_with_params(include_hydrogens, False)
        values[f"crippen_{include_hydrogens}"] = (totals.logp, totals.molar_refractivity)
        values[f"labute_{include_hydrogens}"] = m.labute_asa_with_params(include_hydrogens, False)
    values["slogp_vsa"] = tuple(m.slogp_vsa())
    values["smr_vsa"] = tuple(m.smr_vsa())
    numbers = m.mqns()
    values["mqns"] = tuple(numbers[:32])  # the ring-size and ring-sharing slots follow the stored rings
    values["mqns_rings"] = tuple(numbers[32:])
    values["qed"] = m.qed()
    return values


INVARIANT_METHODS = {
    "molecular_weight", "exact_molecular_weight", "molecular_formula", "num_atoms", "num_bonds", "num_heavy_atoms",
    "total_atom_count", "fraction_csp3", "num_rings", "num_heterocycles", "num_aromatic_rings",
    "num_saturated_rings", "num_aliphatic_rings", "num_aromatic_heterocycles", "num_aromatic_carbocycles",
    "num_aliphatic_heterocycles", "num_aliphatic_carbocycles", "num_saturated_heterocycles",
    "num_saturated_carbocycles", "num_spiro_atoms", "num_bridgehead_atoms", "num_atom_stereo_centers",
    "num_unspecified_atom_stereo_centers", "tpsa", "chi_0_n", "chi_1_n", "chi_2_n", "chi_3_n", "chi_4_n",
    "chi_0_v", "chi_1_v", "chi_2_v", "chi_3_v", "chi_4_v", "chi_0", "chi_1", "hall_kier_alpha", "kappa_1",
    "kappa_2", "kappa_3", "phi", "lipinski_hba", "lipinski_hbd", "num_heteroatoms", "num_hba", "num_hbd",
    "num_amide_bonds", "num_rotatable_bonds",
}


@pytest.mark.parametrize("smiles", ["F[C@H](Cl)Br", "FC(Cl)Br", "OC1CC2CCC1C2", "c1ccccc1C(=O)[O-]"])
def test_descriptors_leave_the_molecule_unchanged(smiles):
    # Read without sanitizing, then sanitized: no "_StereochemDone", so stereo counts perceive a copy.
    for m in (mol(smiles), unsanitized(smiles).sanitize()):
        before = snapshot(m)
        every_descriptor(m)
        every_descriptor(m)
        assert snapshot(m) == before


def test_stereo_counts_perceive_a_copy():
    m = unsanitized("FC(Cl)Br").sanitize()
    assert "_StereochemDone" not in m.properties().props()
    assert (m.num_atom_stereo_centers(), m.num_unspecified_atom_stereo_centers()) == (1, 1)
    assert m.atom_property_string(1, "_ChiralityPossible") is None


CORPUS = pathlib.Path(__file__).resolve().parents[3].parent / "shared" / "data" / "chembl-47k.smi.gz"


def same(a, b):
    if isinstance(a, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float):
        return a == pytest.approx(b, rel=1e-9, abs=1e-12) or (math.isnan(a) and math.isnan(b))
    return a == b


# Ring perception stores smallest rings whose choice can depend on the atom order: for about one
# molecule in a hundred the symmetrising extra rings differ, or a macrocycle is closed along the other
# of two equally short paths. The descriptors that count stored rings follow those rings, so they are
# compared here only through the C++ corpus test, which carries the rings along with the atoms.
RING_SET = {
    "num_rings", "num_heterocycles", "num_aromatic_rings", "num_saturated_rings", "num_aliphatic_rings",
    "num_aromatic_heterocycles", "num_aromatic_carbocycles", "num_aliphatic_heterocycles",
    "num_aliphatic_carbocycles", "num_saturated_heterocycles", "num_saturated_carbocycles", "num_spiro_atoms",
    "num_bridgehead_atoms", "mqns_rings",
}


@needs_shared_data(not CORPUS.exists(), "shared ChEMBL corpus not present")
def test_descriptors_do_not_depend_on_atom_order():
    with gzip.open(CORPUS, "rt") as f:
        texts = [line.split()[0] for i, line in enumerate(f) if i % 10 == 0 and line.strip()]
    seed = 20261216
    rng = random.Random(seed)
    checked = 0
    for text in texts:
        try:
            m = mol(text)
        except q.SmilesError:
            continue  # the corpus holds a few molecules that do not sanitize
        reference = every_descriptor(m)
        for shuffled in m.to_random_smiles(3, rng.randrange(2 ** 32)):
            values = every_descriptor(mol(shuffled))
            # QED counts ring-membership alerts ("[CR2]..."), so it follows the stored rings too; it is
            # compared wherever the ring slots of the quantum numbers show the same rings.
            skip = RING_SET if values["mqns_rings"] == reference["mqns_rings"] else RING_SET | {"qed"}
            differ = [k for k in reference if k not in skip and not same(values[k], reference[k])]
            assert not differ, (seed, text, shuffled, {k: (reference[k], values[k]) for k in differ})
        checked += 1
    assert checked > 4000
