// SIFTS cross references to UniProt, and placeholder component ids restored to their codes.
#include "mmcif/mmcif_staging.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::mmcif {

using errors::MmcifSequenceRestoreError;
using errors::MmcifSiftsError;

// Attaches UniProt cross references to staged residues and puts full component codes back where
// '~' placeholder ids stand. read_mmcif_sifts goes through the table once per model, collecting
// accessions in the matching entity and giving residues an index into that list with a letter and
// a number. read_ccd_restoration_pairs collects the code and placeholder pairs, which
// restore_ccd_codes then applies to annotations, entity sequences and residue addresses. Staged
// data is changed in place, so an error part way leaves the earlier changes standing.
Result<void, MmcifSiftsError> read_mmcif_sifts(const CifBlock& block, std::vector<MmcifStagedEntity>& entities,
                                               std::vector<MmcifStagedModel>& models) {
  auto t =
      find_table(block, "_pdbx_sifts_xref_db.",
                 {"entity_id", "asym_id", "seq_id_ordinal", "seq_id", "observed", "unp_res", "unp_num", "unp_acc"});
  if (!t) return fail(MmcifSiftsError::Cif{std::move(t).error()});
  // A table without columns means there are no cross references to read, which is not an error.
  if (t->columns.empty()) return {};
  const std::size_t rows = t->row_count();
  // The whole table is applied to each model, while the accession lists belong to the entities and
  // are shared. A later model therefore finds the accessions already listed and gets the same
  // indices.
  for (MmcifStagedModel& model : models) {
    MmcifStagedEntity* entity = nullptr;
    std::string_view entity_raw, accession_raw;
    std::uint8_t accession_index = 0;
    MmcifStagedChain* span_chain = nullptr;
    // span_start and span_end bound the current subchain's run of residues, end excluded. The
    // cursor stays where the last row stopped, so rows in sequence order match without a search.
    std::size_t span_start = 0, span_end = 0, cursor = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string_view observed = raw(*t, r, 4);
      // Rows are dropped here before any lookup, so an unknown entity or subchain in a dropped row
      // raises no error.
      if (raw(*t, r, 2) != "1" || observed.empty() || observed[0] != 'y' || is_null(raw(*t, r, 7)) ||
          is_null(raw(*t, r, 6)))
        continue;
      const std::string_view entity_text = raw(*t, r, 0);
      const bool same_entity = entity != nullptr && entity_text == entity_raw;
      if (!same_entity) {
        entity = nullptr;
        for (MmcifStagedEntity& e : entities) {
          if (e.id == entity_text) {
            entity = &e;
            break;
          }
        }
        if (entity == nullptr) return fail(MmcifSiftsError::EntityNotFound{std::string(entity_text)});
        entity_raw = entity_text;
      }
      const std::string_view acc_raw = raw(*t, r, 7);
      if (!(same_entity && acc_raw == accession_raw)) {
        const std::string_view acc = io::cif_value_as_string(acc_raw);
        auto& list = entity->sifts_unp_accessions;
        auto at = std::find(list.begin(), list.end(), acc);
        // Indices 0 to 255 allow 256 accessions per entity. A row that would add one more is
        // passed over without an error.
        if (at == list.end()) {
          // The residue record holds the index in one byte.
          if (list.size() > 255) continue;
          list.emplace_back(acc);
          at = list.end() - 1;
        }
        accession_index = static_cast<std::uint8_t>(at - list.begin());
        accession_raw = acc_raw;
      }
      const std::string_view asym = raw(*t, r, 1);
      // A new subchain needs a new span: the first unbroken run of residues with that name, in the
      // first chain that has one.
      if (span_chain == nullptr || span_chain->residues[span_start].subchain != asym) {
        span_chain = nullptr;
        for (MmcifStagedChain& c : model.chains) {
          for (std::size_t i = 0; i < c.residues.size(); ++i) {
            if (c.residues[i].subchain != asym) continue;
            span_chain = &c;
            span_start = i;
            span_end = i + 1;
            while (span_end < c.residues.size() && c.residues[span_end].subchain == asym) ++span_end;
            break;
          }
          if (span_chain != nullptr) break;
        }
        // Since each model is checked against the same rows, a subchain missing from just one
        // model fails the whole read.
        if (span_chain == nullptr) return fail(MmcifSiftsError::SubchainNotFound{std::string(asym)});
        cursor = span_start;
      }
      auto seq = io::cif_value_as_i32(raw(*t, r, 3));
      if (!seq) return fail(MmcifSiftsError::Cif{std::move(seq).error()});
      auto& residues = span_chain->residues;
      auto label = [&](std::size_t i) { return residues[i].label_seq.value_or(k_missing_seq_num); };
      // The cursor equals span_end once the last residue is filled. Going back to the start keeps
      // label() inside the span, which holds at least one residue.
      if (cursor >= span_end) cursor = span_start;
      // Rows out of order are handled by searching the span again from its start.
      if (label(cursor) != *seq) {
        std::size_t i = span_start;
        while (i < span_end && label(i) != *seq) ++i;
        if (i == span_end) return fail(MmcifSiftsError::SequenceNotFound{std::string(raw(*t, r, 3))});
        cursor = i;
      }
      // A null letter comes back as '\0', and the record's residue is then left unset.
      auto letter = io::cif_value_as_char(raw(*t, r, 5), '\0');
      if (!letter) return fail(MmcifSiftsError::Cif{std::move(letter).error()});
      auto number = io::cif_value_as_i32(raw(*t, r, 6));
      if (!number) return fail(MmcifSiftsError::Cif{std::move(number).error()});
      // The record holds 16 bits, so this check must come before the cast: 65536 would otherwise
      // turn into 0.
      if (*number < 0 || *number > 65535) return fail(MmcifSiftsError::NumberOutsideU16{std::string(raw(*t, r, 6))});
      // Neighbouring residues may share a label number, and one row fills them all. With labels 1,
      // 2, 2, 3, a row for 2 fills both middle residues and leaves the cursor on 3.
      while (cursor < span_end && label(cursor) == *seq) {
        BioSiftsUnpResidue rec;
        if (*letter != '\0') rec.residue = static_cast<std::uint8_t>(*letter);
        rec.accession_index = accession_index;
        rec.number = static_cast<std::uint16_t>(*number);
        residues[cursor++].sifts_unp = rec;
      }
    }
  }
  return {};
}

