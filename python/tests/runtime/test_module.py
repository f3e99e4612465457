"""The module frame: import, version attributes, __all__ and re-import."""
import importlib
import importlib.metadata
import re
import subprocess
import sys
from pathlib import Path

import pytest

import quillmere as q


def test_version_attributes():
    # The version is written once, in the root CMakeLists.txt; the module shows it as written and
    # the distribution carries its normalised (PEP 440) form, the same version.
    cmake = (Path(__file__).resolve().parents[3] / "CMakeLists.txt").read_text()
    written = re.search(r'set\(QM_VERSION "([^"]+)"\)', cmake).group(1)
    assert q.__version__ == q.version() == written == "0.5.0-rc.15"
    # A module imported from a build tree (the sanitized and optimised suites) belongs to no
    # distribution.
    if "site-packages" in Path(q.__file__).parts:
        assert importlib.metadata.version("quillmere") == written.replace("-rc.", "rc")
    assert q._binding_profile == "canonical-bootstrap"
    assert q.__doc__ == ""


def test_all_lists_every_added_name_once_in_order():
    assert q.__all__[:2] == ["__version__", "_binding_profile"]
    assert len(set(q.__all__)) == len(q.__all__)
    for name in q.__all__:
        assert hasattr(q, name), name


def test_version_function_record():
    assert q.version.__text_signature__ == "()"
    assert q.version.__doc__ is None
    assert q.version.__module__ == "quillmere"
    assert q.version.__self__ is q
    assert q.version() is not q.version()  # a new text object per call


def test_version_refuses_arguments():
    with pytest.raises(TypeError):
        q.version(1)


def test_reimport_after_removal_runs_the_execution_step_again():
    first = sys.modules.pop("quillmere")
    try:
        second = importlib.import_module("quillmere")
        assert second is not first
        assert second.__all__ == first.__all__
        assert second.version() == first.version()
    finally:
        sys.modules["quillmere"] = first


def test_sanitize_topic_adds_its_exception_classes_before_its_classes():
    names = ["ValenceModel", "ValenceParams", "ChemistryProblemError", "SanitizeError", "MatrixError",
             "KekulizeError", "SanitizeStage", "SanitizeOperations", "SanitizeParams", "ChemistryProblem"]
    start = q.__all__.index(names[0])
    assert q.__all__[start:start + len(names)] == names


# Runs of names that a registration group adds together, each in its group's own order: where the
# exception class stands among the group's classes and functions.
GROUP_RUNS = [
    ["explain_path_score", "MaccsFingerprintParams", "MaccsFingerprintError", "LayeredFingerprintLayers",
     "LayeredFingerprintParams", "LayeredFingerprintResult", "LayeredFingerprintError",
     "layered_query_fingerprint_with_params", "layered_query_fingerprint_with_output_with_params",
     "PatternFingerprintParams", "PatternFingerprintError", "pattern_query_fingerprint",
     "pattern_query_fingerprint_with_params", "TopologicalFingerprintParams"],
    ["UffForceFieldError", "AlignmentError", "AlignmentAtomMap", "AlignmentParameters", "BestAlignmentParameters",
     "AllConformerRmsdParameters", "CoordinateRmsdParameters", "ConformerAlignmentParameters",
     "AlignmentTransform", "AlignmentResult", "ConformerRmsd", "ConformerAlignmentReport", "QueryGraph"],
    ["PotentialStereoDescriptor", "PickleError", "_molecule_from_binary", "MolecularIoError"],
    ["CipRankError", "AtomSpec", "BondSpec", "MoleculeBuilder", "TopologyBlock"],
    ["FragmentCxSmilesWriteParams", "ValenceModel", "ValenceParams", "ChemistryProblemError"],
]


@pytest.mark.parametrize("names", GROUP_RUNS, ids=[run[1] for run in GROUP_RUNS])
def test_groups_add_their_exception_classes_in_their_own_order(names):
    start = q.__all__.index(names[0])
    assert q.__all__[start:start + len(names)] == names


def test_embedding_classes_end_the_list():
    assert q.__all__[-3:] == ["EmbedParams", "EmbedMoleculeResult", "EmbedMultipleConfsResult"]


# Each first access runs in a fresh interpreter: this process's module has made its lazy names long
# ago.
LAZY_FIRST_ACCESS = {
    "class": "q.ResidueCode",
    "map": "q.RESIDUE_CODE_MAP",
    "import from": "__import__('quillmere', fromlist=['ResidueCode']).ResidueCode",
    "function result": "q.residue_code('ALA')",
    "from module getattr": "getattr(q, 'RESIDUE_CODE_MAP')",
}


@pytest.mark.parametrize("first", LAZY_FIRST_ACCESS.values(), ids=LAZY_FIRST_ACCESS.keys())
def test_residue_codes_are_made_on_first_access_and_listed_before(first):
    script = f"""
import pickle
import quillmere as q
names = ("ResidueCode", "RESIDUE_CODE_MAP")
assert not any(n in vars(q) for n in names)
assert all(n in dir(q) and n in q.__all__ for n in names)
{first}
code, codes = q.ResidueCode, q.RESIDUE_CODE_MAP
assert all(vars(q)[n] is getattr(q, n) for n in names)
assert codes["ALA"] is code.ALA is q.residue_code("ALA") and codes["WAT"] is code.HOH
assert all(type(m) is code for m in codes.values()) and len(code) == 368
assert pickle.loads(pickle.dumps(code.GLY)) is code.GLY and code.__module__ == "quillmere"
assert dir(q).count("ResidueCode") == 1
try:
    q.no_such_name
except AttributeError as e:
    assert str(e) == "module 'quillmere' has no attribute 'no_such_name'" and e.name == "no_such_name"
else:
    raise AssertionError("no error")
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_a_reimported_module_makes_its_own_residue_codes():
    code = q.ResidueCode
    first = sys.modules.pop("quillmere")
    try:
        second = importlib.import_module("quillmere")
        assert "ResidueCode" not in vars(second)
        assert second.ResidueCode is not code and second.RESIDUE_CODE_MAP["ALA"] is second.ResidueCode.ALA
    finally:
        sys.modules["quillmere"] = first
