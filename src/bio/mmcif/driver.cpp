// The mmCIF reader: block check, cell, metadata and TLS read here, then the category readers in
// their fixed order, materialisation and validation; each failure is boxed with its stage.
#include <algorithm>
#include <limits>

#include "mmcif/mmcif_staging.hpp"
#include "quillmere/io/cif/cif_parse.hpp"

namespace quillmere::bio {

namespace {

using errors::BioMmcifReadError;
using errors::BioMmcifReadStage;
using errors::MmcifStageCause;
using errors::MmcifTlsError;
using errors::MmcifTransformError;
using mmcif::content;
using mmcif::find_table;
using mmcif::has_column;
using mmcif::is_null;
using mmcif::present;
using mmcif::raw;

using Stage = BioMmcifReadStage;

// The cause is held in its own allocation, so that a failed read stays small whatever the stage.
BioMmcifReadError boxed(Stage stage, MmcifStageCause cause) {
  return BioMmcifReadError{stage, errors::Box<MmcifStageCause>(std::move(cause))};
}

// Wraps a reader's result: its error becomes the stage's cause through the variant `V`.
template <class V, class T, class E>
Result<T, BioMmcifReadError> at_stage(Stage stage, Result<T, E> r) {
  // The caller names `V` because several stages share an error type but need different variant
  // alternatives. The error is moved out of `r`, which is not used again.
  if (!r) return fail(boxed(stage, V{std::move(r).error()}));
  // A void result has no value to move out, so the two cases need separate branches at compile
  // time.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return *std::move(r);
  }
}

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// Leaves `crystal` untouched when the category is absent, when a length is null or when gamma is
// zero. A loop without exactly one row fails, and so does a cell that set_cell refuses.
Result<void, MmcifTransformError> read_cell(const io::CifBlock& block, BioCrystalInfo& crystal) {
  auto t =
      find_table(block, "_cell.", {"length_a", "length_b", "length_c", "angle_alpha", "angle_beta", "angle_gamma"});
  if (!t) return fail(MmcifTransformError::Cif{std::move(t).error()});
  if (t->columns.empty()) return {};
  // Zero rows fail here as well as two or more, so a loop that gets past this test does have the
  // row 0 read below.
  if (t->loop_item && t->row_count() != 1)
    return fail(
        MmcifTransformError::Cif{io::CifReadError{errors::CifErrorKind::InvalidValue, "cif", 1, 1,
                                                  "Expected one value, found " + std::to_string(t->row_count())}});
  for (std::size_t c = 0; c < 3; ++c)
    if (is_null(raw(*t, 0, c))) return {};
  // Only the three lengths were tested for null. An angle that comes back as NaN is not equal to
  // 0.0, so it passes the gamma test and reaches set_cell.
  double v[6];
  for (std::size_t c = 0; c < 6; ++c) v[c] = mmcif::f64_or_nan(*t, 0, c);
  if (v[5] == 0.0) return {};
  if (auto set = crystal.set_cell(v[0], v[1], v[2], v[3], v[4], v[5]); !set)
    return fail(MmcifTransformError::Bio{std::move(set).error()});
  return {};
}

// A statistics record with every value unknown.
void clear_basic(BioBasicRefinementInfo& b) noexcept {
  // NaN marks an unknown real and -1 an unknown count, which leaves zero free to be a value read
  // from the file.
  for (double* d :
       {&b.resolution_high, &b.resolution_low, &b.completeness, &b.r_all, &b.r_work, &b.r_free, &b.cc_fo_fc_work,
        &b.cc_fo_fc_free, &b.fsc_work, &b.fsc_free, &b.cc_intensity_work, &b.cc_intensity_free})
    *d = k_nan;
  b.reflection_count = b.work_set_count = b.rfree_set_count = -1;
}

// The reals at `cols` of row r into `fields`, each kept unknown when its cell is absent or null.
void read_reals(const io::CifTable& t, std::size_t r, std::initializer_list<std::pair<std::size_t, double*>> cells) {
  for (const auto& [col, field] : cells)
    if (present(t, r, col)) *field = mmcif::f64_or_nan(t, r, col);
}

// Unlike the reals, a count that is present but does not read as an integer ends the whole read
// with an error. Fields earlier in the list have already been written by then.
Result<void, io::CifReadError> read_counts(const io::CifTable& t, std::size_t r,
                                           std::initializer_list<std::pair<std::size_t, std::int32_t*>> cells) {
  for (const auto& [col, field] : cells)
    if (present(t, r, col)) {
      QM_TRY(*field, io::cif_value_as_i32(raw(t, r, col)));
    }
  return {};
}

// The first text of a column that is not null, empty when there is none.
std::string first_text(const io::CifTable& t, std::size_t col) {
  for (std::size_t r = 0, n = t.row_count(); r < n; ++r)
    if (present(t, r, col)) return std::string(content(t, r, col));
  return {};
}

// Makes one BioRefinementInfo for each _refine row, in file order, and lowers `src.resolution` to
// the best limit found. The numeric columns used below are positions in the tag list, counted from
// 0, so a tag put in the middle shifts every number after it.
Result<void, io::CifReadError> read_refinement(const io::CifBlock& block, BioMetadata& meta,
                                               BioStructureSourceState& src) {
  // Beside the columns every reader takes, the ones the writer puts in _refine, so that a file
  // written here reads back with what it was written from.
  QM_TRY(const io::CifTable t, find_table(block, "_refine.",
                                          {"pdbx_refine_id",
                                           "?ls_d_res_high",
                                           "?ls_d_res_low",
                                           "?ls_percent_reflns_obs",
                                           "?ls_number_reflns_obs",
                                           "?ls_number_reflns_R_work",
                                           "?ls_number_reflns_R_free",
                                           "?ls_R_factor_obs",
                                           "?ls_R_factor_R_work",
                                           "?ls_R_factor_R_free",
                                           "?pdbx_ls_cross_valid_method",
                                           "?pdbx_R_Free_selection_details",
                                           "?B_iso_mean",
                                           "?aniso_B[1][1]",
                                           "?aniso_B[2][2]",
                                           "?aniso_B[3][3]",
                                           "?aniso_B[1][2]",
                                           "?aniso_B[1][3]",
                                           "?aniso_B[2][3]",
                                           "?pdbx_overall_SU_R_Blow_DPI",
                                           "?pdbx_overall_SU_R_free_Blow_DPI",
                                           "?overall_SU_R_Cruickshank_DPI",
                                           "?pdbx_overall_SU_R_free_Cruickshank_DPI",
                                           "?correlation_coeff_Fo_to_Fc",
                                           "?correlation_coeff_Fo_to_Fc_free",
                                           "?pdbx_average_fsc_work",
                                           "?pdbx_average_fsc_free",
                                           "?correlation_coeff_I_to_Fcsqd_work",
                                           "?correlation_coeff_I_to_Fcsqd_free",
                                           "?pdbx_method_to_determine_struct",
                                           "?pdbx_starting_model"}));
  // These two belong to the whole file rather than to one refinement, so the first usable text
  // among the rows is taken.
  meta.solved_by = first_text(t, 29);
  meta.starting_model = first_text(t, 30);
  for (std::size_t r = 0, n = t.row_count(); r < n; ++r) {
    BioRefinementInfo info;
    // `b` refers into `info`, so what is written through it travels along when `info` is moved
    // into the list at the end of the loop.
    BioBasicRefinementInfo& b = info.basic;
    // All fields are set to unknown first, because the reads that follow skip absent and null
    // cells and would otherwise leave them unset.
    clear_basic(b);
    for (double* d : {&info.mean_b, &info.luzzati_error, &info.dpi_blow_r, &info.dpi_blow_rfree,
                      &info.dpi_cruickshank_r, &info.dpi_cruickshank_rfree})
      *d = k_nan;
    info.aniso_b.fill(k_nan);
    info.bin_count = -1;
    if (present(t, r, 10)) info.cross_validation_method = std::string(content(t, r, 10));
    if (present(t, r, 11)) info.rfree_selection_method = std::string(content(t, r, 11));
    read_reals(t, r,
               {{12, &info.mean_b},
                {13, &info.aniso_b[0]},
                {14, &info.aniso_b[1]},
                {15, &info.aniso_b[2]},
                {16, &info.aniso_b[3]},
                {17, &info.aniso_b[4]},
                {18, &info.aniso_b[5]},
                {19, &info.dpi_blow_r},
                {20, &info.dpi_blow_rfree},
                {21, &info.dpi_cruickshank_r},
                {22, &info.dpi_cruickshank_rfree},
                {23, &b.cc_fo_fc_work},
                {24, &b.cc_fo_fc_free},
                {25, &b.fsc_work},
                {26, &b.fsc_free},
                {27, &b.cc_intensity_work},
                {28, &b.cc_intensity_free}});
    info.id = std::string(content(t, r, 0));
    b.resolution_high = mmcif::f64_or_nan(t, r, 1);
    // Keeps the smallest positive limit over the rows, with 0 meaning none so far: 2.5, then 1.8,
    // then 3.0 leaves 1.8. A NaN limit fails the first comparison and changes nothing.
    if (b.resolution_high > 0 && (src.resolution == 0 || src.resolution > b.resolution_high))
      src.resolution = b.resolution_high;
    const std::pair<std::size_t, double*> reals[] = {
        {2, &b.resolution_low}, {3, &b.completeness}, {7, &b.r_all}, {8, &b.r_work}, {9, &b.r_free}};
    for (const auto& [col, field] : reals)
      if (present(t, r, col)) *field = mmcif::f64_or_nan(t, r, col);
    const std::pair<std::size_t, std::int32_t*> counts[] = {
        {4, &b.reflection_count}, {5, &b.work_set_count}, {6, &b.rfree_set_count}};
    // The -1 from clear_basic remains for a missing count, while a malformed one stops the read
    // before this row is added.
    for (const auto& [col, field] : counts)
      if (present(t, r, col)) {
        QM_TRY(*field, io::cif_value_as_i32(raw(t, r, col)));
      }
    meta.refinement.push_back(std::move(info));
  }
  return {};
}

// The refinement a row of a refinement category belongs to: the one of its pdbx_refine_id, else the
// first (as for TLS groups); none when there is no refinement.
BioRefinementInfo* owning_refinement(const io::CifTable& t, std::size_t r, BioMetadata& meta) {
  // When ids repeat, the first refinement with the id wins. The pointer leads into
  // `meta.refinement`, so it holds only while that vector does not grow; the callers add to the
  // members of a refinement, never to the vector itself.
  if (meta.refinement.empty()) return nullptr;
  const std::string_view id = content(t, r, 0);
  for (BioRefinementInfo& info : meta.refinement)
    if (info.id == id) return &info;
  return &meta.refinement.front();
}

// The refinement categories beside _refine: the Luzzati error, the restraint statistics and the
// resolution shells.
Result<void, io::CifReadError> read_refinement_details(const io::CifBlock& block, BioMetadata& meta) {
  // Needs read_refinement to have run, since the rows are attached to the refinements it made. If
  // there are none, the rows of all three categories are dropped.
  QM_TRY(const io::CifTable analyze,
         find_table(block, "_refine_analyze.", {"pdbx_refine_id", "?Luzzati_coordinate_error_obs"}));
  // Several rows for one refinement write the same field, so the last one with a value stays.
  for (std::size_t r = 0, n = analyze.row_count(); r < n; ++r)
    if (BioRefinementInfo* info = owning_refinement(analyze, r, meta))
      read_reals(analyze, r, {{1, &info->luzzati_error}});
  QM_TRY(const io::CifTable restr,
         find_table(block, "_refine_ls_restr.",
                    {"pdbx_refine_id", "type", "?number", "?weight", "?pdbx_restraint_function", "?dev_ideal"}));
  for (std::size_t r = 0, n = restr.row_count(); r < n; ++r) {
    BioRefinementInfo* info = owning_refinement(restr, r, meta);
    // The row is skipped before its count is parsed, so a malformed count cannot fail the read
    // when there is no refinement to hold it.
    if (info == nullptr) continue;
    BioRefinementRestraint x;
    x.name = std::string(content(restr, r, 1));
    // Count, weight and deviation start as unknown, and only cells with a value replace them.
    x.count = -1;
    x.weight = x.dev_ideal = k_nan;
    QM_TRY_VOID(read_counts(restr, r, {{2, &x.count}}));
    read_reals(restr, r, {{3, &x.weight}, {5, &x.dev_ideal}});
    if (present(restr, r, 4)) x.function = std::string(content(restr, r, 4));
    info->restr_stats.push_back(std::move(x));
  }
  QM_TRY(const io::CifTable shell,
         find_table(
             block, "_refine_ls_shell.",
             {"pdbx_refine_id", "?d_res_high", "?d_res_low", "?percent_reflns_obs", "?number_reflns_obs",
              "?number_reflns_R_work", "?number_reflns_R_free", "?R_factor_obs", "?R_factor_R_work", "?R_factor_R_free",
              "?pdbx_fsc_work", "?pdbx_fsc_free", "?correlation_coeff_Fo_to_Fc", "?correlation_coeff_Fo_to_Fc_free",
              "?correlation_coeff_I_to_Fcsqd_work", "?correlation_coeff_I_to_Fcsqd_free"}));
  for (std::size_t r = 0, n = shell.row_count(); r < n; ++r) {
    BioRefinementInfo* info = owning_refinement(shell, r, meta);
    if (info == nullptr) continue;
    // A shell uses the same record as the overall statistics, but the columns are ordered
    // differently: here the FSC pair (10, 11) comes before the Fo-Fc pair (12, 13), while in
    // _refine it comes after.
    BioBasicRefinementInfo b;
    clear_basic(b);
    read_reals(shell, r,
               {{1, &b.resolution_high},
                {2, &b.resolution_low},
                {3, &b.completeness},
                {7, &b.r_all},
                {8, &b.r_work},
                {9, &b.r_free},
                {10, &b.fsc_work},
                {11, &b.fsc_free},
                {12, &b.cc_fo_fc_work},
                {13, &b.cc_fo_fc_free},
                {14, &b.cc_intensity_work},
                {15, &b.cc_intensity_free}});
    QM_TRY_VOID(read_counts(shell, r, {{4, &b.reflection_count}, {5, &b.work_set_count}, {6, &b.rfree_set_count}}));
    // Shells keep the order of their rows; nothing here sorts them by resolution.
    info->bins.push_back(b);
  }
  return {};
}

// The number at the start of a TLS id; it must fit 32 bits, and the field keeps its low 16 bits.
Result<std::int16_t, MmcifTlsError> tls_num_id(std::string_view id) {
  // Reads the digits after leading blanks and stops at the first other character: "12A" gives 12.
  // An id without leading digits, such as "A1", gives 0 and is no error.
  std::size_t i = 0;
  while (i < id.size() && mmcif::is_cif_blank(id[i])) ++i;
  std::int64_t v = 0;
  for (; i < id.size() && id[i] >= '0' && id[i] <= '9'; ++i) {
    v = v * 10 + (id[i] - '0');
    // Testing after each digit also keeps the 64-bit sum from overflowing, however long the run of
    // digits is: 2147483647 passes and 2147483648 fails.
    if (v > std::numeric_limits<std::int32_t>::max())
      return fail(MmcifTlsError::NumericIdOutsideSourceDefinedRange{std::string(id)});
  }
  // Ids above 32767 wrap to negative numbers, 40000 becoming -25536. The full text remains in the
  // group's `id`, which is what selections are matched on.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xffff));
}

// Works in two passes, first the groups and then their selections, because a selection finds its
// group by id. Groups are stored inside refinements, so without a refinement neither category is
// even looked up.
Result<void, MmcifTlsError> read_tls(const io::CifBlock& block, BioMetadata& meta) {
  if (meta.refinement.empty()) return {};
  auto cif = [](io::CifReadError e) { return MmcifTlsError::Cif{std::move(e)}; };
  auto t = find_table(block, "_pdbx_refine_tls.",
                      {"id",       "?pdbx_refine_id", "?T[1][1]",  "?T[2][2]",  "?T[3][3]", "?T[1][2]", "?T[1][3]",
                       "?T[2][3]", "?L[1][1]",        "?L[2][2]",  "?L[3][3]",  "?L[1][2]", "?L[1][3]", "?L[2][3]",
                       "?S[1][1]", "?S[1][2]",        "?S[1][3]",  "?S[2][1]",  "?S[2][2]", "?S[2][3]", "?S[3][1]",
                       "?S[3][2]", "?S[3][3]",        "?origin_x", "?origin_y", "?origin_z"});
  if (!t) return fail(cif(std::move(t).error()));
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    // The first refinement owns the group unless pdbx_refine_id names another; an id that matches
    // nothing also leaves it with the first.
    BioRefinementInfo* owner = &meta.refinement.front();
    if (has_column(*t, 1)) {
      const std::string_view ref = content(*t, r, 1);
      for (BioRefinementInfo& info : meta.refinement)
        if (info.id == ref) {
          owner = &info;
          break;
        }
    }
    BioTlsGroup g;
    g.id = std::string(content(*t, r, 0));
    // An id whose number is too large fails the read here, before the group is added to its owner.
    QM_TRY(g.num_id, tls_num_id(g.id));
    // The tensors are read by position: T in columns 2 to 7, L in 8 to 13, S in 14 to 22 and the
    // origin in 23 to 25. T and L hold six values in the order 11, 22, 33, 12, 13, 23. S is a full
    // matrix by rows, so k = 5 reads column 19, S[2][3], into s[1][2].
    for (std::size_t k = 0; k < 6; ++k) g.t[k] = mmcif::f64_or_nan(*t, r, 2 + k);
    for (std::size_t k = 0; k < 6; ++k) g.l[k] = mmcif::f64_or_nan(*t, r, 8 + k);
    for (std::size_t k = 0; k < 9; ++k) g.s[k / 3][k % 3] = mmcif::f64_or_nan(*t, r, 14 + k);
    for (std::size_t k = 0; k < 3; ++k) g.origin[k] = mmcif::f64_or_nan(*t, r, 23 + k);
    owner->tls_groups.push_back(std::move(g));
  }
  auto sel = find_table(block, "_pdbx_refine_tls_group.",
                        {"refine_tls_id", "?beg_auth_asym_id", "?beg_auth_seq_id", "?beg_PDB_ins_code",
                         "?end_auth_seq_id", "?end_PDB_ins_code", "?selection_details"});
  if (!sel) return fail(cif(std::move(sel).error()));
  for (std::size_t r = 0, n = sel->row_count(); r < n; ++r) {
    const std::string_view id = content(*sel, r, 0);
    BioTlsGroup* group = nullptr;
    // The selection category is asked for no refinement id, so the refinements are searched in
    // order and the first group with this id gets the selection.
    for (BioRefinementInfo& info : meta.refinement) {
      for (BioTlsGroup& g : info.tls_groups)
        if (g.id == id) {
          group = &g;
          break;
        }
      if (group != nullptr) break;
    }
    // A selection for an unknown group is skipped before its chain and residue numbers are
    // checked, so errors in them do not fail the read.
    if (group == nullptr) continue;
    BioTlsSelection s;
    // Both ends start without a number, and an end whose number column is absent stays that way.
    s.res_begin = s.res_end = PdbSeqId{k_missing_seq_num, std::nullopt};
    const std::string_view chain = content(*sel, r, 1);
    const auto chain_id = PdbChainId::from_ascii(chain);
    // The chain is held in a fixed type, and a name it cannot represent fails the whole read
    // instead of being cut short.
    if (!chain_id) return fail(MmcifTlsError::SelectionChainNotRepresentable{std::string(chain)});
    s.chain = *chain_id;
    // Handles both ends with the same steps: columns 2 and 3 give the beginning, 4 and 5 the end.
    // Either number may carry its insertion code as a trailing letter, as parse_mmcif_seq_id
    // allows.
    for (const auto& [num, ins, target] : {std::tuple{std::size_t{2}, std::size_t{3}, &s.res_begin},
                                           std::tuple{std::size_t{4}, std::size_t{5}, &s.res_end}}) {
      if (!has_column(*sel, num)) continue;
      auto seq = parse_mmcif_seq_id(content(*sel, r, num), mmcif::optional_raw(*sel, r, ins));
      if (!seq) return fail(MmcifTlsError::SequenceId{std::move(seq).error()});
      *target = *seq;
    }
    s.details = std::string(content(*sel, r, 6));
    // `group` is still valid here because this loop adds only to `selections`, and no group or
    // refinement is added after the first pass.
    group->selections.push_back(std::move(s));
  }
  return {};
}

