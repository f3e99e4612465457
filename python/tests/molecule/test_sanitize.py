"""Molecule sanitization methods: the pure and in-place forms, their failures and the parameter classes."""
import re

import pytest

import quillmere as q

M = q.Molecule
RAW = q.SmilesParseParams(sanitize=False)


def raw(smiles):
    return M.from_smiles_with_params(smiles, RAW)


def without_valence(smiles):
    # Radical assignment drops the valence rows, so valence assignment has something to show.
    return M.from_smiles(smiles).with_assigned_radicals()


def has_valence_rows(m):
    try:
        m.atom_metadata(False)
    except q.ValenceError:
        return False
    return True


def radicals(m):
    return [a.radical_electrons() for a in m.atoms()]


# (pure method, in-place method, parameter class or None, receiver factory, what the method changes)
PAIRS = [
    ("with_assigned_valence", "assign_valence_", None, lambda: without_valence("CCO"), has_valence_rows),
    ("with_assigned_valence_with_params", "assign_valence_with_params_", q.ValenceParams,
     lambda: without_valence("CCO"), has_valence_rows),
    ("with_kekulized_bonds", "kekulize_bonds_", None, lambda: M.from_smiles("c1ccccc1O"), M.to_smiles),
    ("with_kekulized_bonds_with_params", "kekulize_bonds_with_params_", q.KekulizeParams,
     lambda: M.from_smiles("c1ccccc1O"), M.to_smiles),
    ("with_assigned_aromaticity", "assign_aromaticity_", None, lambda: raw("C1=CC=CC=C1"), M.to_smiles),
    ("with_assigned_aromaticity_with_params", "assign_aromaticity_with_params_", q.AromaticityParams,
     lambda: raw("C1=CC=CC=C1"), M.to_smiles),
    ("with_assigned_radicals", "assign_radicals_", None, lambda: raw("[CH2]C"), radicals),
    ("sanitize", "sanitize_", None, lambda: raw("C1=CC=CC=C1"), M.to_smiles),
    ("sanitize_with_params", "sanitize_with_params_", q.SanitizeParams, lambda: raw("C1=CC=CC=C1"), M.to_smiles),
]
# Rings and ring families write only the derived cache, which Python cannot see yet.
CACHE_ONLY = [
    ("with_assigned_rings", "assign_rings_", None),
    ("with_assigned_ring_families", "assign_ring_families_", None),
    ("with_assigned_ring_families_with_params", "assign_ring_families_with_params_", q.RingSearchParams),
]


def call(m, name, params_class):
    method = getattr(m, name)
    return method() if params_class is None else method(params_class())


@pytest.mark.parametrize("pure, in_place, params_class, make, observe", PAIRS, ids=[p[0] for p in PAIRS])
def test_pure_form_keeps_the_receiver_and_in_place_form_changes_it(pure, in_place, params_class, make, observe):
    m = make()
    before = observe(m)
    result = call(m, pure, params_class)
    assert isinstance(result, M) and result is not m
    assert observe(m) == before
    assert observe(result) != before

    assert call(m, in_place, params_class) is None
    assert observe(m) == observe(result)


@pytest.mark.parametrize("pure, in_place, params_class", CACHE_ONLY, ids=[p[0] for p in CACHE_ONLY])
def test_cache_only_forms_return_a_new_molecule_or_none(pure, in_place, params_class):
    m = M.from_smiles("c1ccc2ccccc2c1CCO")
    result = call(m, pure, params_class)
    assert isinstance(result, M) and result is not m
    assert result.to_smiles() == m.to_smiles()
    assert call(m, in_place, params_class) is None


@pytest.mark.parametrize("plain, with_params, params_class, smiles", [
    ("with_assigned_valence", "with_assigned_valence_with_params", q.ValenceParams, "CC(=O)[O-]"),
    ("with_kekulized_bonds", "with_kekulized_bonds_with_params", q.KekulizeParams, "c1ccc2[nH]ccc2c1"),
    ("with_assigned_aromaticity", "with_assigned_aromaticity_with_params", q.AromaticityParams, "C1=CC=CN1"),
    ("with_assigned_ring_families", "with_assigned_ring_families_with_params", q.RingSearchParams, "C1CC2CC1C2"),
    ("sanitize", "sanitize_with_params", q.SanitizeParams, "C1=CC=CC=C1C(=O)O"),
])
def test_plain_form_equals_the_default_parameter_object(plain, with_params, params_class, smiles):
    m = raw(smiles).with_assigned_valence_with_params(q.ValenceParams(strict=False))
    a = getattr(m, plain)()
    b = getattr(m, with_params)(params_class())
    assert a.to_smiles() == b.to_smiles()
    assert [(x.order(), x.is_aromatic()) for x in a.bonds()] == [(x.order(), x.is_aromatic()) for x in b.bonds()]


