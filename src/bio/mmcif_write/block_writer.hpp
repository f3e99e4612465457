// The mmCIF writer's one data block, filled category by category in a fixed order. The categories
// are written by the files of this folder: the header and run here and in writer.cpp, the entities
// and their references (entities.cpp), the experiment (experiment.cpp), the refinement and the
// software (refinement.cpp), the assemblies and the symmetry blocks (assemblies.cpp), the
// annotations of residues and atoms (annotations.cpp) and the atom sites (atom_sites.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mmcif_write/value_text.hpp"
#include "quillmere/bio/identifiers.hpp"
#include "quillmere/bio/lookup.hpp"
#include "quillmere/bio/mmcif_write.hpp"
#include "quillmere/bio/structure.hpp"

namespace quillmere::bio::mmcif_write {

class MmcifBlockWriter {
 public:
  MmcifBlockWriter(const BioStructure& s, const BioMmcifWriteParams& p, CifBlock& block)
      : s_(s), p_(p), block_(block) {}

  Result<void, BioMmcifWriteError> run();

 private:
  // writer.cpp
  Result<void, BioMmcifWriteError> header();
  void title_keywords();

  // entities.cpp
  Result<void, BioMmcifWriteError> entities();
  Result<void, BioMmcifWriteError> entity_polys();
  Result<void, BioMmcifWriteError> chem_comps();
  Result<void, BioMmcifWriteError> struct_asyms();
  Result<void, BioMmcifWriteError> struct_refs();
  Result<void, BioMmcifWriteError> entity_poly_seq();
  // Subchain id -> the author chain holding it in the first model; a later chain wins.
  Result<std::map<std::string, std::string, std::less<>>, BioMmcifWriteError> strand_map() const;
  struct RefNumbers {
    std::optional<std::int32_t> label_begin, label_end;
    PdbSeqId auth_begin, auth_end;
  };
  Result<RefNumbers, BioMmcifWriteError> ref_numbers(const BioEntityDbRef& db, std::string_view subchain,
                                                     std::string_view chain_id) const;

  // experiment.cpp
  Result<void, BioMmcifWriteError> exptl();
  Result<void, BioMmcifWriteError> diffrn();
  Result<void, BioMmcifWriteError> reflns();

  // refinement.cpp
  Result<void, BioMmcifWriteError> refine();
  Result<void, BioMmcifWriteError> refine_shells();
  Result<void, BioMmcifWriteError> tls_groups();
  Result<void, BioMmcifWriteError> software();

  // assemblies.cpp
  Result<void, BioMmcifWriteError> assemblies();
  Result<std::string, BioMmcifWriteError> generator_asyms(const BioAssemblyGenerator& g) const;
  Result<void, BioMmcifWriteError> ncs();
  [[nodiscard]] bool has_origx() const noexcept;
  void origx();
  void scale();

  // annotations.cpp
  Result<void, BioMmcifWriteError> helices();
  Result<void, BioMmcifWriteError> sheets();
  Result<void, BioMmcifWriteError> connections();
  Result<void, BioMmcifWriteError> cis_peptides();
  Result<void, BioMmcifWriteError> modified_residues();
  Result<std::optional<AtomAddressMatch>, BioMmcifWriteError> resolve(const AtomAddress& address,
                                                                      BioModelId model = 0) const;
  [[nodiscard]] std::string auth_seq_text(const BioResidueRow& r) const;
  [[nodiscard]] std::array<std::string, 6> residue_columns(BioResidueId index) const;
  [[nodiscard]] std::array<std::string, 8> partner_columns(const AtomAddressMatch& m, const AtomAddress& address) const;

  // atom_sites.cpp
  struct AtomSiteColumns;
  struct ResidueSiteTexts;
  struct AnisoRow;
  Result<void, BioMmcifWriteError> atom_types();
  Result<void, BioMmcifWriteError> atom_sites();
  [[nodiscard]] AtomSiteColumns atom_site_columns() const;
  [[nodiscard]] ResidueSiteTexts residue_site_texts(const BioResidueRow& r) const;
  Result<void, BioMmcifWriteError> anisotropic_sites(std::vector<AnisoRow> aniso);
  bool is_hetatm(const BioResidueRow& r) const;
  std::string entity_text(const BioResidueRow& r) const;

  // ---- shared by the categories ----------------------------------------------------------------

  [[nodiscard]] std::string_view name_text(std::string_view raw) const noexcept {
    return identifier_text(raw, s_.input_format());
  }

  static Result<BioRowSpan, BioMmcifWriteError> checked(BioRowSpan span, std::size_t table_len) {
    if (span.end() > table_len)
      return fail(BioMmcifWriteError::Structure{
          errors::BioStructureError::RowSpanOutOfBounds{span.start, span.len, static_cast<std::uint64_t>(table_len)}});
    return span;
  }

  // The walk of the first model's residues, chain by chain; `visit` gets (chain, residue).
  template <class Visit>
  Result<void, BioMmcifWriteError> first_model_residues(Visit&& visit) const {
    if (s_.models().empty()) return {};
    QM_TRY(const BioRowSpan chains, checked(s_.models().front().chain_span, s_.chains().size()));
    for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
      const BioChainRow& chain = s_.chains()[c];
      QM_TRY(const BioRowSpan residues, checked(chain.residue_span, s_.residues().size()));
      for (std::uint64_t r = residues.start; r < residues.end(); ++r) visit(chain, s_.residues()[r]);
    }
    return {};
  }

  const BioStructure& s_;
  const BioMmcifWriteParams& p_;
  CifBlock& block_;
  std::string entry_id_;
};

}  // namespace quillmere::bio::mmcif_write
