"""EmbedParams (constructor, presets, readers, JSON form) and the bounds matrix of a Molecule."""
import warnings

import numpy as np
import pytest

import quillmere as q

SCALARS = [
    "max_iterations", "num_threads", "random_seed", "clear_confs", "use_random_coords", "box_size_mult",
    "rand_neg_eig", "num_zero_fail", "optimizer_force_tol", "ignore_smoothing_failures", "enforce_chirality",
    "use_exp_torsion_angle_prefs", "use_basic_knowledge", "verbose", "basin_thresh", "prune_rms_thresh",
    "only_heavy_atoms_for_rms", "et_version", "embed_fragments_separately", "use_small_ring_torsions",
    "use_macrocycle_torsions", "use_macrocycle14config", "timeout", "force_trans_amides",
    "use_symmetry_for_pruning", "bounds_mat_force_scaling", "track_failures", "enable_sequential_random_seeds",
    "symmetrize_conjugated_terminal_groups_for_pruning",
]


def fields(p):
    return {name: getattr(p, name)() for name in SCALARS + ["coord_map", "cpci", "failures"]}


def test_presets():
    assert fields(q.EmbedParams.new()) == fields(q.EmbedParams.dg()) == fields(q.EmbedParams())
    v2, v3 = fields(q.EmbedParams.etkdg_v2()), fields(q.EmbedParams.etkdg_v3())
    assert {k for k in v2 if v2[k] != v3[k]} == {"use_macrocycle_torsions", "use_macrocycle14config"}
    assert q.EmbedParams.sr_etkdg_v3().use_small_ring_torsions()
    assert q.EmbedParams.kdg().et_version() == 1 and not q.EmbedParams.etdg().enforce_chirality()
    assert repr(q.EmbedParams()) == "EmbedParams(random_seed=-1, num_threads=1, prune_rms_thresh=-1, clear_confs=true)"
    assert repr(q.EmbedParams(prune_rms_thresh=0.5, clear_confs=False)).endswith("prune_rms_thresh=0.5, clear_confs=false)")


def test_the_constructor_keeps_what_it_is_given_and_starts_from_plain_distance_geometry():
    # Every setting left out takes the plain default; every setting given is kept, the ETKDG flags too.
    plain = fields(q.EmbedParams())
    given = {"random_seed": 42, "use_exp_torsion_angle_prefs": True, "use_basic_knowledge": True,
             "use_macrocycle_torsions": True, "num_threads": 3}
    built = fields(q.EmbedParams(**given))
    assert {k for k in built if built[k] != plain[k]} == set(given)
    assert all(built[k] == v for k, v in given.items())
    seeded = fields(q.EmbedParams(random_seed=42))
    assert not seeded["use_exp_torsion_angle_prefs"] and not seeded["use_basic_knowledge"]
    # With the flags of the preset given, the constructor builds the preset.
    v3 = fields(q.EmbedParams.etkdg_v3())
    assert fields(q.EmbedParams(**{k: v3[k] for k in SCALARS if v3[k] != plain[k]})) == v3


