"""Substance groups, their ids, brackets and crossing-bond states, and stereo groups: what the
constructors accept and refuse, and that getters hand out new copies."""
import pytest

import quillmere as q


def test_new_group_is_empty_and_getters_give_new_objects():
    gid = q.SubstanceGroupId.new(0)
    group = q.SubstanceGroup.new(gid, q.SubstanceGroupKind.Data)
    assert group.display() is None
    assert group.cstates() == []
    assert group.head_crossing_bonds() == []
    assert group.crossing_bond_correspondence() == []
    assert group.kind() == q.SubstanceGroupKind.Data
    first, second = group.id(), group.id()
    assert first is not second and first.index() == second.index() == 0
    assert q.SubstanceGroup.new(id=q.SubstanceGroupId.new(2**64 - 1), kind=q.SubstanceGroupKind.Mixture).id().index() == 2**64 - 1


def test_generic_kind_keeps_its_text():
    kind = q.SubstanceGroup.new(q.SubstanceGroupId.new(4), q.SubstanceGroupKind.Generic("XYZ")).kind()
    assert kind == q.SubstanceGroupKind.Generic("XYZ")


def test_points_come_back_as_lists_of_floats():
    bracket = q.SGroupBracket.new(((1, 2, 3), (4.5, 5, 6), [7, 8, 9]))
    assert bracket.points() == [[1.0, 2.0, 3.0], [4.5, 5.0, 6.0], [7.0, 8.0, 9.0]]
    assert all(type(x) is float for p in bracket.points() for x in p)
    cstate = q.SGroupCState.new(5, (0, -1.5, 2))
    assert cstate.bond() == 5 and cstate.vector() == [0.0, -1.5, 2.0]


@pytest.mark.parametrize("call, error, text", [
    (lambda: q.SGroupBracket.new([(1, 2, 3), (4, 5, 6)]), ValueError, "expected a sequence of length 3 (got 2)"),
    (lambda: q.SGroupBracket.new([(1, 2, 3), (4, 5, 6, 7), (7, 8, 9)]), ValueError,
     "expected a sequence of length 3 (got 4)"),
    (lambda: q.SGroupBracket.new(5), TypeError, "'int' object is not an instance of 'Sequence'"),
    (lambda: q.SGroupBracket.new([(1, 2, 3), {1, 2, 3}, (7, 8, 9)]), TypeError,
     "'set' object is not an instance of 'Sequence'"),
    (lambda: q.SGroupCState.new(1, "abc"), TypeError, None),        # a text is a sequence; its items are not numbers
    (lambda: q.SGroupCState.new(1, (1, 2)), ValueError, "expected a sequence of length 3 (got 2)"),
    (lambda: q.SGroupCState.new(-1, (1, 2, 3)), OverflowError, None),
    (lambda: q.SubstanceGroupId.new(-1), OverflowError, None),
    (lambda: q.SubstanceGroup.new(0, q.SubstanceGroupKind.Data), TypeError,
     "'int' object is not an instance of 'SubstanceGroupId'"),
    (lambda: q.SubstanceGroup.new(q.SubstanceGroupId.new(0), "Data"), TypeError,
     "'str' object is not an instance of 'SubstanceGroupKind'"),
])
def test_refusals(call, error, text):
    with pytest.raises(error) as e:
        call()
    if text is not None:
        assert str(e.value) == text


def test_values_have_no_constructor_and_compare_by_identity():
    for cls in (q.SubstanceGroup, q.SubstanceGroupId, q.SGroupBracket, q.SGroupCState, q.SGroupDisplay, q.StereoGroup):
        with pytest.raises(TypeError):
            cls()
    a = q.SubstanceGroupId.new(1)
    assert a != q.SubstanceGroupId.new(1)


SUBSTANCE_GROUP_STEP = ["SubstanceGroupId", "SubstanceGroupKind", "SGroupBracket", "SGroupCState", "SGroupDisplay",
                        "SubstanceGroup", "TemplateAttachment", "TemplateAttachmentOrder", "StereoGroup"]


def test_registration_order_and_types():
    # The step's classes that are built so far stand together in __all__, in the step's order.
    present = [n for n in SUBSTANCE_GROUP_STEP if n in q.__all__]
    assert "SubstanceGroup" in present and "StereoGroup" in present
    at = [q.__all__.index(n) for n in present]
    assert at == list(range(at[0], at[0] + len(at)))
    group = q.SubstanceGroup.new(q.SubstanceGroupId.new(1), q.SubstanceGroupKind.Superatom)
    assert type(group) is q.SubstanceGroup and type(group.id()) is q.SubstanceGroupId
