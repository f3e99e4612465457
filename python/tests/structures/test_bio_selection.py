"""BioSelection from CID text and back, the atoms it selects, the selection copy and the translation
of BioStructure, and BioTransform.approx."""
import math
from pathlib import Path

import pytest

import quillmere as q
from pdb_lines import atom, card
from test_bio_pdb import FIXTURE


@pytest.mark.parametrize("text", [
    "/1/A/10.-20./CA,CB[C];q>0.5",
    "//*//",
    "/2/!A,B/5.A(ALA,GLY)-7./!CA[!C,N]:A,;polymer;b<30",
    "//A/5.-/",
])
def test_text_round_trip(text):
    assert q.BioSelection.from_cid(text).to_cid() == text
    assert q.BioSelection.from_cid(q.BioSelection.from_cid(text).to_cid()).to_cid() == text


def test_select_all_and_parse_error():
    assert q.BioSelection.from_cid("").to_cid() == "//*//"
    with pytest.raises(q.BioSelectionParseError) as info:
        q.BioSelection.from_cid("A!")
    assert str(info.value) == 'Invalid selection syntax (\'!\' in a list) near "!": A!'
    assert (info.value.kind, info.value.domain) == ("Parse", "bio")
    with pytest.raises(q.BioSelectionParseError) as info:
        q.BioSelection.from_cid("/99999999999/A")
    assert info.value.kind == "Parse"


STRUCTURE = "".join([
    atom(1, " N  ", "ALA", "A", 1, (0, 0, 0), element=" N"),
    atom(2, " CA ", "ALA", "A", 1, (1, 0, 0)),
    atom(3, " CB ", "ALA", "A", 1, (2, 0, 0), alt="A", occ=0.1),
    atom(4, " D  ", "GLY", "A", 2, (3, 0, 0), element=" D"),
    atom(5, " H  ", "GLY", "A", 2, (4, 0, 0), element=" H"),
    card("TER"),
    atom(6, " O  ", "HOH", "B", 9, (5, 0, 0), record="HETATM", element=" O"),
])


def ids(s, cid):
    return s.selected_atom_ids(q.BioSelection.from_cid(cid))


def test_selected_atom_ids():
    s = q.BioStructure.from_pdb(STRUCTURE)
    assert ids(s, "") == [0, 1, 2, 3, 4, 5]
    assert ids(s, "//*//CA") == [1]
    assert ids(s, "[D]") == [3]
    assert ids(s, "[H]") == [4]
    assert ids(s, "//A/1/:A,") == [0, 1, 2]
    assert ids(s, "//A/1/:A") == [2]
    assert ids(s, ";q=0.1") == [2]
    assert ids(s, "B") == [5]
    with pytest.raises(TypeError):
        s.selected_atom_ids("A")


def test_with_selection_and_retain():
    s = q.BioStructure.from_pdb(FIXTURE)
    sel = q.BioSelection.from_cid("A//CA")
    total = s.num_atoms()
    kept = s.with_selection(sel)
    assert kept.num_atoms() == 2 and s.num_atoms() == total
    assert [a.name() for a in kept.atoms()] == ["CA", "CA"]
    assert len(kept.source_state().conect_map) == 0
    assert kept.num_residues() == 4  # chain A's residues, the two without CA left empty
    rows = s.atoms()
    s.retain_selection_(sel)
    assert s.num_atoms() == 2
    assert len(rows) == total and rows[0].name() == "N"  # rows taken before keep the old value
    assert s.with_selection(q.BioSelection.from_cid("/5")).num_models() == 0


def test_translation():
    s = q.BioStructure.from_pdb(STRUCTURE)
    before = s.coordinates().positions
    moved = s.with_translated_coordinates((1, 2, 3))
    assert moved.coordinates().positions == [[x + 1, y + 2, z + 3] for x, y, z in before]
    assert s.coordinates().positions == before
    row = s.atoms()[1]
    s.translate_([0.5, 0, -1])
    assert s.coordinates().positions[1] == [1.5, 0.0, -1.0]
    assert row.position() == (1.0, 0.0, 0.0)  # the row keeps the value it was taken from
    with pytest.raises(ValueError, match=r"expected a sequence of length 3 \(got 2\)"):
        s.translate_((1, 2))
    with pytest.raises(TypeError):
        s.with_translated_coordinates(1.0)
    assert s.coordinates().positions[1] == [1.5, 0.0, -1.0]


def test_transform_approx():
    t = q.BioStructure.from_pdb(FIXTURE).origx()
    assert t.approx(t, 0.0) and t.approx(t, 1.0)
    assert not t.approx(t, -1.0)
    assert not t.approx(t, math.nan)
    with pytest.raises(TypeError):
        t.approx("x", 1.0)


def test_protein_edits():
    p = q.Protein.from_pdb(FIXTURE)
    sel = q.BioSelection.from_cid("A//CA")
    assert p.selected_atom_ids(sel) == [1, 4]
    kept = p.with_selection(sel)
    assert isinstance(kept, q.Protein) and kept.num_atoms() == 2
    assert p.num_atoms() > 2
    moved = kept.with_translated_coordinates([1, 0, 0])
    assert isinstance(moved, q.Protein)
    before = kept.as_bio_structure().coordinates().positions
    kept.translate_((0, 0, 1))
    assert kept.as_bio_structure().coordinates().positions == [[x, y, z + 1] for x, y, z in before]
    p.retain_selection_(sel)
    assert p.num_atoms() == 2


# The small haem protein that ships with the examples: 71 polymer residues, one haem c (HEC, a
# ligand of its own entity) and 128 waters, read from its mmCIF file and from the PDB and mmCIF
# texts written of it.
HAEM_PROTEIN = Path(__file__).resolve().parents[3] / "examples" / "data" / "1B7V.cif"


def haem_protein_roads():
    s = q.BioStructure.read(str(HAEM_PROTEIN))
    return {"mmCIF file": s, "PDB text": q.BioStructure.from_pdb(s.to_pdb()),
            "mmCIF text": q.BioStructure.from_mmcif(s.to_mmcif())}


@pytest.mark.parametrize("road", ["mmCIF file", "PDB text", "mmCIF text"])
@pytest.mark.parametrize("text, residues", [
    (";polymer", {"polymer"}),
    (";solvent", {"HOH"}),
    (";!polymer", {"HEC", "HOH"}),
    (";!solvent", {"polymer", "HEC"}),
    (";!polymer;!solvent", {"HEC"}),
    (";!polymer,solvent", {"HEC"}),
    (";polymer,solvent", {"polymer", "HOH"}),
    (";polymer;solvent", set()),
    (";!solvent;b>30;polymer", {"polymer"}),
])
def test_every_flag_filter_holds(road, text, residues):
    s = haem_protein_roads()[road]
    selection = q.BioSelection.from_cid(text)
    residue_of = {a.id(): a.residue_id() for a in s.atoms()}
    names = {s.residues()[residue_of[i]].name() for i in s.selected_atom_ids(selection)}
    assert {name if name in ("HEC", "HOH") else "polymer" for name in names} == residues
    # The written text keeps every filter, and selects the same atoms.
    again = q.BioSelection.from_cid(selection.to_cid())
    assert s.selected_atom_ids(again) == s.selected_atom_ids(selection)
    assert selection.to_cid().count(";") == text.count(";")
