"""mmCIF text read into BioStructure and Protein from Python: the hand-written entry of the PDB tests
written as mmCIF reads into the same structure, the staged exception with its stage, and every
shared wwPDB entry."""
import gzip
from pathlib import Path

import pytest

import quillmere as q

from test_bio_pdb import FIXTURE as PDB_FIXTURE
from shared_data import needs_shared_data

ROOT = Path(__file__).resolve().parents[3]
ENTRY = (ROOT / "src" / "bio" / "tests" / "cases" / "small_entry.cif").read_text()
DATA = ROOT.parent / "shared" / "data" / "structures"


@pytest.fixture(scope="module")
def both():
    return q.BioStructure.from_mmcif(ENTRY), q.BioStructure.from_pdb(PDB_FIXTURE)


def test_same_structure_as_the_pdb_road(both):
    cif, pdb = both
    assert cif.input_format() == "Mmcif"
    assert (cif.num_models(), cif.num_chains(), cif.num_residues(), cif.num_atoms()) == (
        pdb.num_models(), pdb.num_chains(), pdb.num_residues(), pdb.num_atoms())
    assert [c.source().auth_chain_id() for c in cif.chains()] == [c.source().auth_chain_id() for c in pdb.chains()]
    assert [r.name() for r in cif.residues()] == [r.name() for r in pdb.residues()]
    assert [r.entity_kind() for r in cif.residues()] == [r.entity_kind() for r in pdb.residues()]
    assert [r.kind() for r in cif.residues()] == [r.kind() for r in pdb.residues()]
    for a, b in zip(cif.atoms(), pdb.atoms()):
        assert (a.name(), a.altloc(), a.element_symbol(), a.formal_charge(), a.source().serial()) == (
            b.name(), b.altloc(), b.element_symbol(), b.formal_charge(), b.source().serial())
        assert (a.occupancy(), a.b_iso()) == pytest.approx((b.occupancy(), b.b_iso()))
    assert [x for p in cif.coordinates().positions for x in p] == pytest.approx(
        [x for p in pdb.coordinates().positions for x in p])
    assert cif.resolution() == pytest.approx(pdb.resolution())
    # Entities: mmCIF names four (two polymers, the zinc, water); the PDB road has one per SEQRES chain.
    polymers = [e.full_sequence() for e in cif.entities() if e.kind() == "Polymer"]
    assert polymers == [e.full_sequence() for e in pdb.entities()]
    # Subchains are the file's label_asym_id values, not the names the PDB road makes up.
    assert [r.source().subchain_id() for r in cif.residues()] == ["A", "A", "B", "B", "C", "D", "E"]


def test_same_annotations_as_the_pdb_road(both):
    cif, pdb = both
    for a, b in zip(cif.connections(), pdb.connections()):
        assert (a.name, a.kind, a.asu) == (b.name, b.kind, b.asu)
        assert (a.partner1.chain_name, a.partner2.chain_name) == (b.partner1.chain_name, b.partner2.chain_name)
        assert (a.partner1.logical_atom_name, a.partner2.logical_atom_name) == (
            b.partner1.logical_atom_name, b.partner2.logical_atom_name)
        assert a.partner1.altloc == b.partner1.altloc
        assert a.reported_distance == pytest.approx(b.reported_distance)
    assert len(cif.connections()) == len(pdb.connections()) == 2
    (c,), (p,) = cif.cispeps(), pdb.cispeps()
    assert (c.model_num, c.partner_c.residue.name, c.partner_n.residue.name) == (
        p.model_num, p.partner_c.residue.name, p.partner_n.residue.name)
    assert c.reported_angle == pytest.approx(p.reported_angle)
    assert [h.length for h in cif.helices()] == [h.length for h in pdb.helices()]
    assert [[s.sense for s in sh.strands] for sh in cif.sheets()] == [[s.sense for s in sh.strands] for sh in pdb.sheets()]
    (ca,), (pa,) = cif.assemblies(), pdb.assemblies()
    assert (ca.name, ca.author_determined) == (pa.name, pa.author_determined)
    assert len(ca.generators[0].operators) == len(pa.generators[0].operators) == 1
    # mmCIF generators name subchains; the PDB road's REMARK 350 names chains.
    assert ca.generators[0].subchains == ["A", "B", "C", "D", "E"] and pa.generators[0].chains == ["A", "B"]
    assert cif.metadata().refinement[0].basic.r_free == pytest.approx(0.22)
    assert cif.source_state().info["_struct_keywords.pdbx_keywords"] == "HYDROLASE"


def test_protein_from_mmcif():
    protein = q.Protein.from_mmcif(ENTRY)
    assert protein.num_residues() == q.Protein.from_pdb(PDB_FIXTURE).num_residues()


@pytest.mark.parametrize("text, stage, message", [
    ("", q.BioMmcifReadStage.CoordinateBlock,
     "mmCIF coordinate block selection failed: coordinate mmCIF document has no first block: <string>"),
    ("data_a\n_x.y\n", q.BioMmcifReadStage.CifDocument, None),
    ("data_a\nloop_\n_cell.length_a\n_cell.length_b\n_cell.length_c\n_cell.angle_alpha\n_cell.angle_beta\n"
     "_cell.angle_gamma\n1 1 1 90 90 90\n2 2 2 90 90 90\n", q.BioMmcifReadStage.CrystalCell,
     "mmCIF crystal cell failed: cif:1:1: Expected one value, found 2"),
])
def test_errors_carry_the_stage(text, stage, message):
    with pytest.raises(q.BioMmcifReadError) as info:
        q.BioStructure.from_mmcif(text)
    e = info.value
    assert isinstance(e, q.BioReadError)
    assert (e.domain, e.kind) == ("bio", "Mmcif")
    assert e.stage() == stage
    if message is not None:
        assert str(e) == message
    with pytest.raises(q.ProteinReadError) as pinfo:
        q.Protein.from_mmcif(text)
    assert pinfo.value.kind == "Mmcif" and str(pinfo.value) == str(e)
    assert isinstance(pinfo.value.__cause__, q.BioMmcifReadError)


