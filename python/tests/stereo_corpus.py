"""The stereo corpus of tests/data/stereo_corpus.smi (made by tools/make_stereo_corpus.py):
stereoisomers of ChEMBL ring systems and a few hand cases, each with the kinds of stereo it
carries. Test files import it as a plain module (`from stereo_corpus import entries, mirror`)."""
from pathlib import Path
from typing import NamedTuple

CORPUS = Path(__file__).resolve().parents[2] / "tests" / "data" / "stereo_corpus.smi"
CIP_CASES = CORPUS.with_name("cip_hand_cases.smi")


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


class CipCase(NamedTuple):
    smiles: str
    id: str
    labels: dict  # atom index (as written) -> CIP letter
    rule: str


def cip_cases():
    """The CIP centres worked by hand (tests/data/cip_hand_cases.smi), in file order."""
    out = []
    for line in CIP_CASES.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        smiles, ident, labels, rule = line.split("\t")
        pairs = [] if labels == "-" else [item.split("=") for item in labels.split()]
        out.append(CipCase(smiles, ident, {int(a): letter for a, letter in pairs}, rule))
    return out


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
