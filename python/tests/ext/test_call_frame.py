"""The call frame through the test-only module: argument matching texts, scalar conversions,
borrowing, accessors, sequence and dictionary arguments, error values and deferred releases."""
import pathlib
import sys
import threading
import time

import numpy as np
import pytest

import qm_frame_test as m


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Text(str):
    pass


class Mapping(dict):
    pass


def expected_notes(name):
    """The notes a refusal of argument `name` carries: interpreters without exception notes
    (3.10) get the refusal alone."""
    return [f"while processing '{name}'"] if sys.version_info >= (3, 11) else []


def notes_of(error):
    return getattr(error, "__notes__", [])


@pytest.fixture
def counter():
    return m.Counter(3, label="c")


# -- matching ----------------------------------------------------------------------------------

MATCHING = [
    ("missing one", lambda c: c.add_(), "Counter.add_() missing 1 required positional argument: 'amount'"),
    ("missing two", lambda c: m.Pair(),
     "Pair.__new__() missing 2 required positional arguments: 'first' and 'second'"),
    ("missing three", lambda c: c.convert(True, 1, 1, 1, 1, 1, 1),
     "Counter.convert() missing 3 required positional arguments: 'ratio', 'text', and 'path'"),
    ("too many, all required", lambda c: c.add_(1, 2),
     "Counter.add_() takes 1 positional arguments but 2 were given"),
    ("too many, some optional", lambda c: c.keywords(1, 2, 3, c=1, e=1),
     "Counter.keywords() takes from 1 to 2 positional arguments but 3 were given"),
    ("too many before keywords are read", lambda c: m.Pair(1, 2, 3, nope=1),
     "Pair.__new__() takes 2 positional arguments but 3 were given"),
    ("none taken, one given", lambda c: m.keyword_only(1),
     "keyword_only() takes 0 positional arguments but 1 was given"),
    ("constructor", lambda c: m.Counter(1, 2),
     "Counter.__new__() takes from 0 to 1 positional arguments but 2 were given"),
    ("module function", lambda c: m.explain_path_score(),
     "explain_path_score() missing 1 required positional argument: 'score'"),
    ("unexpected keyword", lambda c: c.add_(1, tims=2), "Counter.add_() got an unexpected keyword argument 'tims'"),
    ("first unexpected keyword in call order", lambda c: c.add_(1, zz=1, aa=2),
     "Counter.add_() got an unexpected keyword argument 'zz'"),
    ("first unexpected keyword in dict order", lambda c: m.Counter(zz=1, aa=2),
     "Counter.__new__() got an unexpected keyword argument 'zz'"),
    ("keyword error before conversion", lambda c: c.add_("not a number", tims=1),
     "Counter.add_() got an unexpected keyword argument 'tims'"),
    ("multiple values", lambda c: c.add_(1, amount=2), "Counter.add_() got multiple values for argument 'amount'"),
    ("multiple values, constructor", lambda c: m.Pair(1, first=2),
     "Pair.__new__() got multiple values for argument 'first'"),
    ("missing keywords", lambda c: c.keywords(1), "Counter.keywords() missing 2 required keyword arguments: 'c' and 'e'"),
    ("missing keyword", lambda c: c.keywords(1, c=1), "Counter.keywords() missing 1 required keyword argument: 'e'"),
    ("missing positional before missing keyword", lambda c: c.keywords(),
     "Counter.keywords() missing 1 required positional argument: 'a'"),
    ("positional-only by keyword", lambda c: m.only_positional(a=1),
     "only_positional() got some positional-only arguments passed as keyword arguments: 'a'"),
]


@pytest.mark.parametrize("case, call, message", MATCHING, ids=[row[0] for row in MATCHING])
def test_matching_refusals(counter, case, call, message):
    with pytest.raises(TypeError) as info:
        call(counter)
    assert str(info.value) == message


def test_matching_fills_slots_by_position_and_keyword(counter):
    assert counter.keywords(1, c=3, e=5) == [1, 2, 3, 4, 5]
    assert counter.keywords(e=5, d=6, b=7, a=8, c=9) == [8, 7, 9, 6, 5]
    assert m.Pair(second=2, first=1).second == 2
    assert m.only_positional(1, b=3) == 13
    assert m.keyword_only(size=2, flag=False) == [False, 2]


