"""The conversion road of library errors, through chosen errors raised by `qm_error_test`: class,
message, domain, kind, attributes and the cause chain; and the boundary services beside it."""
import enum
import os

import pytest

import qm_error_test as t
import quillmere


def raised(case):
    with pytest.raises(BaseException) as info:
        t.raise_case(case)
    return info.value


def chain(e):
    links = []
    while e is not None:
        links.append(e)
        e = e.__cause__
    return links


def link(cls, text, domain=None, kind=None, **attributes):
    return (cls, text, domain, kind, attributes)


SELF_LOOP = "bond 3 is a self-loop on atom 1"
VALENCE = "Explicit valence for atom # 2 N, 4, is greater than permitted"

# case -> every link of the chain, outermost first: class, message, domain, kind, extra attributes
CHAINS = {
    "smarts_write_xor": [
        link(t.SmartsWriteError, "SMARTS writer does not support XOR query composites", "search", "XorComposite")],
    "smarts_write_valence": [
        link(t.SmartsWriteError, f"SMARTS writer periodic-table lookup failed: {VALENCE}", "search", "Valence"),
        link(t.ValenceError, VALENCE, "valence", "InvalidValence")],
    # A transparent wrapper reports its inner error's own source: none here.
    "substruct_periodic_table": [
        link(t.SubstructMatchError, "unknown isotope 99 for element C", "search", "PeriodicTable")],
    # Every matcher failure of a compiled query is of kind Substruct; the cause skips the two
    # transparent wrappers and lands on the valence error the prepared target reported.
    "match_query_context": [
        link(t.MatchError, VALENCE, "search", "Substruct"),
        link(t.ValenceError, VALENCE, "valence", "InvalidValence")],
    "match_invalid_target": [link(t.MatchError, "target topology is invalid: no atoms", "search", "Substruct")],
    "query_compile_invalid_graph": [
        link(t.QueryCompileError, "query graph is invalid: adjacency does not match topology", "search",
             "InvalidGraph")],
    "sanitize_invalid_operations": [
        link(t.SanitizeError, "invalid sanitize operation bits 0x00001000; unknown bits 0x00001000", "sanitize",
             "InvalidOperations", bits=4096, unknown_bits=4096)],
    "sanitize_kekulize_chain": [
        link(t.SanitizeError, f"sanitization failed at Kekulize: invalid topology: {SELF_LOOP}", "sanitize",
             "Kekulize", stage=t.SanitizeStage.Kekulize),
        link(t.KekulizeError, f"invalid topology: {SELF_LOOP}", "kekulize", "InvalidTopology"),
        link(ValueError, SELF_LOOP)],
    "kekulize_not_kekulizable": [
        link(t.KekulizeError, "could not kekulize molecule; remaining atoms: [0, 4]", "kekulize",
             "NotKekulizable", problem_atoms=[0, 4])],
    "kekulize_valence_mismatch": [
        link(t.KekulizeError, "kekulization changed total valence for atom 1 from -1 to 3", "kekulize",
             "PostconditionValenceMismatch", atom=1, before=-1, after=3)],
    "kekulize_integer_overflow": [
        link(t.KekulizeError, "integer overflow while computing explicit valence for atom 5", "kekulize",
             "IntegerOverflow", atom=5, field="explicit valence")],
    # The wrapped valence error itself becomes the cause, not its (absent) source.
    "kekulize_valence": [
        link(t.KekulizeError, VALENCE, "kekulize", "Valence"),
        link(t.ValenceError, VALENCE, "valence", "InvalidValence", phase="Explicit")],
    "matrix_unsupported_bond_order": [
        link(t.MatrixError, "bond 2 has source-unsupported matrix bond order Quadruple", "matrices",
             "UnsupportedBondOrder", bond=2, order=quillmere.BondOrder.QUADRUPLE)],
    "matrix_endpoint_missing": [
        link(t.MatrixError, "active bond 1 end endpoint atom 3 is absent from active atoms", "matrices",
             "ActiveBondEndpointMissing", bond=1, endpoint="end", atom=3)],
    "matrix_invalid_topology": [link(t.MatrixError, SELF_LOOP, "matrices", "InvalidTopology")],
    "valence_invalid_valence": [
        link(t.ValenceError, VALENCE, "valence", "InvalidValence", atom=2, atomic_number=7, formal_charge=-1,
             phase="Explicit", calculated=None, reason="too many bonds", message=VALENCE)],
    "valence_bad_bond_type_without_bond": [
        link(t.ValenceError, "Bad bond type", "valence", "BadBondType", bond=None, order=quillmere.BondOrder.ZERO)],
    "valence_invalid_topology": [
        link(t.ValenceError, f"invalid topology: {SELF_LOOP}", "valence", "InvalidTopology"),
        link(ValueError, SELF_LOOP)],
    "valence_atom_out_of_range": [
        link(t.ValenceError, "atom 9 is out of range for 3 atoms", "valence", "AtomOutOfRange", atom=9,
             atom_count=3)],
    "cip_descriptor_property": [
        link(t.CipDescriptorError, "property value has kind Int, expected String", "cip", "Property")],
    "operation_contract": [
        link(t.OperationError, None, "operation", "OperationContract")],
    "operation_invalid_topology": [link(t.OperationError, SELF_LOOP, "operation", "InvalidTopology")],
    "operation_invalid_coordinates": [
        link(t.OperationError, "duplicate 2D conformer id 4", "operation", "InvalidCoordinates"),
        link(ValueError, "duplicate 2D conformer id 4")],
    "smiles_serialization_write": [
        link(t.SmilesWriteError, "SMILES serialization failed: unclosed ring index 1", "smiles", "Write"),
        link(ValueError, "unclosed ring index 1")],
    "topology_plain": [link(ValueError, SELF_LOOP)],
    "ranking_fallback_chain": [link(ValueError, f"invalid topology: {SELF_LOOP}"), link(ValueError, SELF_LOOP)],
    "property_cache_valence": [
        link(ValueError, f"property-cache valence assignment failed: {VALENCE}"),
        link(t.ValenceError, VALENCE, "valence", "InvalidValence", phase="Explicit")],
    "stereoisomer_invalid_flipper_atom": [
        link(t.EnumerationError, "stereo flipper atom index 7 is outside the topology", "stereoisomers",
             "InvalidFlipperAtom", atom=7)],
    "stereoisomer_invalid_flipper_bond": [
        link(t.EnumerationError, "stereo flipper bond index 4 is outside the topology", "stereoisomers",
             "InvalidFlipperBond", bond=4)],
    "stereoisomer_random_bits": [
        link(t.EnumerationError, "random bit source failed for 70 centers: M", "stereoisomers", "RandomBitsSource",
             bit_count=70, message="M")],
    "stereoisomer_valence": [link(t.EnumerationError, VALENCE, "stereoisomers", "Valence")],
    "stereoisomer_poisoned_source": [
        link(t.EnumerationError, "stereoisomer random provider lock poisoned: poisoned lock: another task failed inside",
             "stereoisomers", "RandomSourcePoisoned"),
        link(ValueError, "poisoned lock: another task failed inside")],
    "stereoisomer_enumeration_run": [
        link(t.OperationError, "stereo flipper atom index 2 is outside the topology", "operation", "Enumeration"),
        link(t.EnumerationRunError, "stereo flipper atom index 2 is outside the topology", "stereoisomers",
             "Enumeration"),
        link(t.EnumerationError, "stereo flipper atom index 2 is outside the topology", "stereoisomers",
             "InvalidFlipperAtom", atom=2)],
    # The parked callback exception goes below the last link, after the stereoisomer error's own
    # cause, which stays.
    "stereoisomer_parked_after_deep_chain": [
        link(t.OperationError, f"invalid topology: {SELF_LOOP}", "operation", "Enumeration"),
        link(t.EnumerationRunError, f"invalid topology: {SELF_LOOP}", "stereoisomers", "Enumeration"),
        link(t.EnumerationError, f"invalid topology: {SELF_LOOP}", "stereoisomers", "Valence"),
        link(ValueError, SELF_LOOP),
        link(KeyError, None)],
    "stereoisomer_parked_in_poisoned_slot": [
        link(t.OperationError, "stereo flipper atom index 2 is outside the topology", "operation", "Enumeration"),
        link(t.EnumerationRunError, "stereo flipper atom index 2 is outside the topology", "stereoisomers",
             "Enumeration"),
        link(t.EnumerationError, "stereo flipper atom index 2 is outside the topology", "stereoisomers",
             "InvalidFlipperAtom", atom=2),
        link(RuntimeError, "stereoisomer binding lock poisoned during callback exception retrieval: poisoned lock: "
             "another task failed inside", "stereoisomers", "BindingLockPoisoned",
             context="callback exception retrieval", reason="poisoned lock: another task failed inside"),
        link(KeyError, None)],
    "stereoisomer_lock_poisoned": [
        link(RuntimeError, "stereoisomer binding lock poisoned during iterator.next: poisoned lock: another task "
             "failed inside", "stereoisomers", "BindingLockPoisoned", context="iterator.next",
             reason="poisoned lock: another task failed inside")],
    "smiles_property_kind": [
        link(ValueError, "property value kind mismatch: property value has kind String, expected Int"),
        link(ValueError, "property value has kind String, expected Int")],
    "property_value_direct": [
        link(t.PropertyValueError, "property value has kind String, expected Int", "property", "KindMismatch")],
    "coordinate_z_policy": [
        link(t.CoordinateInputError, "unsupported z_policy 'zero', expected one of: ignore, require_zero, error",
             "coordinate_input", "UnknownZPolicy", value="zero")],
    "coordinate_three_columns": [
        link(t.CoordinateInputError, "2D coordinates received 3 columns while z_policy='error'", "coordinate_input",
             "ThreeColumnsForbidden")],
    "coordinate_non_finite": [
        link(t.CoordinateInputError, "2D coordinates contains a non-finite value at row 3, column 1",
             "coordinate_input", "NonFinite", dimension="2D", row=3, column=1)],
    "coordinate_duplicate_conformer": [
        link(t.CoordinateInputError, "duplicate 3D conformer id 7", "coordinate_input", "InvalidCoordinates",
             dimension="3D", conformer=7)],
    "drawing_write_without_code": [
        link(t.DrawingWriteError, None, "drawing", "Io", errno=None, strerror="failed to write whole buffer",
             filename="out/m.png")],
    "coordinate_source_order": [
        link(t.CoordinateInputError, "source conformer order contains 1 2D and 2 3D entries; expected 3 and 4",
             "coordinate_input", "InvalidCoordinates", cause_kind="SourceConformerOrder", two_d=1, three_d=2,
             expected_two_d=3, expected_three_d=4)],
    "coordinate_missing_order": [
        link(t.CoordinateInputError, "mixed coordinate collections lack their source conformer order",
             "coordinate_input", "InvalidCoordinates", cause_kind="MissingSourceConformerOrder")],
    "coordinate_row_count_inside": [
        link(t.CoordinateInputError, "2D conformer 1 has 2 coordinate rows, expected 3", "coordinate_input",
             "InvalidCoordinates", dimension="2D", conformer=1, actual=2, expected=3)],
    "operation_invalid_topology_edit": [
        link(t.OperationError, "invalid source topology: adjacency does not match topology", "operation",
             "InvalidTopologyEdit")],
    # A descriptor query: the query's own error, then the descriptor's, then the descriptor's source.
    "descriptor_cache_poisoned": [
        link(t.DescriptorReadError, "descriptor query cache poisoned", "descriptors", "CachePoisoned")],
    "descriptor_valence": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, "descriptor `tpsa`: implicit valence is not available for atom 2", "descriptors",
             "Valence", function="tpsa"),
        link(t.ValenceError, "implicit valence is not available for atom 2", "valence",
             "ImplicitValenceCacheNotInitialized", atom=2)],
    "descriptor_path_rows_absent": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, "descriptor `chi_n_v`: connectivity path has None atom rows; expected 3",
             "descriptors", "InvalidConnectivityPath", function="chi_n_v", expected_rows=3, actual_rows=None)],
    "descriptor_path_rows": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, "descriptor `chi_n_v`: connectivity path has Some(3) atom rows; expected 4",
             "descriptors", "InvalidConnectivityPath", expected_rows=4, actual_rows=3)],
    "descriptor_missing_scalar": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, "descriptor `tpsa`: cached TPSA contributions exist but the scalar total is missing "
             "(include_sulfur_phosphorus=true)", "descriptors", "MissingComputedScalar", function="tpsa",
             include_sulfur_phosphorus=True)],
    "descriptor_crippen_cell": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, 'descriptor `crippen`: parameter logp cell "0.1\\"x" is not a valid number',
             "descriptors", "CrippenParamNumeric", field="logp", cell='0.1"x')],
    "descriptor_invalid_topology": [
        link(t.DescriptorReadError, "descriptor query failed", "descriptors", "Algorithm"),
        link(t.DescriptorError, f"descriptor `chi_0`: invalid topology: {SELF_LOOP}", "descriptors",
             "InvalidTopology", function="chi_0"),
        link(ValueError, SELF_LOOP)],
    # The kinds of the potential stereo error: wrapped errors become the cause, a valence error as its
    # own class, the others as plain ValueErrors.
    "potential_stereo_InvalidPropertyKind": [
        link(t.PotentialStereoError, "atom 3 property _ringStereoAtoms has invalid kind Double", "stereo",
             "InvalidPropertyKind", atom=3, property="_ringStereoAtoms", property_kind="Double")],
    "potential_stereo_InvalidRingStereoReference": [
        link(t.PotentialStereoError, "atom 2 has invalid ring stereo reference -9", "stereo",
             "InvalidRingStereoReference", atom=2, value=-9)],
    "potential_stereo_EmptyRingStereoReferences": [
        link(t.PotentialStereoError, "atom 4 has no other ring atoms", "stereo", "EmptyRingStereoReferences",
             atom=4)],
    "potential_stereo_Ring": [
        link(t.PotentialStereoError, f"ring preparation failed: {SELF_LOOP}", "stereo", "Ring"),
        link(ValueError, SELF_LOOP)],
    "stereo_read_InvalidTopology": [
        link(t.StereoReadError, SELF_LOOP, "stereo", "InvalidTopology")],
    "potential_stereo_InvalidTopology": [
        link(t.PotentialStereoError, f"invalid topology: {SELF_LOOP}", "stereo", "InvalidTopology"),
        link(ValueError, SELF_LOOP)],
    "potential_stereo_InvalidValence": [
        link(t.PotentialStereoError, "valence field explicit_valence has 3 rows, expected 4", "stereo",
             "InvalidValence", field="explicit_valence", actual=3, atom_count=4)],
    "potential_stereo_InvalidValenceValue": [
        link(t.PotentialStereoError, "valence field implicit_hydrogens has invalid value -1 for atom 1", "stereo",
             "InvalidValenceValue", field="implicit_hydrogens", atom=1, value=-1)],
    "potential_stereo_AtomOutOfRange": [
        link(t.PotentialStereoError, "atom 7 is out of range for 5 atoms", "stereo", "AtomOutOfRange", atom=7,
             atom_count=5)],
    "potential_stereo_InvalidRingInfo": [
        link(t.PotentialStereoError,
             "invalid ring information: ring information is not symmetric SSSR at row 0 (value 2, limit 0)",
             "stereo", "InvalidRingInfo", reason="ring information is not symmetric SSSR", row=0, value=2, limit=0)],
    "potential_stereo_InvalidAtomDegree": [
        link(t.PotentialStereoError, "atom 1 has invalid nonzero degree 7", "stereo", "InvalidAtomDegree", atom=1,
             degree=7)],
    "potential_stereo_InvalidBondDegree": [
        link(t.PotentialStereoError, "bond 2 end endpoint has invalid degree 4", "stereo", "InvalidBondDegree",
             bond=2, endpoint="end", degree=4)],
    "potential_stereo_InvalidStereoReferences": [
        link(t.PotentialStereoError,
             "bond 5 has invalid stereo references: specified bond has no controlling atom on one endpoint", "stereo",
             "InvalidStereoReferences", bond=5, reason="specified bond has no controlling atom on one endpoint")],
    "potential_stereo_UnsupportedBondOrder": [
        link(t.PotentialStereoError, "bond 1 has unsupported order Dative", "stereo", "UnsupportedBondOrder",
             bond=1, order=quillmere.BondOrder.DATIVE)],
    "potential_stereo_InvalidChiralPermutation": [
        link(t.PotentialStereoError, "atom 6 has invalid chiral permutation 31", "stereo",
             "InvalidChiralPermutation", atom=6, permutation=31)],
    "potential_stereo_AtropisomerDependencyUnavailable": [
        link(t.PotentialStereoError, "atropisomer support is unavailable for bond 3", "stereo",
             "AtropisomerDependencyUnavailable", bond=3)],
    "potential_stereo_RefinementDidNotConverge": [
        link(t.PotentialStereoError, "potential-stereo refinement did not converge after 12 iterations", "stereo",
             "RefinementDidNotConverge", iterations=12)],
    "potential_stereo_Valence": [
        link(t.PotentialStereoError, f"valence calculation failed: {VALENCE}", "stereo", "Valence"),
        link(t.ValenceError, VALENCE, "valence", "InvalidValence", atom=2)],
    "potential_stereo_StereoOrder": [
        link(t.PotentialStereoError, "tetrahedral order calculation failed: bond 4 is not incident to stereo center 1",
             "stereo", "StereoOrder"),
        link(ValueError, "bond 4 is not incident to stereo center 1")],
    "potential_stereo_DoubleStereo": [
        link(t.PotentialStereoError, "double-bond stereo calculation failed: bond 0 has order Single, expected Double",
             "stereo", "DoubleStereo"),
        link(ValueError, "bond 0 has order Single, expected Double")],
    "potential_stereo_BondValue": [
        link(t.PotentialStereoError, "invalid detached bond value: bond property key cannot be empty", "stereo",
             "BondValue"),
        link(ValueError, "bond property key cannot be empty")],
    "operation_potential_stereo": [
        link(t.OperationError, "potential-stereo perception failed: bond 2 begin endpoint has invalid degree 1",
             "operation", "PotentialStereo"),
        link(t.PotentialStereoError, "bond 2 begin endpoint has invalid degree 1", "stereo", "InvalidBondDegree",
             bond=2, endpoint="begin", degree=1)],
    "protein_projection_structure": [
        link(t.ProteinReadError, "protein projection failed: RowIndexTooLarge { value: 4294967296 }", "bio",
             "Projection"),
        link(t.BioStructureError, "RowIndexTooLarge { value: 4294967296 }", "bio", "RowIndexTooLarge",
             value=4294967296)],
    "protein_projection_entity": [
        link(t.ProteinReadError, "protein projection lost source entity row 3", "bio", "Projection")],
}

