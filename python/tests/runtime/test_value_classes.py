"""Enumeration and flag-set value classes: members, text and integer forms, comparison, hashing."""
import pytest

import quillmere as q

# class, members in code order with their codes
ENUMERATIONS = [
    (q.AromaticityModel, [("Rdkit", 0), ("Simple", 1), ("Mdl", 2), ("Mmff94", 3), ("Custom", 4)]),
    (q.CoordinateDimension, [("TwoD", 0), ("ThreeD", 1)]),
    (q.CoordinateZPolicy, [("Ignore", 0), ("RequireZero", 1), ("Error", 2)]),
    (q.ParityPolicy, [("NotApplicable", 0), ("RequiredWhenSupported", 1), ("RequiredNow", 2)]),
    (q.PropertyValueKind, [("String", 0), ("Int", 1), ("UInt", 2), ("IntVector", 3), ("StringVector", 4),
                           ("Double", 5), ("Bool", 6)]),
    (q.SdfPropertyListTarget, [("Atom", 0), ("Bond", 1)]),
    (q.SanitizeStage, [("None_", 0), ("Cleanup", 1), ("Properties", 2), ("SymmRings", 4), ("Kekulize", 8),
                       ("FindRadicals", 16), ("SetAromaticity", 32), ("SetConjugation", 64),
                       ("SetHybridization", 128), ("CleanupChirality", 256), ("AdjustHs", 512),
                       ("CleanupOrganometallics", 1024), ("CleanupAtropisomers", 2048)]),
]
MEMBERS = [(cls, name, code) for cls, members in ENUMERATIONS for name, code in members]


@pytest.mark.parametrize("cls, name, code", MEMBERS, ids=[f"{c.__name__}.{n}" for c, n, _ in MEMBERS])
def test_member_text_integer_and_equality(cls, name, code):
    member = getattr(cls, name)
    assert type(member) is cls
    assert repr(member) == str(member) == f"{cls.__name__}.{name}"
    assert int(member) == code
    assert member == code and code == member and not member != code
    assert member != code + 1
    assert getattr(cls, name) is member


def test_members_of_different_classes_with_one_code_differ():
    assert q.AromaticityModel.Simple != q.PropertyValueKind.Int
    assert not q.AromaticityModel.Simple == q.PropertyValueKind.Int


@pytest.mark.parametrize("other, equal", [(1, True), (True, True), (1.0, False), ("1", False), (2, False),
                                          (2**70, False), (None, False)])
def test_equality_with_other_objects(other, equal):
    assert (q.AromaticityModel.Simple == other) is equal
    assert (q.AromaticityModel.Simple != other) is (not equal)


def test_an_object_with_index_compares_by_value():
    class Three:
        def __index__(self):
            return 3

    assert q.AromaticityModel.Mmff94 == Three()


@pytest.mark.parametrize("op", [lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b,
                                lambda a, b: a >= b])
def test_members_are_not_ordered(op):
    with pytest.raises(TypeError):
        op(q.AromaticityModel.Rdkit, q.AromaticityModel.Mdl)


def test_members_are_unhashable_and_have_no_index():
    assert q.AromaticityModel.__hash__ is None
    with pytest.raises(TypeError):
        hash(q.PropertyValueKind.Int)
    with pytest.raises(TypeError):
        [0, 1][q.CoordinateDimension.ThreeD]