# -- scalar conversions ------------------------------------------------------------------------

class BytesPath:
    def __fspath__(self):
        return b"caf\xe9.sdf"


GOOD = dict(flag=True, count=1, width=1, short=1, byte=1, signed=1, wide=1, ratio=1.0, text="t", path="p")

REFUSED = [
    ("flag", 1, TypeError, "'int' object is not an instance of 'bool'"),
    ("flag", None, TypeError, "'None' is not an instance of 'bool'"),
    ("count", 2.0, TypeError, "'float' object cannot be interpreted as an integer"),
    ("count", "2", TypeError, "'str' object cannot be interpreted as an integer"),
    ("count", -1, OverflowError, None),
    ("count", 2**64, OverflowError, None),
    ("width", 2**32, OverflowError, "out of range integral type conversion attempted"),
    ("width", -1, OverflowError, None),
    ("short", 65536, OverflowError, "out of range integral type conversion attempted"),
    ("short", -1, OverflowError, "out of range integral type conversion attempted"),
    ("byte", 256, OverflowError, "out of range integral type conversion attempted"),
    ("signed", 2**31, OverflowError, "Python int too large to convert to C long"),
    ("signed", -(2**31) - 1, OverflowError, "Python int too large to convert to C long"),
    ("wide", 2**63, OverflowError, None),
    ("ratio", "1", TypeError, None),
    ("text", b"t", TypeError, "'bytes' object is not an instance of 'str'"),
    ("text", None, TypeError, "'None' is not an instance of 'str'"),
    ("text", "\ud800", UnicodeEncodeError, None),
    ("path", 5, TypeError, None),
    ("path", b"p", TypeError, "'bytes' object is not an instance of 'str'"),
    ("path", BytesPath(), TypeError, "'bytes' object is not an instance of 'str'"),
    # A path given as plain text takes a str only, and refuses anything else as a text argument does.
    ("name", pathlib.Path("p"), TypeError, f"'{type(pathlib.Path()).__name__}' object is not an instance of 'str'"),
    ("name", BytesPath(), TypeError, "'BytesPath' object is not an instance of 'str'"),
    ("name", b"p", TypeError, "'bytes' object is not an instance of 'str'"),
    ("name", 5, TypeError, "'int' object is not an instance of 'str'"),
]


@pytest.mark.parametrize("name, value, error, message", REFUSED)
def test_scalar_refusals(counter, name, value, error, message):
    with pytest.raises(error) as info:
        counter.convert(**(GOOD | {name: value}))
    if message is not None:
        assert str(info.value) == message
    assert notes_of(info.value) == expected_notes(name)


# Every kind of named argument: the note names the parameter (or, for a setter, the property);
# the message is the extraction's own.
NAMED_REFUSALS = [
    ("constructor keyword", lambda c: m.Counter(label=5), TypeError, "label"),
    ("constructor positional", lambda c: m.Pair(1, "2"), TypeError, "second"),
    ("optional list item", lambda c: m.Counter(steps=[1, -1]), OverflowError, "steps"),
    ("list given a str", lambda c: m.Counter(steps="ab"), TypeError, "steps"),
    ("keyword-only with default", lambda c: c.add_(1, times=2**32), OverflowError, "times"),
    ("module function", lambda c: m.explain_path_score(-1), OverflowError, "score"),
    ("text list", lambda c: m.filenames(["a", 1]), TypeError, "filenames"),
    ("text dictionary", lambda c: m.replacements({"a": 1}), TypeError, "replacements"),
    ("class instance", lambda c: c.absorb_(m.Pair(1, 2)), TypeError, "other"),
    ("optional class instance", lambda c: c.peek(c, pair=5), TypeError, "pair"),
    ("class list item", lambda c: m.total([m.Counter(1), 5]), TypeError, "counters"),
    ("argument busy", lambda c: c.absorb_(c), RuntimeError, "other"),
    ("written argument busy", lambda c: c.feed(c), RuntimeError, "target"),
    ("class method", lambda c: m.Counter.named(5), TypeError, "label"),
]