# The attributes a coordinate-input exception carries beyond `domain` and `kind`, in the order set.
COORDINATE_ATTRIBUTES = {
    "coordinate_z_policy": ["value"],
    "coordinate_three_columns": [],
    "coordinate_non_finite": ["dimension", "row", "column", "value"],
    "coordinate_duplicate_conformer": ["dimension", "conformer"],
    "coordinate_source_order": ["cause_kind", "two_d", "three_d", "expected_two_d", "expected_three_d"],
    "coordinate_missing_order": ["cause_kind"],
    "coordinate_row_count_inside": ["dimension", "conformer", "actual", "expected"],
}


@pytest.mark.parametrize("case", sorted(COORDINATE_ATTRIBUTES))
def test_coordinate_input_attributes_are_exactly_those_of_their_kind(case):
    e = raised(case)
    own = [k for k in vars(e) if k not in ("domain", "kind", "__notes__")]
    assert own == COORDINATE_ATTRIBUTES[case]
    if case == "coordinate_non_finite":
        assert type(e.value) is float and e.value != e.value and type(e.column) is int


def test_every_case_has_its_expected_chain():
    assert sorted(CHAINS) == t.case_names()


@pytest.mark.parametrize("case", sorted(CHAINS))
def test_chain(case):
    links = chain(raised(case))
    assert len(links) == len(CHAINS[case])
    for e, (cls, message, domain, kind, attributes) in zip(links, CHAINS[case]):
        assert type(e) is cls
        if message is not None:
            assert str(e) == message and e.args == (message,)
        if domain is None:
            assert not hasattr(e, "domain") and not hasattr(e, "kind")
        else:
            assert (e.domain, e.kind) == (domain, kind)
        for name, value in attributes.items():
            assert getattr(e, name) is value if isinstance(value, t.SanitizeStage) else getattr(e, name) == value
    assert links[-1].__cause__ is None and links[-1].__suppress_context__