// The order of the categories matters: growth and diffraction rows look up crystals by id, and
// detector, radiation and source rows look up diffractions. Each therefore needs the records of
// the earlier step, and rows that match none are dropped without an error.
Result<void, io::CifReadError> read_experiments(const io::CifBlock& block, BioMetadata& meta) {
  QM_TRY(const io::CifTable ex, find_table(block, "_exptl.", {"method", "?crystals_number"}));
  for (std::size_t r = 0, n = ex.row_count(); r < n; ++r) {
    BioExperimentInfo e;
    // Counts and reals start as unknown, -1 and NaN. Of these only the number of crystals is
    // filled here; `meta.experiments` goes on to the reflections reader afterwards.
    e.number_of_crystals = e.unique_reflections = -1;
    e.b_wilson = k_nan;
    BioReflectionsInfo& f = e.reflections;
    for (double* d : {&f.resolution_high, &f.resolution_low, &f.completeness, &f.redundancy, &f.r_merge, &f.r_sym,
                      &f.mean_i_over_sigma})
      *d = k_nan;
    e.method = std::string(content(ex, r, 0));
    if (present(ex, r, 1)) {
      QM_TRY(e.number_of_crystals, io::cif_value_as_i32(raw(ex, r, 1)));
    }
    meta.experiments.push_back(std::move(e));
  }
  QM_TRY(const io::CifTable cr, find_table(block, "_exptl_crystal.", {"id", "?description"}));
  for (std::size_t r = 0, n = cr.row_count(); r < n; ++r) {
    BioExperimentalCrystalInfo c;
    c.ph = k_nan;
    c.id = std::string(content(cr, r, 0));
    if (present(cr, r, 1)) c.description = std::string(content(cr, r, 1));
    meta.crystals.push_back(std::move(c));
  }
  QM_TRY(const io::CifTable grow, find_table(block, "_exptl_crystal_grow.", {"crystal_id", "?pH", "?pdbx_pH_range"}));
  for (std::size_t r = 0, n = grow.row_count(); r < n; ++r) {
    // The row goes to the first crystal with its id. A second row for that crystal overwrites only
    // the values it has itself.
    const std::string_view crystal = content(grow, r, 0);
    for (BioExperimentalCrystalInfo& c : meta.crystals) {
      if (c.id != crystal) continue;
      read_reals(grow, r, {{1, &c.ph}});
      if (present(grow, r, 2)) c.ph_range = std::string(content(grow, r, 2));
      break;
    }
  }
  QM_TRY(const io::CifTable df, find_table(block, "_diffrn.", {"id", "crystal_id", "?ambient_temp"}));
  for (std::size_t r = 0, n = df.row_count(); r < n; ++r) {
    const std::string_view crystal = content(df, r, 1);
    // A diffraction is stored inside its crystal, so a row whose crystal_id matches no crystal
    // leaves nothing behind.
    for (BioExperimentalCrystalInfo& c : meta.crystals) {
      if (c.id != crystal) continue;
      BioDiffractionInfo d;
      d.temperature = k_nan;
      d.id = std::string(content(df, r, 0));
      if (present(df, r, 2)) d.temperature = mmcif::f64_or_nan(df, r, 2);
      c.diffractions.push_back(std::move(d));
      break;
    }
  }
  // Searches the crystals in order and returns the first diffraction with the id. The pointer
  // stays valid because no crystal or diffraction is added from here on.
  auto find_diffraction = [&](std::string_view id) -> BioDiffractionInfo* {
    for (BioExperimentalCrystalInfo& c : meta.crystals)
      for (BioDiffractionInfo& d : c.diffractions)
        if (d.id == id) return &d;
    return nullptr;
  };
  using Field = std::string BioDiffractionInfo::*;
  // Pairs the tags after the id with `fields` by position, starting at column 1. `mono` names a
  // column that has no entry in `fields`, because it is kept as a single byte. For
  // _diffrn_radiation, column 1 goes to `scattering_type`, column 2 to `mono_or_laue` and column 3
  // to `monochromator`.
  auto details = [&](std::string_view prefix, std::initializer_list<std::string_view> tags,
                     std::initializer_list<Field> fields,
                     std::optional<std::size_t> mono) -> Result<void, io::CifReadError> {
    QM_TRY(const io::CifTable t, find_table(block, prefix, tags));
    for (std::size_t r = 0, n = t.row_count(); r < n; ++r) {
      BioDiffractionInfo* d = find_diffraction(content(t, r, 0));
      if (d == nullptr) continue;
      std::size_t col = 1;
      for (Field f : fields) {
        // This test runs just before a field is taken, so the `mono` column is read only if a
        // field follows it in the list.
        if (mono && col == *mono) {
          if (present(t, r, col)) {
            const std::string_view v = content(t, r, col);
            // Only the first byte of the text is kept, and an empty text gives 0 so that v[0] is
            // not read out of range.
            d->mono_or_laue = v.empty() ? 0 : static_cast<std::uint8_t>(v[0]);
          }
          // The step past the column is made even when the cell is absent or null, or the next
          // field would read the wrong column.
          ++col;
        }
        if (present(t, r, col)) d->*f = std::string(content(t, r, col));
        ++col;
      }
    }
    return {};
  };
  // The tag and field lists must keep the same order: here `type` fills `detector_make` and
  // `details` fills `optics`.
  QM_TRY_VOID(details("_diffrn_detector.", {"diffrn_id", "?pdbx_collection_date", "?detector", "?type", "?details"},
                      {&BioDiffractionInfo::collection_date, &BioDiffractionInfo::detector,
                       &BioDiffractionInfo::detector_make, &BioDiffractionInfo::optics},
                      std::nullopt));
  QM_TRY_VOID(details("_diffrn_radiation.",
                      {"diffrn_id", "?pdbx_scattering_type", "?pdbx_monochromatic_or_laue_m_l", "?monochromator"},
                      {&BioDiffractionInfo::scattering_type, &BioDiffractionInfo::monochromator}, std::size_t{2}));
  QM_TRY_VOID(details("_diffrn_source.",
                      {"diffrn_id", "?source", "?type", "?pdbx_synchrotron_site", "?pdbx_synchrotron_beamline",
                       "?pdbx_wavelength_list"},
                      {&BioDiffractionInfo::source, &BioDiffractionInfo::source_type, &BioDiffractionInfo::synchrotron,
                       &BioDiffractionInfo::beamline, &BioDiffractionInfo::wavelengths},
                      std::nullopt));
  return {};
}

