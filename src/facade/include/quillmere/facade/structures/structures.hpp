// The structure vocabulary of the binding: the structure library's values, rows, residue tables,
// selections and files, named in the facade so that the Python layer depends on the facade alone.
// Only names; each is the structure library's own.
#pragma once

#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/pdb_read.hpp"
#include "quillmere/bio/pdb_write.hpp"
#include "quillmere/bio/protein.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/bio/selection.hpp"
#include "quillmere/bio/structure.hpp"
#include "quillmere/bio/structure_read.hpp"
#include "quillmere/bio/to_molecule.hpp"

namespace quillmere::facade {

using bio::AtomAddress;
using bio::AtomName;
using bio::AtomSourceIds;
using bio::BioAssembly;
using bio::BioAssemblyGenerator;
using bio::BioAssemblyOperator;
using bio::BioAssemblySpecialKind;
using bio::BioAsu;
using bio::BioAtomRow;
using bio::BioBasicRefinementInfo;
using bio::BioChainRow;
using bio::BioCisPep;
using bio::BioConnection;
using bio::BioConnectionKind;
using bio::BioCoordinateFormat;
using bio::BioDiffractionInfo;
using bio::BioEntityRow;
using bio::BioExperimentalCrystalInfo;
using bio::BioExperimentInfo;
using bio::BioHelix;
using bio::BioHelixClass;
using bio::BioMetadata;
using bio::BioMmcifWriteParams;
using bio::BioModelRow;
using bio::BioModRes;
using bio::BioMoleculeParams;
using bio::BioNcsOperator;
using bio::BioPdbReadParams;
using bio::BioPdbWriteParams;
using bio::BioReadParams;
using bio::BioRefinementInfo;
using bio::BioRefinementRestraint;
using bio::BioReflectionsInfo;
using bio::BioResidueId;
using bio::BioResidueRow;
using bio::BioRowSpan;
using bio::BioSelection;
using bio::BioSheet;
using bio::BioSoftwareClassification;
using bio::BioSoftwareItem;
using bio::BioStrand;
using bio::BioStructure;
using bio::BioStructureParts;
using bio::BioStructureSourceState;
using bio::BioTlsGroup;
using bio::BioTlsSelection;
using bio::BioTransform;
using bio::ChainSourceIds;
using bio::EntitySourceIds;
using bio::Matrix3;
using bio::PdbSeqId;
using bio::Protein;
using bio::ResidueAddress;
using bio::ResidueIdentity;
using bio::ResidueInfo;
using bio::ResidueInfoKind;
using bio::ResidueSourceIds;

using bio::expand_one_letter_sequence;
using bio::k_residue_count;
using bio::lookup_residue_identity;
using bio::parse_cid;
using bio::read_bio_structure_file;
using bio::read_bio_structure_text;
using bio::read_pdb;
using bio::residue_code_name;
using bio::residue_info;
using bio::residue_info_kind_text;
using bio::residue_name_for_one_letter;
using bio::select_atom_ids;
using bio::to_cid;
using bio::translated;
using bio::trim_identifier_text;
using bio::validate_structure_parts;
using bio::with_selection;
using bio::write_mmcif_file;
using bio::write_mmcif_structure;
using bio::write_pdb_file;
using bio::write_pdb_structure;

}  // namespace quillmere::facade
