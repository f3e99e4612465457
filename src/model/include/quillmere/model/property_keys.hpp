// The reserved property keys that readers, writers and perception share, named once so that a
// misspelt key is a compile error rather than a silently missing property. Code outside this table
// names keys through these constants; tests spell them out, so that a change of spelling shows.
#pragma once

#include <string_view>

namespace quillmere::model::keys {

// ---- Molecules, atoms and bonds -----------------------------------------------------------------

/// The molecule's name.
inline constexpr std::string_view k_name = "_Name";
/// Stereo perception has run.
inline constexpr std::string_view k_stereochem_done = "_StereochemDone";
/// CIP labels are current.
inline constexpr std::string_view k_cip_computed = "_CIPComputed";
/// An atom's CIP-style rank.
inline constexpr std::string_view k_cip_rank = "_CIPRank";
/// A molecule whose bond orders are already in the Kekule form MMFF needs.
inline constexpr std::string_view k_mmff_sanitized = "_MMFFSanitized";
/// An atom's or bond's CIP descriptor letter.
inline constexpr std::string_view k_cip_code = "_CIPCode";
/// The neighbour order a CIP label was read in.
inline constexpr std::string_view k_cip_neighbor_order = "_CIPNeighborOrder";
/// The aromatic ring count the SMILES entry stores.
inline constexpr std::string_view k_num_arom = "numArom";
/// Ring-stereo partner atoms.
inline constexpr std::string_view k_ring_stereo_atoms = "_ringStereoAtoms";
/// The other atom a ring-stereo centre is described against.
inline constexpr std::string_view k_ring_stereo_other_atom = "_ringStereoOtherAtom";
/// A ring-stereo candidate.
inline constexpr std::string_view k_ring_stereochem_cand = "_ringStereochemCand";
/// An atom that could be a stereocentre.
inline constexpr std::string_view k_chirality_possible = "_ChiralityPossible";
/// Rank used when perceiving chirality.
inline constexpr std::string_view k_chiral_atom_rank = "_ChiralAtomRank";
/// The permutation of a non-tetrahedral centre.
inline constexpr std::string_view k_chiral_permutation = "_chiralPermutation";
/// A chirality mark that could not be kept.
inline constexpr std::string_view k_broken_chirality = "_brokenChirality";
/// A bond or atom with unknown stereo.
inline constexpr std::string_view k_unknown_stereo = "_UnknownStereo";
/// Chirality from 3D coordinates.
inline constexpr std::string_view k_non_explicit_3d_chirality = "_NonExplicit3DChirality";
/// Bond stereo still to be perceived.
inline constexpr std::string_view k_needs_detect_bond_stereo = "_needsDetectBondStereo";
/// Atom stereo still to be perceived.
inline constexpr std::string_view k_needs_detect_atom_stereo = "_needsDetectAtomStereo";
/// An atom's canonical rank.
inline constexpr std::string_view k_canonical_ranking_number = "_CanonicalRankingNumber";
/// An atom's stereo group.
inline constexpr std::string_view k_stereo_group = "_stereoGroup";
/// The stereo-group tracker of a parsed molecule.
inline constexpr std::string_view k_sg_tracker = "_sgTracker";

// ---- SMILES and CXSMILES reading and writing ----------------------------------------------------

/// The atom that starts a SMILES branch.
inline constexpr std::string_view k_smiles_start = "_SmilesStart";
/// The ring-closure bonds of an atom while parsing.
inline constexpr std::string_view k_ring_closures = "_RingClosures";
/// A bond written without an order.
inline constexpr std::string_view k_unspecified_order = "_unspecifiedOrder";
/// A bond the text wrote "-" at a dummy atom: the read's Kekule step keeps it single. Gone once
/// the read is finished.
inline constexpr std::string_view k_written_single = "_writtenSingle";
/// An atom's position in the CX block.
inline constexpr std::string_view k_cxsmiles_index = "_cxsmilesindex";
/// A bond's position in the CX block.
inline constexpr std::string_view k_cxsmiles_bond_index = "_cxsmilesBondIdx";
/// CX data fields.
inline constexpr std::string_view k_cxsmiles_data = "_CXSMILES_Data";
/// The parsed graph holds query features.
inline constexpr std::string_view k_needs_query_scan = "_NeedsQueryScan";
/// Text written after an atom.
inline constexpr std::string_view k_supplemental_smiles_label = "_supplementalSmilesLabel";
/// Polymer head crossing bonds.
inline constexpr std::string_view k_head_crossings = "_headCrossings";
/// Polymer tail crossing bonds.
inline constexpr std::string_view k_tail_crossings = "_tailCrossings";
/// A ring-closure bond of the writer's traversal.
inline constexpr std::string_view k_traversal_ring_closure_bond = "_TraversalRingClosureBond";
/// The writer's bond order.
inline constexpr std::string_view k_traversal_bond_index_order = "_TraversalBondIndexOrder";
/// A generic query atom label.
inline constexpr std::string_view k_query_atom_generic_label = "_QueryAtomGenericLabel";
/// An atom label.
inline constexpr std::string_view k_atom_label = "atomLabel";
/// The label of a dummy atom.
inline constexpr std::string_view k_dummy_label = "dummyLabel";
/// An atom's map number.
inline constexpr std::string_view k_mol_atom_map_number = "molAtomMapNumber";
/// The attachment point an atom came from.
inline constexpr std::string_view k_from_attachment_point = "_fromAttchpt";
/// Link-node records.
inline constexpr std::string_view k_mol_link_nodes = "_molLinkNodes";
/// The SMARTS writer writes chirality.
inline constexpr std::string_view k_do_iso_smiles = "_doIsoSmiles";
/// The SMARTS writer has written this atom's chirality.
inline constexpr std::string_view k_qatom_has_stereo_set = "_qatomHasStereoSet";
/// Where the SMARTS writer started a fragment.
inline constexpr std::string_view k_traversal_start_point = "_TraversalStartPoint";
/// The written atom and bond orders of a SMARTS text.
inline constexpr std::string_view k_smiles_atom_output_order = "_smilesAtomOutputOrder";
inline constexpr std::string_view k_smiles_bond_output_order = "_smilesBondOutputOrder";

// ---- Mol files ----------------------------------------------------------------------------------

/// An atom's Mol-file value.
inline constexpr std::string_view k_mol_file_value = "molFileValue";
/// A Mol-file inversion flag.
inline constexpr std::string_view k_mol_inversion_flag = "molInversionFlag";
/// A Mol-file parity.
inline constexpr std::string_view k_mol_parity = "molParity";
/// A Mol-file stereo-care flag.
inline constexpr std::string_view k_mol_stereo_care = "molStereoCare";
/// A Mol-file bond configuration.
inline constexpr std::string_view k_mol_file_bond_cfg = "_MolFileBondCfg";
/// A Mol-file bond's end points.
inline constexpr std::string_view k_mol_file_bond_end_points = "_MolFileBondEndPts";
/// A Mol-file bond's attachment.
inline constexpr std::string_view k_mol_file_bond_attach = "_MolFileBondAttach";
/// A Mol-file total valence.
inline constexpr std::string_view k_mol_tot_valence = "molTotValence";
/// A Mol-file reaction role.
inline constexpr std::string_view k_mol_rxn_role = "molRxnRole";
/// A Mol-file reaction component.
inline constexpr std::string_view k_mol_rxn_component = "molRxnComponent";
/// A Mol-file exact-change flag.
inline constexpr std::string_view k_mol_rxn_exachg = "molRxnExachg";
/// A Mol-file bond reacting-centre status.
inline constexpr std::string_view k_mol_react_status = "molReactStatus";
/// A Mol-file substitution count.
inline constexpr std::string_view k_mol_subst_count = "molSubstCount";
/// A Mol-file atom alias.
inline constexpr std::string_view k_mol_file_alias = "molFileAlias";
/// A Mol-file atom query.
inline constexpr std::string_view k_mol_file_atom_query = "_MolFileAtomQuery";
/// A Mol-file bond type.
inline constexpr std::string_view k_mol_file_bond_type = "_MolFileBondType";
/// A Mol-file bond stereo value.
inline constexpr std::string_view k_mol_file_bond_stereo = "_MolFileBondStereo";
/// A Mol-file bond query.
inline constexpr std::string_view k_mol_file_bond_query = "_MolFileBondQuery";
/// The Mol-file header's program line.
inline constexpr std::string_view k_mol_file_info = "_MolFileInfo";
/// The Mol-file header's comment line.
inline constexpr std::string_view k_mol_file_comments = "_MolFileComments";
/// The Mol-file chiral flag.
inline constexpr std::string_view k_mol_file_chiral_flag = "_MolFileChiralFlag";
/// A Mol-file PXA value.
inline constexpr std::string_view k_mol_file_pxa = "_MolFile_PXA";
/// A Mol-file attachment order without a neighbour list.
inline constexpr std::string_view k_mol_attach_order = "molAttachOrder";
/// A Mol-file ring-bond count.
inline constexpr std::string_view k_mol_ring_bond_count = "molRingBondCount";
/// A Mol-file atom sequence id.
inline constexpr std::string_view k_mol_atom_seq_id = "molAtomSeqId";
/// A Mol-file atom sequence name.
inline constexpr std::string_view k_mol_atom_seq_name = "molAtomSeqName";
/// A Mol-file atom class.
inline constexpr std::string_view k_mol_atom_class = "molAtomClass";
/// A Mol-file R-group label number.
inline constexpr std::string_view k_mol_file_r_label = "_MolFileRLabel";
/// Hydrogens implied by zero-order bonds.
inline constexpr std::string_view k_zbo_h = "_ZBO_H";

// ---- Stores and attachment points ---------------------------------------------------------------

/// The list of computed properties in a store.
inline constexpr std::string_view k_computed_props = "__computedProps";
/// Rings beyond the smallest set.
inline constexpr std::string_view k_extra_rings = "extraRings";
/// An atom's attachment-point value.
inline constexpr std::string_view k_mol_attach_point = "molAttachPoint";
/// The SMILES text of an attachment point.
inline constexpr std::string_view k_smiles_symbol = "smilesSymbol";

// ---- Substance-group fields ---------------------------------------------------------------------

/// A substance group's record number.
inline constexpr std::string_view k_group_index = "index";
/// A substance group's parent record number.
inline constexpr std::string_view k_group_parent = "PARENT";
/// A substance group's type.
inline constexpr std::string_view k_group_type = "TYPE";
/// A substance group's subtype.
inline constexpr std::string_view k_group_subtype = "SUBTYPE";
/// A polymer group's connectivity.
inline constexpr std::string_view k_group_connect = "CONNECT";
/// A substance group's label.
inline constexpr std::string_view k_group_label = "LABEL";
/// A data group's coordinates.
inline constexpr std::string_view k_group_coords = "COORDS";
/// A data group's field name.
inline constexpr std::string_view k_group_field_name = "FIELDNAME";
/// A data group's field information.
inline constexpr std::string_view k_group_field_info = "FIELDINFO";
/// A data group's field tag.
inline constexpr std::string_view k_group_field_tag = "FIELDTAG";
/// A data group's display record.
inline constexpr std::string_view k_group_field_disp = "FIELDDISP";
/// A data group's query operator.
inline constexpr std::string_view k_group_query_op = "QUERYOP";
/// A data group's values.
inline constexpr std::string_view k_group_data_fields = "DATAFIELDS";
/// A substance group's external id.
inline constexpr std::string_view k_group_external_id = "ID";
/// A substance group's component number.
inline constexpr std::string_view k_group_component_number = "COMPNO";
/// A data group's query type.
inline constexpr std::string_view k_group_query_type = "QUERYTYPE";

/// The comment line of an XYZ block.
inline constexpr std::string_view k_file_comments = "_FileComments";
/// A Mol2 atom's name, Tripos atom type and partial-charge text, and the molecule's charge type.
inline constexpr std::string_view k_tripos_atom_name = "_TriposAtomName";
inline constexpr std::string_view k_tripos_atom_type = "_TriposAtomType";
inline constexpr std::string_view k_tripos_partial_charge = "_TriposPartialCharge";
inline constexpr std::string_view k_tripos_charge_type = "_TriposChargeType";

}  // namespace quillmere::model::keys
