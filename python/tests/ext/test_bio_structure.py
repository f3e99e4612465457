"""BioStructure, its rows and the protein view, through the test-only module: it builds the small
structures that no reader makes yet. Rows and references are snapshots of the value they came from."""
import pytest

import qm_error_test as t


def test_parts_round_trip_keeps_the_source():
    s = t.bio_structure("three_residues")
    parts = s.into_parts()
    again = t.BioStructure.from_parts(parts)
    assert repr(again.into_parts()) == repr(parts)
    assert [a.name() for a in again.atoms()] == [a.name() for a in s.atoms()]
    assert repr(s) == "BioStructure(models=1, chains=1, residues=3, atoms=7, entities=1)"
    assert t.BioStructure.validate_parts(parts) is None
    # Two structures from one parts object are independent values.
    assert t.BioStructure.from_parts(parts) is not t.BioStructure.from_parts(parts)
    assert parts.input_format == 3


def test_parts_repr_shows_every_field():
    text = repr(t.bio_structure("empty").into_parts())
    assert text.startswith("BioStructureParts(BioStructureParts { input_format: Unknown, models: [], chains: [], ")
    assert text.endswith(", crystal: None, ncs_operators: [], assemblies: [] })")
    text = repr(t.bio_structure("three_residues").into_parts())
    # Spans name the row-id type they count; row ids and bounded names print as their own types.
    assert ("models: [BioModelRow { chain_span: BioRowSpan { start: 0, len: 1, marker: PhantomData<BioChainId> }, "
            "source_model_number: Some(1) }]") in text
    assert "residue_span: BioRowSpan { start: 0, len: 3, marker: PhantomData<BioResidueId> }" in text
    assert "atom_span: BioRowSpan { start: 0, len: " in text and "marker: PhantomData<BioAtomId> }" in text
    assert "model_id: BioModelId(0)" in text and "chain_id: BioChainId(0)" in text
    assert "residue_id: BioResidueId(0)" in text
    assert "name: ResidueName { bytes: [65, 76, 65, 0], len: 3 }" in text
    assert "altloc: Some(AltLocLabel(65))" in text


@pytest.mark.parametrize("case, kind, fields, message", [
    ("no_models", "IncompleteCoverage", {"table": "models->chains", "covered": 0, "table_len": 2},
     'IncompleteCoverage { table: "models->chains", covered: 0, table_len: 2 }'),
    ("gap", "NonContiguousSpan", {"table": "models->chains", "expected_start": 1, "actual_start": 2}, None),
    ("huge_span", "RowSpanOutOfBounds", {"start": 1, "len": 4294967295, "table_len": 2},
     "RowSpanOutOfBounds { start: 1, len: 4294967295, table_len: 2 }"),
    ("parent", "ParentMismatch", {"table": "chains", "index": 1}, None),
    ("subchain", "EntitySubchainMismatch", {"entity_id": 0, "subchain": "B"},
     'EntitySubchainMismatch { entity_id: BioEntityId(0), subchain: "B" }'),
    ("coordinates", "CoordinateCountMismatch", {"atom_count": 8, "coordinate_count": 7}, None),
    ("earliest", "NonContiguousSpan", {"expected_start": 1, "actual_start": 0}, None),
])
def test_validation_reports_the_first_fault(case, kind, fields, message):
    parts = t.bio_broken_parts(case)
    for call in (t.BioStructure.validate_parts, t.BioStructure.from_parts):
        with pytest.raises(t.BioStructureError) as info:
            call(parts)
        e = info.value
        assert (e.domain, e.kind) == ("bio", kind)
        assert {k: getattr(e, k) for k in fields} == fields
        if message:
            assert str(e) == message
    assert t.BioStructure.validate_parts(t.bio_broken_parts("valid")) is None


def test_parts_argument_must_be_parts():
    s = t.bio_structure("three_residues")
    with pytest.raises(TypeError, match="is not an instance of 'BioStructureParts'"):
        t.BioStructure.from_parts(s)  # type: ignore[arg-type]
    assert s.num_atoms() == 7


def test_counts_views_and_indexing():
    s = t.bio_structure("three_models")
    assert (len(s), s.num_models(), s.num_chains(), s.num_residues(), s.num_atoms()) == (3, 3, 3, 3, 3)
    assert s[-1].id() == 2 and s[0].source_model_number() == 1
    for bad in (3, -4):
        with pytest.raises(IndexError, match="^BioStructure model index out of range$"):
            s[bad]
    assert [c.id() for c in s[1].chains()] == [1]
    assert s.input_format() == "Unknown"