@pytest.mark.parametrize("cls", [c for c, _ in ENUMERATIONS] + [q.SanitizeOperations, q.CxSmilesFields])
def test_value_classes_cannot_be_called(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("text, member", [("ignore", "Ignore"), ("REQUIRE_zero", "RequireZero"),
                                          ("Error", "Error")])
def test_z_policy_from_name_returns_the_shared_member(text, member):
    assert q.CoordinateZPolicy.from_name(text) is getattr(q.CoordinateZPolicy, member)
    assert q.CoordinateZPolicy.from_name(value=text) is getattr(q.CoordinateZPolicy, member)


def test_z_policy_from_name_refuses_a_non_text():
    with pytest.raises(TypeError):
        q.CoordinateZPolicy.from_name(1)
    assert q.CoordinateZPolicy.from_name.__text_signature__ == "(value)"


SANITIZE_FLAGS = [("NONE", 0), ("CLEANUP", 1), ("PROPERTIES", 2), ("SYMM_RINGS", 4), ("KEKULIZE", 8),
                  ("FIND_RADICALS", 16), ("SET_AROMATICITY", 32), ("SET_CONJUGATION", 64),
                  ("SET_HYBRIDIZATION", 128), ("CLEANUP_CHIRALITY", 256), ("ADJUST_HS", 512),
                  ("CLEANUP_ORGANOMETALLICS", 1024), ("CLEANUP_ATROPISOMERS", 2048), ("ALL", 0x0FFFFFFF)]
CX_FIELDS = [("NONE", 0), ("ATOM_LABELS", 1), ("MOLFILE_VALUES", 2), ("COORDS", 4), ("RADICALS", 8),
             ("ATOM_PROPS", 16), ("LINKNODES", 32), ("ENHANCED_STEREO", 64), ("SGROUPS", 128), ("POLYMER", 256),
             ("BOND_CFG", 512), ("BOND_ATROPISOMER", 1024), ("COORDINATE_BONDS", 2048), ("HYDROGEN_BONDS", 4096),
             ("ZERO_BONDS", 8192), ("ALL", 0x7FFFFFFF), ("ALL_BUT_COORDS", 0x7FFFFFFB)]
FLAGS = [(q.SanitizeOperations, n, b) for n, b in SANITIZE_FLAGS] + [(q.CxSmilesFields, n, b) for n, b in CX_FIELDS]


@pytest.mark.parametrize("cls, name, bits", FLAGS, ids=[f"{c.__name__}.{n}" for c, n, _ in FLAGS])
def test_named_flag_values(cls, name, bits):
    value = getattr(cls, name)
    assert type(value) is cls and value.bits() == bits
    assert getattr(cls, name) is value
    assert bool(value)  # no truth slot: even the empty set is true


def test_flag_sets_compare_and_hash_by_identity():
    nine = q.SanitizeOperations.CLEANUP | q.SanitizeOperations.KEKULIZE
    assert nine.bits() == 9
    assert nine != q.SanitizeOperations.from_bits(9)
    assert nine.bits() == q.SanitizeOperations.from_bits(9).bits()
    assert {nine: 1}[nine] == 1
    assert repr(nine).startswith("<quillmere.SanitizeOperations object at ")
    assert (q.SanitizeOperations.ALL & q.SanitizeOperations.KEKULIZE).bits() == 8
    assert (q.SanitizeOperations.ALL | q.SanitizeOperations.NONE) is not q.SanitizeOperations.ALL


@pytest.mark.parametrize("bits", [0, 1, 4095, 0x0FFFFFFF])
def test_sanitize_from_bits_accepts_stage_bits_and_all(bits):
    assert q.SanitizeOperations.from_bits(bits).bits() == bits
    assert q.SanitizeOperations.from_bits(bits=bits).bits() == bits


@pytest.mark.parametrize("bits", [4096, 0x0FFFFFFF + 1, 0x0FFFFFFE, 0xFFFFFFFF])
def test_sanitize_from_bits_refuses_other_bits(bits):
    with pytest.raises(q.SanitizeError) as info:
        q.SanitizeOperations.from_bits(bits)
    assert (info.value.bits, info.value.unknown_bits) == (bits, bits & 0xFFFFF000)


@pytest.mark.parametrize("bits", [-1, 2**32, 1.0, "1"])
def test_sanitize_from_bits_argument_conversion(bits):
    with pytest.raises((TypeError, OverflowError, ValueError)) as info:
        q.SanitizeOperations.from_bits(bits)
    assert not isinstance(info.value, q.SanitizeError)


def test_contains_differs_for_the_empty_set():
    S, C = q.SanitizeOperations, q.CxSmilesFields
    assert S.ALL.contains(S.KEKULIZE) and S.ALL.contains(operation=S.KEKULIZE)
    assert not S.ALL.contains(S.NONE) and not S.NONE.contains(S.NONE)
    assert not S.KEKULIZE.contains(S.KEKULIZE | S.CLEANUP)
    assert C.NONE.contains(C.NONE) and C.COORDS.contains(other=C.NONE)
    assert not C.ALL_BUT_COORDS.contains(C.COORDS)
    assert S.NONE.is_empty() and not S.CLEANUP.is_empty()
    with pytest.raises(TypeError):
        S.ALL.contains(C.ALL)


def test_operators_refuse_foreign_operands():
    with pytest.raises(TypeError):
        q.SanitizeOperations.KEKULIZE | 8
    with pytest.raises(TypeError):
        q.SanitizeOperations.KEKULIZE & q.CxSmilesFields.ALL
    with pytest.raises(TypeError):
        q.CxSmilesFields.ALL & q.CxSmilesFields.COORDS
    assert (q.CxSmilesFields.COORDS | q.CxSmilesFields.RADICALS).bits() == 12


SGROUP_KINDS = ["Data", "Superatom", "MultipleGroup", "StructuralRepeatUnit", "Monomer", "Copolymer", "Crosslink",
                "Graft", "Modification", "Mer", "AnyPolymer", "MixtureComponent", "Mixture", "Formulation"]


def test_substance_group_kinds_compare_structurally():
    K = q.SubstanceGroupKind
    kinds = [getattr(K, name) for name in SGROUP_KINDS]
    assert all(getattr(K, name) is kind for name, kind in zip(SGROUP_KINDS, kinds))
    for i, a in enumerate(kinds):
        for j, b in enumerate(kinds):
            assert (a == b) is (i == j) and (a != b) is (i != j)
        assert a.generic_value is None
    assert K.Generic("abc") == K.Generic(value="abc") and K.Generic("abc") is not K.Generic("abc")
    assert K.Generic("abc") != K.Generic("abd")
    assert K.Data != K.Generic("") and K.Generic("").generic_value == ""
    assert K.Generic("abc").generic_value == "abc"
    assert K.Data != 0 and not K.Data == "Data"
    assert repr(K.Data).startswith("<quillmere.SubstanceGroupKind object at ")
    with pytest.raises(TypeError):
        hash(K.Data)
    with pytest.raises(TypeError):
        K.Data < K.Mer
    with pytest.raises(TypeError):
        int(K.Data)
    with pytest.raises(TypeError):
        K.Generic(b"abc")
