"""PDB text read into BioStructure and Protein from Python: a small hand-written entry checked field
by field, the reader parameters, the exception with its stage, line number and record tag, and the
shared wwPDB entry."""
from pathlib import Path

import pytest

import quillmere as q
from pdb_lines import atom, card
from shared_data import needs_shared_data

DATA = Path(__file__).resolve().parents[3].parent / "shared" / "data" / "structures" / "pdb"


def place(*fields):
    """An 80-column line with each (column, text) written from that 1-based column."""
    line = [" "] * 80
    for col, text in fields:
        line[col - 1:col - 1 + len(text)] = text
    return "".join(line) + "\n"


FIXTURE = "".join([
    card("HEADER    HYDROLASE                               12-MAR-98   1TST"),
    card("TITLE     A SMALL TEST"),
    card("TITLE    2 ENTRY"),
    card("EXPDTA    X-RAY DIFFRACTION"),
    card("AUTHOR    J.H.SMITH,A.JONES"),
    card("REMARK   2"),
    card("REMARK   2 RESOLUTION.    1.90 ANGSTROMS."),
    card("REMARK   3  DATA USED IN REFINEMENT."),
    card("REMARK   3   RESOLUTION RANGE HIGH (ANGSTROMS) : 1.90"),
    card("REMARK   3   R VALUE            (WORKING SET) : 0.180"),
    card("REMARK   3   FREE R VALUE                     : 0.220"),
    card("REMARK 350 BIOMOLECULE: 1"),
    card("REMARK 350 AUTHOR DETERMINED BIOLOGICAL UNIT: DIMERIC"),
    card("REMARK 350 APPLY THE FOLLOWING TO CHAINS: A, B"),
    card("REMARK 350   BIOMT1   1  1.000000  0.000000  0.000000        0.00000"),
    card("REMARK 350   BIOMT2   1  0.000000  1.000000  0.000000        0.00000"),
    card("REMARK 350   BIOMT3   1  0.000000  0.000000  1.000000        0.00000"),
    card("SEQRES   1 A    2  CYS GLY"),
    card("SEQRES   1 B    2  CYS SER"),
    card("DBREF  1TST A    1     2  UNP    P00001   TST_HUMAN        5      6"),
    place((1, "HELIX"), (8, "  1"), (12, "  1"), (16, "CYS"), (20, "A"), (22, "   1"), (28, "GLY"), (32, "A"),
          (34, "   2"), (39, " 1"), (72, "    2")),
    place((1, "SHEET"), (8, "  1"), (12, "  A"), (15, " 2"), (18, "CYS"), (22, "A"), (23, "   1"), (29, "GLY"),
          (33, "A"), (34, "   2"), (39, " 0")),
    place((1, "SHEET"), (8, "  2"), (12, "  A"), (15, " 2"), (18, "CYS"), (22, "B"), (23, "   1"), (29, "SER"),
          (33, "B"), (34, "   2"), (39, "-1")),
    place((1, "SSBOND"), (8, "  1"), (12, "CYS"), (16, "A"), (18, "   1"), (26, "CYS"), (30, "B"), (32, "   1"),
          (60, "  1555"), (67, "  1555"), (74, " 2.04")),
    place((1, "LINK"), (13, " O  "), (18, "GLY"), (22, "A"), (23, "   2"), (43, "ZN  "), (48, " ZN"), (52, "A"),
          (53, " 101"), (60, "  1555"), (67, "  1555"), (74, " 2.10")),
    place((1, "CISPEP"), (8, "  1"), (12, "CYS"), (16, "A"), (18, "   1"), (26, "GLY"), (30, "A"), (32, "   2"),
          (44, "  0"), (54, "  5.20")),
    card("CRYST1   40.000   50.000   60.000  90.00  90.00  90.00 P 21 21 21    8"),
    card("SCALE1      0.025000  0.000000  0.000000        0.00000"),
    card("SCALE2      0.000000  0.020000  0.000000        0.00000"),
    card("SCALE3      0.000000  0.000000  0.016667        0.00000"),
    atom(1, " N  ", "CYS", "A", 1, (1.0, 2.0, 3.0), element=" N"),
    atom(2, " CA ", "CYS", "A", 1, (2.0, 2.0, 3.0)),
    atom(3, " SG ", "CYS", "A", 1, (3.0, 2.0, 3.0), alt="A", occ=0.6, element=" S"),
    atom(4, " SG ", "CYS", "A", 1, (3.5, 2.0, 3.0), alt="B", occ=0.4, element=" S"),
    card("ANISOU    4  SG BCYS A   1      100    200    300      0      0      0"),
    atom(5, " CA ", "GLY", "A", 2, (4.0, 2.0, 3.0), b=12.5),
    atom(6, " O  ", "GLY", "A", 2, (4.0, 3.0, 3.0), element=" O"),
    card("TER       7      GLY A   2"),
    atom(8, " CA ", "CYS", "B", 1, (5.0, 0.0, 0.0)),
    atom(9, " SG ", "CYS", "B", 1, (5.0, 1.0, 0.0), element=" S"),
    atom(10, " CA ", "SER", "B", 2, (6.0, 0.0, 0.0)),
    card("TER      11      SER B   2"),
    atom(12, "ZN  ", " ZN", "A", 101, (4.0, 4.5, 3.0), record="HETATM", element="ZN", charge="2+"),
    atom(13, " O  ", "HOH", "A", 201, (9.0, 9.0, 9.0), record="HETATM", element=" O"),
    atom(14, " O  ", "HOH", "B", 202, (8.0, 8.0, 8.0), record="HETATM", element=" O"),
    card("CONECT    6   12"),
    card("CONECT   12    6"),
    card("END"),
    atom(99, " CA ", "ALA", "C", 1, (0.0, 0.0, 0.0)),  # after END: never read
])


