// The entities and what hangs off them: _entity, _entity_poly, _entity_poly_seq, _chem_comp,
// _struct_asym, and the references of the entities to sequence databases (_struct_ref,
// _struct_ref_seq).
#include <algorithm>
#include <set>

#include "mmcif_write/block_writer.hpp"
#include "quillmere/bio/residue.hpp"

namespace quillmere::bio::mmcif_write {

namespace {

// Unknown leaves the switch and ends at "?", as does any value without a case.
std::string entity_kind_text(EntityKind k) {
  switch (k) {
    case EntityKind::Polymer:
      return "polymer";
    case EntityKind::NonPolymer:
      return "non-polymer";
    case EntityKind::Branched:
      return "branched";
    case EntityKind::Water:
      return "water";
    case EntityKind::Unknown:
      break;
  }
  return "?";
}

// Tells entity_polys which residues may be written as a bare letter. A hybrid is measured against
// RNA, and each kind that is not a nucleic acid listed here falls to amino acids, saccharides
// included.
ResidueInfoKind standard_kind(PolymerKind k) {
  if (k == PolymerKind::Dna) return ResidueInfoKind::Dna;
  if (k == PolymerKind::Rna || k == PolymerKind::DnaRnaHybrid) return ResidueInfoKind::Rna;
  return ResidueInfoKind::Aa;
}

// These texts go into the row as they are, without mmcif_text_token. That is why the two names
// that contain a space carry their own quotes; a new name with a space needs them too, or it would
// read as several values.
std::string polymer_kind_text(PolymerKind k) {
  switch (k) {
    case PolymerKind::PeptideL:
      return "polypeptide(L)";
    case PolymerKind::PeptideD:
      return "polypeptide(D)";
    case PolymerKind::Dna:
      return "polydeoxyribonucleotide";
    case PolymerKind::Rna:
      return "polyribonucleotide";
    case PolymerKind::DnaRnaHybrid:
      return "'polydeoxyribonucleotide/polyribonucleotide hybrid'";
    case PolymerKind::SaccharideD:
      return "polysaccharide(D)";
    case PolymerKind::SaccharideL:
      return "polysaccharide(L)";
    case PolymerKind::Pna:
      return "'peptide nucleic acid'";
    case PolymerKind::CyclicPseudoPeptide:
      return "cyclic-pseudo-peptide";
    case PolymerKind::Other:
      return "other";
    case PolymerKind::Unknown:
      break;
  }
  return "?";
}

}  // namespace

// The id passes through mmcif_text_token here and in the other categories, so that references to
// an entity match this row literally.
Result<void, BioMmcifWriteError> MmcifBlockWriter::entities() {
  std::vector<std::vector<std::string>> rows;
  for (const BioEntityRow& e : s_.entities())
    rows.push_back({mmcif_text_token(e.source.source_entity_id), entity_kind_text(e.kind)});
  constexpr std::array<std::string_view, 2> names{"id", "type"};
  return mmcif_loop(block_, "_entity.", names, std::move(rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::entity_polys() {
  QM_TRY(const auto strand_of, strand_map());
  std::vector<std::vector<std::string>> rows;
  for (const BioEntityRow& e : s_.entities()) {
    // A polymer of unknown kind keeps its _entity row but gets none here.
    if (e.kind != EntityKind::Polymer || e.polymer_kind == PolymerKind::Unknown) continue;
    std::string strands;
    for (const std::string& sub : e.subchains) {
      const auto found = strand_of.find(sub);
      // Only subchains found in the first model have a strand. The others are passed over, and if
      // none is left the column becomes "?".
      if (found == strand_of.end()) continue;
      if (!strands.empty()) strands += ',';
      strands += found->second;
    }
    const ResidueInfoKind standard = standard_kind(e.polymer_kind);
    std::string code;
    for (const std::string& entry : e.full_sequence) {
      // A position with several monomers, such as "SER,THR", is represented by its first name.
      // Without a comma, find returns npos and substr keeps the whole entry.
      const std::string_view name = std::string_view(entry).substr(0, entry.find(','));
      const ResidueInfo& info = residue_info(lookup_residue_identity(name));
      // Amino acids are tested through is_amino_acid and not by comparing kinds, while nucleotides
      // must match the polymer's kind exactly.
      const bool same_kind = standard == ResidueInfoKind::Aa ? info.is_amino_acid() : info.kind == standard;
      // A residue of the right kind with a capital letter as its code becomes that letter;
      // anything else is written as its name in parentheses. So "ALA", "SER,THR" and an unknown
      // "XYZ" give "AS(XYZ)".
      if (same_kind && info.one_letter_code >= U'A' && info.one_letter_code <= U'Z') {
        code += static_cast<char>(info.one_letter_code);
      } else {
        code += '(';
        code += name;
        code += ')';
      }
    }
    rows.push_back({mmcif_text_token(e.source.source_entity_id), polymer_kind_text(e.polymer_kind),
                    strands.empty() ? "?" : mmcif_text_token(strands), code.empty() ? "?" : mmcif_text_token(code)});
  }
  constexpr std::array<std::string_view, 4> names{"entity_id", "type", "pdbx_strand_id", "pdbx_seq_one_letter_code"};
  return mmcif_loop(block_, "_entity_poly.", names, std::move(rows));
}

// Names come from the residues of all models and from the entity sequences, so a residue that is
// in the sequence but has no coordinates is listed too. The set removes duplicates and sorts the
// names, which makes the order independent of the input.
Result<void, BioMmcifWriteError> MmcifBlockWriter::chem_comps() {
  std::set<std::string, std::less<>> seen;
  for (const BioResidueRow& r : s_.residues()) seen.emplace(name_text(r.name.raw()));
  for (const BioEntityRow& e : s_.entities())
    for (const std::string& entry : e.full_sequence) seen.emplace(entry.substr(0, entry.find(',')));
  std::vector<std::vector<std::string>> rows;
  // The type is not known here, so each component gets ".".
  for (const std::string& name : seen) rows.push_back({mmcif_text_token(name), "."});
  if (rows.empty()) return {};
  constexpr std::array<std::string_view, 2> names{"id", "type"};
  return mmcif_loop(block_, "_chem_comp.", names, std::move(rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::struct_asyms() {
  std::vector<std::vector<std::string>> rows;
  std::set<std::string, std::less<>> listed;
  // Adds the row of one subchain and records it as listed. The first entity that names the
  // subchain wins; if none does, the entity is "?".
  const auto row_of = [&](const std::string& sub) {
    std::string entity = "?";
    for (const BioEntityRow& e : s_.entities())
      if (std::find(e.subchains.begin(), e.subchains.end(), sub) != e.subchains.end()) {
        entity = mmcif_text_token(e.source.source_entity_id);
        break;
      }
    listed.insert(sub);
    rows.push_back({mmcif_text_token(sub), std::move(entity)});
  };
  std::string previous;
  bool first = true;
  QM_TRY_VOID(first_model_residues([&](const BioChainRow&, const BioResidueRow& r) {
    const std::string sub = r.source.subchain_id.value_or("");
    // A run of residues with the same id gives one row: the ids A, A, B give one for A and one for
    // B.
    if (!first && sub == previous) return;
    first = false;
    previous = sub;
    // Residues without a subchain get no row, but they still end the run before them.
    if (!sub.empty()) row_of(sub);
  }));
  // A subchain that only a later model holds is listed after the first model's: without its row
  // the entity it belongs to would lose it, and the text would not read back.
  for (std::size_t m = 1; m < s_.models().size(); ++m) {
    QM_TRY(const BioRowSpan chains, checked(s_.models()[m].chain_span, s_.chains().size()));
    for (std::uint64_t c = chains.start; c < chains.end(); ++c) {
      QM_TRY(const BioRowSpan residues, checked(s_.chains()[c].residue_span, s_.residues().size()));
      for (std::uint64_t ri = residues.start; ri < residues.end(); ++ri) {
        const std::optional<std::string>& sub = s_.residues()[ri].source.subchain_id;
        // Later models usually repeat the subchains of the first, so only ids not yet listed are
        // added. row_of marks each as listed, which keeps the following residues from adding it
        // again.
        if (sub && !sub->empty() && !listed.contains(*sub)) row_of(*sub);
      }
    }
  }
  if (rows.empty()) return {};
  constexpr std::array<std::string_view, 2> names{"id", "entity_id"};
  return mmcif_loop(block_, "_struct_asym.", names, std::move(rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::entity_poly_seq() {
  std::vector<std::vector<std::string>> rows;
  for (const BioEntityRow& e : s_.entities()) {
    if (e.kind != EntityKind::Polymer) continue;
    const std::string id = mmcif_text_token(e.source.source_entity_id);
    // Numbering starts again at 1 for each entity and counts positions, not rows, so alternatives
    // at one position share a number.
    std::int64_t num = 0;
    for (const std::string& position : e.full_sequence) {
      const std::string n = mmcif_int_text(++num);
      const bool several = position.find(',') != std::string::npos;
      // A comma in the position itself settles it as "y". Otherwise "n" is claimed only if the
      // entity is marked as reflecting microheterogeneity; without that mark the answer is
      // unknown.
      const std::string hetero = several ? "y" : e.reflects_microhetero ? "n" : "?";
      std::string_view rest = position;
      // Writes one row per comma-separated name. If the third position is "SER,THR", the first
      // pass writes 3 SER y and cuts off "SER,", and the second writes 3 THR y, finds no comma and
      // stops. A position without a comma gives one row.
      for (;;) {
        const std::size_t cut = rest.find(',');
        // An empty piece (",," or a trailing comma) is no monomer name: it is written unknown.
        rows.push_back({id, n, or_question(rest.substr(0, cut)), hetero});
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
      }
    }
  }
  constexpr std::array<std::string_view, 4> names{"entity_id", "num", "mon_id", "hetero"};
  return mmcif_loop(block_, "_entity_poly_seq.", names, std::move(rows));
}

// Subchain id -> the author chain holding it in the first model; a later chain wins.
Result<std::map<std::string, std::string, std::less<>>, BioMmcifWriteError> MmcifBlockWriter::strand_map() const {
  std::map<std::string, std::string, std::less<>> strand_of;
  std::string_view previous;
  bool first = true;
  QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
    const std::string_view sub = r.source.subchain_id ? std::string_view(*r.source.subchain_id) : std::string_view();
    // Stores once at the start of each run of a subchain. Assignment, unlike insert, replaces an
    // earlier entry, which is how the later chain wins. A chain without an author id is stored as
    // an empty text, so the subchain still counts as present.
    if (!sub.empty() && (first || sub != previous))
      strand_of[std::string(sub)] = chain.source.auth_chain_id ? std::string(chain.source.auth_chain_id->raw()) : "";
    previous = sub;
    first = false;
  }));
  return strand_of;
}

// The numbers of one reference row: those stored, else the label numbers found through the
// residues of the first model in the subchain and the author numbers through those of the chain.
Result<MmcifBlockWriter::RefNumbers, BioMmcifWriteError> MmcifBlockWriter::ref_numbers(
    const BioEntityDbRef& db, std::string_view subchain, std::string_view chain_id) const {
  RefNumbers n{db.label_seq_begin, db.label_seq_end, db.seq_begin, db.seq_end};
  // Author numbers mark absence with a reserved value, whereas label numbers use an empty
  // optional; hence the two different tests.
  const auto known = [](const PdbSeqId& id) { return id.seq_num != k_missing_seq_num; };
  const bool need_label = !n.label_begin || !n.label_end;
  const bool need_auth = !known(n.auth_begin) || !known(n.auth_end);
  // With all four numbers stored, the walk over the residues and the copies below are spared.
  if (!need_label && !need_auth) return n;
  // The lookups need the residues as one list, so the matching rows are copied. Label numbers are
  // sought within the subchain, author numbers within the whole author chain.
  std::vector<BioResidueRow> in_subchain, in_chain;
  QM_TRY_VOID(first_model_residues([&](const BioChainRow& chain, const BioResidueRow& r) {
    if (r.source.subchain_id && *r.source.subchain_id == subchain) in_subchain.push_back(r);
    const std::string_view auth = chain.source.auth_chain_id ? chain.source.auth_chain_id->raw() : std::string_view();
    if (auth == chain_id) in_chain.push_back(r);
  }));
  const auto structure_error = [](errors::BioStructureError e) { return BioMmcifWriteError::Structure{std::move(e)}; };
  if (need_label && !in_subchain.empty()) {
    // Pointers into n let one loop body handle both ends and fill the result in place.
    for (auto [label, auth] : {std::pair{&n.label_begin, &n.auth_begin}, std::pair{&n.label_end, &n.auth_end}}) {
      // A stored label number is never replaced, and without an author number there is nothing to
      // look up. If begin has only author number 27, it is begin's label that is sought through
      // 27, while end is treated on its own.
      if (*label || !known(*auth)) continue;
      auto found = auth_seq_id_to_label(in_subchain, *auth);
      if (!found) return fail(structure_error(std::move(found).error()));
      *label = *found;
    }
  }
  // Fills the opposite gap. An end that lacks both numbers is skipped by both loops and stays
  // missing.
  if (need_auth && !in_chain.empty()) {
    for (auto [label, auth] : {std::pair{&n.label_begin, &n.auth_begin}, std::pair{&n.label_end, &n.auth_end}}) {
      if (known(*auth) || !*label) continue;
      auto found = label_seq_id_to_auth(in_chain, *label);
      if (!found) return fail(structure_error(std::move(found).error()));
      // A lookup that succeeds but finds no residue leaves the author number missing; only a
      // failed lookup is an error.
      if (*found) *auth = **found;
    }
  }
  return n;
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::struct_refs() {
  QM_TRY(const auto strand_of, strand_map());
  std::vector<std::vector<std::string>> refs, seqs;
  // ref_id counts database references and align_id counts their alignments to subchains. A first
  // reference of an entity with two subchains in the first model gives reference 1 with alignments
  // 1 and 2.
  std::int64_t ref_id = 0, align_id = 0;
  const auto opt_int = [](std::optional<std::int32_t> v) { return v ? mmcif_int_text(*v) : std::string("?"); };
  for (const BioEntityRow& e : s_.entities()) {
    for (const BioEntityDbRef& db : e.dbrefs) {
      const std::string id = mmcif_int_text(++ref_id);
      refs.push_back({id, mmcif_text_token(e.source.source_entity_id), or_dot(db.db_name), or_dot(db.id_code),
                      or_question(db.accession_code), or_question(db.isoform)});
      for (const std::string& sub : e.subchains) {
        const auto found = strand_of.find(sub);
        // The reference itself is already recorded, so a subchain missing from the first model
        // costs only its alignment row.
        if (found == strand_of.end()) continue;
        // Asked for each subchain anew, since numbers that are not stored depend on the residues
        // of that subchain and its chain.
        QM_TRY(const RefNumbers n, ref_numbers(db, sub, found->second));
        seqs.push_back({mmcif_int_text(++align_id), id, mmcif_text_token(found->second), entry_id_,
                        opt_int(n.label_begin), opt_int(n.label_end), or_question(db.accession_code),
                        seq_number_text(db.db_begin), seq_number_text(db.db_end), seq_number_text(n.auth_begin),
                        ins_code_text(n.auth_begin), seq_number_text(n.auth_end), ins_code_text(n.auth_end)});
      }
    }
  }
  constexpr std::array<std::string_view, 6> ref_names{"id",      "entity_id",         "db_name",
                                                      "db_code", "pdbx_db_accession", "pdbx_db_isoform"};
  // Both tables are complete before either is written, so an error while finding the numbers
  // leaves neither in the block.
  QM_TRY_VOID(mmcif_loop(block_, "_struct_ref.", ref_names, std::move(refs)));
  constexpr std::array<std::string_view, 13> seq_names{"align_id",
                                                       "ref_id",
                                                       "pdbx_strand_id",
                                                       "pdbx_PDB_id_code",
                                                       "seq_align_beg",
                                                       "seq_align_end",
                                                       "pdbx_db_accession",
                                                       "db_align_beg",
                                                       "db_align_end",
                                                       "pdbx_auth_seq_align_beg",
                                                       "pdbx_seq_align_beg_ins_code",
                                                       "pdbx_auth_seq_align_end",
                                                       "pdbx_seq_align_end_ins_code"};
  return mmcif_loop(block_, "_struct_ref_seq.", seq_names, std::move(seqs));
}

}  // namespace quillmere::bio::mmcif_write
