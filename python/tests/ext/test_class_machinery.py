"""Type objects built from class descriptions, through the test-only module: flags, module names,
class attributes, instance rules, registration failures, garbage collection and re-import."""
import gc
import importlib
import sys
import types
import weakref

import pytest

import qm_frame_test as m


def test_instances_have_no_dict_and_no_weak_references():
    c = m.Counter()
    with pytest.raises(AttributeError):
        c.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(c)
    with pytest.raises(TypeError):
        weakref.ref(m.Pair(1, 2))


@pytest.mark.parametrize("cls", [m.Counter, m.Pair, m.Snapshot])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", [m.Snapshot, m.Loose])
def test_classes_without_constructor_refuse_instantiation(cls):
    with pytest.raises(TypeError):
        cls()


def test_class_without_module_name_lives_in_builtins():
    assert m.Loose.__module__ == "builtins"
    assert repr(m.Loose) == "<class 'builtins.Loose'>"
    assert type(m.loose()) is m.Loose
    assert m.Counter.__module__ == "qm_frame_test"


def test_class_attributes_exist_right_after_import():
    origin = m.Pair.ORIGIN  # made while the class was created: an instance of the class itself
    assert type(origin) is m.Pair
    assert (origin.first, origin.second) == (0, 0)
    assert m.Pair.ORIGIN is origin


def test_comparison_without_hash_leaves_instances_unhashable():
    assert m.Pair(1, 2) == m.Pair(1, 2) and m.Pair(1, 2) != m.Pair(2, 1)
    assert m.Pair(1, 2) != (1, 2)
    assert m.Pair.__hash__ is None
    with pytest.raises(TypeError):
        hash(m.Pair(1, 2))
    hash(m.Counter())  # identity hash where no comparison is defined


def test_slots_run_the_frame():
    c = m.Counter(4)
    assert len(c) == 4 and repr(c) == "Counter(count=4, scale=1, enabled=true)"
    assert type(c.snapshot()) is m.Snapshot and c.snapshot().count == 4


def test_a_failing_class_attribute_fails_registration_and_can_be_retried():
    target = types.ModuleType("target")
    for _ in range(2):  # the cell stays unfinished, so a second request tries again
        with pytest.raises(RuntimeError) as info:
            m.register_broken(target)
        assert str(info.value) == "An error occurred while initializing class Broken"
        inner = info.value.__cause__
        assert type(inner) is RuntimeError and str(inner) == "An error occurred while initializing `Broken.__dict__`"
        assert type(inner.__cause__) is ValueError and str(inner.__cause__) == "no value for FAILS"
    assert not hasattr(target, "Broken") and not hasattr(target, "__all__")


def test_objects_holding_python_objects_are_collected_in_cycles():
    finalized = []

    class Probe:
        def __del__(self):
            finalized.append(True)

    probe = Probe()
    holder = m.Holder(probe)
    probe.holder = holder  # holder -> probe -> holder
    assert holder.callback is probe
    del probe, holder
    gc.collect()
    assert finalized == [True]


def test_object_property_holds_and_clears():
    h = m.Holder()
    assert h.callback is None
    h.callback = print
    assert h.callback is print
    h.callback = None
    assert h.callback is None


def test_reimport_reuses_the_type_objects():
    first = sys.modules.pop("qm_frame_test")
    try:
        second = importlib.import_module("qm_frame_test")
        assert second is not first
        assert second.Counter is first.Counter and second.Pair.ORIGIN is first.Pair.ORIGIN
        assert second.__all__ == first.__all__
    finally:
        sys.modules["qm_frame_test"] = first


@pytest.mark.parametrize("value, text", [
    (1.0, "1"), (0.5, "0.5"), (1e-7, "0.0000001"), (-2.25, "-2.25"), (0.1 + 0.2, "0.30000000000000004"),
    (1e21, "1000000000000000000000"), (0.0, "0"), (-0.0, "-0"), (float("nan"), "NaN"),
    (float("inf"), "inf"), (float("-inf"), "-inf"), (5e-324, "0." + "0" * 323 + "5"),
])
def test_plain_float_text_of_field_lists(value, text):
    assert m.plain_float_text(value) == text