@pytest.mark.parametrize("case, call, error, name", NAMED_REFUSALS, ids=[row[0] for row in NAMED_REFUSALS])
def test_refusals_of_named_arguments_carry_the_note(counter, case, call, error, name):
    with pytest.raises(error) as info:
        call(counter)
    assert notes_of(info.value) == expected_notes(name)
    assert "while processing" not in str(info.value)


@pytest.mark.parametrize("name, value", [("count", "x"), ("steps", "abc"), ("limit", 2**32), ("enabled", 1),
                                         ("pair", (1, 2))])
def test_setter_refusals_carry_the_property_name(counter, name, value):
    with pytest.raises((TypeError, OverflowError)) as info:
        setattr(counter, name, value)
    assert notes_of(info.value) == expected_notes(name)


# Refusals that belong to no single argument carry no note.
UNNAMED_REFUSALS = [
    ("missing argument", lambda c: c.add_(), TypeError),
    ("unexpected keyword", lambda c: c.add_(1, tims=2), TypeError),
    ("receiver busy", lambda c: c.mutate_(lambda: c.add_(1)), RuntimeError),
]


@pytest.mark.parametrize("case, call, error", UNNAMED_REFUSALS, ids=[row[0] for row in UNNAMED_REFUSALS])
def test_refusals_of_the_call_itself_carry_no_note(counter, case, call, error):
    with pytest.raises(error) as info:
        call(counter)
    assert notes_of(info.value) == []


def test_scalar_conversions_accept(counter):
    got = counter.convert(np.bool_(False), True, Index(7), 65535, 255, -(2**31), -(2**63), 3, Text("é"),
                          pathlib.Path("dir") / "f.sdf", Text("g.sdf"))
    assert got == (False, 1, 7, 65535, 255, -(2**31), -(2**63), 3.0, "é", b"dir/f.sdf", b"g.sdf")
    assert type(got[7]) is float
    assert counter.convert(**(GOOD | {"count": 2**64 - 1, "width": 2**32 - 1}))[1:3] == (2**64 - 1, 2**32 - 1)


def test_first_refused_argument_in_signature_order_wins(counter):
    with pytest.raises(TypeError, match="'int' object is not an instance of 'bool'"):
        counter.convert(**(GOOD | {"flag": 1, "count": 2.0}))


def test_path_without_utf8_form_keeps_its_bytes(counter):
    name = b"caf\xe9.sdf".decode(sys.getfilesystemencoding(), "surrogateescape")
    assert counter.convert(**(GOOD | {"path": name, "name": name}))[-2:] == (b"caf\xe9.sdf", b"caf\xe9.sdf")


def test_type_names_are_qualified_names(counter):
    class Local:
        pass
    with pytest.raises(TypeError) as info:
        counter.with_label(Local())
    assert str(info.value) == f"'{Local.__qualname__}' object is not an instance of 'str'"


# -- borrowing ---------------------------------------------------------------------------------

def test_reading_borrow_allows_reads_and_refuses_writes(counter):
    seen = []

    def inside():
        seen.append(counter.get())
        seen.append(counter.count)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            counter.add_(1)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            counter.count = 9
        return "done"

    assert counter.visit(inside) == "done"
    assert seen == [3, 3]
    counter.add_(1)  # released after the call
    assert counter.count == 4


def test_exclusive_borrow_refuses_every_access(counter):
    def inside():
        for access in (counter.get, lambda: counter.count, lambda: counter.visit(print), lambda: len(counter),
                       lambda: repr(counter)):
            with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
                access()
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            counter.add_(1)

    counter.mutate_(inside)
    assert counter.get() == 4


def test_other_threads_meet_the_borrow_of_a_call_that_released_the_lock(counter):
    worker = threading.Thread(target=counter.hold_)
    worker.start()
    try:
        deadline = time.monotonic() + 10
        while not m.holding() and time.monotonic() < deadline:
            time.sleep(0.001)
        assert m.holding()
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            counter.get()
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            counter.add_(1)
    finally:
        m.release_hold()
        worker.join()
    assert counter.get() == 4  # the held call finished and gave the borrow back


def test_busy_receiver_is_reported_before_a_wrong_argument(counter):
    def inside():
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            counter.with_label(5)
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            counter.add_("x")
        with pytest.raises(TypeError):  # a setter converts before it borrows
            counter.count = "x"

    counter.mutate_(inside)


