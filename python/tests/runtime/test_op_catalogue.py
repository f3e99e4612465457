"""The operation catalogue: declarations, features and the support, invariant and parity matrices."""
import pytest

import quillmere as q

FEATURES = [
    ("cap-stereoisomers", "chemistry"), ("cap-reaction", "chemistry"), ("cap-alignment", "coordinates"),
    ("cap-conformer", "coordinates"), ("cap-tautomer", "chemistry"), ("cap-forcefields", "forcefields"),
    ("cap-fingerprints", "fingerprints"), ("cap-sanitize", "chemistry"), ("cap-kekulize", "chemistry"),
    ("cap-aromaticity", "chemistry"), ("cap-valence", "chemistry"), ("cap-radicals", "chemistry"),
    ("cap-rings", "chemistry"), ("cap-stereo", "chemistry"), ("cap-hydrogens", "chemistry"),
    ("cap-transforms", "coordinates"), ("cap-depict", "coordinates"),
]
COORDINATE_INPUT = ["with_2d_coordinate_block_with_params", "with_3d_coordinates_with_params",
                    "with_added_3d_conformer_with_params", "with_only_3d_conformer_with_params",
                    "with_cleared_3d_conformers"]


def methods(entries):
    return [e.operation.method for e in entries]


def test_operation_spec_lookup_is_exact():
    assert q.operation_spec("sanitize") is None
    assert q.operation_spec("Run") is None
    assert q.operation_spec("sanitize_with_params ") is None
    assert q.operation_spec("") is None
    assert q.operation_spec(method="run").method == "run"
    first, second = q.operation_spec("run"), q.operation_spec("run")
    assert first is not second and first != second


def test_sanitize_declaration_fields():
    spec = q.operation_spec("sanitize_with_params")
    assert q.operation_specs()[19].method == spec.method
    assert spec.impl_fn == "quillmere :: ops :: sanitize :: sanitize_impl"
    assert spec.result_type == "Molecule"
    assert (spec.output, spec.domain, spec.kind, spec.topology_edit) == ("Single", "Topology", "Weak", "Local")
    assert (spec.cip_state, spec.requires_mapping) == ("ClearComputed", "None")
    assert spec.access == {"read": 0, "write": 13}
    assert (spec.may_mutate, spec.auto_remap, spec.semantic_preconditions) == (13, 0, 0)
    effects = spec.derived_effects
    assert list(effects) == ["invalidate", "operation_defined", "preserve", "recompute"]
    assert effects == {"invalidate": 218, "operation_defined": 4, "preserve": 32, "recompute": 1}
    assert spec.parity == q.ParityPolicy.RequiredNow and spec.parity is q.ParityPolicy.RequiredNow
    assert spec.io_roundtrip is True
    assert spec.status.kind == "Experimental"


@pytest.mark.parametrize("method, output, kind, edit, mapping, cip, parity", [
    ("enumerate_stereoisomers_with_options", "LazyMultiple", "Weak", "None", "None",
     "StereoisomerSourceTransition", "RequiredNow"),
    ("run", "Multiple", "Strong", "Reconstruction", "Reconstruction", "ReactionSourceTransition", "RequiredNow"),
    ("with_hydrogens_with_params", "Single", "Strong", "Appending", "Required", "ClearComputed", "RequiredNow"),
    ("with_cleared_3d_conformers", "Single", "Weak", "None", "None", "Preserve", "NotApplicable"),
    ("with_3d_conformer_with_params", "Single", "Weak", "None", "None", "Preserve", "RequiredWhenSupported"),
])
def test_declaration_variant_names(method, output, kind, edit, mapping, cip, parity):
    spec = q.operation_spec(method)
    assert (spec.output, spec.kind, spec.topology_edit, spec.requires_mapping, spec.cip_state) == \
        (output, kind, edit, mapping, cip)
    assert spec.parity == getattr(q.ParityPolicy, parity)


def test_every_status_is_without_reference_or_explanation():
    kinds = set()
    for spec in q.operation_specs():
        status = spec.status
        assert status.reference is None and status.explanation is None
        kinds.add(status.kind)
    assert kinds == {"Experimental", "Native"}
    assert q.operation_spec("with_cleared_3d_conformers").status.kind == "Native"


def test_feature_iteration_yields_each_feature_once_in_order():
    it = q.feature_specs()
    assert iter(it) is it
    features = list(it)
    assert [(f.name, f.category) for f in features] == FEATURES
    assert all(isinstance(f.docs, str) and f.docs.endswith(".") for f in features)
    assert features[0].docs == "Source-ordered lazy stereoisomer enumeration and upper-bound counts."
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)
    assert len(list(q.feature_specs())) == 17  # a new iterator starts again


