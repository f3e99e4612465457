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


# The enumerations and the maps over their members are on the module once the import ends, each
# reached alike by every road. Each case runs in a fresh interpreter.
ENUMERATION_NAMES = ["BATCH_ERROR_MODE_MAP", "BatchErrorMode", "Hybridization", "BondOrder", "ChiralTag",
                     "BondDirection", "BondStereo", "CipDescriptor", "PotentialStereoType", "PotentialStereoSpecified",
                     "PotentialStereoDescriptor", "ResidueCode", "RESIDUE_CODE_MAP", "ResidueInfoKind",
                     "RESIDUE_INFO_KIND_MAP", "BioCoordinateFormat"]

ENUMERATION_ROADS = {
    "class": "q.ResidueCode",
    "map": "q.RESIDUE_CODE_MAP",
    "import from": "from quillmere import RESIDUE_INFO_KIND_MAP, BondOrder",
    "function result": "q.residue_code('ALA')",
    "accessor results": "m = q.Molecule.from_smiles('C/C=C/[C@H](N)O'); m.bond(1).order(); m.atom(0).hybridization()",
    "getattr": "getattr(q, 'BATCH_ERROR_MODE_MAP')",
    "star import": "exec('from quillmere import *', {})",
    "threads": """
import threading
gate, seen = threading.Barrier(8), []
def first():
    gate.wait()
    seen.append((q.RESIDUE_CODE_MAP['ALA'], q.ResidueCode))
workers = [threading.Thread(target=first) for _ in range(8)]
for w in workers: w.start()
for w in workers: w.join()
assert all(a is seen[0][0] and c is seen[0][1] for a, c in seen)""",
}


@pytest.mark.parametrize("first", ENUMERATION_ROADS.values(), ids=ENUMERATION_ROADS.keys())
def test_enumerations_are_on_the_module_when_the_import_ends(first):
    script = f"""
import pickle
import quillmere as q
names = {ENUMERATION_NAMES!r}
assert [n for n in q.__all__ if n not in vars(q)] == []
assert [n for n in q.__all__ if n in names] == names
assert "__getattr__" not in vars(q) and "__dir__" not in vars(q)
assert all(n in dir(q) for n in names) and len(dir(q)) == len(set(dir(q)))
{first}
assert all(getattr(q, n) is vars(q)[n] for n in names)
for cls, by_name in ((q.ResidueCode, q.RESIDUE_CODE_MAP), (q.ResidueInfoKind, q.RESIDUE_INFO_KIND_MAP),
                     (q.BatchErrorMode, q.BATCH_ERROR_MODE_MAP)):
    assert all(type(m) is cls for m in by_name.values()) and cls.__module__ == "quillmere"
assert q.RESIDUE_CODE_MAP["ALA"] is q.ResidueCode.ALA is q.residue_code("ALA")
assert q.RESIDUE_CODE_MAP["WAT"] is q.ResidueCode.HOH and len(q.ResidueCode) == 368
m = q.Molecule.from_smiles("C/C=C/[C@H](N)O")
assert type(m.bond(1).order()) is q.BondOrder and type(m.atom(0).hybridization()) is q.Hybridization
assert pickle.loads(pickle.dumps(q.ResidueCode.GLY)) is q.ResidueCode.GLY
try:
    q.no_such_name
except AttributeError as e:
    assert str(e) == "module 'quillmere' has no attribute 'no_such_name'" and e.name == "no_such_name"
else:
    raise AssertionError("no error")
assert not hasattr(q, "\\udc80") and not hasattr(q, "")
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_a_reimported_module_makes_its_own_enumerations():
    code = q.ResidueCode
    first = sys.modules.pop("quillmere")
    try:
        second = importlib.import_module("quillmere")
        assert second.ResidueCode is not code and second.RESIDUE_CODE_MAP["ALA"] is second.ResidueCode.ALA
    finally:
        sys.modules["quillmere"] = first
