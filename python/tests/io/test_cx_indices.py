"""A CX record names atoms and bonds by number: a number the molecule does not have, or one written
so that another reads in its place, is refused on every road the block is read on, and the
CXSMILES reader says which record named what."""
import pytest

import quillmere as q

# Each road, its error, and what its message says of the failure (the SMARTS reader gives its own
# fixed text for any CX block it cannot read).
READERS = [
    ("CXSMILES", q.Molecule.from_smiles, q.SmilesError, True),
    ("CXSMARTS", q.QueryGraph.from_smarts, q.SmartsParseError, False),
]


# A sign or a letter before an atom number was passed over, and the digits after it named atom 1.
@pytest.mark.parametrize("text", ["CC |atomProp:-1.a.b|", "CC |atomProp:0.a.b:x1.c.d|"])
@pytest.mark.parametrize("road, read, error, detailed", READERS, ids=[r[0] for r in READERS])
def test_an_atom_property_entry_starts_with_its_number(text, road, read, error, detailed):
    with pytest.raises(error) as caught:
        read(text)
    if detailed:
        assert "invalid CX integer" in str(caught.value)
