"""Every Python example of the README and of docs/ runs as written, so that the pages cannot drift
from the module, and runs from a plain clone: with what the repository ships, nothing beside it.

Each ```python block is a program of its own: it runs in a fresh namespace, from the root of a copy
of the clone's files (those git tracks, or would track) made in a temporary folder with no
`../shared` beside it, with the installed module, as a reader would paste it. A ```text block right
after it is the output it must print. A block that imports Dask skips when Dask is not installed,
and fails under CI=true, where it always is."""
import contextlib
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
PAGES = ["README.md"] + sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)
REQUIRED = os.environ.get("CI") == "true"


class Block:
    def __init__(self, page, line, code, output):
        self.page, self.line, self.code, self.output = page, line, code, output

    def __repr__(self):
        return f"{self.page}:{self.line}"


def blocks(page, text):
    """The Python blocks of a page, each with the ```text block that follows it, if any."""
    found = []
    fences = list(FENCE.finditer(text))
    for i, fence in enumerate(fences):
        if fence.group(1) != "python":
            continue
        output = None
        following = fences[i + 1] if i + 1 < len(fences) else None
        if following and following.group(1) == "text" and not text[fence.end():following.start()].strip():
            output = following.group(2)
        line = text.count("\n", 0, fence.start()) + 2
        found.append(Block(page, line, fence.group(2), output))
    return found


def clone_files(root):
    """The files a clone of `root` has: those git tracks and those it would track once added."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name and (root / name).is_file()]


def copy_clone(root, target):
    for name in clone_files(root):
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(root / name, target / name)
    return target


@pytest.fixture(scope="module")
def clone(tmp_path_factory):
    target = copy_clone(ROOT, tmp_path_factory.mktemp("plain-clone") / "quillmere")
    assert not (target.parent / "shared").exists()
    return target


def run_block(block, where):
    """Runs one block as its own program from the folder `where`; fails the test with the page and
    line when it raises or prints something else than its output block."""
    assert "../shared" not in block.code, f"{block} reads the development data folder, which a clone does not have"
    if re.search(r"^\s*(import|from) dask\b", block.code, re.M) and importlib.util.find_spec("dask") is None:
        if REQUIRED:
            pytest.fail(f"{block} needs Dask (CI=true: ./dev installs it)", pytrace=False)
        pytest.skip(f"{block} needs Dask")
    printed = io.StringIO()
    here = os.getcwd()
    os.chdir(where)
    try:
        with contextlib.redirect_stdout(printed):
            exec(compile(block.code, f"{block.page}, block at line {block.line}", "exec"), {"__name__": "__main__"})
    finally:
        os.chdir(here)
    if block.output is not None:
        assert printed.getvalue() == block.output, f"{block} printed something else than its output block"


ALL = [b for page in PAGES for b in blocks(page, (ROOT / page).read_text(encoding="utf-8"))]


@pytest.mark.parametrize("block", ALL, ids=repr)
def test_example_runs(block, clone):
    run_block(block, clone)


def test_the_tour_runs_from_a_clone(clone, tmp_path):
    # Started from another folder, as `python path/to/examples/tour.py` would be.
    run = subprocess.run([sys.executable, str(clone / "examples" / "tour.py")], cwd=tmp_path, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "freesolv-five.sdf" in run.stdout and "mobley_1527293" in run.stdout


def test_every_page_with_python_has_its_blocks_found():
    # A page that shows Python code (a fence opened with "```python") must give blocks; a fence the
    # pattern misses would otherwise drop out of the test silently.
    for page in PAGES:
        text = (ROOT / page).read_text(encoding="utf-8")
        assert text.count("```python\n") == len(blocks(page, text)), page


def test_every_page_is_linked_from_the_index():
    index = (ROOT / "docs" / "index.md").read_text(encoding="utf-8")
    for page in (ROOT / "docs").glob("*.md"):
        if page.name != "index.md":
            assert f"]({page.name})" in index, page.name


PAGE = '''# A page

```python
import quillmere as q
print(q.Molecule.from_smiles("OCC").to_smiles())
```

```text
CCO
```

```python
print(molecule.to_smiles())
```

```python
import quillmere as q
print(q.Molecule.from_smiles("OCC").num_atoms())
```

```text
4
```

```python
from pathlib import Path
Path("../shared/data/solvation.sdf").read_text()
```

```python
print(open("examples/data/README.md").readline(), end="")
```

```text
# Example data
```

```sh
not python
```
'''


def test_the_runner_fails_a_broken_block_and_a_wrong_output(clone):
    good, unbound, wrong_output, shared, shipped = blocks("page.md", PAGE)
    assert (good.line, good.output) == (4, "CCO\n")
    assert unbound.output is None
    run_block(good, clone)
    # A block that leans on a name another block made is not self-contained: it fails.
    with pytest.raises(NameError, match="molecule"):
        run_block(unbound, clone)
    with pytest.raises(AssertionError, match="page.md:17 printed something else"):
        run_block(wrong_output, clone)
    # The development data folder is not part of a clone.
    with pytest.raises(AssertionError, match="page.md:26 reads the development data folder"):
        run_block(shared, clone)
    # Blocks run from the copy: what the repository ships is there.
    run_block(shipped, clone)


def test_the_copy_holds_what_a_clone_holds(tmp_path):
    copy = copy_clone(ROOT, tmp_path / "copy")
    for shipped in ["README.md", "docs/index.md", "examples/tour.py", "examples/data/freesolv-five.sdf",
                    "examples/data/1B7V.cif"]:
        assert (copy / shipped).is_file(), shipped
    # What git ignores (the build tree, the virtual environment) stays behind.
    assert not (copy / "build").exists() and not (copy / ".venv").exists()
