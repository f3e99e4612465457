"""The Python examples of the README and of docs/ run as written, so the pages cannot drift from
the module. Blocks of one page share a namespace, in page order; blocks that read files the reader
would have to provide are skipped."""
import re
from pathlib import Path

import pytest

import quillmere as q

ROOT = Path(__file__).resolve().parents[2]
PAGES = ["README.md", "docs/index.md", "docs/quickstart.md", "docs/conventions.md", "docs/surprises.md"]


def blocks(page):
    return re.findall(r"```python\n(.*?)```", (ROOT / page).read_text(encoding="utf-8"), re.S)


@pytest.mark.parametrize("page", PAGES)
def test_page_examples_run(page, capsys):
    namespace = {"q": q, "m": q.Molecule.from_smiles("c1ccccc1O")}
    ran = 0
    for code in blocks(page):
        if "open(" in code:
            continue
        exec(compile(code, f"{page} example", "exec"), namespace)
        ran += 1
    assert ran or page == "docs/surprises.md"