# A NUL inside a quoted value or a text field is refused as in a bare value; let in, it became an
# atom name that the PDB writer wrote out and the PDB reader then refused.
def with_atom_name(name):
    return ENTRY.replace("ATOM   2  C  CA  .", f"ATOM   2  C  {name}  .", 1)


@pytest.mark.parametrize("text, where", [
    (with_atom_name("'C\0A'"), ":167:15: unexpected NUL byte in quoted value"),
    (with_atom_name('"C\0A"'), ":167:15: unexpected NUL byte in quoted value"),
    (with_atom_name("C\0A"), ":167:14: unexpected non-ASCII byte in unquoted value"),
    (ENTRY + "_qm_note.text\n;a\n\0b\n;\n", f":{ENTRY.count(chr(10)) + 3}:0: unexpected NUL byte in text field"),
])
@pytest.mark.parametrize("road", ["from_mmcif", "from_text", "read", "Protein.from_mmcif"])
def test_a_nul_in_a_value_is_refused_on_every_road(tmp_path, text, where, road):
    source = "<string>"
    with pytest.raises((q.BioReadError, q.ProteinReadError)) as info:
        if road == "read":
            path = tmp_path / "entry.cif"
            path.write_text(text)
            source = str(path)
            q.BioStructure.read(path)
        elif road == "Protein.from_mmcif":
            q.Protein.from_mmcif(text)
        else:
            getattr(q.BioStructure, road)(text)
    e = info.value.__cause__ if road == "Protein.from_mmcif" else info.value
    if road in ("read", "from_text"):
        # The format is told from the content, and the CIF text fails before it is read as mmCIF.
        assert (e.kind, str(e)) == ("Cif", source + where)
    else:
        assert e.stage() == q.BioMmcifReadStage.CifDocument
        assert str(e) == "mmCIF CIF document failed: " + source + where


# mmJSON let a NUL in through its escape, and the structure's mmCIF text was then refused; it is
# refused as a raw NUL in a JSON text is, on every road that reads mmJSON.
JSON_ENTRY = (ROOT / "src" / "bio" / "tests" / "cases" / "small_entry.json").read_text()


@pytest.mark.parametrize("name", ["C\\u0000A", "\\u0000"])
@pytest.mark.parametrize("road", ["from_text", "read"])
def test_an_escaped_nul_in_mmjson_is_refused(tmp_path, name, road):
    text = JSON_ENTRY.replace('"label_atom_id": ["N", "CA"', f'"label_atom_id": ["N", "{name}"', 1)
    assert text != JSON_ENTRY
    with pytest.raises(q.BioReadError) as info:
        if road == "read":
            path = tmp_path / "entry.json"
            path.write_text(text)
            q.BioStructure.read(path)
        else:
            q.BioStructure.from_text(text)
    assert info.value.kind == "Mmjson"
    assert str(info.value).endswith("error: illegal unprintable codepoint in string: 0")
    # Other escaped control characters are still content.
    read = q.BioStructure.from_text(text.replace("\\u0000", "\\u0001"))
    assert "\x01" in [a.name() for a in read.atoms()][1]


def test_other_control_bytes_stay_quoted_content():
    read = q.BioStructure.from_mmcif(with_atom_name("'C\x01A'"))
    assert [a.name() for a in read.atoms()][1] == "C\x01A"


def entries():
    if not DATA.is_dir():
        return []
    return sorted((DATA / "mmcif").glob("*.cif")) + sorted((DATA / "large").glob("*.cif.gz"))


def read_text(path):
    return gzip.decompress(path.read_bytes()).decode() if path.suffix == ".gz" else path.read_text()


@needs_shared_data(not DATA.is_dir(), "../shared/data/structures is not there")
@pytest.mark.parametrize("path", entries(), ids=lambda p: p.name)
def test_shared_entries(path):
    text = read_text(path)
    rows = [line.split() for line in text.splitlines() if line.startswith(("ATOM ", "HETATM "))]
    s = q.BioStructure.from_mmcif(text)
    assert s.num_atoms() == len(rows)
    assert s.validate() is None
    header = []
    for line in text.splitlines():
        if line.startswith("_atom_site."):
            header.append(line.strip()[len("_atom_site."):])
        elif header:
            break
    col = {name: i for i, name in enumerate(header)}
    models = {r[col["pdbx_PDB_model_num"]] for r in rows}
    assert s.num_models() == len(models)
    chain_names = {c.source().auth_chain_id() for c in s.chains()}
    assert chain_names == {r[col["auth_asym_id"]] for r in rows}
    altlocs = {r[col["label_alt_id"]] for r in rows} - {"."}
    assert {a.altloc() for a in s.atoms()} - {None} == altlocs
    codes = {r[col["pdbx_PDB_ins_code"]] for r in rows} - {"?"}
    assert {r.source().seq_id().ins_code() for r in s.residues()} - {None} == codes
    hetero = {r[col["auth_comp_id"]] for r in rows if r[0] == "HETATM"}
    assert hetero <= {r.name() for r in s.residues()}
    expected_models = {"6R28.cif": 35, "2K4H.cif": 20}
    if path.name in expected_models:
        assert s.num_models() == expected_models[path.name]
