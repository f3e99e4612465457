"""The stereo corpus of tests/data/stereo_corpus.smi (made by tools/make_stereo_corpus.py):
stereoisomers of ChEMBL ring systems and a few hand cases, each with the kinds of stereo it
carries. Test files import it as a plain module (`from stereo_corpus import entries, mirror`)."""
from pathlib import Path
from typing import NamedTuple

CORPUS = Path(__file__).resolve().parents[2] / "tests" / "data" / "stereo_corpus.smi"


class Entry(NamedTuple):
    smiles: str
    id: str
    kinds: tuple

    def has_centres(self):
        """True when the text marks a tetrahedral centre (the mirror image may be another molecule)."""
        return "@" in self.smiles


_entries = None


def entries():
    """Every corpus entry in file order, read once."""
    global _entries
    if _entries is None:
        out = []
        for line in CORPUS.read_text(encoding="utf-8").splitlines():
            if not line or line.startswith("#"):
                continue
            smiles, ident, kinds = line.split("\t")
            out.append(Entry(smiles, ident, () if kinds == "-" else tuple(kinds.split(","))))
        _entries = out
    return list(_entries)


def mirror(text):
    """The text of the mirror image: "@" and "@@" exchanged (the corpus has tetrahedral centres only)."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("@@", i):
            out.append("@")
            i += 2
        elif text[i] == "@":
            out.append("@@")
            i += 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)