def test_parameter_object_of_another_class_is_refused_and_the_receiver_stays_usable():
    m = M.from_smiles("c1ccccc1")
    with pytest.raises(TypeError, match=r"(?m)^'AromaticityParams' object is not an instance of 'KekulizeParams'$"):
        m.with_kekulized_bonds_with_params(q.AromaticityParams())
    with pytest.raises(TypeError):
        m.kekulize_bonds_with_params_()
    assert m.with_kekulized_bonds().to_smiles() == "C1=CC=CC=C1"


def test_failed_in_place_call_leaves_the_receiver_as_it_was():
    m = raw("c1cccc1")
    smiles, bonds = m.to_smiles(), [(b.order(), b.is_aromatic()) for b in m.bonds()]
    with pytest.raises(q.OperationError) as info:
        m.kekulize_bonds_()
    e = info.value
    assert (e.domain, e.kind) == ("operation", "Kekulize")
    assert str(e).startswith("kekulization failed: could not kekulize molecule")
    cause = e.__cause__
    assert isinstance(cause, q.KekulizeError)
    assert (cause.domain, cause.kind) == ("kekulize", "NotKekulizable")
    assert cause.problem_atoms == [0, 1, 2, 3, 4]
    assert m.to_smiles() == smiles
    assert [(b.order(), b.is_aromatic()) for b in m.bonds()] == bonds


def test_pure_result_and_receiver_are_independent_afterwards():
    m = M.from_smiles("c1ccccc1")
    k = m.with_kekulized_bonds()
    m.kekulize_bonds_()
    k.assign_aromaticity_()
    assert m.to_smiles() == "C1=CC=CC=C1"
    assert k.to_smiles() == "c1ccccc1"


@pytest.mark.parametrize("method, params, smiles, kind, cause_class", [
    ("with_assigned_valence", None, "C(C)(C)(C)(C)C", "Valence", q.ValenceError),
    ("with_assigned_aromaticity_with_params", q.AromaticityParams(q.AromaticityModel.Custom), "C1=CC=CC=C1",
     "Aromaticity", ValueError),
])
def test_operation_failures_carry_their_cause(method, params, smiles, kind, cause_class):
    m = raw(smiles)
    with pytest.raises(q.OperationError) as info:
        getattr(m, method)(*([params] if params else []))
    assert info.value.kind == kind
    assert type(info.value.__cause__) is cause_class


# Inputs that sanitization refuses: the stage it stopped at and the error found there.
SANITIZE_FAILURES = [
    ("c1cccc1", "Kekulize", q.KekulizeError, "NotKekulizable"),
    ("c1ccccc1c", "Kekulize", q.KekulizeError, "AromaticAtomOutsideRing"),
    ("C(C)(C)(C)(C)C", "Properties", ValueError, None),
    ("[N+](C)(C)(C)(C)C", "Properties", ValueError, None),
]


@pytest.mark.parametrize("smiles, stage, cause_class, cause_kind", SANITIZE_FAILURES, ids=[f[0] for f in SANITIZE_FAILURES])
@pytest.mark.parametrize("in_place", [False, True])
def test_sanitize_failure_names_its_stage_and_cause(smiles, stage, cause_class, cause_kind, in_place):
    m = raw(smiles)
    before = m.to_smiles()
    with pytest.raises(q.OperationError) as info:
        m.sanitize_() if in_place else m.sanitize()
    e = info.value
    assert (e.domain, e.kind) == ("operation", "Sanitize")
    assert str(e).startswith(f"sanitization failed: sanitization failed at {stage}: ")
    s = e.__cause__
    assert isinstance(s, q.SanitizeError)
    assert s.domain == "sanitize"
    assert s.stage == getattr(q.SanitizeStage, stage)
    assert s.stage is getattr(q.SanitizeStage, stage)
    assert type(s.__cause__) is cause_class
    if cause_kind is not None:
        assert (s.__cause__.domain, s.__cause__.kind) == ("kekulize", cause_kind)
    assert m.to_smiles() == before