@pytest.fixture(scope="module")
def entry():
    return q.BioStructure.from_pdb(FIXTURE)


def test_tables(entry):
    assert entry.input_format() == "Pdb"
    assert (entry.num_models(), entry.num_chains(), entry.num_residues(), entry.num_atoms()) == (1, 4, 7, 12)
    chains = entry.chains()
    # After chain B, the ligand and water of chain A start a second chain named A.
    assert [c.source().auth_chain_id() for c in chains] == ["A", "B", "A", "B"]
    assert [c.entity_id() for c in chains] == [0, 1, 0, 1]
    residues = entry.residues()
    assert [r.name() for r in residues] == ["CYS", "GLY", "CYS", "SER", "ZN", "HOH", "HOH"]
    assert [r.source().subchain_id() for r in residues] == ["Axp", "Axp", "Bxp", "Bxp", "Ax1", "Axw", "Bxw"]
    assert [r.entity_kind() for r in residues] == ["Polymer"] * 4 + ["NonPolymer", "Water", "Water"]
    assert residues[0].kind() == "AminoAcid" and residues[5].kind() == "Water"
    atoms = entry.atoms()
    assert [a.name() for a in atoms[:4]] == ["N", "CA", "SG", "SG"]
    assert [a.altloc() for a in atoms[:4]] == [None, None, "A", "B"]
    assert atoms[2].occupancy() == pytest.approx(0.6) and atoms[4].b_iso() == pytest.approx(12.5)
    assert atoms[2].element_symbol() == "S" and atoms[9].element_symbol() == "Zn"
    assert atoms[9].formal_charge() == 2
    assert atoms[9].source().serial() == 12
    assert atoms[0].position() == pytest.approx((1.0, 2.0, 3.0))
    assert entry.coordinates().positions[11] == pytest.approx([8.0, 8.0, 8.0])


def test_entities_and_metadata(entry):
    entities = entry.entities()
    assert [e.full_sequence() for e in entities] == [["CYS", "GLY"], ["CYS", "SER"]]
    assert [e.subchains() for e in entities] == [["Axp"], ["Bxp"]]
    assert entities[0].kind() == "Polymer"
    assert entities[0].source().source_entity_id() == "A"
    state = entry.source_state()
    assert state.name == "<string>"
    assert state.info["_struct_keywords.pdbx_keywords"] == "HYDROLASE"
    assert state.info["_pdbx_database_status.recvd_initial_deposition_date"] == "1998-03-12"
    assert state.info["_entry.id"] == "1TST"
    assert state.info["_struct.title"] == "A SMALL TEST ENTRY"
    assert state.info["_exptl.method"] == "X-RAY DIFFRACTION"
    assert state.conect_map == {6: [12], 12: [6]}
    assert state.ter_status == ord("y")
    assert entry.resolution() == pytest.approx(1.9)
    meta = entry.metadata()
    assert meta.authors == ["SMITH, J.H.", "JONES, A."]
    assert meta.refinement[0].basic.r_work == pytest.approx(0.18)
    assert meta.refinement[0].basic.r_free == pytest.approx(0.22)
    crystal = entry.crystal()
    assert crystal is not None