def test_rows_walk_the_hierarchy():
    s = t.bio_structure("three_residues")
    (chain,) = s.chains()
    assert (len(chain), chain.kind(), chain.model_id(), chain.entity_id()) == (3, "Unknown", 0, 0)
    assert chain.source().auth_chain_id() == "A" and chain.source().label_asym_id() == "A"
    assert [a.id() for a in chain.atoms()] == list(range(7))
    ala = chain.residues()[0]
    assert (ala.name(), ala.kind(), ala.code(), len(ala)) == ("ALA", "AminoAcid", 0, 4)
    assert ala.info().name() == "ALA"
    assert ala.source().seq_id().seq_num() == 1 and ala.source().seq_id().ins_code() is None
    assert ala.source().label_seq_id() == 1 and ala.source().subchain_id() == "A"
    atom = ala.atoms()[1]
    assert (atom.name(), atom.altloc(), atom.element_symbol(), atom.position()) == ("CA", "A", "C", (1.0, 0.0, 0.0))
    assert atom.element().atomic_number() == 6 and atom.residue_id() == 0 and atom.source().serial() is None
    (entity,) = s.entities()
    assert (len(entity), entity.kind(), entity.full_sequence(), entity.subchains()) == (2, "Polymer", ["ALA", "GLY"], ["A"])
    assert entity.source().source_entity_id() == "1"
    assert s.coordinates().positions[6] == [6.0, 0.0, 0.0] and len(s.coordinates()) == 7
    assert (s.name(), s.ncs_oper_identity_id(), s.ter_status(), s.has_origx()) == ("TEST", "1", 0, False)


def test_lookups():
    s = t.bio_structure("three_residues")
    ca = t.AtomName.from_ascii(b"CA")
    cb = t.AtomName.from_ascii(b"CB")
    label_b = t.AltLocLabel(66)
    assert s.find_atom(0, ca, t.AltLocRequest.Any, None)[0] == 1
    assert s.find_atom(0, ca, t.AltLocRequest.Exact(label_b), None)[0] == 2
    assert s.find_atom(0, ca, t.AltLocRequest.Exact(None), None) is None
    # An unlabeled atom answers every request; the element filter compares atomic numbers.
    assert s.find_atom(0, cb, t.AltLocRequest.Exact(label_b), None)[0] == 3
    assert s.find_atom(0, cb, t.AltLocRequest.Any, t.Element.from_atomic_number(8)) is None
    assert s.find_atom(7, ca, t.AltLocRequest.Any, None) is None
    atom_id, row = s.atom_by_altloc(0, ca, label_b)
    assert atom_id == row.id() == 2
    assert s.atom_by_altloc(0, cb, None)[0] == 3
    with pytest.raises(t.BioStructureError) as info:
        s.atom_by_altloc(0, ca, None)
    assert (info.value.kind, str(info.value)) == ("AtomNotFound", "AtomNotFound")
    assert s.residue_atoms(3) is None and [a.id() for a in s.residue_atoms(2)] == [6]
    assert s.atom_position(7) is None and s.atom_position(0) == [0.0, 0.0, 0.0]
    assert s.find_entity("1")[0] == 0 and s.find_entity("") is None
    assert s.find_entity_of_subchain("A")[1].id() == 0 and s.find_entity_of_subchain("") is None


@pytest.mark.parametrize("residue", [7, 4294967295])
def test_atom_by_altloc_on_a_missing_residue(residue):
    s = t.bio_structure("three_residues")
    with pytest.raises(t.BioStructureError) as info:
        s.atom_by_altloc(residue, t.AtomName.from_ascii(b"CA"), None)
    e = info.value
    assert (e.kind, e.table, e.index, e.table_len) == ("RowReferenceOutOfBounds", "residues", residue, 3)
    assert str(e) == f'RowReferenceOutOfBounds {{ table: "residues", index: {residue}, table_len: 3 }}'


def test_row_id_range():
    s = t.bio_structure("three_residues")
    with pytest.raises(OverflowError):
        s.atom_by_altloc(4294967296, t.AtomName.from_ascii(b"CA"), None)
    with pytest.raises(OverflowError):
        s.residue_atoms(-1)


def test_pdb_names_are_found_as_shown():
    s = t.bio_structure("pdb_names")
    atom = s.atoms()[1]
    assert atom.name() == "CA"
    assert s.find_atom(0, t.AtomName.from_ascii(b"CA"), t.AltLocRequest.Any, None)[0] == 1
    assert s.find_atom(0, t.AtomName.from_ascii(b" CA "), t.AltLocRequest.Any, None)[0] == 1