def test_classes_raised_are_the_registered_ones():
    e = raised("sanitize_kekulize_chain")
    assert type(e) is t.SanitizeError and type(e.__cause__) is t.KekulizeError
    assert type(e).__module__ == "quillmere"


def test_internal_failures_pass_handlers_of_exception():
    with pytest.raises(BaseException) as info:
        try:
            t.raise_internal_failure()
        except Exception:  # a handler of ordinary errors must not swallow it
            pytest.fail("an internal failure was caught as an Exception")
    assert str(info.value) == "binding invariant broken"
    assert type(info.value).__name__ == "InternalFailure" and type(info.value).__module__ == "quillmere"
    assert not hasattr(quillmere, "InternalFailure")


# Module enumerations are looked up through the module as it is at call time.
def test_enum_lookup_uses_the_current_module_attribute(monkeypatch):
    first = enum.IntEnum("BondOrder", {"SINGLE": 1, "DOUBLE": 2}, module="quillmere")
    monkeypatch.setattr(quillmere, "BondOrder", first, raising=False)
    assert t.lookup_enum("BondOrder", 2) is first.DOUBLE
    assert t.lookup_enum_by_name("BondOrder", "SINGLE") is first.SINGLE
    second = enum.IntEnum("BondOrder", {"SINGLE": 1, "DOUBLE": 2}, module="quillmere")
    monkeypatch.setattr(quillmere, "BondOrder", second)
    assert t.lookup_enum("BondOrder", 2) is second.DOUBLE
    with pytest.raises(ValueError):
        t.lookup_enum("BondOrder", 7)