def test_connections_and_secondary_structure(entry):
    ss, link = entry.connections()
    assert (ss.name, ss.kind, ss.asu) == ("disulf1", q.BioConnectionKind.Disulf, q.BioAsu.Same)
    assert (ss.partner1.chain_name, ss.partner2.chain_name) == ("A", "B")
    assert ss.partner1.logical_atom_name == "SG"
    # Of the two SG atoms of A 1, atom 4 (altloc B) is the nearer to the SG of B 1.
    assert ss.partner1.altloc == ord("B")
    assert ss.reported_distance == pytest.approx(2.04)
    assert (link.name, link.kind) == ("metalc1", q.BioConnectionKind.MetalC)
    assert link.partner2.logical_atom_name == "ZN"
    (cis,) = entry.cispeps()
    assert (cis.model_num, cis.partner_c.residue.name, cis.partner_n.residue.name) == (1, "CYS", "GLY")
    assert cis.reported_angle == pytest.approx(5.2)
    (helix,) = entry.helices()
    assert helix.length == 2
    (sheet,) = entry.sheets()
    assert sheet.name == "A" and [s.sense for s in sheet.strands] == [0, -1]
    (assembly,) = entry.assemblies()
    assert (assembly.name, assembly.author_determined, assembly.oligomeric_details) == ("1", True, "DIMERIC")
    assert assembly.generators[0].chains == ["A", "B"]
    assert len(assembly.generators[0].operators) == 1


def test_params_and_protein():
    p = q.BioPdbReadParams(max_line_length=-5, split_chain_on_ter=True, skip_remarks=True)
    assert (p.max_line_length, p.check_non_ascii, p.ignore_ter, p.split_chain_on_ter, p.skip_remarks) == (
        -5, False, False, True, True)
    s = q.BioStructure.from_pdb_with_params(FIXTURE, p)
    assert s.num_chains() == 4
    assert s.resolution() == 0.0 and len(s.source_state().raw_remarks) == 12
    with pytest.raises(TypeError):
        q.BioPdbReadParams(1)  # type: ignore[misc]
    protein = q.Protein.from_pdb(FIXTURE)
    assert protein.num_residues() == 4
    waters = atom(1, " O  ", "HOH", "A", 1, (0.0, 0.0, 0.0), record="HETATM") + \
        atom(2, "ZN  ", " ZN", "A", 2, (1.0, 0.0, 0.0), record="HETATM", element="ZN")
    empty = q.Protein.from_pdb(waters)
    assert (empty.num_models(), empty.num_chains(), empty.num_residues(), empty.num_atoms()) == (0, 0, 0, 0)
    assert q.Protein.from_pdb_with_params(waters, q.BioPdbReadParams()).num_atoms() == 0


@pytest.mark.parametrize("text, stage, line, tag, message", [
    (atom(1, " CA ", "ALA", "A", 1, (0, 0, 0))[:53] + "\n", q.BioPdbReadStage.Record, 1, b"ATOM",
     'PDB input failed at line 1 during Record("ATOM"): AtomFields(TooShort { len: 54 })'),
    ("REMARK   1\n" + "CISPEP   1 ALA A    1    GLY A    2     "[:39] + "\n", q.BioPdbReadStage.Finalization, None, None,
     "PDB input failed during Finalization: Finalization(Connection(CisPepRecord(RequiredFieldsPastRecord "
     "{ record_len: 40, required_len: 59 })))"),
    ("data_1ABC\n", q.BioPdbReadStage.Record, 1, b"data",
     'PDB input failed at line 1 during Record("data"): InputFormat(Cif { source: "<string>" })'),
    # A NUL ended its line there, and the occupancy and B factor after it read as 1.0 and 20.0.
    (card("HEADER    TEST") + atom(1, " CA ", "ALA", "A", 1, (0, 0, 0), occ=0.5, b=30.0)[:56] + "\0"
     + atom(1, " CA ", "ALA", "A", 1, (0, 0, 0), occ=0.5, b=30.0)[57:], q.BioPdbReadStage.Record, 2, b"ATOM",
     'PDB input failed at line 2 during Record("ATOM"): column 57 holds a NUL byte'),
])
def test_errors_carry_stage_line_and_tag(text, stage, line, tag, message):
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb(text)
    e = info.value
    assert isinstance(e, q.BioReadError)
    assert (e.domain, e.kind) == ("bio", "Pdb")
    assert str(e) == message
    assert e.stage() == stage and e.stage() is not stage
    assert (e.line_number(), e.record_tag()) == (line, tag)
    assert type(e.__cause__) is ValueError
    assert str(e.__cause__) == message.split(": ", 1)[1]
    with pytest.raises(q.ProteinReadError) as pinfo:
        q.Protein.from_pdb(text)
    assert pinfo.value.kind == "Pdb" and str(pinfo.value) == message
    assert isinstance(pinfo.value.__cause__, q.BioPdbReadError)
    assert pinfo.value.__cause__.record_tag() == tag


