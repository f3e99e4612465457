// The protein projection: marks, renumbering and the rebuilt hierarchy tables.
#include <limits>

#include "quillmere/bio/protein.hpp"
#include "quillmere/bio/residue.hpp"

namespace quillmere::bio {

namespace {

using PE = ProteinProjectionError;
using SE = BioStructureError;
// Largest row count or index that the projection stores; new_index and make_span test against it
// before they narrow to 32 bits.
constexpr std::uint64_t k_u32_max = std::numeric_limits<std::uint32_t>::max();

// Tests a range of enumerator values, so Aa through Maa must stay adjacent in the enum. A kind
// inserted between them would count as an amino acid here.
bool is_amino_acid_kind(ResidueInfoKind k) noexcept { return k >= ResidueInfoKind::Aa && k <= ResidueInfoKind::Maa; }

// The end of a span is exclusive, so a span that ends exactly at the table size passes: start 3
// with len 2 fits 5 rows, but not 4.
Result<void, PE> check_projection_span(BioRowSpan span, std::size_t len) {
  if (span.end() > len) return fail(PE::Structure{SE::RowSpanOutOfBounds{span.start, span.len, len}});
  return {};
}

// Turns the current size of an output table into the index its next row will get. The test comes
// before the cast, which would otherwise wrap silently.
Result<std::uint32_t, PE> new_index(std::size_t n) {
  if (n > k_u32_max) return fail(PE::Structure{SE::RowIndexTooLarge{n}});
  return static_cast<std::uint32_t>(n);
}

// Start and length are tested one by one before their sum. This keeps the 64-bit addition from
// wrapping, and both casts in the overflow error are exact by then.
Result<BioRowSpan, PE> make_span(std::uint64_t start, std::uint64_t len) {
  if (start > k_u32_max) return fail(PE::Structure{SE::RowIndexTooLarge{start}});
  if (len > k_u32_max) return fail(PE::Structure{SE::RowIndexTooLarge{len}});
  if (start + len > k_u32_max)
    return fail(PE::Structure{SE::RowSpanOverflow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(len)}});
  return BioRowSpan{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(len)};
}

// A row without an entity stays without one. A reference that lies past the map, or whose entity
// got no new index, is an error rather than a silently dropped link.
Result<std::optional<BioEntityId>, PE> map_entity(const std::vector<std::optional<std::uint32_t>>& map,
                                                  std::optional<BioEntityId> old) {
  if (!old) return std::optional<BioEntityId>{};
  if (*old >= map.size() || !map[*old]) return fail(PE::MissingEntityMapping{errors::BioEntityId{*old}});
  return std::optional<BioEntityId>{*map[*old]};
}

}  // namespace

