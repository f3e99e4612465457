"""Elements and periodic-table rows: constants, lookups, text forms, equality, hashing."""
import os
import subprocess
import sys

import pytest

import quillmere as q

E = q.Element


def test_constants_cover_every_element_once_in_upper_case():
    names = [n for n in vars(E) if isinstance(getattr(E, n), E)]
    assert len(names) == 119
    assert all(n == n.upper() for n in names)
    for z in range(119):
        element = E.from_atomic_number(z)
        name = "DUMMY" if z == 0 else element.symbol().upper()
        constant = getattr(E, name)
        assert constant == element and constant is not element
        assert constant.atomic_number() == z
    assert not hasattr(E, "Cl") and E.CL.atomic_number() == 17
    assert (E.DUMMY.atomic_number(), E.HE.atomic_number(), E.OG.atomic_number()) == (0, 2, 118)


@pytest.mark.parametrize("number, symbol", [(0, "*"), (1, "H"), (6, "C"), (17, "Cl"), (113, "Nh"), (118, "Og")])
def test_from_atomic_number_and_text_forms(number, symbol):
    element = E.from_atomic_number(number)
    assert element.atomic_number() == number
    assert element.symbol() == str(element) == symbol
    assert repr(element) == f"Element(symbol='{symbol}', atomic_number={number})"
    assert E.from_atomic_number(atomic_number=number) == element


@pytest.mark.parametrize("number", [119, 200, 255])
def test_from_atomic_number_beyond_the_table_is_none(number):
    assert E.from_atomic_number(number) is None


@pytest.mark.parametrize("bad, error", [(256, OverflowError), (-1, OverflowError), ("6", TypeError),
                                        (6.0, TypeError), (None, TypeError)])
def test_from_atomic_number_refuses_other_input(bad, error):
    with pytest.raises(error):
        E.from_atomic_number(bad)


@pytest.mark.parametrize("symbol, number", [("Cl", 17), ("C", 6), ("*", 0), ("Uut", 113), ("Nh", 113),
                                            ("Uup", 115), ("Og", 118)])
def test_from_symbol_known(symbol, number):
    assert E.from_symbol(symbol).atomic_number() == number
    assert E.from_symbol(symbol=symbol) == E.from_atomic_number(number)


@pytest.mark.parametrize("symbol", ["CL", "cl", "c", " C", "C ", "", "D", "T", "Xx", "Uuo", "Cl\0"])
def test_from_symbol_unknown_is_none(symbol):
    assert E.from_symbol(symbol) is None


def test_from_symbol_refuses_a_non_str():
    with pytest.raises(TypeError):
        E.from_symbol(6)


def test_equality_only_with_elements():
    assert E.C == E.from_symbol("C") and not E.C != E.from_symbol("C")
    assert E.C != E.O and not E.C == E.O
    for other in (6, "C", None, q.element_info(E.C)):
        assert E.C != other and not E.C == other
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"E.C {op} E.O")


def test_hash_makes_elements_set_members_and_keys():
    assert len({E.C, E.from_symbol("C"), E.O}) == 2
    assert {E.N: "n"}[E.from_atomic_number(7)] == "n"
    assert len({hash(E.from_atomic_number(z)) for z in range(119)}) == 119


@pytest.mark.skipif(sys.hash_info.algorithm != "siphash13", reason="the interpreter hashes bytes otherwise")
def test_hash_is_zero_key_siphash13_of_the_atomic_number():
    # With hash randomisation off, the interpreter hashes bytes with SipHash-1-3 and zero keys.
    code = "print([hash(bytes([z])) for z in range(119)])"
    out = subprocess.run([sys.executable, "-c", code], env={**os.environ, "PYTHONHASHSEED": "0"},
                         capture_output=True, text=True, check=True).stdout
    assert [hash(E.from_atomic_number(z)) for z in range(119)] == eval(out)


def test_no_constructor():
    with pytest.raises(TypeError):
        E()
    with pytest.raises(TypeError):
        q.ElementInfo()


@pytest.mark.parametrize("element, valences, period", [(E.C, [4], 2), (E.P, [3, 5], 3), (E.S, [2, 4, 6], 3),
                                                       (E.H, [1], 1)])
def test_element_info_rows(element, valences, period):
    info = q.element_info(element)
    assert info.valences() == valences
    assert info.period() == period
    assert info.element() == element and info.element() is not element
    assert info.atomic_number() == element.atomic_number()
    assert info.symbol() == element.symbol()


def test_element_info_of_carbon():
    info = q.element_info(element=E.C)
    assert repr(info) == "ElementInfo(symbol='C', atomic_number=6, period=2)"
    assert info.outer_electrons() == 4
    assert isinstance(info.rb0(), float) and info.rb0() > 0
    assert abs(info.atomic_weight() - 12.011) < 0.01
    first = info.valences()
    first.append(99)
    assert info.valences() == [4] and info.valences() is not info.valences()


def test_element_info_of_the_dummy_element():
    info = q.element_info(E.DUMMY)
    assert (info.symbol(), info.atomic_number(), info.period()) == ("*", 0, 0)
    assert repr(info) == "ElementInfo(symbol='*', atomic_number=0, period=0)"


@pytest.mark.parametrize("bad", [6, "C", None, q.element_info(E.C)])
def test_element_info_needs_an_element(bad):
    with pytest.raises(TypeError, match="Element"):
        q.element_info(bad)


def test_getters_are_methods_with_text_signatures():
    assert E.symbol.__text_signature__ == "($self)"
    assert q.ElementInfo.valences.__text_signature__ == "($self)"
    assert E.from_atomic_number.__text_signature__ == "(atomic_number)"
    assert E.from_symbol.__text_signature__ == "(symbol)"
    assert q.element_info.__module__ == "quillmere"
