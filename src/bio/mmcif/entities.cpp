// Entities with their kinds, polymer types, full sequences, database references and subchains.
#include <set>

#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio::mmcif {

namespace {

using errors::MmcifEntitySequenceError;

// Matches are exact and case-sensitive. Other text, including the empty content of a null cell,
// gives Unknown, which read_mmcif_entities may still raise to Polymer.
EntityKind entity_kind_of(std::string_view text) noexcept {
  if (text == "polymer") return EntityKind::Polymer;
  if (text == "non-polymer") return EntityKind::NonPolymer;
  if (text == "branched") return EntityKind::Branched;
  if (text == "water") return EntityKind::Water;
  return EntityKind::Unknown;
}

// The position in the table decides the result, so its order must follow the enumerators of
// PolymerKind. Adding or moving a name on one side alone shifts the kinds after it.
PolymerKind polymer_kind_of(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 10> k_names = {"polypeptide(L)",
                                                               "polypeptide(D)",
                                                               "polydeoxyribonucleotide",
                                                               "polyribonucleotide",
                                                               "polydeoxyribonucleotide/polyribonucleotide hybrid",
                                                               "polysaccharide(D)",
                                                               "polysaccharide(L)",
                                                               "peptide nucleic acid",
                                                               "cyclic-pseudo-peptide",
                                                               "other"};
  // The enumerators matched here start at 1: "polyribonucleotide" at index 3 becomes the kind of
  // value 4.
  for (std::size_t i = 0; i < k_names.size(); ++i)
    if (text == k_names[i]) return static_cast<PolymerKind>(i + 1);
  return PolymerKind::Unknown;
}

// The first entity wins when an id is repeated. The pointer goes into the vector, so it holds only
// until the vector grows; the reader calls this once all entities are in place.
MmcifStagedEntity* find_entity(std::vector<MmcifStagedEntity>& entities, std::string_view id) noexcept {
  for (MmcifStagedEntity& e : entities)
    if (e.id == id) return &e;
  return nullptr;
}

// The filler of a position that the sequence rows skip, so that later monomers keep their numbers.
constexpr std::string_view k_gap_monomer = "UNK";

}  // namespace