// Works in two passes. The first marks amino-acid residues and passes the marks up to chains,
// models and entities; the second copies the marked rows in their old order and gives them dense
// new indices. Chains and models without an amino-acid residue disappear.
Result<Protein, ProteinProjectionError> Protein::project(const BioStructure& s) {
  const auto& models = s.models();
  const auto& chains = s.chains();
  const auto& residues = s.residues();
  const auto& atoms = s.atoms();
  const auto& entities = s.entities();
  const auto& positions = s.coordinates().positions;

  std::vector<std::uint8_t> residue_mark(residues.size()), chain_mark(chains.size()), model_mark(models.size()),
      entity_mark(entities.size());
  for (std::size_t r = 0; r < residues.size(); ++r) residue_mark[r] = is_amino_acid_kind(residues[r].residue_info_kind);
  for (std::size_t c = 0; c < chains.size(); ++c) {
    // The span is tested before the loop below uses it to index residue_mark.
    QM_TRY_VOID(check_projection_span(chains[c].residue_span, residues.size()));
    for (std::uint64_t r = chains[c].residue_span.start; r < chains[c].residue_span.end(); ++r)
      chain_mark[c] = chain_mark[c] | residue_mark[r];
  }
  // Needs finished chain marks, so it runs after the chain loop. A model with no chains, or with
  // unmarked chains only, stays unmarked.
  for (std::size_t m = 0; m < models.size(); ++m) {
    QM_TRY_VOID(check_projection_span(models[m].chain_span, chains.size()));
    for (std::uint64_t c = models[m].chain_span.start; c < models[m].chain_span.end(); ++c)
      model_mark[m] = model_mark[m] | chain_mark[c];
  }
  // Entity references out of range have no mark, so the mapping step reports them.
  auto mark_entity = [&](std::optional<BioEntityId> e) {
    if (e && *e < entity_mark.size()) entity_mark[*e] = 1;
  };
  // Entities are marked from kept rows only: an entity referenced just by a water or ligand
  // residue is left out, even when that residue sits in a kept chain.
  for (std::size_t c = 0; c < chains.size(); ++c) {
    if (!chain_mark[c]) continue;
    mark_entity(chains[c].entity_id);
    for (std::uint64_t r = chains[c].residue_span.start; r < chains[c].residue_span.end(); ++r)
      if (residue_mark[r]) mark_entity(residues[r].entity_id);
  }

  BioStructureParts out;
  out.input_format = s.input_format();
  // Maps old entity indices to new ones, with an empty slot for a dropped entity. Marks 1, 0, 1
  // give the new indices 0, none, 1.
  std::vector<std::optional<std::uint32_t>> entity_map(entities.size());
  for (std::size_t e = 0; e < entities.size(); ++e) {
    if (!entity_mark[e]) continue;
    QM_TRY(std::uint32_t id, new_index(out.entities.size()));
    entity_map[e] = id;
    out.entities.push_back(entities[e]);
  }

  for (std::size_t m = 0; m < models.size(); ++m) {
    if (!model_mark[m]) continue;
    // The model row is appended only after its chains, but the current size of the table is
    // already its final index, so the chains can name it. Chains and residues below work the same
    // way.
    QM_TRY(std::uint32_t model_id, new_index(out.models.size()));
    QM_TRY_VOID(check_projection_span(models[m].chain_span, chains.size()));
    // Remembered before any chain is appended; the difference to the size afterwards is the number
    // of chains kept for this model.
    const std::size_t chain_start = out.chains.size();
    for (std::uint64_t c = models[m].chain_span.start; c < models[m].chain_span.end(); ++c) {
      if (!chain_mark[c]) continue;
      QM_TRY(std::uint32_t chain_id, new_index(out.chains.size()));
      const BioChainRow& chain = chains[c];
      QM_TRY_VOID(check_projection_span(chain.residue_span, residues.size()));
      const std::size_t residue_start = out.residues.size();
      for (std::uint64_t r = chain.residue_span.start; r < chain.residue_span.end(); ++r) {
        if (!residue_mark[r]) continue;
        QM_TRY(std::uint32_t residue_id, new_index(out.residues.size()));
        const BioResidueRow& res = residues[r];
        // Atom spans were not looked at in the marking pass, so this is the first test before
        // atoms are indexed.
        QM_TRY_VOID(check_projection_span(res.atom_span, atoms.size()));
        const std::size_t atom_start = out.atoms.size();
        for (std::uint64_t a = res.atom_span.start; a < res.atom_span.end(); ++a) {
          BioAtomRow atom = atoms[a];
          // The atom must name the new residue index, because check_spans compares it with the
          // position of the parent row.
          atom.residue_id = residue_id;
          atom.pdb_coordinate_text.reset();
          out.atoms.push_back(std::move(atom));
          // A structure missing a position here fails validation below rather than reading past the table.
          if (a < positions.size()) out.coordinates.positions.push_back(positions[a]);
        }
        QM_TRY(BioRowSpan atom_span, make_span(atom_start, out.atoms.size() - atom_start));
        QM_TRY(auto entity, map_entity(entity_map, res.entity_id));
        BioResidueRow row = res;
        row.atom_span = atom_span;
        row.chain_id = chain_id;
        row.entity_id = entity;
        // Derived again from the info kind instead of trusting the copied field. For the rows that
        // get here the result is AminoAcid.
        row.kind = residue_kind_of(res.residue_info_kind);
        out.residues.push_back(std::move(row));
      }
      QM_TRY(auto entity, map_entity(entity_map, chain.entity_id));
      QM_TRY(BioRowSpan residue_span, make_span(residue_start, out.residues.size() - residue_start));
      BioChainRow row = chain;
      row.model_id = model_id;
      row.entity_id = entity;
      row.residue_span = residue_span;
      // Holds for a chain that was mixed in the source too, since its other residues were skipped
      // above.
      row.kind = ChainKind::Protein;
      out.chains.push_back(std::move(row));
    }
    QM_TRY(BioRowSpan chain_span, make_span(chain_start, out.chains.size() - chain_start));
    // The source number is kept, not renumbered: if only the second model has protein, it moves to
    // index 0 but keeps its own number.
    out.models.push_back(BioModelRow{chain_span, models[m].source_model_number});
  }

  // These tables are carried over whole, without filtering by the marks.
  out.connections = s.connections();
  out.cispeps = s.cispeps();
  out.mod_residues = s.mod_residues();
  out.helices = s.helices();
  out.sheets = s.sheets();
  out.metadata = s.metadata();
  out.source_state = s.source_state();
  out.crystal = s.crystal();
  out.ncs_operators = s.ncs_operators();
  // from_parts runs the full span, parent, entity and coordinate count checks on the rebuilt
  // tables, so a slip in the renumbering above surfaces as a Structure error.
  auto built = BioStructure::from_parts(std::move(out));
  if (!built) return fail(PE::Structure{std::move(built).error()});
  return Protein(*std::move(built));
}

// Unlike project, this drops nothing: one residue of another kind rejects the whole structure, and
// the error carries the index of the first such row. A structure without residues passes.
Result<Protein, ProteinProjectionError> Protein::from_edited(BioStructure s) {
  if (auto checked = s.validate(); !checked) return fail(ProteinProjectionError::Structure{checked.error()});
  const auto& residues = s.residues();
  for (std::size_t r = 0; r < residues.size(); ++r) {
    if (!is_amino_acid_kind(residues[r].residue_info_kind)) return fail(ProteinProjectionError::NonAminoAcidResidue{r});
  }
  return Protein(std::move(s));
}

}  // namespace quillmere::bio
