"""The residue vocabulary from Python: lookups, rows, the enumerations and maps, and the
one-letter expansion with its errors."""
import pytest

import quillmere as q


@pytest.mark.parametrize("name, row", [
    ("ALA", 0), ("ala", 0), ("Ala", 0), ("TRY", 23), ("WAT", 154), ("H2O", 154), ("ZN", 366), ("Zn", 367),
    ("+A", 335), ("DA", 335), ("Da", 367), ("a", 327), ("", 367), ("ALA ", 367), ("héh", 367),
])
def test_lookup_by_name(name, row):
    assert q.find_residue_info_index(name) == row
    assert q.residue_code(name) == row
    assert q.find_residue_info(name).code() == row


def test_modified_and_standard_rows():
    mse = q.find_residue_info("MSE")
    assert (mse.is_standard(), mse.fasta_code(), mse.canonical_one_letter_code()) == (False, "X", "M")
    assert mse.parent_standard_code() is q.ResidueCode.MET
    assert mse.is_modified_amino_acid() and mse.is_peptide_linking() and not mse.is_na_linking()
    hoh = q.find_residue_info("HOH")
    assert hoh.is_water() and hoh.is_buffer_or_water() and hoh.fasta_code() == "X"
    assert hoh.canonical_one_letter_code() is None and hoh.parent_standard_code() is None
    rna_a = q.find_residue_info("A")
    assert rna_a.is_standard() and rna_a.is_na_linking() and rna_a.canonical_one_letter_code() is None
    assert rna_a.kind() is q.ResidueInfoKind.RNA and rna_a.kind_name() == "RNA"
    unknown = q.residue_info(367)
    assert (unknown.name(), unknown.found(), unknown.code()) == ("", False, q.ResidueCode.UNKNOWN)
    assert q.residue_info(0).weight() == pytest.approx(89.0932, abs=1e-4)
    assert q.residue_info(0).hydrogen_count() == 7 and q.residue_info(0).one_letter_code() == "A"
    assert repr(q.residue_info(67)) == "ResidueInfo(name='0TD', code='R0TD', kind='AA')"


def test_row_index_bounds():
    assert q.residue_info(367).code() == 367
    with pytest.raises(IndexError, match="368 out of range$"):
        q.residue_info(368)
    assert q.residue_info_checked(368) is None
    with pytest.raises(OverflowError):
        q.residue_info(-1)


def test_enumerations_and_maps():
    assert len(q.ResidueCode) == 368 and q.ResidueCode.ALA == 0 and q.ResidueCode.UNKNOWN == 367
    assert q.ResidueCode.__module__ == "quillmere" and q.ResidueInfoKind.__module__ == "quillmere"
    assert len(q.RESIDUE_CODE_MAP) == 378
    assert q.RESIDUE_CODE_MAP["0TD"] is q.ResidueCode.R0TD
    assert q.RESIDUE_CODE_MAP[""] is q.ResidueCode.UNKNOWN
    assert {q.RESIDUE_CODE_MAP[k] for k in ("HOH", "WAT", "H2O")} == {q.ResidueCode.HOH}
    assert q.RESIDUE_CODE_MAP["+T"] is q.ResidueCode.DT
    with pytest.raises(TypeError):
        q.RESIDUE_CODE_MAP["X"] = q.ResidueCode.ALA  # type: ignore[index]
    assert q.ResidueInfoKind.RNA.name() == "RNA"  # type: ignore[operator]
    assert q.RESIDUE_INFO_KIND_MAP["ELS"] == 11 and len(q.RESIDUE_INFO_KIND_MAP) == 12


def test_residue_identity_keeps_the_name():
    ident = q.ResidueIdentity.new("hoh")
    assert (ident.name(), ident.code(), ident.is_tabulated()) == ("hoh", 154, True)
    assert ident.info().name() == "HOH"
    assert not q.ResidueIdentity.new("XYZ").is_tabulated()


@pytest.mark.parametrize("code, kind, name", [
    ("a", 1, "ALA"), ("T", 5, None), ("T", 6, "DT"), ("J", 1, None), ("é", 1, None), ("U", 5, "U"),
])
def test_expand_one_letter(code, kind, name):
    assert q.expand_one_letter(code, kind) == name


@pytest.mark.parametrize("code, kind, message", [
    ("AB", 1, "code must contain exactly one character"),
    ("", 1, "code must contain exactly one character"),
    ("A", 12, "unsupported ResidueInfoKind code 12"),
    ("A", -1, "unsupported ResidueInfoKind code -1"),
])
def test_expand_one_letter_errors(code, kind, message):
    with pytest.raises(ValueError) as info:
        q.expand_one_letter(code, kind)
    assert str(info.value) == message


def test_expand_sequence():
    assert q.expand_one_letter_sequence("AC D (MSE)g", 1) == ["ALA", "CYS", "ASP", "MSE", "GLY"]
    assert q.expand_one_letter_sequence("", 6) == []
    assert q.expand_one_letter_sequence("a()c", 6) == ["DA", "", "DC"]


@pytest.mark.parametrize("seq, kind, message", [
    ("ACJ", 1, "unexpected letter in peptide sequence: J (74)"),
    ("AC(MSE", 1, "unmatched '(' in sequence"),
    ("A", 2, "unexpected letter in unknown sequence: A (65)"),
    ("T", 5, "unexpected letter in RNA sequence: T (84)"),
    ("A", 12, "unsupported ResidueInfoKind code 12"),
])
def test_expand_sequence_errors(seq, kind, message):
    with pytest.raises(ValueError) as info:
        q.expand_one_letter_sequence(seq, kind)
    assert str(info.value) == message
    assert type(info.value) is ValueError
