"""The installed type stubs catch the mistakes they exist for: mypy in strict mode flags every line
of python/typing/known_mistakes.py marked `# expect: code[, code]`, with exactly those codes, and
nothing else."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("mypy")

TYPING = Path(__file__).resolve().parents[2] / "typing"
MISTAKES = TYPING / "known_mistakes.py"


def expected_errors():
    found = set()
    for number, line in enumerate(MISTAKES.read_text().splitlines(), 1):
        m = re.search(r"# expect: (.+)$", line)
        if m:
            found |= {(number, code.strip()) for code in m.group(1).split(",")}
    return found


def test_known_mistakes_are_flagged_with_their_codes(tmp_path):
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--python-version", "3.10", "--show-error-codes",
                          "--no-error-summary", "--no-incremental", str(MISTAKES)],
                         capture_output=True, text=True, cwd=tmp_path)  # no project config applies
    got = {(int(m.group(1)), m.group(2))
           for m in re.finditer(r"known_mistakes\.py:(\d+): error: .*\[([a-z-]+)\]$", run.stdout, re.M)}
    assert expected_errors(), "the file names no expected error"
    assert got == expected_errors(), run.stdout + run.stderr


def test_stubs_and_marker_are_installed_beside_the_module():
    import quillmere
    package = Path(quillmere.__file__).parent
    assert (package / "__init__.pyi").is_file() and (package / "py.typed").is_file()
    assert quillmere.__spec__.submodule_search_locations  # a package, so `python -m quillmere` works


def test_python_m_quillmere_names_version_build_and_place():
    import quillmere
    run = subprocess.run([sys.executable, "-m", "quillmere"], capture_output=True, text=True, check=True)
    lines = run.stdout.splitlines()
    assert lines[0] == f"quillmere {quillmere.__version__}"
    assert lines[1].startswith("build type: ") and lines[1] != "build type: "
    assert lines[2] == f"module: {quillmere.__file__}"
    assert lines[3].startswith("build flags: ")
