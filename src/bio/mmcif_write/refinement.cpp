// The refinement and what it was done with: _refine with its analysis, restraints and shells,
// the TLS groups of each refinement, and _software.
#include <algorithm>
#include <cmath>

#include "mmcif_write/block_writer.hpp"

namespace quillmere::bio::mmcif_write {

namespace {

// The three reflection counts of a refinement or a shell; a count derived from the others is
// written only when it is a count at all (no negative difference).
std::array<std::string, 3> refine_counts(const BioBasicRefinementInfo& b, std::string_view obs_marker,
                                         std::string_view free_marker) {
  // A count of -1 means unknown. With no total, 900 working and 50 free reflections give 950; with
  // no working count, a total of 1000 and 50 free give 950.
  std::array<std::string, 3> out;
  const std::int64_t all = b.reflection_count, work = b.work_set_count, free = b.rfree_set_count;
  // A recorded total is written as it stands, without being checked against the sum of the two
  // sets.
  if (all != -1)
    out[0] = mmcif_int_text(all);
  else if (work >= 0 && free >= 0)
    out[0] = mmcif_int_text(work + free);
  else
    out[0] = std::string(obs_marker);
  // The difference is tested as well as its parts: a total of 40 with 50 free would give -10, so
  // "?" is written.
  if (work != -1)
    out[1] = mmcif_int_text(work);
  else if (all >= 0 && free >= 0 && all - free >= 0)
    out[1] = mmcif_int_text(all - free);
  else
    out[1] = "?";
  // The free count is not derived, even when the total and the working count are both known.
  out[2] = count_or(free, free_marker);
  return out;
}

using BasicField = double BioBasicRefinementInfo::*;
using TopField = double BioRefinementInfo::*;

// Ties a column name to the member it is read from, so one table serves both the choice of columns
// and the filling of rows.
struct BasicCol {
  std::string_view name;
  BasicField field;
};
// The same for members of BioRefinementInfo itself; a pointer to member is typed by its class, so
// these can't share BasicCol.
struct TopCol {
  std::string_view name;
  TopField field;
};
// The entries' order is the column order, and an entry's index is also its flag's index in
// RefineColumns. The lengths 3, 4 and 6 of these tables are repeated in the flag arrays and in the
// loops of refine_columns() and refine(), so a new entry means changing them too.
constexpr BasicCol k_r_cols[] = {{"ls_R_factor_obs", &BioBasicRefinementInfo::r_all},
                                 {"ls_R_factor_R_work", &BioBasicRefinementInfo::r_work},
                                 {"ls_R_factor_R_free", &BioBasicRefinementInfo::r_free}};
constexpr TopCol k_dpi_cols[] = {{"pdbx_overall_SU_R_Blow_DPI", &BioRefinementInfo::dpi_blow_r},
                                 {"pdbx_overall_SU_R_free_Blow_DPI", &BioRefinementInfo::dpi_blow_rfree},
                                 {"overall_SU_R_Cruickshank_DPI", &BioRefinementInfo::dpi_cruickshank_r},
                                 {"pdbx_overall_SU_R_free_Cruickshank_DPI", &BioRefinementInfo::dpi_cruickshank_rfree}};
constexpr BasicCol k_cc_cols[] = {{"correlation_coeff_Fo_to_Fc", &BioBasicRefinementInfo::cc_fo_fc_work},
                                  {"correlation_coeff_Fo_to_Fc_free", &BioBasicRefinementInfo::cc_fo_fc_free},
                                  {"pdbx_average_fsc_work", &BioBasicRefinementInfo::fsc_work},
                                  {"pdbx_average_fsc_free", &BioBasicRefinementInfo::fsc_free},
                                  {"correlation_coeff_I_to_Fcsqd_work", &BioBasicRefinementInfo::cc_intensity_work},
                                  {"correlation_coeff_I_to_Fcsqd_free", &BioBasicRefinementInfo::cc_intensity_free}};

// The columns of _refine: the fixed ones, then each optional one that some refinement has a value
// for, in the order they are written.
struct RefineColumns {
  std::vector<std::string_view> names;
  // The flags record which names were added, so that refine() can push a value for exactly those
  // columns.
  bool free_count = false, cv = false, rfree_sel = false, mean_b = false, aniso = false;
  // Indexed like k_r_cols, k_dpi_cols and k_cc_cols.
  bool r[3] = {}, dpi[4] = {}, cc[6] = {};
};

// A loop has a single header for its rows, so the choice is made over all refinements before any
// row is built. The order of the pushes here is a contract with refine(), which must push its
// values in the same order under the same conditions.
RefineColumns refine_columns(const BioMetadata& m) {
  const auto& refs = m.refinement;
  // Takes the member as a parameter, so one test for "some refinement has a number here" serves a
  // whole column table.
  const auto some_basic = [&](BasicField f) {
    return std::any_of(refs.begin(), refs.end(), [&](const BioRefinementInfo& r) { return !std::isnan(r.basic.*f); });
  };
  const auto some_top = [&](TopField f) {
    return std::any_of(refs.begin(), refs.end(), [&](const BioRefinementInfo& r) { return !std::isnan(r.*f); });
  };
  RefineColumns c;
  c.free_count =
      std::any_of(refs.begin(), refs.end(), [](const BioRefinementInfo& r) { return r.basic.rfree_set_count != -1; });
  c.cv = std::any_of(refs.begin(), refs.end(),
                     [](const BioRefinementInfo& r) { return !r.cross_validation_method.empty(); });
  c.rfree_sel = std::any_of(refs.begin(), refs.end(),
                            [](const BioRefinementInfo& r) { return !r.rfree_selection_method.empty(); });
  // The first component decides for the six tensor columns together.
  c.aniso = std::any_of(refs.begin(), refs.end(), [](const BioRefinementInfo& r) { return !std::isnan(r.aniso_b[0]); });
  // These seven are present whatever the data holds, and refine() starts its rows with their
  // values in this order.
  c.names = {"entry_id",
             "pdbx_refine_id",
             "ls_d_res_high",
             "ls_d_res_low",
             "ls_percent_reflns_obs",
             "ls_number_reflns_obs",
             "ls_number_reflns_R_work"};
  if (c.free_count) c.names.push_back("ls_number_reflns_R_free");
  // The condition stores the flag and tests it at once, so the name and the flag can't disagree.
  for (std::size_t i = 0; i < 3; ++i)
    if ((c.r[i] = some_basic(k_r_cols[i].field))) c.names.push_back(k_r_cols[i].name);
  if (c.cv) c.names.push_back("pdbx_ls_cross_valid_method");
  if (c.rfree_sel) c.names.push_back("pdbx_R_Free_selection_details");
  c.mean_b = some_top(&BioRefinementInfo::mean_b);
  if (c.mean_b) c.names.push_back("B_iso_mean");
  // refine() copies aniso_b in storage order beneath these names: the three diagonal terms first,
  // then 12, 13 and 23.
  if (c.aniso)
    for (std::string_view n :
         {"aniso_B[1][1]", "aniso_B[2][2]", "aniso_B[3][3]", "aniso_B[1][2]", "aniso_B[1][3]", "aniso_B[2][3]"})
      c.names.push_back(n);
  for (std::size_t i = 0; i < 4; ++i)
    if ((c.dpi[i] = some_top(k_dpi_cols[i].field))) c.names.push_back(k_dpi_cols[i].name);
  for (std::size_t i = 0; i < 6; ++i)
    if ((c.cc[i] = some_basic(k_cc_cols[i].field))) c.names.push_back(k_cc_cols[i].name);
  // This and the starting model belong to the metadata as a whole, not to one refinement. They
  // have no flag; refine() repeats the same tests on the same metadata.
  if (!m.solved_by.empty()) c.names.push_back("pdbx_method_to_determine_struct");
  if (!m.starting_model.empty()) c.names.push_back("pdbx_starting_model");
  return c;
}

// The switch has no default label, which lets a compiler warn when a new enumerator is left
// without a text.
std::string_view classification_text(BioSoftwareClassification c) {
  switch (c) {
    case BioSoftwareClassification::DataCollection:
      return "data collection";
    case BioSoftwareClassification::DataExtraction:
      return "data extraction";
    case BioSoftwareClassification::DataProcessing:
      return "data processing";
    case BioSoftwareClassification::DataReduction:
      return "data reduction";
    case BioSoftwareClassification::DataScaling:
      return "data scaling";
    case BioSoftwareClassification::ModelBuilding:
      return "model building";
    case BioSoftwareClassification::Phasing:
      return "phasing";
    case BioSoftwareClassification::Refinement:
      return "refinement";
    // Leaves the switch for the final return, where a value outside the enumerators would end up
    // too.
    case BioSoftwareClassification::Unspecified:
      break;
  }
  return "";
}

}  // namespace

// One pass over the refinements collects the rows of three tables, which are written before
// refine_shells() adds the bins. Without refinements nothing is written, the shells included.
Result<void, BioMmcifWriteError> MmcifBlockWriter::refine() {
  const BioMetadata& m = s_.metadata();
  const auto& refs = m.refinement;
  if (refs.empty()) return {};
  const RefineColumns cols = refine_columns(m);
  std::vector<std::vector<std::string>> rows, analyze, restraints;
  for (const BioRefinementInfo& r : refs) {
    // The analysis, restraint, shell and TLS rows repeat this id, made from r.id in the same way,
    // to point back to their _refine row.
    const std::string refine_id = mmcif_text_token(r.id);
    // An unknown total or free count is "." here but "?" in the shells; an unknown working count
    // is "?" in both.
    const auto counts = refine_counts(r.basic, ".", ".");
    std::vector<std::string> row{entry_id_,
                                 refine_id,
                                 real_or(r.basic.resolution_high, "."),
                                 real_or(r.basic.resolution_low, "."),
                                 real_or(r.basic.completeness, "."),
                                 counts[0],
                                 counts[1]};
    // From here on the row grows in step with cols.names. With a free count and three R factors as
    // the only optional columns, both reach 7 + 1 + 3 = 11 entries.
    if (cols.free_count) row.push_back(counts[2]);
    for (std::size_t i = 0; i < 3; ++i)
      if (cols.r[i]) row.push_back(real_or(r.basic.*k_r_cols[i].field, "?"));
    if (cols.cv) row.push_back(or_question(r.cross_validation_method));
    if (cols.rfree_sel) row.push_back(or_question(r.rfree_selection_method));
    if (cols.mean_b) row.push_back(real_or(r.mean_b, "?"));
    if (cols.aniso)
      for (const double v : r.aniso_b) row.push_back(real_or(v, "?"));
    // A flag may have been set by another refinement, so this one may lack the value and needs "?"
    // to keep its later values under their own names.
    for (std::size_t i = 0; i < 4; ++i)
      if (cols.dpi[i]) row.push_back(real_or(r.*k_dpi_cols[i].field, "?"));
    for (std::size_t i = 0; i < 6; ++i)
      if (cols.cc[i]) row.push_back(real_or(r.basic.*k_cc_cols[i].field, "?"));
    if (!m.solved_by.empty()) row.push_back(or_question(m.solved_by));
    if (!m.starting_model.empty()) row.push_back(or_question(m.starting_model));
    rows.push_back(std::move(row));
    // Refinements without a Luzzati error get no row here, so this table can be shorter than
    // _refine.
    if (!std::isnan(r.luzzati_error)) analyze.push_back({entry_id_, refine_id, mmcif_real(r.luzzati_error)});
    for (const BioRefinementRestraint& x : r.restr_stats)
      restraints.push_back({refine_id, mmcif_text_token(x.name), count_or(x.count, "?"), real_or(x.weight, "?"),
                            or_question(x.function), real_or(x.dev_ideal, "?")});
  }
  QM_TRY_VOID(mmcif_loop(block_, "_refine.", cols.names, std::move(rows)));
  constexpr std::array<std::string_view, 3> analyze_names{"entry_id", "pdbx_refine_id", "Luzzati_coordinate_error_obs"};
  // This list and the restraints are handed over without a test for emptiness, so mmcif_loop must
  // accept a call with no rows.
  QM_TRY_VOID(mmcif_loop(block_, "_refine_analyze.", analyze_names, std::move(analyze)));
  constexpr std::array<std::string_view, 6> restr_names{"pdbx_refine_id",          "type",     "number", "weight",
                                                        "pdbx_restraint_function", "dev_ideal"};
  QM_TRY_VOID(mmcif_loop(block_, "_refine_ls_restr.", restr_names, std::move(restraints)));
  return refine_shells();
}

// The resolution bins of every refinement, in one loop.
Result<void, BioMmcifWriteError> MmcifBlockWriter::refine_shells() {
  const auto& refs = s_.metadata().refinement;
  // The optional pairs of the shell loop: present when any bin of any refinement has either value.
  const std::pair<BasicField, BasicField> shell_pairs[] = {
      {&BioBasicRefinementInfo::fsc_work, &BioBasicRefinementInfo::fsc_free},
      {&BioBasicRefinementInfo::cc_fo_fc_work, &BioBasicRefinementInfo::cc_fo_fc_free},
      {&BioBasicRefinementInfo::cc_intensity_work, &BioBasicRefinementInfo::cc_intensity_free}};
  // Runs parallel to shell_pairs, index by index. The names are spelled out because the shell
  // category differs from _refine in places: "pdbx_fsc_work" here, "pdbx_average_fsc_work" there.
  const std::array<std::string_view, 2> shell_pair_names[] = {
      {"pdbx_fsc_work", "pdbx_fsc_free"},
      {"correlation_coeff_Fo_to_Fc", "correlation_coeff_Fo_to_Fc_free"},
      {"correlation_coeff_I_to_Fcsqd_work", "correlation_coeff_I_to_Fcsqd_free"}};
  bool pair_present[3] = {false, false, false};
  // The bins are scanned in full before the header is built, because a value in the last bin still
  // adds columns to every row.
  for (const BioRefinementInfo& r : refs)
    for (const BioBasicRefinementInfo& b : r.bins)
      for (std::size_t i = 0; i < 3; ++i)
        pair_present[i] =
            pair_present[i] || !std::isnan(b.*shell_pairs[i].first) || !std::isnan(b.*shell_pairs[i].second);
  // Unlike _refine, the free count and the three R factors are fixed columns here, so a value
  // missing throughout still shows as a column of "?".
  std::vector<std::string_view> shell_names{
      "pdbx_refine_id",       "d_res_high",           "d_res_low",    "percent_reflns_obs", "number_reflns_obs",
      "number_reflns_R_work", "number_reflns_R_free", "R_factor_obs", "R_factor_R_work",    "R_factor_R_free"};
  // Each pair present adds two names, so the header has between 10 and 16 columns.
  for (std::size_t i = 0; i < 3; ++i)
    if (pair_present[i]) shell_names.insert(shell_names.end(), shell_pair_names[i].begin(), shell_pair_names[i].end());
  std::vector<std::vector<std::string>> shells;
  for (const BioRefinementInfo& r : refs) {
    const std::string refine_id = mmcif_text_token(r.id);
    for (const BioBasicRefinementInfo& b : r.bins) {
      const auto counts = refine_counts(b, "?", "?");
      // Ten values in the order of the fixed names; the pairs are appended after them.
      std::vector<std::string> row{refine_id,
                                   real_or(b.resolution_high, "."),
                                   real_or(b.resolution_low, "?"),
                                   real_or(b.completeness, "?"),
                                   counts[0],
                                   counts[1],
                                   counts[2],
                                   real_or(b.r_all, "?"),
                                   real_or(b.r_work, "?"),
                                   real_or(b.r_free, "?")};
      for (std::size_t i = 0; i < 3; ++i)
        if (pair_present[i]) {
          // Both halves are pushed even if one is NaN: a bin with only the working value gives
          // that number and then "?".
          row.push_back(real_or(b.*shell_pairs[i].first, "?"));
          row.push_back(real_or(b.*shell_pairs[i].second, "?"));
        }
      shells.push_back(std::move(row));
    }
  }
  return mmcif_loop(block_, "_refine_ls_shell.", shell_names, std::move(shells));
}

// Fills two linked tables in one pass: a row of tensors per group, and a row per selection that
// refers to its group by group_id and refine_id.
Result<void, BioMmcifWriteError> MmcifBlockWriter::tls_groups() {
  std::vector<std::vector<std::string>> tls_rows, group_rows;
  // Numbers the selection rows across groups and refinements, so their ids stay unique within the
  // table.
  std::int64_t row_number = 0;
  for (const BioRefinementInfo& ref : s_.metadata().refinement) {
    const std::string refine_id = mmcif_text_token(ref.id);
    for (const BioTlsGroup& g : ref.tls_groups) {
      const std::string group_id = g.id.empty() ? std::string(".") : mmcif_text_token(g.id);
      // The row must come to the 26 entries of tls_names: 2 ids, 3 for the origin, 6 each for T
      // and L, and 9 for S.
      std::vector<std::string> row{group_id, refine_id};
      for (const double v : g.origin) row.push_back(real_or_question(v));
      // T and L go out in storage order, which has to be 11, 22, 33, 12, 13, 23 to agree with the
      // names.
      for (const double v : g.t) row.push_back(real_or_question(v));
      for (const double v : g.l) row.push_back(real_or_question(v));
      // S is written in full, row by row, giving S[1][1], S[1][2], S[1][3], S[2][1] and so on.
      for (const auto& line : g.s)
        for (const double v : line) row.push_back(real_or_question(v));
      tls_rows.push_back(std::move(row));
      for (const BioTlsSelection& sel : g.selections) {
        // A selection holds one chain, so the same text serves as the chain of both its first and
        // its last residue.
        const std::string chain = sel.chain.len == 0 ? std::string("?") : mmcif_text_token(sel.chain.raw());
        group_rows.push_back({mmcif_int_text(++row_number), group_id, refine_id, chain, seq_number_text(sel.res_begin),
                              ins_code_text(sel.res_begin), chain, seq_number_text(sel.res_end),
                              ins_code_text(sel.res_end),
                              sel.details.empty() ? std::string("?") : mmcif_text_token(sel.details)});
      }
    }
  }
  // A selection row is added only after its group's row, so with no groups both lists are empty.
  if (tls_rows.empty()) return {};
  constexpr std::array<std::string_view, 26> tls_names{
      "id",      "pdbx_refine_id", "origin_x", "origin_y", "origin_z", "T[1][1]", "T[2][2]", "T[3][3]", "T[1][2]",
      "T[1][3]", "T[2][3]",        "L[1][1]",  "L[2][2]",  "L[3][3]",  "L[1][2]", "L[1][3]", "L[2][3]", "S[1][1]",
      "S[1][2]", "S[1][3]",        "S[2][1]",  "S[2][2]",  "S[2][3]",  "S[3][1]", "S[3][2]", "S[3][3]"};
  QM_TRY_VOID(mmcif_loop(block_, "_pdbx_refine_tls.", tls_names, std::move(tls_rows)));
  constexpr std::array<std::string_view, 10> group_names{"id",
                                                         "refine_tls_id",
                                                         "pdbx_refine_id",
                                                         "beg_auth_asym_id",
                                                         "beg_auth_seq_id",
                                                         "beg_PDB_ins_code",
                                                         "end_auth_asym_id",
                                                         "end_auth_seq_id",
                                                         "end_PDB_ins_code",
                                                         "selection_details"};
  return mmcif_loop(block_, "_pdbx_refine_tls_group.", group_names, std::move(group_rows));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::software() {
  const auto& items = s_.metadata().software;
  if (items.empty()) return {};
  // One date, description or contact entry in any item brings in all four extra columns, so this
  // is settled before the first row is built.
  bool details = false;
  for (const BioSoftwareItem& it : items)
    details = details || !it.date.empty() || !it.description.empty() || !it.contact_author.empty() ||
              !it.contact_author_email.empty();
  std::vector<std::vector<std::string>> rows;
  std::int64_t ordinal = 0;
  for (const BioSoftwareItem& it : items) {
    // Numbered in list order from 1. A missing version is ".", while a missing value in the extra
    // columns is "?".
    std::vector<std::string> row{mmcif_int_text(++ordinal), mmcif_text_token(classification_text(it.classification)),
                                 mmcif_text_token(it.name), it.version.empty() ? "." : mmcif_text_token(it.version)};
    if (details)
      for (const std::string* t : {&it.date, &it.description, &it.contact_author, &it.contact_author_email})
        row.push_back(t->empty() ? std::string("?") : mmcif_text_token(*t));
    rows.push_back(std::move(row));
  }
  // Built after the rows but from the same flag, so rows and header both have 4 or 8 entries; the
  // extra names follow the order in which the members are pushed above.
  std::vector<std::string_view> names{"pdbx_ordinal", "classification", "name", "version"};
  if (details)
    for (std::string_view n : {"date", "description", "contact_author", "contact_author_email"}) names.push_back(n);
  return mmcif_loop(block_, "_software.", names, std::move(rows));
}

}  // namespace quillmere::bio::mmcif_write