// The _atom_site tags; a category that has some of them but not a required one is broken, not
// absent, and fails rather than reading as an empty structure.
constexpr std::string_view k_atom_site_tags[] = {"id",
                                                 "?group_PDB",
                                                 "type_symbol",
                                                 "?label_atom_id",
                                                 "label_alt_id",
                                                 "?label_comp_id",
                                                 "label_asym_id",
                                                 "?label_entity_id",
                                                 "?label_seq_id",
                                                 "?pdbx_PDB_ins_code",
                                                 "Cartn_x",
                                                 "Cartn_y",
                                                 "Cartn_z",
                                                 "?occupancy",
                                                 "?B_iso_or_equiv",
                                                 "?pdbx_formal_charge",
                                                 "?auth_seq_id",
                                                 "?auth_comp_id",
                                                 "?auth_asym_id",
                                                 "?auth_atom_id",
                                                 "?pdbx_PDB_model_num",
                                                 "?calc_flag",
                                                 "?pdbx_tls_group_id",
                                                 "?ccp4_deuterium_fraction"};

// A structure file holds its atoms in _atom_site; a document without them (a chemical component, a
// metadata file, a category cut away) fails naming the file rather than reading as no atoms.
Result<io::CifTable, io::CifReadError> find_atom_sites(const io::CifBlock& block, std::string_view source) {
  // An error from the find itself is passed on. Otherwise an empty column list means that no table
  // was formed, and the code after the first test works out which message explains that.
  QM_TRY(io::CifTable t, block.find("_atom_site.", k_atom_site_tags));
  auto missing = [&](std::string message) {
    return fail(
        io::CifReadError{errors::CifErrorKind::MissingValue, std::string(source), block.line, 1, std::move(message)});
  };
  if (!t.columns.empty()) {
    // A category with its tags but without rows is treated as a failure too, so a returned table
    // has at least one row.
    if (t.row_count() == 0) return missing("_atom_site has no rows: the block holds no atoms");
    return t;
  }
  // One known tag in the block is enough to tell a broken category from an absent one. The '?'
  // that marks optional tags is removed first, since it is not part of the name in the file.
  for (std::string_view other : k_atom_site_tags) {
    const std::string name = "_atom_site." + std::string(other.starts_with('?') ? other.substr(1) : other);
    if (!block.find_column(name)) continue;
    // Names the first required tag that is missing, in the order of the list.
    for (std::string_view tag : k_atom_site_tags) {
      if (tag.starts_with('?')) continue;
      const std::string full = "_atom_site." + std::string(tag);
      if (!block.find_column(full)) return missing("_atom_site is missing the required tag " + full);
    }
    // Reached when every required tag is in the block and the find still gave no table.
    return missing("the _atom_site tags do not form one table");
  }
  // This test only picks the clearer message; both cases fail with MissingValue at the line of the
  // block.
  if (block.find_column("_chem_comp_atom.atom_id"))
    return missing("no _atom_site category: the block describes a chemical component, not a structure");
  return missing("no _atom_site category: the block holds no atoms");
}

}  // namespace

