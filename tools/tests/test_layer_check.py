"""The include check of tools/layer_check.py: the tree has no include up the library order and no
binding include below the facade beyond its listed exceptions, and on a small tree the check names
each kind of refused include and lets the allowed ones pass."""
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import layer_check  # noqa: E402


class TreeHasNoUpwardInclude(unittest.TestCase):
    def test_tree(self):
        found, _ = layer_check.upward_includes(ROOT)
        self.assertEqual([line for _, line in found], [])
        self.assertEqual(layer_check.binding_includes(ROOT), [])


class SmallTree(unittest.TestCase):
    """Libraries low, parser, mid, top (in that order); the helpers link the parser."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = Path(self.tmp.name)
        self.write("CMakeLists.txt", "set(QM_LIBRARIES\n  low parser mid top)\n")
        self.write("tests/support/CMakeLists.txt", "target_link_libraries(qm_test_support PUBLIC quillmere::parser)\n")
        self.write("tests/support/include/quillmere/test_support/molecules.hpp",
                   '#include "quillmere/parser/parse.hpp"\n')
        self.write("tests/support/include/quillmere/test_support/archives.hpp",
                   '#include "quillmere/test_support/molecules.hpp"\n#include "quillmere/mid/archive.hpp"\n')
        self.write("bench/CMakeLists.txt", "target_link_libraries(${name} PRIVATE quillmere::test_support)\n")
        self.write("src/low/CMakeLists.txt", "qm_add_library(low TEST_DEPS quillmere::test_support)\n")
        self.write("src/mid/CMakeLists.txt", "qm_add_library(mid DEPS quillmere::low)\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_cases(self):
        cases = [
            # (file, text, expected report or None when allowed)
            ("src/low/a.cpp", '#include "quillmere/low/a.hpp"\n#include <quillmere/low/b.hpp>\n', None),
            ("src/mid/a.cpp", '// up from mid\n#include "quillmere/top/t.hpp"\n',
             "src/mid/a.cpp:2: mid includes top (quillmere/top/t.hpp)"),
            ("src/low/include/quillmere/low/a.hpp", '  #  include <quillmere/mid/m.hpp>\n',
             "src/low/include/quillmere/low/a.hpp:1: low includes mid (quillmere/mid/m.hpp)"),
            # Tests that link the helpers may read molecules with the parser, directly or through them.
            ("src/low/tests/a_test.cpp", '#include "quillmere/parser/parse.hpp"\n', None),
            ("src/low/tests/b_test.cpp", '#include "quillmere/test_support/molecules.hpp"\n', None),
            # ... but a helper header carries what it includes.
            ("src/low/tests/c_test.cpp", '#include "quillmere/test_support/archives.hpp"\n',
             "src/low/tests/c_test.cpp:1: low includes mid through test_support/archives.hpp "
             "(quillmere/test_support/archives.hpp)"),
            # mid's tests do not link the helpers: no allowance, and nothing above mid anyway.
            ("src/mid/tests/a_test.cpp", '#include "quillmere/top/t.hpp"\n',
             "src/mid/tests/a_test.cpp:1: mid includes top (quillmere/top/t.hpp)"),
            ("src/low/bench/a_bench.cpp", '#include "quillmere/parser/parse.hpp"\n#include "quillmere/top/t.hpp"\n',
             "src/low/bench/a_bench.cpp:2: low includes top (quillmere/top/t.hpp)"),
            # The parser's own sources get no allowance from the helpers.
            ("src/low/b.cpp", '#include "quillmere/parser/parse.hpp"\n',
             "src/low/b.cpp:1: low includes parser (quillmere/parser/parse.hpp)"),
        ]
        for name, text, _ in cases:
            self.write(name, text)
        found, allowed = layer_check.upward_includes(self.root)
        self.assertEqual(sorted(line for _, line in found), sorted(e for _, _, e in cases if e))
        self.assertEqual(allowed, 4)  # a_test; b_test and c_test through the helpers; a_bench
        kinds = {line.split(":")[0]: kind for kind, line in found}
        self.assertEqual(kinds["src/low/include/quillmere/low/a.hpp"], "public headers")
        self.assertEqual(kinds["src/low/bench/a_bench.cpp"], "benchmarks")

    def test_binding(self):
        files = {
            # The facade, the error catalogue and the platform layer pass; another library does not.
            "python/src/io/py_read.cpp": '#include "quillmere/facade/io/read.hpp"\n#include "quillmere/errors/io.gen.hpp"\n'
                                         '#include "quillmere/platform/platform.hpp"\n#include "quillmere/low/a.hpp"\n',
            # An exception lets its library through, and only that one.
            "python/src/io/py_write.cpp": '#include "quillmere/mid/m.hpp"\n#include "quillmere/top/t.hpp"\n',
            # An exception whose include is gone is refused.
            "python/src/io/py_gone.cpp": '#include "quillmere/facade/io/read.hpp"\n',
            # The framework includes itself and the generated catalogue, never a topic folder.
            "python/src/runtime/py_frame.cpp": '#include "runtime/py_frame.hpp"\n#include "generated/py_catalogue.gen.hpp"\n'
                                               '#include "io/py_read.hpp"\n',
        }
        for name, text in files.items():
            self.write(name, text)
        exceptions = {"io/py_write.cpp": ({"mid"}, "why"), "io/py_gone.cpp": ({"low"}, "why")}
        self.assertEqual(layer_check.binding_includes(self.root, exceptions), [
            "python/src/io/py_read.cpp:4: the binding includes low (quillmere/low/a.hpp); call it through the facade",
            "python/src/io/py_write.cpp:2: the binding includes top (quillmere/top/t.hpp); call it through the facade",
            "python/src/runtime/py_frame.cpp:3: the call framework includes the topic folder io/",
            "python/src/io/py_gone.cpp: listed in BINDING_EXCEPTIONS for low, which it no longer includes; strike it",
        ])


if __name__ == "__main__":
    unittest.main()