// Entities are built first, since the sequence, reference and subchain steps attach their rows to
// them by id. Rows of those later tables that name an unknown entity are skipped, whereas
// unreadable numbers end the read with an error.
Result<std::vector<MmcifStagedEntity>, MmcifEntitySequenceError> read_mmcif_entities(
    const CifBlock& block, const std::vector<MmcifStagedModel>& models) {
  auto cif = [](CifReadError e) { return MmcifEntitySequenceError::Cif{std::move(e)}; };
  std::vector<MmcifStagedEntity> entities;
  // The polymer table is fetched before the entity table, so that each entity can take its polymer
  // type in the same pass.
  auto poly = find_table(block, "_entity_poly.", {"entity_id", "type"});
  if (!poly) return fail(cif(std::move(poly).error()));
  auto ent = find_table(block, "_entity.", {"id", "?type"});
  if (!ent) return fail(cif(std::move(ent).error()));
  for (std::size_t r = 0, n = ent->row_count(); r < n; ++r) {
    MmcifStagedEntity e;
    e.id = std::string(content(*ent, r, 0));
    if (has_column(*ent, 1)) e.kind = entity_kind_of(content(*ent, r, 1));
    if (!poly->columns.empty()) {
      // A lookup that finds no row is no error here: such an entity just keeps its unknown polymer
      // kind.
      if (auto row = poly->find_row(e.id)) {
        e.polymer_kind = polymer_kind_of(content(*poly, *row, 1));
        // The polymer row settles the kind only where the entity table left it open; a kind stated
        // there, such as branched, is kept.
        if (e.kind == EntityKind::Unknown) e.kind = EntityKind::Polymer;
      }
    }
    entities.push_back(std::move(e));
  }
  // With no entities there is nothing to attach to, so the remaining tables are not read and their
  // errors do not surface.
  if (entities.empty()) return entities;

  auto seq = find_table(block, "_entity_poly_seq.", {"entity_id", "num", "mon_id"});
  if (!seq) return fail(cif(std::move(seq).error()));
  const std::size_t seq_rows = seq->row_count();
  for (std::size_t r = 0; r < seq_rows; ++r) {
    MmcifStagedEntity* e = find_entity(entities, content(*seq, r, 0));
    if (e == nullptr) continue;
    const std::string_view num = raw(*seq, r, 1);
    // A null number is skipped, but text that is not an integer fails the whole read.
    if (is_null(num)) continue;
    auto number = io::cif_value_as_i32(num);
    if (!number) return fail(cif(std::move(number).error()));
    // Numbers count from 1 and positions from 0. Widening to 64 bits before subtracting keeps the
    // smallest 32-bit number from overflowing.
    const std::int64_t p = std::int64_t{*number} - 1;
    const std::string_view mon = content(*seq, r, 2);
    auto& full = e->full_sequence;
    const auto n = static_cast<std::int64_t>(full.size());
    if (p < 0) continue;
    // A gap keeps the positions after it; a gap wider than the table cannot be filled from it.
    if (p > n && p - n <= static_cast<std::int64_t>(seq_rows))
      full.resize(static_cast<std::size_t>(p), std::string(k_gap_monomer));
    // With 2 monomers stored and number 5, p is 4: the resize adds two fillers, and the monomer
    // lands at index 4. If the gap was too wide to fill, p still lies past the end, neither branch
    // applies and the row is dropped. This keeps one huge number from forcing a huge allocation.
    if (p == static_cast<std::int64_t>(full.size())) {
      full.emplace_back(mon);
    } else if (p < static_cast<std::int64_t>(full.size())) {
      // A second row for the same position is an alternative monomer, joined into the one entry:
      // SER followed by THR gives "SER,THR".
      full[static_cast<std::size_t>(p)].append(",").append(mon);
    }
  }

  auto ref = find_table(block, "_struct_ref.",
                        {"id", "entity_id", "db_name", "db_code", "?pdbx_db_accession", "?pdbx_db_isoform"});
  if (!ref) return fail(cif(std::move(ref).error()));
  auto ref_seq = find_table(
      block, "_struct_ref_seq.",
      {"ref_id", "seq_align_beg", "seq_align_end", "db_align_beg", "db_align_end", "?pdbx_auth_seq_align_beg",
       "?pdbx_seq_align_beg_ins_code", "?pdbx_auth_seq_align_end", "?pdbx_seq_align_end_ins_code"});
  if (!ref_seq) return fail(cif(std::move(ref_seq).error()));
  // Rows that agree in reference id and all four alignment limits count as one, even if their
  // author numbering differs; the first is kept.
  std::set<std::string> seen;
  for (std::size_t r = 0, n = ref_seq->row_count(); r < n; ++r) {
    std::string key;
    for (std::size_t c = 0; c < 5; ++c) {
      // The separator keeps cells apart, so that 1 and 23 do not give the same key as 12 and 3.
      if (c > 0) key += '\t';
      key.append(raw(*ref_seq, r, c));
    }
    if (!seen.insert(std::move(key)).second) continue;
    auto row = ref->find_row(content(*ref_seq, r, 0));
    // An alignment must have its reference row, so a failed lookup is an error, unlike an unknown
    // entity below.
    if (!row) return fail(cif(std::move(row).error()));
    MmcifStagedEntity* e = find_entity(entities, content(*ref, *row, 1));
    if (e == nullptr) continue;
    BioEntityDbRef d;
    d.db_name = std::string(content(*ref, *row, 2));
    d.id_code = std::string(content(*ref, *row, 3));
    // A null cell gives no value and a malformed one gives an error, so the two stay distinct for
    // the callers below.
    auto number = [&](std::size_t col) -> Result<std::optional<std::int32_t>, MmcifEntitySequenceError> {
      auto v = read_optional_table_i32(*ref_seq, r, col);
      if (!v) return fail(cif(std::move(v).error()));
      return *v;
    };
    QM_TRY(d.label_seq_begin, number(1));
    QM_TRY(d.label_seq_end, number(2));
    if (has_column(*ref, 4)) d.accession_code = std::string(content(*ref, *row, 4));
    if (has_column(*ref, 5)) d.isoform = std::string(content(*ref, *row, 5));
    QM_TRY(const auto db_begin, number(3));
    QM_TRY(const auto db_end, number(4));
    // A null database limit becomes the missing-number marker, while the label limits above stay
    // optional.
    d.db_begin = PdbSeqId{db_begin.value_or(k_missing_seq_num), std::nullopt};
    d.db_end = PdbSeqId{db_end.value_or(k_missing_seq_num), std::nullopt};
    d.seq_begin = d.seq_end = PdbSeqId{k_missing_seq_num, std::nullopt};
    using Limit = std::tuple<std::size_t, std::size_t, PdbSeqId*>;
    // Each limit pairs a number column with its insertion-code column, as indices into the tag
    // list above: 5 with 6 for the begin, 7 with 8 for the end. Without the number column the
    // limit keeps the missing marker.
    for (const auto& [num_col, ins_col, target] : {Limit{5, 6, &d.seq_begin}, Limit{7, 8, &d.seq_end}}) {
      if (!has_column(*ref_seq, num_col)) continue;
      auto id = parse_mmcif_seq_id(content(*ref_seq, r, num_col), optional_raw(*ref_seq, r, ins_col));
      if (!id) return fail(MmcifEntitySequenceError::SequenceId{std::move(id).error()});
      *target = *id;
    }
    e->dbrefs.push_back(std::move(d));
  }

  auto asym = find_table(block, "_struct_asym.", {"id", "entity_id"});
  if (!asym) return fail(cif(std::move(asym).error()));
  if (!asym->columns.empty()) {
    for (std::size_t r = 0, n = asym->row_count(); r < n; ++r) {
      if (MmcifStagedEntity* e = find_entity(entities, content(*asym, r, 1)))
        e->subchains.emplace_back(content(*asym, r, 0));
    }
  } else if (!models.empty()) {
    // Without the asym table the subchains come from the residues, and only the first model is
    // consulted.
    for (const MmcifStagedChain& c : models.front().chains) {
      // Each pass takes one run of neighbouring residues with the same subchain, and the first
      // residue's entity stands for the run. Subchains A, A, B give the runs 0 to 1 and 2 to 2.
      for (std::size_t i = 0; i < c.residues.size();) {
        const MmcifStagedResidue& first = c.residues[i];
        std::size_t j = i + 1;
        while (j < c.residues.size() && c.residues[j].subchain == first.subchain) ++j;
        if (MmcifStagedEntity* e = find_entity(entities, first.entity_id.value_or(std::string()))) {
          // A subchain can resume after another one or in another chain, so it is added only if
          // not yet listed.
          if (std::find(e->subchains.begin(), e->subchains.end(), first.subchain) == e->subchains.end())
            e->subchains.push_back(first.subchain);
        }
        i = j;
      }
    }
  }
  return entities;
}