namespace {

// Every stage up to the materialisation; what it stages holds nothing of the document.
Result<mmcif::MmcifStaged, BioMmcifReadError> stage_mmcif_structure(const io::CifDoc& doc) {
  using C = MmcifStageCause;
  using BlockError = errors::MmcifCoordinateBlockError;
  if (doc.blocks.empty())
    return fail(boxed(Stage::CoordinateBlock, C::CoordinateBlock{BlockError::EmptyDocument{doc.source}}));
  // Only the first block is read, so atoms in a later one are refused rather than ignored. The
  // search starts at index 1 and reports positions counted from 1: the second block is reported as
  // 2. Later blocks without _atom_site.id are accepted and left unread.
  for (std::size_t i = 1; i < doc.blocks.size(); ++i) {
    if (doc.blocks[i].find_column("_atom_site.id"))
      return fail(
          boxed(Stage::CoordinateBlock, C::CoordinateBlock{BlockError::LaterCoordinateBlock{i + 1, doc.source}}));
  }
  const io::CifBlock& block = doc.blocks.front();
  mmcif::MmcifStaged s;
  s.source.name = block.name;
  // The cell, space group, Z and fractional transform all go into `s.crystal` before
  // setup_symmetry_images is called on it further down.
  QM_TRY_VOID(at_stage<C::Transform>(Stage::CrystalCell, read_cell(block, s.crystal)));
  if (const auto sg = block.find_value_text("_symmetry.space_group_name_H-M"))
    s.crystal.set_space_group_hm(std::string(io::cif_value_as_string(*sg)));
  else
    s.crystal.set_space_group_hm(std::string());
  // Both date tags have to be collected before the fallback below, which looks for them in `info`.
  for (std::string_view tag :
       {"_entry.id", "_cell.Z_PDB", "_exptl.method", "_struct.title", "_database_PDB_rev.date_original",
        "_pdbx_database_status.recvd_initial_deposition_date"})
    mmcif::collect_mmcif_info_tag(block, s.source, tag);
  auto& info = s.source.info;
  // Z belongs to the cell as well: the writer puts the cell's own Z text back under _cell.Z_PDB.
  if (const auto z = block.find_value_text("_cell.Z_PDB"); z && !is_null(*z))
    s.crystal.set_z_pdb(std::string(io::cif_value_as_string(*z)));
  // The older date fills in for a missing deposition date. It is copied, so the entry under its
  // own tag stays, and a deposition date that is already there is never replaced.
  if (const auto old = info.find("_database_PDB_rev.date_original");
      old != info.end() && !info.contains("_pdbx_database_status.recvd_initial_deposition_date"))
    info["_pdbx_database_status.recvd_initial_deposition_date"] = old->second;
  for (std::string_view tag : {"_struct_keywords.pdbx_keywords", "_struct_keywords.text"})
    mmcif::collect_mmcif_info_tag(block, s.source, tag);
  if (const auto authors = block.find_column("_audit_author.name")) {
    // The loop ends at the first row for which the column gives no text. A null name is skipped
    // without ending it, so the authors after it are still read.
    for (std::int64_t r = 0;; ++r) {
      const auto v = block.find_column_text(*authors, r);
      if (!v) break;
      if (!is_null(*v)) s.metadata.authors.emplace_back(io::cif_value_as_string(*v));
    }
  }
  // The biological-unit remark: the texts of every _struct_biol row that has one.
  mmcif::collect_mmcif_info_tag(block, s.source, "_struct_biol.details");
  // `extract` takes the entry out of `info`, so the text ends up in the metadata alone.
  if (const auto biol = s.source.info.extract("_struct_biol.details")) s.metadata.remark_300_detail = biol.mapped();
  // This comes before the refinement details and TLS stages, which attach their rows to the
  // refinements made here.
  QM_TRY_VOID(at_stage<C::Cif>(Stage::Refinement, read_refinement(block, s.metadata, s.source)));
  QM_TRY_VOID(at_stage<C::Cif>(Stage::Refinement, read_refinement_details(block, s.metadata)));
  // Zero means that no _refine row gave a positive limit, and only then is the reconstruction's
  // value used. Text that is not a number falls back to NaN.
  if (s.source.resolution == 0) {
    if (const auto em = block.find_value_text("_em_3d_reconstruction.resolution"))
      s.source.resolution = io::cif_value_as_f64(*em, k_nan);
  }
  QM_TRY_VOID(at_stage<C::Tls>(Stage::Tls, read_tls(block, s.metadata)));
  QM_TRY_VOID(at_stage<C::Cif>(Stage::Experimental, read_experiments(block, s.metadata)));
  // Takes the experiments filled by the previous stage, so it cannot move ahead of it.
  QM_TRY_VOID(at_stage<C::Cif>(Stage::Reflections, mmcif::read_mmcif_reflections(block, s.metadata.experiments)));
  QM_TRY_VOID(at_stage<C::Cif>(Stage::Software, mmcif::read_mmcif_software(block, s.metadata)));
  // The operators are kept for setup_symmetry_images, which needs them together with the finished
  // crystal.
  QM_TRY(s.ncs, at_stage<C::Transform>(Stage::Ncs, mmcif::read_mmcif_ncs_operators(block, s.source)));
  QM_TRY_VOID(
      at_stage<C::Transform>(Stage::FractionalTransform, mmcif::read_mmcif_fractional_transform(block, s.crystal)));
  QM_TRY_VOID(at_stage<C::Transform>(Stage::Origx, mmcif::read_mmcif_origx(block, s.source)));
  // Read ahead of the atoms because the atom site reader takes these values as an argument.
  QM_TRY(s.anisou, at_stage<C::Cif>(Stage::AnisotropicU, mmcif::read_mmcif_anisotropic_u(block)));

  QM_TRY(const io::CifTable sites, at_stage<C::Cif>(Stage::AtomSites, find_atom_sites(block, doc.source)));
  // The flag is passed to the atom site reader just below as well as being stored with the source.
  s.source.has_d_fraction = mmcif::atom_site_has_d_fraction(sites);
  QM_TRY(s.sites, at_stage<C::AtomSite>(Stage::AtomSites,
                                        mmcif::read_mmcif_atom_sites(sites, s.source.has_d_fraction, s.anisou)));
  // The entity reader is given the models, so the atoms come first; the residue kinds are then
  // assigned from the finished entities.
  QM_TRY(s.entities,
         at_stage<C::EntitySequence>(Stage::EntitySequence, mmcif::read_mmcif_entities(block, s.sites.models)));
  mmcif::assign_mmcif_residue_entity_kinds(s.sites.models, s.entities);
  s.crystal.setup_symmetry_images(s.ncs);

  // The annotations go into `s.notes`. Connections are also given the models, which is one reason
  // this group follows the atom sites.
  QM_TRY(s.notes.helices, at_stage<C::Helix>(Stage::Helices, mmcif::read_mmcif_helices(block)));
  QM_TRY(s.notes.sheets, at_stage<C::Sheet>(Stage::Sheets, mmcif::read_mmcif_sheets(block)));
  QM_TRY(s.notes.connections,
         at_stage<C::Connection>(Stage::Connections, mmcif::read_mmcif_connections(block, s.sites.models)));
  QM_TRY(s.notes.cispeps, at_stage<C::CisPeptide>(Stage::CisPeptides, mmcif::read_mmcif_cis_peptides(block)));
  QM_TRY(s.notes.mod_residues,
         at_stage<C::ModifiedResidue>(Stage::ModifiedResidues, mmcif::read_mmcif_modified_residues(block)));
  QM_TRY(s.assemblies, at_stage<C::Assembly>(Stage::Assemblies, mmcif::read_mmcif_assemblies(block)));
  QM_TRY_VOID(at_stage<C::Sifts>(Stage::SiftsUnp, mmcif::read_mmcif_sifts(block, s.entities, s.sites.models)));
  // Restoring the codes comes last because it is handed the notes, entities and models together.
  // Run any earlier, it would miss the records added by later stages.
  QM_TRY(const auto pairs, at_stage<C::Cif>(Stage::CcdRestoration, mmcif::read_ccd_restoration_pairs(block)));
  QM_TRY_VOID(at_stage<C::SequenceRestore>(Stage::CcdRestoration,
                                           mmcif::restore_ccd_codes(pairs, s.notes, s.entities, s.sites.models)));
  return s;
}

// Errors from the materialisation already have the type returned here and pass through unchanged.
// Those of from_parts are wrapped as the StructureValidation stage.
Result<BioStructure, BioMmcifReadError> finish_mmcif_structure(mmcif::MmcifStaged s) {
  QM_TRY(BioStructureParts parts, mmcif::materialize_mmcif_structure(std::move(s)));
  return at_stage<MmcifStageCause::Structure>(Stage::StructureValidation, BioStructure::from_parts(std::move(parts)));
}

}  // namespace

