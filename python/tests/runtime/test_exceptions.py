"""The module's exception classes: names, bases and registration, and the library errors that
public calls raise through the conversion road."""
import pytest

import quillmere as q

V, K, O = ValueError, KeyError, OSError

# Every exception class of the module with its one base, in registration order.
EXCEPTION_BASES = [
    ("DrawingError", V), ("DrawingWriteError", O), ("OperationError", V),
    ("DescriptorReadError", V), ("DescriptorError", V),
    ("AtomCodeExplanationError", K), ("SmilesError", V), ("SmilesWriteError", V), ("AtomPairReadError", V),
    ("TopologicalTorsionReadError", V), ("FingerprintJsonError", V), ("MorganReadError", V),
    ("FingerprintPreparationError", V), ("FingerprintError", V),
    ("ChemistryProblemError", V), ("SanitizeError", V), ("MatrixError", V), ("KekulizeError", V),
    ("TopologicalTorsionPathScoreError", V), ("MaccsFingerprintError", V), ("LayeredFingerprintError", V),
    ("PatternFingerprintError", V), ("TopologicalFingerprintError", V),
    ("MmffMolPropertiesError", V), ("MmffOptimizationError", V),
    ("UffOptimizationError", V), ("UffParameterQueryError", V), ("UffParameterError", V),
    ("ForceFieldError", V), ("MmffForceFieldError", V), ("UffForceFieldError", V),
    ("AlignmentError", V),
    ("SmartsParseError", V), ("SmartsWriteError", V), ("SubstructMatchError", V), ("QueryCompileError", V),
    ("MatchError", V),
    ("ReactionModelError", V), ("ReactionParseError", V), ("ReactionRunError", V),
    ("ReactionApplyError", V), ("ReactionProductError", V), ("ReactionWriteError", V),
    ("ReactionValidationError", V), ("ReactionInitializationError", V),
    ("SdfError", V), ("BatchImageError", V), ("BatchFingerprintOutputError", V),
    ("EnumerationError", V), ("EnumerationRunError", V),
    ("CipDescriptorError", V), ("PropertyValueError", V), ("ValenceError", V),
    ("PotentialStereoError", V), ("PickleError", V), ("MolecularIoError", V),
    ("MoleculeHashError", V), ("CipRankError", V), ("Coordinate3DReadError", V), ("CoordinateInputError", V),
    ("StereoReadError", V), ("TautomerRunError", V), ("TautomerCatalogError", V), ("PropertyStringError", V),
    ("ResidueCodeParseError", V),
    ("BioMoleculeError", V), ("BioMoleculeConversionError", V), ("BioReadError", V), ("BioStructureError", V),
    ("BioPdbReadError", "BioReadError"), ("BioMmcifReadError", "BioReadError"),
    ("ProteinReadError", "BioReadError"), ("BioOperationError", V), ("BioPdbWriteError", V),
    ("BioMmcifWriteError", V), ("BioSelectionParseError", V),
]


def test_there_are_76_distinct_classes():
    names = [name for name, _ in EXCEPTION_BASES]
    assert len(names) == len(set(names)) == 76


@pytest.mark.parametrize("name, base", EXCEPTION_BASES, ids=[n for n, _ in EXCEPTION_BASES])
def test_class_name_base_and_registration(name, base):
    cls = getattr(q, name)
    base = getattr(q, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("quillmere", name, name)
    assert cls.__doc__ is None
    assert q.__all__.count(name) == 1


def test_bio_read_subclasses_are_value_errors_through_their_base():
    assert issubclass(q.BioPdbReadError, ValueError)
    assert not issubclass(q.AtomCodeExplanationError, ValueError)


def test_registration_order_in_all():
    order = [n for n in q.__all__ if n in dict(EXCEPTION_BASES)]
    assert order == [n for n, _ in EXCEPTION_BASES]
    position = q.__all__.index
    assert position("AtomCodeExplanationError") < position("version") < position("SmilesParseParams")
    assert position("SmilesParseParams") < position("SmilesWriteParams") < position("SmilesError")


def test_classes_survive_reimport():
    import importlib
    import sys
    first = sys.modules.pop("quillmere")
    try:
        second = importlib.import_module("quillmere")
        assert second.SmilesError is first.SmilesError
    finally:
        sys.modules["quillmere"] = first


# Library errors raised by public calls: class, message, domain, kind, attributes and cause.
RAISED = [
    (lambda: q.SanitizeOperations.from_bits(4096), q.SanitizeError,
     "invalid sanitize operation bits 0x00001000; unknown bits 0x00001000", "sanitize", "InvalidOperations",
     {"bits": 4096, "unknown_bits": 4096}),
    (lambda: q.SanitizeOperations.from_bits(4294967295), q.SanitizeError,
     "invalid sanitize operation bits 0xffffffff; unknown bits 0xfffff000", "sanitize", "InvalidOperations",
     {"bits": 4294967295, "unknown_bits": 4294963200}),
    (lambda: q.CoordinateZPolicy.from_name("zero"), q.CoordinateInputError,
     "unsupported z_policy 'zero', expected one of: ignore, require_zero, error", "coordinate_input",
     "UnknownZPolicy", {"value": "zero"}),
    (lambda: q.CoordinateZPolicy.from_name(""), q.CoordinateInputError,
     "unsupported z_policy '', expected one of: ignore, require_zero, error", "coordinate_input",
     "UnknownZPolicy", {"value": ""}),
]


@pytest.mark.parametrize("call, cls, message, domain, kind, attributes", RAISED)
def test_library_errors_from_public_calls(call, cls, message, domain, kind, attributes):
    with pytest.raises(cls) as info:
        call()
    e = info.value
    assert type(e) is cls
    assert str(e) == message and e.args == (message,)
    assert (e.domain, e.kind) == (domain, kind)
    for name, value in attributes.items():
        assert getattr(e, name) == value
    assert e.__cause__ is None and e.__suppress_context__


def test_no_cause_is_attached_inside_an_except_block():
    try:
        raise KeyError("outer")
    except KeyError:
        with pytest.raises(q.SanitizeError) as info:
            q.SanitizeOperations.from_bits(1 << 12)
    assert info.value.__cause__ is None
    assert info.value.__suppress_context__
