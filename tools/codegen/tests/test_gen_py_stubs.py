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


if __name__ == "__main__":
    unittest.main()