def test_feature_spec_lookup():
    assert q.feature_spec("cap-search") is None
    assert q.feature_spec("CAP-RINGS") is None
    assert q.feature_spec("cap-ring") is None
    hydrogens = q.feature_spec(name="cap-hydrogens")
    assert (hydrogens.name, hydrogens.category, hydrogens.docs) == \
        ("cap-hydrogens", "chemistry", "Explicit-hydrogen topology transformations.")
    assert q.feature_spec("cap-hydrogens") is not hydrogens


def test_support_and_invariant_matrices_follow_the_declarations():
    specs = [s.method for s in q.operation_specs()]
    support = q.support_matrix()
    invariants = q.operation_invariant_matrix()
    assert len(specs) == 38 and len(set(specs)) == 38
    assert methods(support) == methods(invariants) == specs
    assert all(isinstance(e.operation, q.MoleculeOpSpec) for e in support)
    first_seen = list(dict.fromkeys(e.feature.name for e in support))
    assert first_seen == [name for name, _ in FEATURES]
    assert support[17].feature.name == "cap-forcefields"
    assert invariants[3].profile == "reaction_multi_input_checked_origins_ordered_product_sets"
    assert all(e.profile == "manual_coordinate_input" for e in invariants[32:37])


def test_parity_matrix_leaves_out_the_coordinate_input_operations():
    parity = q.parity_matrix()
    assert len(parity) == 33
    assert methods(parity) == [s.method for s in q.operation_specs() if s.method not in COORDINATE_INPUT]
    assert parity[32].operation.method == "with_2d_coordinates_with_params"
    assert parity[32].profile == "compute_2d_coordinates_rdkit"
    assert parity[32].feature.name == "cap-depict"
    assert all(e.rdkit_version is None for e in parity)
    support = {e.operation.method: e.feature.name for e in q.support_matrix()}
    assert all(e.feature.name == support[e.operation.method] for e in parity)


def test_invariant_and_parity_lookup():
    for spec in q.operation_specs():
        assert q.operation_invariant(spec.method).operation.method == spec.method
        entry = q.operation_parity(method=spec.method)
        assert (entry is None) == (spec.method in COORDINATE_INPUT)
    assert q.operation_invariant("with_atom_pair_atom_code").profile == "weak_cip_label_assignment"
    assert q.operation_parity("run").profile == "reaction_runner_rdkit_multiple_inputs"
    assert q.operation_invariant("nothing") is None and q.operation_parity("Run") is None


@pytest.mark.parametrize("fn", [q.operation_spec, q.feature_spec, q.operation_invariant, q.operation_parity])
@pytest.mark.parametrize("bad", [1, None, b"run"])
def test_lookups_refuse_a_non_str(fn, bad):
    with pytest.raises(TypeError):
        fn(bad)


@pytest.mark.parametrize("fn", [q.operation_specs, q.feature_specs, q.support_matrix,
                                q.operation_invariant_matrix, q.parity_matrix])
def test_tables_take_no_argument(fn):
    with pytest.raises(TypeError):
        fn(1)


def test_lookups_need_their_argument():
    with pytest.raises(TypeError):
        q.operation_spec()
    with pytest.raises(TypeError):
        q.feature_spec(name="cap-rings", extra=1)


def test_signatures_and_documented_attributes():
    assert q.operation_spec.__text_signature__ == "(method)"
    assert q.feature_spec.__text_signature__ == "(name)"
    assert q.parity_matrix.__text_signature__ == "()"
    assert q.MoleculeOpSpec.access.__doc__ == "Exact read/write block bit masks from the generated declaration."
    assert q.MoleculeOpSpec.derived_effects.__doc__ == \
        "Exact derived-state masks, including operation-defined transitions."


@pytest.mark.parametrize("cls", [q.FeatureSpec, q.FeatureSpecIter, q.MoleculeOpSpec, q.SupportMatrixEntry,
                                 q.OperationInvariantEntry, q.ParityMatrixEntry, q.FunctionStatus])
def test_records_cannot_be_made_or_changed(cls):
    with pytest.raises(TypeError):
        cls()


def test_attributes_are_read_only():
    spec = q.operation_spec("run")
    with pytest.raises(AttributeError):
        spec.method = "other"
    with pytest.raises(AttributeError):
        del q.feature_spec("cap-rings").name
