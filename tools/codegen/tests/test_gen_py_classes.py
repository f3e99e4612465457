"""Tests of tools/codegen/gen_py_classes.py: the data checks, each reported with its line.

The generated code itself is compiled into the test-only module qm_frame_test and exercised by
python/tests/ext; these tests cover what the generator refuses. Run with
`python3 -m unittest discover tools/codegen/tests` (pytest runs them too).
"""
import sys
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_py_classes  # noqa: E402

try:
    import tomllib
except ModuleNotFoundError:  # Python 3.10
    import tomli as tomllib  # type: ignore[no-redef]

BUILT = """
[[class]]
name = "Thing"
value = "Thing"
mutable = {mutable}
"""


def model(text: str) -> gen_py_classes.Model:
    text = textwrap.dedent(text)
    return gen_py_classes.Model(tomllib.loads(text), text.splitlines(), "mini.toml")


def refusal(text: str) -> str:
    try:
        model('module = "m"\n' + textwrap.dedent(text))
    except gen_py_classes.DataError as e:
        return str(e)
    raise AssertionError("the data was accepted")


def method(args: str, extra: str = "", mutable: str = "true") -> str:
    return BUILT.format(mutable=mutable) + f'[[class.method]]\nname = "run"\n{extra}\nargs = [{args}]\n'


class DataChecks(unittest.TestCase):
    CASES = [
        # (data, expected message, expected line)
        (method('{name = "x", type = "int"}'), "Thing.run: unknown type 'int'", 8),
        (method('{name = "x", type = "u32", default = "None"}'), "defaults to None, so its type needs '?'", 8),
        (method('{name = "x", type = "u32", default = "-1"}'), "no constant of type u32", 8),
        (method('{name = "x", type = "bool", default = "1"}'), "no constant of type bool", 8),
        (method('{name = "x", type = "str_map?"}'), "already reads None as absent", 8),
        (method('{name = "x", type = "u32", default = "1"}, {name = "y", type = "u32"}'),
         "argument y without default follows one with a default", 8),
        (method('{name = "x", type = "u32", keyword = true}, {name = "y", type = "u32"}'),
         "positional argument y follows keyword-only ones", 8),
        (method('{name = "x", type = "u32"}, {name = "x", type = "u32"}'), "bad or repeated argument name 'x'", 8),
        (method('{name = "x", type = "class:Missing"}'), "names no class of the catalogue", 8),
        (method("", 'borrow = "exclusive"', mutable="false"), "an immutable class has no changing methods", 8),
        (method('{name = "x", type = "class_mut:Thing"}', mutable="false"),
         "argument x borrows Thing exclusively, which never changes", 8),
        (BUILT.format(mutable="true") + '[[class.property]]\nname = "p"\ntype = "class_mut:Thing"\n',
         "property type 'class_mut:Thing' is not supported", 8),
        (method("", 'kind = "classy"'), "unknown kind 'classy'", 8),
        (BUILT.format(mutable="false") + '[[class.property]]\nname = "p"\ntype = "u32"\nwritable = true\n',
         "an immutable class has no setters", 8),
        (BUILT.format(mutable="false") + 'slots = ["next"]\n', "__next__ changes the iterator", 4),
        (BUILT.format(mutable="true") + 'slots = ["lenn"]\n', "unknown slot 'lenn'", 4),
        (BUILT.format(mutable="true") + 'colour = "red"\n', "unknown key(s) colour", 4),
        (BUILT.format(mutable="true") + 'signature = "x"\n', "constructible but declares no 'new'", 4),
        (BUILT.format(mutable="true") + 'signature = "x=1"\n[class.new]\nargs = [{name = "x", type = "u32"}]\n',
         "constructor arguments give (x), the catalogue says (x=1)", 4),
        (BUILT.format(mutable="true") + '[class.new]\nargs = [{name = "x", type = "u32", default = "None"}]\n',
         "Thing.__new__: argument x defaults to None", 4),
        ('[[class]]\nname = "Thing"\nmutable = true\n', "'mutable' needs 'value'", 3),
        ('[[class]]\nname = "Thing"\n[[class]]\nname = "Thing"\n', "class Thing is declared twice", 5),
        ('[[class]]\nname = "Other"\nvalue = "O"\n' + method('{name = "o", type = "class:Lone"}') +
         '[[class]]\nname = "Lone"\n', "names class Lone, which is not built", 11),
        ('[[group]]\nname = "g"\n[[class]]\nname = "Thing"\ngroup = "h"\n', "unknown group 'h'", 5),
        ('[[class]]\nname = "E"\nenum_members = ["A", "B"]\nenum_codes = [1]\n', "one distinct unsigned code", 3),
        ('[[class]]\nname = "E"\nenum_members = ["A", "B"]\nenum_codes = [1, 1]\n', "one distinct unsigned code", 3),
        ('[[class]]\nname = "E"\nenum_members = ["A"]\nenum_compare = true\n', "enum_compare is false", 3),
        ('[[class]]\nname = "E"\nenum_members = ["A"]\nvalue = "E"\nslots = ["repr"]\n', "are generated", 3),
        ('[[class]]\nname = "E"\nenum_members = ["A"]\nvalue = "E"\nsignature = ""\n[class.new]\nargs = []\n',
         "an enumeration has no constructor", 3),
        ('[[class]]\nname = "F"\nattributes = ["A", "B"]\nflag_values = [1]\n', "one unsigned 32-bit value", 3),
        ('[[class]]\nname = "F"\nattributes = ["A"]\nflag_values = [-1]\n', "one unsigned 32-bit value", 3),
    ]

    def test_refusals_name_the_fault_and_its_line(self):
        for data, message, line in self.CASES:
            with self.subTest(message):
                text = refusal(data)
                self.assertIn(message, text)
                self.assertTrue(text.startswith(f"mini.toml:{line}: "), text)


