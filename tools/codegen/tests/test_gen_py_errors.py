"""Tests of tools/codegen/gen_py_errors.py: what it refuses in the exception table and in the
Python keys of the error catalogue, and the attribute conversions it chooses. The generated code
itself is compiled into the module and the test-only module qm_error_test and exercised by
python/tests."""
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_py_errors  # noqa: E402

CLASSES = """
[[group]]
name = "g"
[[class]]
name = "Stage"
group = "g"
enum_members = ["A", "B"]
value = "Stage"
"""
EXCEPTIONS = """
[[exception]]
name = "AError"
base = "ValueError"
domain = "a"
group = "g"
"""
ERRORS = """
[[enum]]
name = "Stage"
owner = "alpha"
members = ["A", "B"]
python = ["A", "B"]

[[enum]]
name = "Phase"
owner = "alpha"
members = ["One", "Two"]

[[error]]
name = "AlphaError"
owner = "alpha"
python = "AError"
domain = "a"
variants = [
  { name = "Count", fields = "count: u64, stage: Stage, phase: Phase, row: Option<u32>", message = "n", attributes = ["count", "stage", "phase", "row"] },
]
"""


def build(exceptions=EXCEPTIONS, errors=ERRORS, classes=CLASSES, cause_road='cause_road = ["AlphaError"]\n'):
    with tempfile.TemporaryDirectory() as d:
        root = Path(d)
        (root / "exceptions.toml").write_text(textwrap.dedent(cause_road + exceptions))
        (root / "errors.toml").write_text(textwrap.dedent(errors))
        (root / "classes.toml").write_text(textwrap.dedent(classes))
        m = gen_py_errors.Model(root / "exceptions.toml", root / "errors.toml", root / "classes.toml")
        return gen_py_errors.source(m)


def refusal(**kwargs) -> str:
    try:
        build(**kwargs)
    except gen_py_errors.DataError as e:
        return str(e)
    raise AssertionError("the data was accepted")


class Generation(unittest.TestCase):
    def test_attribute_conversions_follow_the_field_types(self):
        code = build()
        self.assertIn('set_error_attribute(exception, "count", to_python(v->count))', code)
        self.assertIn('"stage", enum_member<cls::Stage>(v->stage)', code)
        self.assertIn('"phase", to_python(::quillmere::errors::name(v->phase))', code)
        self.assertIn("if (!o) return none();", code)
        self.assertIn("ExceptionId::AError, \"a\", true, nullptr, attributes_alpha_error", code)

    def test_an_attribute_can_keep_a_field_under_another_name(self):
        code = build(errors=ERRORS.replace('"count", "stage"', '"_count=count", "stage"'))
        self.assertIn('set_error_attribute(exception, "_count", to_python(v->count))', code)
        self.assertNotIn('"count"', code)

    def test_an_enumeration_attribute_can_be_read_as_text(self):
        code = build(errors=ERRORS.replace('"stage", "phase"', '"stage_name=stage:text", "phase:text"'))
        self.assertIn('"stage_name", to_python(::quillmere::errors::name(v->stage))', code)
        self.assertIn('"phase", to_python(::quillmere::errors::name(v->phase))', code)
        self.assertIn("text, but its field is no enumeration",
                      refusal(errors=ERRORS.replace('"count", "stage"', '"count:text", "stage"')))

    def test_a_byte_attribute_can_be_read_as_a_character(self):
        errors = ERRORS.replace('count: u64, stage', 'byte: u8, count: u64, stage').replace(
            '"count", "stage"', '"byte:char", "count", "stage"')
        self.assertIn('"byte", latin1_character(v->byte)', build(errors=errors))
        self.assertIn("as a character, but its field is no u8",
                      refusal(errors=ERRORS.replace('"count", "stage"', '"count:char", "stage"')))

    def test_lists_and_a_replaced_cause(self):
        inner = '[[error]]\nname = "InnerError"\nowner = "alpha"\nvariants = [{ name = "X", message = "x" }]\n\n'
        errors = inner + ERRORS.replace('  { name = "Count",', '  { name = "Rows", fields = "rows: Vec<u32>", message = "r", attributes = ["rows"] },\n'
                                '  { name = "Wrapped", fields = "InnerError", transparent = true, source = "inner_source", '
                                'python_cause = "inner" },\n  { name = "Count",')
        code = build(errors=errors)
        self.assertIn('"rows", list_attribute(v->rows, [](const auto& x) { return to_python(x); })', code)
        self.assertIn("set_error_cause(exception, ::quillmere::errors::ErrorRef::of(v->inner));", code)
        with self.assertRaises(Exception) as refused:
            build(errors=errors.replace('fields = "InnerError"', 'fields = "a: InnerError"'))
        self.assertIn("python_cause", str(refused.exception))

    def test_fixed_texts_and_the_attributes_of_a_wrapped_error(self):
        inner = ('[[error]]\nname = "InnerError"\nowner = "alpha"\nvariants = [\n'
                 '  { name = "X", fields = "rows: u64", message = "x", attributes = ["why=\'X\'", "actual=rows"] },\n'
                 '  { name = "Y", message = "y", attributes = ["why=\'Y\'"] },\n]\n\n')
        errors = inner + ERRORS.replace('  { name = "Count",', '  { name = "Wrapped", fields = "InnerError", '
                                        'transparent = true, attributes = ["inner.*"] },\n  { name = "Count",')
        code = build(errors=errors)
        self.assertIn('QM_PY_TRY_VOID(nested_attributes_inner_error(exception, v->inner));', code)
        self.assertIn('"why", to_python(std::string_view("X"))', code)
        self.assertIn('"actual", to_python(v->rows)', code)
        # A variant with fixed texts only does not read its fields.
        self.assertIn('if (e.get_if<::quillmere::errors::InnerError::Y>() != nullptr) {', code)
        with self.assertRaises(gen_py_errors.DataError) as refused:
            build(errors=errors.replace('fields = "InnerError"', 'fields = "a: InnerError"'))
        self.assertIn("'inner.*' needs one unnamed error field", str(refused.exception))


class Refusals(unittest.TestCase):
    CASES = [
        (dict(exceptions=EXCEPTIONS.replace('base = "ValueError"', 'base = "LaterError"')), "neither a built-in base"),
        (dict(exceptions=EXCEPTIONS.replace('group = "g"', 'group = "h"')), "unknown registration group 'h'"),
        (dict(exceptions=EXCEPTIONS + EXCEPTIONS), "is not PascalCase or is repeated"),
        (dict(errors=ERRORS.replace('python = "AError"', 'python = "BError"')), "which is no exception class"),
        (dict(errors=ERRORS.replace('domain = "a"', 'domain = "b"')), "its class AError carries 'a'"),
        (dict(errors=ERRORS.replace('"row"]', '"column"]')), "attribute column of AlphaError::Count"),
        (dict(errors=ERRORS.replace('"row"]', '"_row=column"]')), "attribute column of AlphaError::Count"),
        (dict(classes=CLASSES.replace('value = "Stage"', '')), "whose Python class is not built"),
        (dict(cause_road='cause_road = ["Phase"]\n'), "declares as an enum"),
        (dict(errors=ERRORS.replace('python = "AError"\n', '')), "has no `python` class"),
        (dict(exceptions=EXCEPTIONS + 'colour = "red"\n'), "unknown key(s) colour"),
    ]

    def test_refusals_name_the_fault(self):
        for kwargs, message in self.CASES:
            with self.subTest(message):
                self.assertIn(message, refusal(**kwargs))


if __name__ == "__main__":
    unittest.main()
