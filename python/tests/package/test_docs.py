"""Every Python example of the README and of docs/ runs as written, so that the pages cannot drift
from the module.

Each ```python block is a program of its own: it runs in a fresh namespace, from the root of the
clone, as a reader would paste it. A ```text block right after it is the output it must print.
A block that reads the shared data folder (a path with "../shared/data/") skips when the folder
is absent, and fails under CI=true, as every test of that data does."""
import contextlib
import io
import os
import re
from pathlib import Path

import pytest

from shared_data import SHARED_DATA, missing_shared_data

ROOT = Path(__file__).resolve().parents[3]
PAGES = ["README.md"] + sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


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


def run_block(block, shared_data=SHARED_DATA):
    """Runs one block as its own program; fails the test with the page and line when it raises or
    prints something else than its output block."""
    if "../shared/data/" in block.code and not shared_data.is_dir():
        missing_shared_data(f"{block} reads {shared_data}, which is absent")
    printed = io.StringIO()
    here = os.getcwd()
    os.chdir(ROOT)
    try:
        with contextlib.redirect_stdout(printed):
            exec(compile(block.code, f"{block.page}, block at line {block.line}", "exec"), {"__name__": "__main__"})
    finally:
        os.chdir(here)
    if block.output is not None:
        assert printed.getvalue() == block.output, f"{block} printed something else than its output block"


ALL = [b for page in PAGES for b in blocks(page, (ROOT / page).read_text(encoding="utf-8"))]


@pytest.mark.parametrize("block", ALL, ids=repr)
def test_example_runs(block):
    run_block(block)


def test_every_page_with_python_has_its_blocks_found():
    # A page that shows Python code (a fence opened with "```python") must give blocks; a fence the
    # pattern misses would otherwise drop out of the test silently.
    for page in PAGES:
        text = (ROOT / page).read_text(encoding="utf-8")
        assert text.count("```python\n") == len(blocks(page, text)), page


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

```sh
not python
```
'''


def test_the_runner_fails_a_broken_block_and_a_wrong_output(tmp_path):
    good, unbound, wrong_output, shared = blocks("page.md", PAGE)
    assert (good.line, good.output) == (4, "CCO\n")
    assert unbound.output is None
    run_block(good)
    # A block that leans on a name another block made is not self-contained: it fails.
    with pytest.raises(NameError, match="molecule"):
        run_block(unbound)
    with pytest.raises(AssertionError, match="page.md:17 printed something else"):
        run_block(wrong_output)
    # Without the shared data folder the block is skipped, or failed under CI=true.
    outcome = pytest.fail.Exception if os.environ.get("CI") == "true" else pytest.skip.Exception
    with pytest.raises(outcome):
        run_block(shared, shared_data=tmp_path / "absent")