SHORT_ATOM = atom(1, " CA ", "ALA", "A", 1, (0, 0, 0))[:53] + "\n"
NO_TYPE_SYMBOL = "data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n1 0.0\n"


@pytest.mark.parametrize("road", ["from_text", "from_text_with_params", "read", "read_with_format",
                                  "Protein.from_text"])
@pytest.mark.parametrize("text, suffix, kind, inner", [
    (SHORT_ATOM, "pdb", "Pdb", q.BioPdbReadError),
    (NO_TYPE_SYMBOL, "cif", "Mmcif", q.BioMmcifReadError),
])
def test_front_end_errors_carry_the_converted_reader_error(tmp_path, road, text, suffix, kind, inner):
    path = tmp_path / f"entry.{suffix}"
    path.write_text(text)
    calls = {
        "from_text": lambda: q.BioStructure.from_text(text),
        "from_text_with_params": lambda: q.BioStructure.from_text_with_params(text, q.BioReadParams()),
        "read": lambda: q.BioStructure.read(path),
        "read_with_format": lambda: q.BioStructure.read_with_format(path, q.BioCoordinateFormat.Detect),
        "Protein.from_text": lambda: q.Protein.from_text(text),
    }
    with pytest.raises(q.BioReadError) as info:
        calls[road]()
    e = info.value
    if road == "Protein.from_text":
        assert e.kind == "Structure"
        e = e.__cause__
    assert type(e) is q.BioReadError and e.kind == kind
    cause = e.__cause__
    assert type(cause) is inner and cause.kind == kind and str(cause) == str(e)
    if inner is q.BioPdbReadError:
        assert (cause.stage(), cause.line_number(), cause.record_tag()) == (q.BioPdbReadStage.Record, 1, b"ATOM")
    else:
        assert cause.stage() == q.BioMmcifReadStage.AtomSites


# Record names are matched in full, their letters in either case: HETAXX is no atom, hetatm and atom
# are. ATOM keeps columns 5 and 6 for a serial over 99999 pushed left.
ALA = atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0))


@pytest.mark.parametrize("line, atoms", [
    (ALA, 1),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="HETATM"), 1),
    ("ATOM 123456" + ALA[11:], 1),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="HETAXX"), 0),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="hetatm"), 1),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="atom"), 1),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="Atom"), 1),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="hetaxx"), 0),
    (atom(1, " CA ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="atoms"), 0),
])
def test_record_names_are_matched_in_full(line, atoms):
    assert q.BioStructure.from_pdb(card("HEADER    TEST") + line).num_atoms() == atoms


def test_lower_case_records_read_on_every_road(tmp_path):
    lower = card("header    TEST") + atom(1, " N  ", "ALA", "A", 1, (0.0, 0.0, 0.0), record="atom") + \
        atom(2, " CA ", "ALA", "A", 1, (1.45, 0.0, 0.0)) + \
        atom(3, " O  ", "HOH", "B", 2, (5.0, 0.0, 0.0), record="hetatm") + card("end") + \
        atom(4, " C  ", "ALA", "A", 1, (2.0, 1.0, 0.0))
    path = tmp_path / "lower.pdb"
    path.write_text(lower)
    for road, s in {"from_pdb": q.BioStructure.from_pdb(lower), "from_text": q.BioStructure.from_text(lower),
                    "read": q.BioStructure.read(str(path))}.items():
        assert s.num_atoms() == 3, road
    assert q.Protein.from_pdb(lower).to_molecule().num_atoms() == 2  # the water is no part of it


