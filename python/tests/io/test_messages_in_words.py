"""Messages say what the input held in words: the character a SMILES text holds where it is refused,
the atoms a Kekule form could not be found for, the template text a reaction could not read."""
import pytest

import quillmere as q


# The character as the text holds it: a control character or a quote is not escaped, and a
# character of several UTF-8 bytes is the character, not its first byte read as Latin-1.
@pytest.mark.parametrize("text, shown, offset", [
    ("CCO\n", "\n", 3), ("CC'", "'", 2), ("CC\x01", "\x01", 2), ("CCé", "é", 2), ("C→C", "→", 1), ("C😀", "😀", 1),
])
def test_an_unsupported_character_is_quoted_as_written(text, shown, offset):
    with pytest.raises(q.SmilesError) as caught:
        q.Molecule.from_smiles(text)
    assert str(caught.value) == f"SMILES parsing failed: unsupported SMILES token '{shown}' at byte {offset}"
    assert caught.value.kind == "Parse"
    # A SMILES template of a reaction says the same of its own text.
    with pytest.raises(q.ReactionParseError) as caught:
        q.parse_smirks_with_params(text + ">>C", q.ReactionParseParams(use_smiles=True))
    assert str(caught.value).endswith(f": unsupported SMILES token '{shown}' at byte {offset}")


# The atoms of a failed Kekule form are listed by their numbers, on the reading road, on the
# molecule's own Kekule operation and on the writers that need a Kekule form.
UNSANITIZED_RING = lambda: q.Molecule.from_smiles_with_params("c1cccc1", q.SmilesParseParams(sanitize=False))


@pytest.mark.parametrize("make", [
    lambda: q.Molecule.from_smiles("c1cccc1"),
    lambda: UNSANITIZED_RING().with_kekulized_bonds(),
    lambda: UNSANITIZED_RING().to_mol(),
    lambda: UNSANITIZED_RING().to_smiles_with_params(q.SmilesWriteParams(do_kekule=True)),
], ids=["from_smiles", "with_kekulized_bonds", "to_mol", "Kekule SMILES"])
def test_the_atoms_without_a_kekule_form_are_numbers(make):
    with pytest.raises(Exception) as caught:
        make()
    assert str(caught.value).endswith("could not kekulize molecule; remaining atoms: [0, 1, 2, 3, 4]")


# A template that does not read is quoted as its text, whatever its role.
@pytest.mark.parametrize("smirks, message", [
    ("C>C.>C", 'problems constructing Agent template 0 from SMARTS "C.": '),
    ("C.[Q]>>C", 'problems constructing Reactant template 1 from SMARTS "[Q]": '),
    ("C>>[X", 'problems constructing Product template 0 from SMARTS "[X": '),
])
def test_a_template_that_does_not_read_is_quoted_as_text(smirks, message):
    with pytest.raises(q.ReactionParseError) as caught:
        q.parse_smirks(smirks)
    assert str(caught.value).startswith(message)
    assert "PropertyText" not in str(caught.value)