def test_constructor_maps():
    p = q.EmbedParams(coord_map={0: (0.0, 1.0, 2.0), 3: [1, 2, 3], -1: (0, 0, 0)}, cpci={(0, 1): 0.5})
    assert p.coord_map() == {-1: [0.0, 0.0, 0.0], 0: [0.0, 1.0, 2.0], 3: [1.0, 2.0, 3.0]}
    assert p.cpci() == {(0, 1): 0.5}
    assert q.EmbedParams(coord_map={}, cpci={}).coord_map() == {}
    assert q.EmbedParams().coord_map() is None and q.EmbedParams().cpci() is None
    for kwargs, error, text in [
        ({"coord_map": {0: (1.0, 2.0)}}, ValueError, "expected a sequence of length 3 (got 2)"),
        ({"coord_map": {0: 5}}, TypeError, None),
        ({"coord_map": {2**31: (0, 0, 0)}}, OverflowError, None),
        ({"coord_map": [1]}, TypeError, None),
        ({"cpci": {(0, 1, 2): 0.5}}, ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ({"cpci": {0: 0.5}}, TypeError, None),
        ({"cpci": {(0, -1): 0.5}}, OverflowError, None),
        ({"max_iterations": -1}, OverflowError, None),
    ]:
        with pytest.raises(error) as info:
            q.EmbedParams(**kwargs)
        if text:
            assert str(info.value) == text
    with pytest.raises(TypeError):
        q.EmbedParams(1)  # type: ignore[misc]
    assert q.EmbedParams(random_seed=-7, et_version=0, num_threads=0).random_seed() == -7


def test_json_text():
    text = q.EmbedParams().to_json()
    assert text.startswith('{"basinThresh":"5",') and text.endswith('"verbose":"false"}')
    for member in ['"boxSizeMult":"2"', '"optimizerForceTol":"0.001"', '"pruneRmsThresh":"-1"', '"randomSeed":"-1"',
                   '"ETversion":"2"']:
        assert member in text
    assert "coordMap" not in text
    mapped = q.EmbedParams(coord_map={3: (1.5, 0, -2)}).to_json()
    assert mapped.endswith(',"coordMap":{"3":["1.500000","0.000000","-2.000000"]}}')


def test_json_round_trip():
    p = q.EmbedParams(max_iterations=9, num_threads=-3, random_seed=17, box_size_mult=0.1 + 0.2, verbose=True,
                      optimizer_force_tol=1e-8, timeout=4294967295, cpci={(1, 2): 3.0},
                      coord_map={1: (0.1234567, 0, 0)})
    back = q.EmbedParams().with_json(p.to_json())
    for name in SCALARS:
        assert getattr(back, name)() == getattr(p, name)(), name
    assert back.coord_map() == {1: [0.123457, 0.0, 0.0]}
    assert back.cpci() is None
    assert p.with_json(p.to_json()).cpci() == {(1, 2): 3.0}
    assert q.EmbedParams().with_json(json='{"coordMap":{}}').coord_map() == {}


@pytest.mark.parametrize("text,detail", [
    ('{"timeout":-1}', "timeout must be an unsigned 32-bit integer"),
    ('{"verbose":"yes"}', "verbose must be a boolean"),
    ('{"randomSeed":null}', "randomSeed must be a 32-bit integer"),
    ('{"coordMap":{"1":[1,2]}}', "coordMap value must be an array with at least three coordinates"),
    ("[1,2", "EOF while parsing a list at line 1 column 4"),
    ('{"a":1 "b":2}', "expected `,` or `}` at line 1 column 8"),
    ("{} {}", "trailing characters at line 1 column 4"),
    ("[" * 129 + "]" * 129, "recursion limit exceeded at line 1 column 129"),
    ("   ", "EOF while parsing a value at line 1 column 3"),
    ('{"coordMap":{"1":[1e308,0,0]}}', "coordMap x must be a finite number within the coordinate limit of 1e15"),
])
def test_json_errors(text, detail):
    with pytest.raises(ValueError) as info:
        q.EmbedParams().with_json(text)
    assert str(info.value) == "invalid embed parameters JSON: " + detail
    # A plain ValueError: none of the library error classes' attributes.
    assert type(info.value) is ValueError
    assert not hasattr(info.value, "domain") and not hasattr(info.value, "kind")


# Empty text and a document that is no object were refused; they change nothing.
@pytest.mark.parametrize("text", ["", "[]", "[1, 2]", "3", "null", '"x"', "{}", ' [{"randomSeed": 3}] '])
def test_json_without_an_object_gives_an_unchanged_copy(text):
    receiver = q.EmbedParams(random_seed=11, box_size_mult=3.5, use_random_coords=True, et_version=1,
                             coord_map={2: (1.0, 2.0, 3.0)}, cpci={(0, 1): 0.25})
    assert fields(receiver.with_json(text)) == fields(receiver)


FLOAT_SETTINGS = ["box_size_mult", "optimizer_force_tol", "basin_thresh", "prune_rms_thresh",
                  "bounds_mat_force_scaling"]


# A setting that is no finite number is the constructor's to take (the embedding judges it, and a
# NaN prune_rms_thresh is pruning off); to_json wrote it as "NaN", "inf" or "-inf", which with_json
# then refused.
@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf")])
@pytest.mark.parametrize("name", FLOAT_SETTINGS)
def test_settings_that_are_no_finite_number_read_back(name, value):
    p = q.EmbedParams(**{name: value})
    back = q.EmbedParams().with_json(p.to_json())
    assert repr(getattr(back, name)()) == repr(value)
    assert back.to_json() == p.to_json()


# A coord_map point beyond the limit of every coordinate input was taken, and its to_json text then
# refused by with_json; it is refused where it is given, as with_json refuses it.
@pytest.mark.parametrize("point", [(float("nan"), 0, 0), (0, 1e16, 0), (0, 0, -float("inf"))])
def test_coord_map_points_beyond_the_coordinate_limit_are_refused(point):
    with pytest.raises(ValueError) as info:
        q.EmbedParams(coord_map={0: point})
    assert str(info.value) == "coordinate must be a finite number within the coordinate limit of 1e15"
    assert info.value.__notes__ == ["while processing 'coord_map'"]


def test_every_to_json_text_reads_back():
    extreme = q.EmbedParams(max_iterations=2**32 - 1, num_threads=2**31 - 1, random_seed=-2**31,
                            box_size_mult=1e308, optimizer_force_tol=5e-324, basin_thresh=-0.0,
                            prune_rms_thresh=-1e300, bounds_mat_force_scaling=1e-300, timeout=2**32 - 1,
                            coord_map={-2**31: (1e15, -1e15, 0.0), 2**31 - 1: (0.5, -0.25, 2.0)})
    back = q.EmbedParams().with_json(extreme.to_json())
    assert fields(back) == {**fields(extreme), "cpci": None}


def test_dg_bounds_matrix():
    m = q.Molecule.from_smiles("CCO").with_hydrogens()
    bounds = m.dg_bounds_matrix()
    assert isinstance(bounds, np.ndarray) and bounds.dtype == np.float64 and bounds.shape == (9, 9)
    assert np.all(np.diag(bounds) == 0.0)
    upper, lower = np.triu_indices(9, 1), np.tril_indices(9, -1)
    assert np.all(bounds[upper] >= bounds.T[upper])
    assert np.all(bounds[lower] > 0.0)
    assert bounds.flags["C_CONTIGUOUS"] and bounds.flags["WRITEABLE"]
    with pytest.raises(ValueError, match="molecule has no atoms"):
        q.Molecule.from_smiles("").dg_bounds_matrix()


def test_dg_bounds_matrix_tells_of_a_smoothing_failure():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        q.Molecule.from_smiles("CCO").with_hydrogens().dg_bounds_matrix()
    # A ChEMBL molecule whose bounds smoothing cannot reconcile: they still come back, as
    # smoothing left them.
    m = q.Molecule.from_smiles("C1=CC2=C(C=C1)C=[N+]([Se]2)C").with_hydrogens()
    with pytest.warns(RuntimeWarning, match="^Could not triangle bounds smooth molecule[.]$"):
        bounds = m.dg_bounds_matrix()
    assert bounds.shape == (18, 18)


def test_z_policy_names():
    assert q.CoordinateZPolicy.from_name("Require_Zero") is q.CoordinateZPolicy.RequireZero
    with pytest.raises(q.CoordinateInputError) as info:
        q.CoordinateZPolicy.from_name(" ignore")
    assert info.value.value == " ignore"


def test_mol_coordinate_selection():
    three = q.MolCoordinateSelection.three_d(7)
    assert three.dimension is q.CoordinateDimension.ThreeD and three.conformer_id == 7
    two = q.MolCoordinateSelection.two_d(2**64 - 1)
    assert two.dimension is q.CoordinateDimension.TwoD and two.conformer_id == 2**64 - 1
    auto = q.MolCoordinateSelection.auto()
    assert auto.dimension is None and auto.conformer_id is None
    assert q.MolCoordinateSelection().dimension is None
    with pytest.raises(OverflowError):
        q.MolCoordinateSelection.two_d(-1)
    with pytest.raises(TypeError):
        q.MolCoordinateSelection.three_d("1")  # type: ignore[arg-type]
