"""The build progress filter of ./dev (tools/build_progress.py): on pip's verbose output it prints
the phases, a line per few percent of Ninja's steps (or one live line on a terminal), the failure
reports whole, and a line when a step runs for a minute without another finishing."""
import io
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import build_progress  # noqa: E402


class Clock:
    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


def pip_output(steps, failure=None):
    lines = ["Processing ./.", "  *** scikit-build-core 1.2.1 using CMake 4.5.2 (wheel)", "  *** Configuring CMake...",
             "  -- Configuring done (1.8s)", "  *** Building project with Ninja...",
             "  [0/2] Re-checking globbed directories..."]
    for n in range(1, steps + 1):
        lines.append(f"  [{n}/{steps}] Building CXX object src/x/CMakeFiles/x.dir/u_{n}.cxx.o")
        if failure == n:
            lines += ["  FAILED: src/x/CMakeFiles/x.dir/u_1.cxx.o", "  /usr/bin/g++ -c u_1.cxx",
                      "  u_1.cxx:3:1: error: expected ';' before '}' token", "  ninja: build stopped: subcommand failed.",
                      "  *** CMake build failed", "ERROR: Failed building wheel for quillmere"]
            return lines
    return lines + ["  *** Installing project into wheel...", "  -- Installing: quillmere/__init__.so",
                    "Successfully installed quillmere-0.5.0rc15"]


def run(lines, live=False, every=5):
    out = io.StringIO()
    progress = build_progress.Progress(out, every, live, clock=Clock())
    for line in lines:
        progress.line(line + "\n")
    return progress, out.getvalue()


class Filter(unittest.TestCase):
    def test_a_line_per_few_percent(self):
        _, printed = run(pip_output(400))
        lines = printed.splitlines()
        self.assertEqual(lines[:2], ["build: configure (0 s)", "build: compile (0 s)"])
        steps = [line for line in lines if line.startswith("build: [")]
        # 5% buckets of 400 steps: the first step, then every 20th; the glob check's [0/2] is no step.
        self.assertEqual(len(steps), 21)
        self.assertEqual(steps[0], "build: [1/400] 0% (0 s)")
        self.assertEqual(steps[-1], "build: [400/400] 100% (0 s)")
        self.assertEqual(lines[-1], "build: install (0 s)")
        self.assertNotIn("Building CXX", printed)

    def test_a_small_build_shows_each_bucket_it_reaches(self):
        _, printed = run(pip_output(3))
        self.assertEqual([line for line in printed.splitlines() if line.startswith("build: [")],
                         ["build: [1/3] 33% (0 s)", "build: [2/3] 66% (0 s)", "build: [3/3] 100% (0 s)"])

    def test_a_failure_is_printed_whole(self):
        _, printed = run(pip_output(10, failure=4))
        self.assertIn("  FAILED: src/x/CMakeFiles/x.dir/u_1.cxx.o\n  /usr/bin/g++ -c u_1.cxx\n"
                      "  u_1.cxx:3:1: error: expected ';' before '}' token\n", printed)
        self.assertIn("ERROR: Failed building wheel for quillmere\n", printed)
        self.assertNotIn("install", printed)

    def test_a_cmake_error_is_printed_whole(self):
        _, printed = run(["  *** Configuring CMake...", "  CMake Error at CMakeLists.txt:12 (find_package):",
                          "    Could not find a package configuration file provided by \"TBB\"", ""])
        self.assertIn("Could not find a package configuration file", printed)

    def test_a_terminal_gets_one_live_line(self):
        _, printed = run(pip_output(50), live=True)
        self.assertEqual(printed.count("\r\x1b[K"), 50)
        self.assertIn("\r\x1b[Kbuild: [50/50] 100% (0 s)\nbuild: install", printed)

    def test_a_long_step_is_reported_once_a_minute(self):
        clock = Clock()
        out = io.StringIO()
        progress = build_progress.Progress(out, 5, False, clock=clock)
        for line in pip_output(100)[:60]:
            progress.line(line + "\n")
        before = out.getvalue()
        clock.now = 59
        progress.quiet_check()
        self.assertEqual(out.getvalue(), before)
        clock.now = 61
        progress.quiet_check()
        self.assertTrue(out.getvalue().endswith("build: [54/100] still running (61 s)\n"))
        progress.quiet_check()  # nothing new: the minute starts again at the line just printed
        self.assertEqual(out.getvalue().count("still running"), 1)

    def test_nothing_to_compile(self):
        _, printed = run(["  *** Building project with Ninja...", "  ninja: no work to do."])
        self.assertIn("build: nothing to compile", printed)


if __name__ == "__main__":
    unittest.main()