def test_argument_objects_are_borrowed_shared(counter):
    with pytest.raises(RuntimeError, match="(?m)^Already mutably borrowed$"):
        counter.absorb_(counter)  # the receiver is held exclusively when its argument is borrowed
    assert counter.count == 3
    assert counter.peek(counter) == 6  # two shared borrows of one object
    other = m.Counter(4)
    counter.absorb_(other)
    assert (counter.count, other.count) == (7, 4)
    other.add_(1)  # the argument's borrow was released


def test_written_arguments_are_borrowed_exclusively(counter):
    with pytest.raises(RuntimeError, match="(?m)^Already borrowed$"):
        counter.feed(counter)  # the receiver's own shared borrow is a conflict
    other = m.Counter(4)
    with pytest.raises(RuntimeError, match="(?m)^Already borrowed$"):
        other.visit(lambda: counter.feed(other))
    counter.feed(other)
    assert other.count == 7
    other.add_(1)  # the borrow ended with the call
    counter.feed(None)
    with pytest.raises(TypeError, match="(?m)^'Pair' object is not an instance of 'Counter'$"):
        counter.feed(m.Pair(1, 2))


def test_borrows_are_released_when_the_body_fails(counter):
    def failing():
        raise ValueError("from the callback")

    with pytest.raises(ValueError, match="from the callback"):
        counter.mutate_(failing)
    with pytest.raises(ValueError, match="from the callback"):
        counter.visit(failing)
    counter.add_(1)


CLASS_REFUSALS = [
    (lambda c: c.absorb_(m.Pair(1, 2)), "'Pair' object is not an instance of 'Counter'"),
    (lambda c: c.absorb_(None), "'None' is not an instance of 'Counter'"),
    (lambda c: c.peek(c, pair=5), "'int' object is not an instance of 'Pair'"),
]


@pytest.mark.parametrize("call, message", CLASS_REFUSALS)
def test_class_argument_refusals(counter, call, message):
    with pytest.raises(TypeError) as info:
        call(counter)
    assert str(info.value) == message


def test_optional_class_argument(counter):
    assert counter.peek(m.Counter(1), None) == 4
    assert counter.peek(m.Counter(1), m.Pair(2, 3)) == 9


# -- accessors ---------------------------------------------------------------------------------

def test_getters_build_new_values(counter):
    counter.steps = (1, 2)
    first = counter.steps
    first.append(99)
    assert counter.steps == [1, 2] and counter.steps is not counter.steps
    assert counter.pair is not counter.pair
    counter.pair = m.Pair(5, 6)
    assert (counter.pair.first, counter.pair.second) == (5, 6)
    assert counter.summary == "c:3"


SETTER_REFUSALS = [
    ("steps", "abc", TypeError, "Can't extract `str` to `Vec`"),
    ("steps", {1}, TypeError, "'set' object is not an instance of 'Sequence'"),
    ("steps", [1, -1], OverflowError, None),
    ("limit", 2**32, OverflowError, "out of range integral type conversion attempted"),
    ("limit", -1, OverflowError, None),
    ("enabled", 1, TypeError, "'int' object is not an instance of 'bool'"),
    ("pair", (1, 2), TypeError, "'tuple' object is not an instance of 'Pair'"),
    ("count", None, TypeError, None),
]


@pytest.mark.parametrize("name, value, error, message", SETTER_REFUSALS)
def test_setter_refusals_keep_the_old_value(name, value, error, message):
    c = m.Counter(3, steps=[7], limit=5)
    before = getattr(c, name)
    with pytest.raises(error) as info:
        setattr(c, name, value)
    if message is not None:
        assert str(info.value) == message
    after = getattr(c, name)
    assert after == before if name != "pair" else (after.first, after.second) == (before.first, before.second)


def test_optional_field_set_to_none_reads_none():
    c = m.Counter(limit=5)
    c.limit = None
    assert c.limit is None
    c.enabled = np.bool_(False)
    assert c.enabled is False


def test_attributes_cannot_be_deleted_or_added(counter):
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del counter.count
    assert counter.count == 3
    for statement in ("counter.label = 'x'", "del counter.label", "counter.extra = 1"):
        with pytest.raises(AttributeError):
            exec(statement)
    assert counter.label == "c"


# -- sequences and dictionaries ----------------------------------------------------------------

