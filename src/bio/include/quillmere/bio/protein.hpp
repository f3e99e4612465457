// The protein projection: a structure reduced to its amino-acid residues.
#pragma once

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"

namespace quillmere::bio {

using errors::ProteinProjectionError;

/// A structure that holds only amino-acid residues, in chains of kind Protein; made by `project`.
class Protein {
 public:
  /// Keeps the amino-acid residues with all their atoms, the chains and models that still hold
  /// residues and the entities they name, renumbered densely in source order; the other tables are
  /// copied, assemblies dropped. The result shares no table with `source`.
  [[nodiscard]] static Result<Protein, ProteinProjectionError> project(const BioStructure& source);

  /// A protein from a structure edited from a protein's (a selection copy, a translation): the
  /// tables must validate and every residue must be an amino acid.
  [[nodiscard]] static Result<Protein, ProteinProjectionError> from_edited(BioStructure s);

  [[nodiscard]] const BioStructure& structure() const noexcept { return structure_; }

 private:
  explicit Protein(BioStructure s) : structure_(std::move(s)) {}
  BioStructure structure_;
};

}  // namespace quillmere::bio
