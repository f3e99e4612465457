"""Hydrogen addition and removal parameters: defaults, keyword-only conversion and the atom selection."""
import pytest

import quillmere as q

REMOVE_FLAGS = [
    ("remove_degree_zero", False), ("remove_higher_degrees", False), ("remove_only_h_neighbors", False),
    ("remove_isotopes", False), ("remove_and_track_isotopes", False), ("remove_dummy_neighbors", False),
    ("remove_defining_bond_stereo", False), ("remove_with_wedged_bond", True), ("remove_with_query", False),
    ("remove_mapped", True), ("remove_in_sgroups", True), ("show_warnings", True), ("remove_nonimplicit", True),
    ("update_explicit_count", False), ("remove_hydrides", False), ("remove_nontetrahedral_neighbors", False),
    ("sanitize", True),
]
ADD_FLAGS = [("explicit_only", False), ("add_coords", False), ("add_residue_info", False), ("skip_queries", False)]


@pytest.mark.parametrize("cls, flags", [(q.RemoveHsParams, REMOVE_FLAGS), (q.AddHsParams, ADD_FLAGS)])
def test_defaults_and_signature(cls, flags):
    p = cls()
    assert [(name, getattr(p, name)) for name, _ in flags] == flags
    assert cls.__text_signature__.startswith("(*, " + ", ".join(f"{n}={d}" for n, d in flags))


@pytest.mark.parametrize("cls, flags", [(q.RemoveHsParams, REMOVE_FLAGS), (q.AddHsParams, ADD_FLAGS)])
def test_each_flag_is_stored_on_its_own(cls, flags):
    for name, default in flags:
        p = cls(**{name: not default})
        assert [(n, getattr(p, n)) for n, _ in flags] == [(n, (not d) if n == name else d) for n, d in flags]


@pytest.mark.parametrize("call", [
    lambda: q.RemoveHsParams(True),
    lambda: q.AddHsParams(True),
    lambda: q.RemoveHsParams(sanitize=1),
    lambda: q.AddHsParams(add_coords=None),
    lambda: q.AddHsParams(no_such=True),
])
def test_refused_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_only_on_atoms_keeps_absence_order_and_repetitions():
    assert q.AddHsParams().only_on_atoms is None
    assert q.AddHsParams(only_on_atoms=None).only_on_atoms is None
    assert q.AddHsParams(only_on_atoms=[]).only_on_atoms == []
    p = q.AddHsParams(only_on_atoms=(3, 3, 1))
    assert p.only_on_atoms == [3, 3, 1]
    p.only_on_atoms.append(9)  # a new list on every read
    assert p.only_on_atoms == [3, 3, 1]


@pytest.mark.parametrize("value, error, text", [
    ("01", TypeError, "Can't extract `str` to `Vec`"),
    ({1, 2}, TypeError, "Sequence"),
    ([-1], OverflowError, None),
    ([1.5], TypeError, None),
])
def test_only_on_atoms_refusals(value, error, text):
    with pytest.raises(error) as info:
        q.AddHsParams(only_on_atoms=value)
    if text:
        assert text in str(info.value)


@pytest.mark.parametrize("cls", [q.RemoveHsParams, q.AddHsParams])
def test_immutable_with_default_text_and_identity(cls):
    p = cls()
    with pytest.raises(AttributeError):
        p.sanitize = False
    assert repr(p).startswith(f"<quillmere.{cls.__name__} object at ")
    assert p != cls() and p == p