def test_enum_lookup_of_a_missing_class_is_the_interpreters_error():
    with pytest.raises(AttributeError):
        t.lookup_enum("NoSuchEnumeration", 0)


def test_strict_decoding():
    assert t.decode("C1=CC=CC=C1 é".encode()) == "C1=CC=CC=C1 é"
    with pytest.raises(UnicodeDecodeError):
        t.decode(b"C\xff")


# Lengths around the eight-byte blocks of the ASCII check, with the odd byte first, inside a
# block, in the tail and last.
@pytest.mark.parametrize("length", [0, 1, 7, 8, 9, 16, 17, 50])
@pytest.mark.parametrize("odd", [None, b"\xc3\xa9", b"\xff", b"\x80", b"\xe2\x82"])
@pytest.mark.parametrize("where", ["first", "middle", "last"])
def test_strict_decoding_matches_the_interpreters(length, odd, where):
    text = bytes(ord("A") + i % 26 for i in range(length))
    if odd is not None:
        at = {"first": 0, "middle": length // 2, "last": length}[where]
        text = text[:at] + odd + text[at:]
    try:
        expected = text.decode("utf-8", "strict")
    except UnicodeDecodeError as e:
        with pytest.raises(UnicodeDecodeError) as info:
            t.decode(text)
        got = info.value
        assert (got.encoding, got.object, got.start, got.end, got.reason) == (
            e.encoding, e.object, e.start, e.end, e.reason)
        assert str(got) == str(e)
    else:
        decoded = t.decode(text)
        assert type(decoded) is str and decoded == expected


class Outside:
    def GetNumAtoms(self):
        return 3

    def GetAtomWithIdx(self, index):
        return ("atom", index)

    def Broken(self):
        raise RuntimeError("no atoms here")


class Point:
    def __init__(self, **axes):
        self.__dict__.update(axes)


def test_outside_object_calls():
    assert t.call_method(Outside(), "GetNumAtoms") == 3
    assert t.call_method(Outside(), "GetAtomWithIdx", 2) == ("atom", 2)
    with pytest.raises(ValueError, match=r"^from_rdkit failed calling Broken: RuntimeError: no atoms here$") as info:
        t.call_method(Outside(), "Broken")
    assert info.value.__cause__ is None and type(info.value) is ValueError
    with pytest.raises(ValueError, match=r"^from_rdkit failed calling Missing: AttributeError: "):
        t.call_method(Outside(), "Missing")


@pytest.mark.parametrize("value, read", [(1.5, 1.5), (2, 2.0), (-1.0, -1.0), (True, 1.0)])
def test_coordinate_reads(value, read):
    got = t.read_coordinate(Point(x=value), "x")
    assert type(got) is float and got == read


def test_coordinate_read_failures():
    with pytest.raises(ValueError, match=r"^from_rdkit failed reading coordinate z: AttributeError: "):
        t.read_coordinate(Point(x=1.0), "z")
    with pytest.raises(ValueError, match=r"^from_rdkit failed reading coordinate x: TypeError: "):
        t.read_coordinate(Point(x="one"), "x")


@pytest.mark.parametrize("path, expanded", [
    ("~", "/home/d"), ("~/a.svg", "/home/d/a.svg"), ("~/", "/home/d/"), ("~//abs", "/abs"),
    ("~a.svg", "~a.svg"), ("~\\a.svg", "~\\a.svg"), ("a/~/b.svg", "a/~/b.svg"), ("", ""),
])
def test_tilde_expansion(monkeypatch, path, expanded):
    monkeypatch.setenv("HOME", "/home/d")
    assert t.expand_tilde(path) == expanded


def test_tilde_expansion_with_a_home_ending_in_a_separator(monkeypatch):
    monkeypatch.setenv("HOME", "/home/d/")
    assert t.expand_tilde("~/a.svg") == "/home/d/a.svg"


def test_tilde_expansion_without_home(monkeypatch):
    monkeypatch.delenv("HOME", raising=False)
    with pytest.raises(ValueError) as info:
        t.expand_tilde("~/a.svg")
    assert str(info.value) == "cannot expand '~': HOME is not set" and type(info.value) is ValueError
    assert not hasattr(info.value, "domain")
    assert t.expand_tilde("~a.svg") == "~a.svg"
    assert os.environ.get("HOME") is None
