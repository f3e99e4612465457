"""Tests of tools/codegen/gen_stubs.py: how catalogue types become annotations, and the refusal of
a callable without a return type. stubtest and mypy check the real stubs against the built module
(`./dev test`)."""
import sys
import textwrap
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

import gen_stubs  # noqa: E402

CATALOGUE = """
module = "m"
[[class]]
name = "Params"
value = "P"
mutable = true
[class.new]
args = [{{name = "atoms", type = "list[u32]"}}, {{name = "limit", type = "u64?", default = "None", keyword = true}},
        {{name = "path", type = "path", default = "...", keyword = true}}]
[[class.property]]
name = "atoms"
type = "list[u32]"
field = "atoms"
writable = true
[[class.method]]
name = "merged"
args = [{{name = "others", type = "class_list:Params"}}, {{name = "names", type = "str_list"}}]
{returns}
[[function]]
name = "first"
positional_only = 1
args = [{{name = "a", type = "class:Params?"}}, {{name = "b", type = "f64", default = "1.0"}}]
returns = "int | None"
"""

EXCEPTIONS = """
[[exception]]
name = "ParamsError"
base = "ValueError"
domain = "params"
group = "g"
"""


def stubs(returns: str = 'returns = "Params"') -> str:
    return gen_stubs.Generator(textwrap.dedent(CATALOGUE.format(returns=returns)), EXCEPTIONS, "mini.toml").stubs()


class Annotations(unittest.TestCase):
    def test_argument_and_value_types(self):
        text = stubs()
        for line in [
            "def __new__(cls, atoms: Sequence[int], *, limit: int | None = ..., path: str | os.PathLike[str] = ...) -> Self: ...",
            "def atoms(self) -> list[int]: ...",
            "def atoms(self, value: Sequence[int]) -> None: ...",
            "def merged(self, others: Sequence[Params], names: Sequence[str | None] | None) -> Params: ...",
            "def first(a: Params | None, /, b: float = ...) -> int | None: ...",
            "class ParamsError(ValueError):",
        ]:
            with self.subTest(line=line):
                self.assertIn(line, text)

    def test_a_callable_without_return_type_is_refused(self):
        with self.assertRaisesRegex(gen_stubs.StubError, r"mini.toml: Params.merged has no 'returns'"):
            stubs(returns="")


TASKS = """
[[task]]
title = "Functions"
intro = "The module's functions."
functions = ['fir.*']
[[example]]
of = "first"
code = '''
print(1)
'''
output = "1\\n"
"""


def reference(api: str) -> str:
    return gen_stubs.Generator(textwrap.dedent(CATALOGUE.format(returns='returns = "Params"')), EXCEPTIONS, "mini.toml",
                               api_text=api).reference()


class Reference(unittest.TestCase):
    def test_tasks_take_their_names_and_what_is_left_is_not_lost(self):
        text = reference(TASKS)
        functions, rest = text.index("## Functions"), text.index("## Everything else")
        self.assertLess(functions, text.index("- `first(a: Params | None, /, b: float = ...) -> int | None`"), rest)
        self.assertIn("```python\nprint(1)\n```\n\n```text\n1\n```", text)
        # The class no task took is under the last section, whole.
        self.assertLess(rest, text.index("### `Params`"))
        self.assertIn("- `merged(others: Sequence[Params], names: Sequence[str | None] | None) -> Params`", text)

    def test_a_pattern_that_takes_nothing_and_an_example_of_nothing_are_refused(self):
        with self.assertRaisesRegex(gen_stubs.StubError, r"the classes pattern 'Nothing.\*' of 'Functions'"):
            reference(TASKS.replace("functions = ['fir.*']", "functions = ['fir.*']\nclasses = ['Nothing.*']"))
        with self.assertRaisesRegex(gen_stubs.StubError, r"an example of 'Params.missing'"):
            reference(TASKS.replace('of = "first"', 'of = "Params.missing"'))


if __name__ == "__main__":
    unittest.main()
