"""Labute ASA and the VSA bins, the molecular quantum numbers and QED through the Molecule methods."""
import math

import pytest

import quillmere as q


def mol(smiles):
    return q.Molecule.from_smiles(smiles)


def with_hydrogens(smiles):
    return q.Molecule.from_smiles_with_params(smiles, q.SmilesParseParams(remove_hydrogens=False))


def test_labute_asa_values_and_record():
    assert mol("[C]").labute_asa_with_params(False, False) == pytest.approx(4 * math.pi * 0.77 ** 2)
    assert mol("[C]").labute_asa_with_params(False, False) == pytest.approx(7.4506, abs=1e-4)
    # One hydrogen sphere per atom, however many hydrogens it has.
    assert mol("C").labute_asa() == mol("[C]").labute_asa()
    assert mol("").labute_asa() == 0.0
    record = mol("CCO").labute_asa_contributions()
    assert type(record) is q.LabuteAsaContributions
    assert len(record.atom_contributions) == 3
    assert record.asa == pytest.approx(sum(record.atom_contributions) + record.hydrogen_contribution)
    assert record.asa == mol("CCO").labute_asa()
    without = mol("CCO").labute_asa_contributions_with_params(False, False)
    assert without.hydrogen_contribution == 0.0
    assert without.asa == pytest.approx(sum(without.atom_contributions))
    with pytest.raises(AttributeError):
        record.asa = 1.0  # type: ignore[misc]
    with pytest.raises(TypeError):
        q.LabuteAsaContributions()


def test_labute_caches_each_hydrogen_mode_apart():
    m = mol("c1ccccc1O")
    without = m.labute_asa_with_params(False, False)
    assert m.labute_asa() != without
    assert m.labute_asa_with_params(False, False) == without
    assert m.labute_asa_with_params(False, True) == without


@pytest.mark.parametrize("smiles", ["", "CC(=O)Oc1ccccc1C(=O)O", "c1ccncc1Cl", "[Na+].[Cl-]", "C1CC1*"])
def test_vsa_bins(smiles):
    m = mol(smiles)
    record = m.labute_asa_contributions()
    slogp, smr = m.slogp_vsa(), m.smr_vsa()
    assert (len(slogp), len(smr)) == (12, 10)
    for bins in (slogp, smr):
        assert sum(bins) == pytest.approx(sum(record.atom_contributions), abs=1e-9)
        assert sum(bins) == pytest.approx(record.asa - record.hydrogen_contribution, abs=1e-9)
    assert [getattr(m, f"slogp_vsa_{k}")() for k in range(1, 13)] == slogp
    assert [getattr(m, f"smr_vsa_{k}")() for k in range(1, 11)] == smr
    assert m.slogp_vsa_with_params(None, False) == slogp
    assert m.smr_vsa_with_params(None, True) == smr
    assert m.slogp_vsa_with_params([], False) == [pytest.approx(sum(record.atom_contributions), abs=1e-9)]
    assert len(m.smr_vsa_with_params([1.0, 2.0, 3.0], False)) == 4


def test_vsa_bins_are_read_as_floats():
    m = mol("CCO")
    for bad in ("abc", [1.0, "x"], 3.0):
        with pytest.raises(TypeError, match="bins"):
            m.slogp_vsa_with_params(bad, False)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        m.slogp_vsa_with_params([1.0])  # type: ignore[call-arg]


def slots(m):
    return {i: v for i, v in enumerate(m.mqns()) if v}


@pytest.mark.parametrize("smiles, expected", [
    ("", {}),
    ("c1ccccc1", {0: 6, 11: 6, 15: 3, 16: 3, 29: 6, 35: 1}),
    ("c1ccoc1", {0: 4, 10: 1, 11: 5, 15: 3, 16: 2, 19: 2, 20: 1, 29: 5, 34: 1}),
    ("CCO", {0: 2, 9: 1, 11: 3, 12: 2, 19: 2, 20: 1, 21: 1, 22: 1, 25: 2, 26: 1}),
    ("c1ccc2ccccc2c1", {0: 10, 11: 10, 15: 6, 16: 5, 29: 8, 30: 2, 35: 2, 40: 2, 41: 1}),
    ("[NH4+]", {7: 1, 11: 1, 19: 1, 20: 1, 21: 4, 22: 1, 24: 1}),
])
def test_molecular_quantum_numbers(smiles, expected):
    m = mol(smiles)
    assert len(m.mqns()) == 42
    assert slots(m) == expected
    assert m.mqns(True) == m.mqns(force=False)
    # The same however the hydrogens are written.
    if smiles:
        assert with_hydrogens(smiles).without_hydrogens().mqns() == m.mqns()
    with pytest.raises(TypeError, match="force"):
        m.mqns(1)  # type: ignore[arg-type]


@pytest.mark.parametrize("smiles", ["CC(=O)Oc1ccccc1C(=O)O", "c1ccccc1", "CCO", "", "[Na+].[Cl-]",
                                    "O=C(N)c1ccc[n+]([O-])c1", "C1CCc2ccccc2C1"])
def test_qed(smiles):
    m = mol(smiles)
    value = m.qed()
    assert math.isfinite(value) and value > 0.0
    assert m.qed() == value  # bit-identical
    tpsa = m.tpsa()
    assert m.qed() == value and m.tpsa() == tpsa  # other cached descriptors change nothing
    assert with_hydrogens(smiles).qed() == value


def test_drug_like_molecules_score_above_reactive_ones():
    # Paracetamol has no alert and sits inside every desirable range; acryloyl chloride is all alerts.
    assert mol("CC(=O)Nc1ccc(O)cc1").qed() > mol("C=CC(=O)Cl").qed()