// Relies on the subchain lists filled by read_mmcif_entities, and overwrites the kind of every
// residue in all models. Working by runs means the entities are searched once per run instead of
// once per residue.
void assign_mmcif_residue_entity_kinds(std::vector<MmcifStagedModel>& models,
                                       const std::vector<MmcifStagedEntity>& entities) {
  for (MmcifStagedModel& m : models) {
    for (MmcifStagedChain& c : m.chains) {
      for (std::size_t i = 0; i < c.residues.size();) {
        // This reference into the first residue stays valid through the run, because the loop
        // below changes only the entity kind.
        const std::string& sub = c.residues[i].subchain;
        std::size_t j = i + 1;
        while (j < c.residues.size() && c.residues[j].subchain == sub) ++j;
        const MmcifStagedEntity* owner = nullptr;
        // A residue without a subchain name is never matched to an entity.
        if (!sub.empty()) {
          for (const MmcifStagedEntity& e : entities) {
            if (std::find(e.subchains.begin(), e.subchains.end(), sub) != e.subchains.end()) {
              owner = &e;
              break;
            }
          }
        }
        for (std::size_t k = i; k < j; ++k) {
          MmcifStagedResidue& r = c.residues[k];
          if (owner != nullptr) {
            r.entity_kind = owner->kind;
          } else {
            // With no owning entity, the residue name can still identify water; everything else is
            // Unknown.
            r.entity_kind = pdb::is_water_name(r.address.name) ? EntityKind::Water : EntityKind::Unknown;
          }
        }
        i = j;
      }
    }
  }
}

}  // namespace quillmere::bio::mmcif