// Stages first and builds afterwards; the staged data is moved on, so it is not copied between the
// two steps.
Result<BioStructure, BioMmcifReadError> read_mmcif_structure(const io::CifDoc& doc) {
  QM_TRY(mmcif::MmcifStaged s, stage_mmcif_structure(doc));
  return finish_mmcif_structure(std::move(s));
}

Result<BioStructure, BioMmcifReadError> read_mmcif_text(std::string_view text, std::string_view source) {
  // A text without any block is an empty document, which the block check reports.
  if (std::all_of(text.begin(), text.end(), mmcif::is_cif_blank))
    return read_mmcif_structure(io::CifDoc{std::string(source), {}});
  // The document lives only for this call, so it views the text rather than copying it, and it is
  // dropped once staged, before the structure's tables are made.
  auto doc = io::parse_cif_borrowing(text, source);
  // Syntax errors get a stage of their own, CifDocument, separate from the errors of the
  // categories.
  if (!doc) return fail(boxed(Stage::CifDocument, MmcifStageCause::Cif{std::move(doc).error()}));
  // The result is not tested until the document has been released, so success and failure both
  // drop it. This works because the staged data, errors included, does not refer back to it.
  auto staged = stage_mmcif_structure(*doc);
  *doc = io::CifDoc{};
  if (!staged) return fail(std::move(staged).error());
  return finish_mmcif_structure(*std::move(staged));
}

}  // namespace quillmere::bio