class Signatures(unittest.TestCase):
    def test_text_signatures_and_constant_defaults(self):
        m = model('''
            module = "m"
            [[class]]
            name = "Thing"
            value = "Thing"
            [class.new]
            args = [{name = "a", type = "u32"}, {name = "b", type = "str", default = '"x\\\\y"'},
                    {name = "c", type = "f64", default = "1", keyword = true},
                    {name = "d", type = "u8?", default = "None", keyword = true}, {name = "e", type = "bool", keyword = true}]
            [[class.method]]
            name = "run"
            kind = "class"
            positional_only = 1
            args = [{name = "short", type = "i64", default = "-2"}, {name = "n", type = "u64", default = "..."}]
            ''')
        thing = m.built["Thing"]
        self.assertEqual(gen_py_classes.class_doc(thing), 'Thing(a, b="x\\\\y", *, c=1, d=None, e)\n--\n\n')
        run = thing.methods[0]
        self.assertEqual(gen_py_classes.text_signature(run), "run($cls, short=-2, /, n=...)\n--\n\n")
        self.assertEqual([gen_py_classes.cpp_literal(a) for a in thing.new.args],
                         [None, '"x\\\\y"', "1.0", None, None])
        self.assertEqual(gen_py_classes.cpp_literal(run.args[0]), "-2")
        self.assertEqual(gen_py_classes.cpp_name("short"), "short_")


class SourceParts(unittest.TestCase):
    def test_a_part_left_from_a_longer_cut_is_named(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            base = str(Path(d) / "cat")
            for name in ("cat.gen.cpp", "cat_2.gen.cpp", "cat_3.gen.cpp", "cat_x.gen.cpp", "other_2.gen.cpp"):
                (Path(d) / name).write_text("")
            files = {base + ".gen.cpp": "", base + "_2.gen.cpp": ""}
            self.assertEqual(gen_py_classes.leftover_parts(base, files), [base + "_3.gen.cpp"])


if __name__ == "__main__":
    unittest.main()
