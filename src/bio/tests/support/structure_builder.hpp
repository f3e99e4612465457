// Small structures for the bio tests: chains of named residues, one atom row per listed atom name.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "quillmere/bio/residue.hpp"
#include "quillmere/bio/structure.hpp"

namespace quillmere::bio::testing {

// Fills a parts record row by row, so that a test can state a structure without PDB text. Models,
// chains and residues each address their children by a start and a length in flat arrays, which
// holds because a parent's children are appended one after another. A model has to be opened
// before its first chain, as a chain is counted in the last model. Rows can still be edited
// through parts() before build() makes the structure.
struct ResidueSpec {
  std::string_view name;
  std::vector<std::string_view> atoms;
  std::int32_t seq_num = 0;
};

/// Appends rows to a parts record in hierarchy order and keeps the spans consistent.
class PartsBuilder {
 public:
  PartsBuilder& model() {
    parts_.models.push_back({{static_cast<std::uint32_t>(parts_.chains.size()), 0}, std::nullopt});
    return *this;
  }
  PartsBuilder& chain(std::string_view auth_id, std::initializer_list<ResidueSpec> residues) {
    auto& m = parts_.models.back();
    BioChainRow c;
    c.model_id = static_cast<BioModelId>(parts_.models.size() - 1);
    c.residue_span.start = static_cast<std::uint32_t>(parts_.residues.size());
    c.source.auth_chain_id = PdbChainId::from_ascii(auth_id);
    const auto chain_id = static_cast<BioChainId>(parts_.chains.size());
    for (const auto& r : residues) {
      BioResidueRow row;
      row.chain_id = chain_id;
      row.name = *ResidueName::from_ascii(r.name);
      row.residue_info_kind = residue_info(lookup_residue_identity(r.name)).kind;
      row.kind = residue_kind_of(row.residue_info_kind);
      row.source.seq_id = PdbSeqId{r.seq_num, std::nullopt};
      row.atom_span.start = static_cast<std::uint32_t>(parts_.atoms.size());
      for (auto a : r.atoms) {
        BioAtomRow atom;
        // The residue row is pushed only after its atoms, so the current row count is the index it
        // is about to get.
        atom.residue_id = static_cast<BioResidueId>(parts_.residues.size());
        atom.name = *AtomName::from_ascii(a);
        parts_.atoms.push_back(atom);
        // Positions run parallel to the atom rows, and x is the atom's index in the whole record:
        // the third atom lies at (2, 0, 0).
        double x = static_cast<double>(parts_.coordinates.positions.size());
        parts_.coordinates.positions.push_back({x, 0, 0});
      }
      row.atom_span.len = static_cast<std::uint32_t>(parts_.atoms.size() - row.atom_span.start);
      parts_.residues.push_back(row);
    }
    c.residue_span.len = static_cast<std::uint32_t>(parts_.residues.size() - c.residue_span.start);
    parts_.chains.push_back(c);
    m.chain_span.len += 1;
    return *this;
  }
  BioStructureParts& parts() { return parts_; }
  BioStructure build() const { return *BioStructure::from_parts(parts_); }

 private:
  BioStructureParts parts_;
};

}  // namespace quillmere::bio::testing