def test_stage_subset_skips_the_failing_stage():
    m = raw("c1cccc1")
    ops = q.SanitizeOperations.CLEANUP | q.SanitizeOperations.PROPERTIES
    assert isinstance(m.sanitize_with_params(q.SanitizeParams(ops)), M)
    assert isinstance(m.sanitize_with_params(q.SanitizeParams(q.SanitizeOperations.NONE)), M)


# ---- Parameter classes --------------------------------------------------------------------------

def test_parameter_defaults():
    assert q.SanitizeParams().operations.bits() == 0x0FFFFFFF
    assert q.SanitizeParams(None).operations.bits() == 0x0FFFFFFF
    assert q.SanitizeParams(q.SanitizeOperations.NONE).operations.bits() == 0
    assert q.SanitizeParams(q.SanitizeOperations.KEKULIZE).operations.contains(q.SanitizeOperations.KEKULIZE)
    k = q.KekulizeParams()
    assert (k.mark_atoms_bonds, k.canonical, k.max_backtracks) == (True, True, 100)
    assert q.AromaticityParams().model is q.AromaticityModel.Rdkit
    assert q.AromaticityParams(q.AromaticityModel.Mdl).model is q.AromaticityModel.Mdl
    v = q.ValenceParams(strict=False)
    assert v.model is q.ValenceModel.RdkitLike and v.strict is False
    assert q.ValenceParams().strict is True
    r = q.RingSearchParams()
    assert (r.include_dative_bonds, r.include_hydrogen_bonds) == (False, False)
    assert q.RingSearchParams(include_hydrogen_bonds=True).include_hydrogen_bonds is True
    t = q.StructureTagParams()
    assert (t.conformer_id, t.replace_existing_tags) == (-1, True)
    assert q.StructureTagParams(conformer_id=-5).conformer_id == -5
    assert q.KekulizeParams(max_backtracks=0).max_backtracks == 0
    assert q.KekulizeParams(max_backtracks=4294967295).max_backtracks == 4294967295


@pytest.mark.parametrize("cls, signature", [
    (q.SanitizeParams, "(operations=None)"),
    (q.KekulizeParams, "(*, mark_atoms_bonds=True, canonical=True, max_backtracks=100)"),
    (q.AromaticityParams, "(model=...)"),
    (q.ValenceParams, "(model=..., strict=True)"),
    (q.RingSearchParams, "(*, include_dative_bonds=False, include_hydrogen_bonds=False)"),
    (q.StructureTagParams, "(*, conformer_id=..., replace_existing_tags=True)"),
])
def test_parameter_classes_have_default_text_and_identity(cls, signature):
    assert cls.__text_signature__ == signature
    a, b = cls(), cls()
    assert repr(a).startswith(f"<quillmere.{cls.__name__} object at 0x")
    assert a != b and hash(a) != hash(b)
    name = next(iter(n for n in dir(a) if not n.startswith("_")))
    with pytest.raises(AttributeError):
        setattr(a, name, getattr(a, name))


@pytest.mark.parametrize("make, error, message", [
    (lambda: q.SanitizeParams(operations=8), TypeError, r"^'int' object is not an instance of 'SanitizeOperations'$"),
    (lambda: q.KekulizeParams(max_backtracks=4294967296), OverflowError, r"^out of range integral type conversion attempted$"),
    (lambda: q.KekulizeParams(max_backtracks=-1), OverflowError, None),
    (lambda: q.KekulizeParams(True), TypeError, r"takes 0 positional arguments but 1 was given"),
    (lambda: q.AromaticityParams(2), TypeError, r"^'int' object is not an instance of 'AromaticityModel'$"),
    (lambda: q.AromaticityParams(None), TypeError, r"^'None' is not an instance of 'AromaticityModel'$"),
    (lambda: q.ValenceParams(None), TypeError, r"^'None' is not an instance of 'ValenceModel'$"),
    (lambda: q.ValenceParams(None, strict=1), TypeError, r"'ValenceModel'"),
    (lambda: q.RingSearchParams(include_dative_bonds=1), TypeError, None),
    (lambda: q.StructureTagParams(conformer_id=2147483648), OverflowError, None),
    (lambda: q.StructureTagParams(conformer_id=1.5), TypeError, None),
])
def test_parameter_refusals(make, error, message):
    # The message alone: on Python 3.11 and later the refusal also carries a note naming the argument.
    with pytest.raises(error) as info:
        make()
    if message is not None:
        assert re.search(message, str(info.value))