def test_file_name_lists():
    assert m.filenames(("a.sdf", None)) == ["a.sdf", None]
    assert m.filenames(None) is None
    assert m.filenames([]) == []
    for value, message in [("a.sdf", "Can't extract `str` to `Vec`"),
                           ({"a.sdf"}, "'set' object is not an instance of 'Sequence'"),
                           ((x for x in ["a"]), "'generator' object is not an instance of 'Sequence'"),
                           (["a.sdf", 1], "'int' object is not an instance of 'str'")]:
        with pytest.raises(TypeError) as info:
            m.filenames(value)
        assert str(info.value) == message


def test_instance_lists():
    assert m.total([m.Counter(1), m.Counter(2)]) == 3
    assert m.total(()) == 0
    with pytest.raises(TypeError, match="(?m)^'None' is not an instance of 'Sequence'$"):
        m.total(None)
    with pytest.raises(TypeError, match="(?m)^'int' object is not an instance of 'Counter'$"):
        m.total([m.Counter(1), 5])


def test_sequence_iteration_errors_pass_through():
    class Broken(list):
        def __iter__(self):
            raise KeyError("iteration")

    with pytest.raises(KeyError):
        m.filenames(Broken(["a"]))


def test_text_dictionaries():
    assert m.replacements() is None
    assert m.replacements(None) is None
    assert m.replacements({}) == {}  # present and empty, not absent
    # Read into a map ordered by key bytes (shorter key first on a common prefix), returned as a
    # dict filled in that order.
    assert list(m.replacements({"b": "2", "a": "1"}).items()) == [("a", "1"), ("b", "2")]
    assert list(m.replacements({"é": "1", "z": "2", "ab": "3", "a": "4"})) == ["a", "ab", "z", "é"]
    assert m.replacements(Mapping(x="y")) == {"x": "y"}
    for value, message in [({1: "x"}, "'int' object is not an instance of 'str'"),
                           ({"x": 1}, "'int' object is not an instance of 'str'"),
                           ([("a", "b")], "'list' object is not an instance of 'dict'")]:
        with pytest.raises(TypeError) as info:
            m.replacements(value)
        assert str(info.value) == message


# -- text signatures ---------------------------------------------------------------------------

SIGNATURES = [
    (m.Counter, '(count=0, *, label="", steps=None, limit=None, scale=1.0, enabled=True)'),
    (m.Counter.add_, "($self, amount, *, times=1)"),
    (m.Counter.get, "($self)"),
    (m.Counter.named, "($cls, label)"),
    (m.Counter.zero, "()"),
    (m.Pair, "(first, second)"),
    (m.explain_path_score, "(score, size=4)"),
    (m.only_positional, "(a, /, b=2)"),
    (m.keyword_only, "(*, flag=True, size=1)"),
    (m.Snapshot, None),
]


@pytest.mark.parametrize("obj, signature", SIGNATURES)
def test_text_signatures(obj, signature):
    assert obj.__text_signature__ == signature


def test_docstrings_keep_only_their_bodies():
    assert m.Counter.__doc__ == "A mutable counter whose methods exercise the call frame."
    assert m.Counter.add_.__doc__ == "Adds amount times times."
    assert m.Counter.get.__doc__ is None
    assert m.Snapshot.__doc__ is None


def test_class_and_static_methods(counter):
    named = m.Counter.named("n")
    assert type(named) is m.Counter and named.label == "n"
    assert m.Counter.zero().count == 0
    assert counter.named("x").label == "x"


# -- error values and deferred releases --------------------------------------------------------

def test_lazy_errors():
    with pytest.raises(ValueError, match="^boom$"):
        m.raise_lazy(ValueError, "boom")
    with pytest.raises(TypeError, match="^exceptions must derive from BaseException$"):
        m.raise_lazy(int, "boom")
    with pytest.raises(SystemError, match="^attempted to fetch exception but none was set$"):
        m.fetch_unset()


def test_references_dropped_without_the_lock_are_released_at_the_next_call():
    obj = object()
    before = sys.getrefcount(obj)
    m.release_on_worker(obj)
    assert sys.getrefcount(obj) == before + 1  # queued, not released off the lock
    m.explain_path_score(1)
    assert sys.getrefcount(obj) == before