Result<std::vector<CcdRestorationPair>, CifReadError> read_ccd_restoration_pairs(const CifBlock& block) {
  QM_TRY(const CifTable t, find_table(block, "_chem_comp.", {"id", "three_letter_code"}));
  std::vector<CcdRestorationPair> out;
  for (std::size_t r = 0, n = t.row_count(); r < n; ++r) {
    const std::string_view id = content(t, r, 0), code = content(t, r, 1);
    // Only an id that starts with '~' is a placeholder. Its code must be usable too: not empty,
    // not another placeholder and not starting with a NUL.
    if (id.empty() || id[0] != '~' || code.empty() || code[0] == '~' || code[0] == '\0') continue;
    out.push_back(CcdRestorationPair{std::string(code), std::string(id)});
  }
  return out;
}

Result<void, MmcifSequenceRestoreError> restore_ccd_codes(const std::vector<CcdRestorationPair>& pairs,
                                                          MmcifAnnotations& notes,
                                                          std::vector<MmcifStagedEntity>& entities,
                                                          std::vector<MmcifStagedModel>& models) {
  // With no pairs nothing below runs, the UTF-8 check included.
  for (const CcdRestorationPair& pair : pairs) {
    // One pair at a time, so that a later pair sees the names an earlier one gave.
    const std::vector<pdb::LongResidueName> one{{pair.code, pair.placeholder}};
    pdb::LongNameMap names(one);
    auto rename = [&](ResidueAddress& a) -> Result<void, MmcifSequenceRestoreError> {
      auto renamed = pdb::rename_residue_address(a, names);
      if (!renamed) return fail(MmcifSequenceRestoreError::Residue{std::move(renamed).error()});
      // The address is replaced only after the rename succeeded, so a failing one keeps its old
      // name.
      a = *renamed;
      return {};
    };
    for (BioConnection& c : notes.connections) {
      QM_TRY_VOID(rename(c.partner1.residue));
      QM_TRY_VOID(rename(c.partner2.residue));
    }
    for (BioCisPep& c : notes.cispeps) {
      QM_TRY_VOID(rename(c.partner_c.residue));
      QM_TRY_VOID(rename(c.partner_n.residue));
    }
    for (BioHelix& h : notes.helices) {
      QM_TRY_VOID(rename(h.start.residue));
      QM_TRY_VOID(rename(h.end.residue));
    }
    for (BioSheet& s : notes.sheets) {
      for (BioStrand& st : s.strands) {
        QM_TRY_VOID(rename(st.start.residue));
        QM_TRY_VOID(rename(st.end.residue));
        QM_TRY_VOID(rename(st.hbond_atom1.residue));
        QM_TRY_VOID(rename(st.hbond_atom2.residue));
      }
    }
    for (BioModRes& m : notes.mod_residues) QM_TRY_VOID(rename(m.res_id));
    for (MmcifStagedEntity& e : entities) {
      for (std::string& item : e.full_sequence) {
        pdb::rename_in_sequence_item(item, names);
        // The check follows the rename and covers each item, whether or not this pair changed it.
        if (const auto bad = platform::check_utf8(item))
          return fail(MmcifSequenceRestoreError::SequenceUtf8{bad->valid_up_to});
      }
    }
    for (MmcifStagedModel& m : models) {
      for (MmcifStagedChain& c : m.chains) {
        for (MmcifStagedResidue& r : c.residues) QM_TRY_VOID(rename(r.address));
      }
    }
  }
  return {};
}

}  // namespace quillmere::bio::mmcif