# A molecule of many rings whose Kekule step fails is refused from the blocks of its graph, before
# its rings are searched; every road that sanitizes it names what the ring state names.
PAD = "C1CCC(CC1)" * 16
SHEET = "CN1C(=c(n2)" + "C1COCc(n2)" * 15 + "C1COCO)CCCCOc2ccccc2CNC(=O)c2cc(=O)n3c(n2)C1COCC3"
REMAINING = "could not kekulize molecule; remaining atoms: "


def built(smiles):
    m = raw(smiles)
    b = q.MoleculeBuilder.new()
    for a in m.atoms():
        b.add_atom(q.AtomSpec.new(a.element()))
    for bond in m.bonds():
        b.add_bond(q.BondSpec.new(bond.begin(), bond.end(), 12 if bond.is_aromatic() else int(bond.order())))
    return b.build()


SANITIZING_ROADS = {
    "from_smiles": M.from_smiles,
    "hydrogens kept": lambda s: M.from_smiles_with_params(s, q.SmilesParseParams(remove_hydrogens=False)),
    "sanitize of a raw read": lambda s: raw(s).sanitize(),
    "batch": lambda s: q.MoleculeBatch.from_smiles_list([s]),
    "builder, aromatic orders": lambda s: built(s).sanitize(),
}


@pytest.mark.parametrize("road", list(SANITIZING_ROADS))
@pytest.mark.parametrize("smiles, refusal", [
    ("c1cccc1" + PAD, REMAINING + "[0, 1, 2, 3, 4]"),
    ("c1ccccc1c" + PAD, "aromatic atom 6 is not in a ring"),
    ("c1ccccc1" + PAD + ".c1cccc1", REMAINING + "[102, 103, 104, 105, 106]"),
    ("c1cccc1" + PAD + "c1cccc1", REMAINING + "[0, 1, 2, 3, 4]"),
    (SHEET, REMAINING + "[4, 9, 10, 15, 16, 21, 22, 27, 28, 33, 34, 39, 40, 45, 46, 51, 52, 57, 58, 63, 64, 69, 70, "
     "75, 76, 81, 82, 87, 88, 93, 94, 105, 106, 107, 108, 109, 110, 115, 116, 120, 121]"),
], ids=["five-ring", "atom-on-no-ring", "second-fragment", "two-failing-systems", "sheet"])
def test_a_failing_kekule_step_of_many_rings_names_the_same_atoms_on_every_road(road, smiles, refusal):
    with pytest.raises(Exception) as caught:
        SANITIZING_ROADS[road](smiles)
    assert str(caught.value).endswith("at Kekulize: " + refusal), str(caught.value)


# The clean-up turns a single bond from a donor to a metal dative, trading the bond's ends so that
# it points from the donor: the operation takes that from its own clean-up, on every raw road.
RAW_ROADS = {
    "smiles": raw,
    "sd record": lambda s: M.from_sdf_with_params(raw(s).to_sdf(), q.SdfReadParams(sanitize=False)),
    "mol block": lambda s: M.from_mol_with_params(raw(s).to_mol(), q.SdfReadParams(sanitize=False)),
    "builder": built,
}
SANITIZE_CALLS = {
    "sanitize": lambda m: m.sanitize(),
    "sanitize_": lambda m: (m.sanitize_(), m)[1],
    "sanitize_with_params": lambda m: m.sanitize_with_params(q.SanitizeParams()),
    "sanitize_with_params_": lambda m: (m.sanitize_with_params_(q.SanitizeParams()), m)[1],
}


@pytest.mark.parametrize("road", list(RAW_ROADS))
@pytest.mark.parametrize("call", list(SANITIZE_CALLS))
@pytest.mark.parametrize("smiles", ["[Cu]N(C)(C)C", "[Fe]O(C)C", "C[N](C)(C)->[Cu]"])
def test_sanitize_takes_the_dative_bonds_of_its_clean_up(road, call, smiles):
    m = SANITIZE_CALLS[call](RAW_ROADS[road](smiles))
    assert m.to_smiles() == M.from_smiles(smiles).to_smiles()
    (dative,) = [b for b in m.bonds() if b.order_name() == "DATIVE"]
    assert m.atoms()[dative.end()].element().symbol() in ("Cu", "Fe")