def test_atom_name_and_labels():
    assert t.AtomName.from_ascii(b"ABCDE") is None
    assert t.AtomName.from_ascii(bytes([200])) is None
    assert t.AtomName.from_ascii(b"").as_str() == ""
    assert t.AtomName.from_ascii(b" CA ").as_bytes() == b" CA "
    for bad in (bytearray(b"CA"), "CA"):
        with pytest.raises(TypeError):
            t.AtomName.from_ascii(bad)  # type: ignore[arg-type]
    assert t.AltLocLabel(65).value() == 65
    for bad in (256, -1):
        with pytest.raises(OverflowError):
            t.AltLocLabel(bad)
    with pytest.raises(TypeError):
        t.AltLocRequest.Exact(65)  # type: ignore[arg-type]


def test_protein_projection():
    s = t.bio_structure("mixed")
    p = s.protein()
    assert repr(p) == "Protein(chains=2, residues=3, atoms=4)"
    assert (p.num_models(), len(p)) == (2, 2)
    assert [r.name() for r in p.residues()] == ["ALA", "MSE", "GLY"]
    assert [a.name() for a in p.atoms()] == ["N", "CA", "SE", "CA"]
    assert [c.row().model_id() for c in p.chains()] == [0, 1]
    assert [a.id() for a in p.chains()[0].atoms()] == [a.id() for r in p.chains()[0].residues() for a in r.atoms()]
    mse = p.residues()[1]
    assert (mse.kind(), mse.fasta_code(), mse.is_modified_amino_acid(), mse.parent_standard_code()) == \
        ("AminoAcid", "X", True, 16)
    assert p.atoms()[2].position() == (5.0, 0.0, 0.0) and p.atoms()[2].residue().name() == "MSE"
    assert p[-1].id() == 1 and p.chain(2) is None
    for bad in (2, -3):
        with pytest.raises(IndexError, match="^Protein chain index out of range$"):
            p[bad]
    summary = p.selection_summary()
    assert (summary.chains, summary.residues, summary.atoms) == (2, 3, 4)
    back = p.as_bio_structure()
    assert back.num_atoms() == 4 and back.crystal().space_group_number() == 4
    assert s.num_atoms() == 8


def test_protein_of_a_structure_without_amino_acids_is_empty():
    p = t.bio_structure("ligands").protein()
    assert (p.num_models(), p.num_chains(), p.num_atoms()) == (0, 0, 0)


def test_rows_are_snapshots():
    s = t.bio_structure("three_residues")
    atom = s.atoms()[0]
    chain = s[0].chains()[0]
    del s
    assert atom.name() == "N" and len(chain) == 3
    src = chain.source()
    assert src.auth_chain_id() == chain.source().auth_chain_id()
    assert src is not chain.source()
    with pytest.raises(AttributeError):
        atom.name = "X"  # type: ignore[method-assign]


def test_records_are_copies():
    s = t.bio_structure("three_residues")
    meta = s.metadata()
    (experiment,) = meta.experiments
    assert (experiment.method, meta.solved_by, len(experiment.shells)) == ("X-RAY DIFFRACTION", "MR", 2)
    first, second = experiment.reflections, experiment.reflections
    assert first is not second and first.resolution_high == second.resolution_high == 1.5
    assert meta.experiments is not meta.experiments
    with pytest.raises(AttributeError):
        meta.solved_by = "X"  # type: ignore[misc]
    assert s.metadata().solved_by == "MR"
    (link,) = s.connections()
    assert (link.name, link.kind, link.asu) == ("disulf1", t.BioConnectionKind.Disulf, t.BioAsu.Any)
    assert link.partner1.chain_name == "A" and link.partner1.residue.sequence_number == 1
    assert link.partner1.residue.insertion_code is None and link.partner1.residue.name == "ALA"
    assert link.reported_sym == [0, 0, 0, 0]
    (ncs,) = s.ncs_operators()
    assert (ncs.id, ncs.given, ncs.transform.translation) == ("2", False, [1.0, 2.0, 3.0])
    assert ncs.transform.matrix == [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    state = s.source_state()
    assert list(state.conect_map) == [1, 5] and state.conect_map[5] == [1, 2]
    assert state.info == {"_struct_ncs_oper.id": "1"} and state.name == "TEST"
    assert s.origx().translation == [0.0, 0.0, 0.0]
    assert s.assemblies() == [] and s.helices() == [] and s.sheets() == []
