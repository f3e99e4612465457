"""Molecule hydrogen methods: pure forms leave the receiver, in-place forms change it, failures leave
it untouched, and adding then removing hydrogens gives the molecule back."""
import gzip

import pytest

import quillmere as q
from test_molecule_smiles import _corpus_path
from shared_data import needs_shared_data


def mol(smiles="CCO"):
    return q.Molecule.from_smiles(smiles)


PURE = [
    ("without_hydrogens", ()), ("without_hydrogens_with_params", (q.RemoveHsParams(),)),
    ("with_hydrogens", ()), ("with_hydrogens_with_params", (q.AddHsParams(),)),
]
IN_PLACE = [
    ("remove_hydrogens_", ()), ("remove_hydrogens_with_params_", (q.RemoveHsParams(),)),
    ("add_hydrogens_", ()), ("add_hydrogens_with_params_", (q.AddHsParams(),)),
]


@pytest.mark.parametrize("method, args", PURE)
def test_pure_forms_return_a_new_molecule_and_keep_the_receiver(method, args):
    m = mol("[H]OC")
    before = m.to_smiles(), len(m)
    out = getattr(m, method)(*args)
    assert isinstance(out, q.Molecule) and out is not m
    assert (m.to_smiles(), len(m)) == before


@pytest.mark.parametrize("method, args, atoms", [
    ("add_hydrogens_", (), 9), ("add_hydrogens_with_params_", (q.AddHsParams(),), 9),
    ("remove_hydrogens_", (), 3), ("remove_hydrogens_with_params_", (q.RemoveHsParams(),), 3),
])
def test_in_place_forms_change_the_receiver_and_return_none(method, args, atoms):
    m = mol("CCO").with_hydrogens() if method.startswith("remove") else mol("CCO")
    assert getattr(m, method)(*args) is None
    assert len(m) == atoms


def test_plain_variants_equal_the_default_parameter_objects():
    m = mol("OC(=O)C[NH3+]")
    assert m.with_hydrogens().to_smiles() == m.with_hydrogens_with_params(q.AddHsParams()).to_smiles()
    h = m.with_hydrogens()
    assert h.without_hydrogens().to_smiles() == h.without_hydrogens_with_params(q.RemoveHsParams()).to_smiles()


def test_add_then_remove_round_trips():
    m = mol("C[C@H](N)O")
    h = m.with_hydrogens_with_params(q.AddHsParams(add_coords=True))
    assert len(h) == len(m) + 7
    back = h.without_hydrogens()
    assert (len(back), back.to_smiles()) == (len(m), m.to_smiles())


def test_only_on_atoms_selects_the_parents():
    m = mol("CCO")
    assert len(m.with_hydrogens_with_params(q.AddHsParams(only_on_atoms=[2]))) == 4
    assert len(m.with_hydrogens_with_params(q.AddHsParams(explicit_only=True))) == 3


def test_removal_flags_reach_the_operation():
    h = mol("[2H]C").with_hydrogens()
    assert len(h.without_hydrogens()) == 2  # the deuterium stays by default
    assert len(h.without_hydrogens_with_params(q.RemoveHsParams(remove_isotopes=True))) == 1


@pytest.mark.parametrize("method", ["add_hydrogens_with_params_", "with_hydrogens_with_params"])
def test_failures_raise_operation_error_and_leave_the_receiver(method):
    m = mol("CCO")
    with pytest.raises(q.OperationError) as info:
        getattr(m, method)(q.AddHsParams(only_on_atoms=[7]))
    e = info.value
    assert (e.domain, e.kind) == ("operation", "Hydrogen")
    assert str(e).startswith("hydrogen transformation failed: ")
    assert type(e.__cause__) is ValueError and str(e) == "hydrogen transformation failed: " + str(e.__cause__)
    assert (len(m), m.to_smiles()) == (3, "CCO")


def test_failed_in_place_removal_leaves_the_receiver():
    m = q.Molecule.from_smiles_with_params("[H]C(C)(C)(C)(C)C", q.SmilesParseParams(sanitize=False,
                                                                                   remove_hydrogens=False))
    before = (len(m), m.to_smiles())
    with pytest.raises(q.OperationError) as info:
        m.remove_hydrogens_()
    assert info.value.kind == "Hydrogen"
    assert (len(m), m.to_smiles()) == before


@pytest.mark.parametrize("method, given, expected", [
    ("without_hydrogens_with_params", q.AddHsParams(), "RemoveHsParams"),
    ("remove_hydrogens_with_params_", q.AddHsParams(), "RemoveHsParams"),
    ("with_hydrogens_with_params", q.RemoveHsParams(), "AddHsParams"),
    ("add_hydrogens_with_params_", None, "AddHsParams"),
])
def test_parameter_type_is_checked(method, given, expected):
    with pytest.raises(TypeError) as info:
        getattr(mol(), method)(given)
    given_name = "'None'" if given is None else f"'{type(given).__name__}' object"
    assert str(info.value).startswith(f"{given_name} is not an instance of '{expected}'")


@pytest.mark.parametrize("method, args", PURE + IN_PLACE)
def test_argument_matching(method, args):
    with pytest.raises(TypeError):
        getattr(mol(), method)(*args, 1)
    if args:
        getattr(mol(), method)(params=args[0])  # by keyword as well
        with pytest.raises(TypeError):
            getattr(mol(), method)()


def test_long_chain_round_trips():
    m = mol("C" * 20000)
    h = m.with_hydrogens()
    assert len(h) == 60002
    h.remove_hydrogens_()
    assert len(h) == 20000


@needs_shared_data(_corpus_path() is None, "the ChEMBL corpus is not on this machine")
def test_chembl_sample_round_trips_through_explicit_hydrogens():
    failures, count = [], 0
    with gzip.open(_corpus_path(), "rt", encoding="utf-8") as f:
        for i, line in enumerate(f):
            line = line.strip()
            if i % 10 or not line:
                continue
            try:
                m = q.Molecule.from_smiles(line)
            except q.SmilesError:
                continue  # refused on reading; the SMILES tests judge those
            count += 1
            try:
                back = m.with_hydrogens().without_hydrogens()
            except q.OperationError as e:
                failures.append(f"{line}: {e}")
                continue
            if (len(back), back.to_smiles()) != (len(m), m.to_smiles()):
                failures.append(f"{line}: {back.to_smiles()}")
    assert count > 4000
    assert failures == [], f"{len(failures)} of {count} failed, first: {failures[:10]}"