@pytest.mark.parametrize("text, tag, message", [
    # The chain columns hold the two bytes of one letter in UTF-8.
    (ALA[:20] + "\xe9" + ALA[22:], b"ATOM",
     'PDB input failed at line 1 during Record("ATOM"): AtomFields(ChainNameNotRepresentable { bytes: "\xe9" })'),
    ("\0ATOM\n", b"\0ATO", 'PDB input failed at line 1 during Record("\\0ATO"): column 1 holds a NUL byte'),
])
def test_messages_say_texts_in_words(text, tag, message):
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb(text)
    assert str(info.value) == message and info.value.record_tag() == tag


@pytest.mark.parametrize("check_non_ascii", [False, True])
def test_fields_read_whole(check_non_ascii):
    # A field whose number is followed by other bytes, and a non-ASCII letter in the columns
    # beside the insertion code, fail naming line and columns; they read as other numbers before,
    # and the letter made to_pdb() raise a UnicodeDecodeError.
    params = q.BioPdbReadParams(check_non_ascii=check_non_ascii)
    good = atom(1, " CA ", "ALA", "A", 1, (2.66, 6.0, 5.0))
    shifted = good[:30] + "  2.6x6 " + good[38:]
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb_with_params(card("HEADER    TEST") + shifted, params)
    assert info.value.line_number() == 2
    assert str(info.value).endswith("AtomFields(NumberField { first_column: 31, last_column: 38 })")
    letter = good[:27] + "é" + good[28:]
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb_with_params(letter, params)
    assert str(info.value).endswith("AtomFields(NonAsciiColumn { column: 28, byte: 195 })")
    assert q.BioStructure.from_pdb_with_params(good, params).to_pdb().startswith("ATOM      1  CA  ALA A   1")


# Exponent form lets eight columns hold a coordinate beyond the limit every other coordinate input
# refuses; such a line was read, and to_pdb then refused the structure while to_mmcif wrote text
# that from_mmcif refuses.
@pytest.mark.parametrize("field, column", [("  1e+308", 31), (" 1.0e+16", 39), ("-1.1e+15", 47)])
def test_coordinates_beyond_the_limit_are_refused(field, column):
    good = atom(1, " CA ", "ALA", "A", 1, (1.0, 2.0, 3.0))
    line = good[:column - 1] + field + good[column + 7:]
    with pytest.raises(q.BioPdbReadError) as info:
        q.BioStructure.from_pdb(line)
    assert str(info.value).endswith(
        f"AtomFields(CoordinateBeyondLimit {{ first_column: {column}, last_column: {column + 7} }})")
    with pytest.raises(q.BioReadError) as info:
        q.BioStructure.from_text(card("HEADER    TEST") + line)
    assert info.value.kind == "Pdb"
    at_limit = q.BioStructure.from_pdb(good[:column - 1] + " 1.0e+15" + good[column + 7:])
    assert 1e15 in at_limit.coordinates().positions[0]


@needs_shared_data(not (DATA / "1ARM.pdb").exists(), "../shared/data/structures is not there")
def test_shared_entry_reads_every_coordinate_record():
    text = (DATA / "1ARM.pdb").read_text()
    s = q.BioStructure.from_pdb(text)
    assert s.num_atoms() == 2666
    assert s.num_chains() == 1 and s.num_residues() == 530
    assert len(s.source_state().conect_map) == 31
    assert q.Protein.from_pdb(text).num_residues() == 307


def test_parts_text_shows_ids_names_and_spans_in_their_own_forms(entry):
    text = repr(entry.into_parts())
    # Chain A as its four bytes and length; a two-letter name would give len: 2.
    assert "auth_chain_id: Some(PdbChainId { bytes: [65, 0, 0, 0], len: 1 })" in text
    assert "name: ResidueName { bytes: [67, 89, 83, 0], len: 3 }" in text
    assert "serial: Some(PdbAtomSerial(1))" in text and "altloc: Some(AltLocLabel(65))" in text
    assert "model_id: BioModelId(0)" in text and "residue_id: BioResidueId(0)" in text
    assert "marker: PhantomData<BioChainId>" in text and "marker: PhantomData<BioAtomId>" in text
