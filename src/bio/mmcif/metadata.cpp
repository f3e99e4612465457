// Descriptive categories: info tags, reflections, software, NCS operators, the fractionalisation
// and origx matrices, and anisotropic displacements.
#include <cmath>

#include "mmcif/mmcif_staging.hpp"

namespace quillmere::bio::mmcif {

using errors::MmcifTransformError;

// Gathers the non-null values of a column into one entry: the values a, ? and b give "a; b". A
// missing column or one with only null cells leaves the state as it was.
void collect_mmcif_info_tag(const CifBlock& block, BioStructureSourceState& state, std::string_view tag) {
  const auto column = block.find_column(tag);
  if (!column) return;
  std::string joined;
  bool any = false;
  // The row count is not asked for; the loop ends at the first row that has no text.
  for (std::int64_t r = 0;; ++r) {
    const auto v = block.find_column_text(*column, r);
    if (!v) break;
    if (is_null(*v)) continue;
    // A flag is used instead of testing for empty text, because a quoted empty value counts as a
    // value and still needs its separator.
    if (any) joined += "; ";
    joined.append(io::cif_value_as_string(*v));
    any = true;
  }
  if (any) state.info[std::string(tag)] = std::move(joined);
}

// Pairs reflection rows with experiments by position, so the experiments must already be in the
// list. Rows beyond its end are ignored, and ids are added to those already present. On an error,
// changes made up to that point remain.
Result<void, CifReadError> read_mmcif_reflections(const CifBlock& block, std::vector<BioExperimentInfo>& experiments) {
  QM_TRY(const CifTable t, find_table(block, "_reflns.",
                                      {"pdbx_diffrn_id", "?number_obs", "?d_resolution_high", "?d_resolution_low",
                                       "?percent_possible_obs", "?pdbx_redundancy", "?pdbx_Rmerge_I_obs",
                                       "?pdbx_Rsym_value", "?pdbx_netI_over_sigmaI"}));
  for (std::size_t r = 0; r < t.row_count() && r < experiments.size(); ++r) {
    BioExperimentInfo& e = experiments[r];
    for (std::string& id : split_commas(content(t, r, 0))) e.diffraction_ids.push_back(std::move(id));
    if (present(t, r, 1)) {
      // An unreadable count is an error, whereas the floating-point fields below turn into NaN
      // instead.
      QM_TRY(e.unique_reflections, io::cif_value_as_i32(raw(t, r, 1)));
    }
    // The order must match the tag list from its third column on: field k reads column k + 2, so
    // completeness at k = 2 comes from column 4. An absent or null cell leaves the field
    // unchanged.
    double* fields[] = {&e.reflections.resolution_high,  &e.reflections.resolution_low, &e.reflections.completeness,
                        &e.reflections.redundancy,       &e.reflections.r_merge,        &e.reflections.r_sym,
                        &e.reflections.mean_i_over_sigma};
    for (std::size_t k = 0; k < 7; ++k)
      if (present(t, r, k + 2)) *fields[k] = f64_or_nan(t, r, k + 2);
  }
  // The resolution shells, each given to the experiment whose diffraction ids it names (as the
  // writer joins them), else to the first.
  if (experiments.empty()) return {};
  QM_TRY(const CifTable shells,
         find_table(block, "_reflns_shell.",
                    {"d_res_high", "?pdbx_diffrn_id", "?d_res_low", "?percent_possible_all", "?pdbx_redundancy",
                     "?Rmerge_I_obs", "?pdbx_Rsym_value", "?meanI_over_sigI_obs"}));
  for (std::size_t r = 0; r < shells.row_count(); ++r) {
    BioExperimentInfo* owner = &experiments.front();
    if (present(shells, r, 1)) {
      const std::string_view ids = content(shells, r, 1);
      for (BioExperimentInfo& e : experiments) {
        std::string joined;
        for (const std::string& id : e.diffraction_ids) joined += (joined.empty() ? "" : ",") + id;
        // The whole joined list must agree, in the same order: an experiment with ids 1 and 2
        // matches "1,2", but neither "1" nor "2,1".
        if (joined == ids) {
          owner = &e;
          break;
        }
      }
    }
    BioReflectionsInfo shell;
    double* fields[] = {&shell.resolution_high, &shell.resolution_low, &shell.completeness,     &shell.redundancy,
                        &shell.r_merge,         &shell.r_sym,          &shell.mean_i_over_sigma};
    // Column 1 holds the diffraction ids, so the numeric columns skip it: k = 0 reads column 0 and
    // k = 1 reads column 2.
    const std::size_t cols[] = {0, 2, 3, 4, 5, 6, 7};
    // Each field is set here, with NaN for an absent or null cell, so a shell does not depend on
    // its default values.
    for (std::size_t k = 0; k < 7; ++k)
      *fields[k] =
          present(shells, r, cols[k]) ? f64_or_nan(shells, r, cols[k]) : std::numeric_limits<double>::quiet_NaN();
    owner->shells.push_back(shell);
  }
  return {};
}

namespace {

// The index is the enumerator's value, counted from 0, so the names must stay in the order of
// BioSoftwareClassification: "refinement" at index 7 gives value 7. Unmatched text gives
// Unspecified.
BioSoftwareClassification classification_of(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 8> k_names = {"data collection", "data extraction", "data processing",
                                                              "data reduction",  "data scaling",    "model building",
                                                              "phasing",         "refinement"};
  for (std::size_t i = 0; i < k_names.size(); ++i) {
    // Tags compare as ASCII without case, which is the comparison wanted here.
    if (io::cif_tag_eq(text, k_names[i])) return static_cast<BioSoftwareClassification>(i);
  }
  return BioSoftwareClassification::Unspecified;
}

// The comparison is exact, so an element of 0.999999 on the diagonal is no identity. NaN is
// unequal to everything, so a transform with unreadable numbers also returns false and goes on to
// has_nan.
bool is_identity(const BioTransform& t) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      if (t.matrix[i][j] != (i == j ? 1.0 : 0.0)) return false;
    if (t.translation[i] != 0.0) return false;
  }
  return true;
}

// Checks all twelve numbers, as read_mmcif_transform marks each unreadable one with NaN.
bool has_nan(const BioTransform& t) noexcept {
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      if (std::isnan(t.matrix[i][j])) return true;
    if (std::isnan(t.translation[i])) return true;
  }
  return false;
}

}  // namespace

// Adds one item per row to those already in the metadata. Absent or null cells become empty
// strings, and an absent classification becomes Unspecified.
Result<void, CifReadError> read_mmcif_software(const CifBlock& block, BioMetadata& metadata) {
  QM_TRY(const CifTable t, find_table(block, "_software.",
                                      {"name", "?classification", "?version", "?date", "?description",
                                       "?contact_author", "?contact_author_email"}));
  for (std::size_t r = 0, n = t.row_count(); r < n; ++r) {
    BioSoftwareItem item;
    item.name = std::string(content(t, r, 0));
    item.classification = classification_of(content(t, r, 1));
    item.version = std::string(content(t, r, 2));
    item.date = std::string(content(t, r, 3));
    item.description = std::string(content(t, r, 4));
    item.contact_author = std::string(content(t, r, 5));
    item.contact_author_email = std::string(content(t, r, 6));
    metadata.software.push_back(std::move(item));
  }
  return {};
}

// Returns only the operators that are readable and not the identity. The identity's id goes into
// the state's info instead, and with several identity rows the last one's id remains.
Result<std::vector<BioNcsOperator>, MmcifTransformError> read_mmcif_ncs_operators(const CifBlock& block,
                                                                                  BioStructureSourceState& state) {
  auto t = find_transform_table(block, "_struct_ncs_oper.", "matrix", "vector", {"id", "?code"});
  if (!t) return fail(MmcifTransformError::Cif{std::move(t).error()});
  std::vector<BioNcsOperator> out;
  for (std::size_t r = 0, n = t->row_count(); r < n; ++r) {
    // The transform fills columns 0 to 11, so the extra tags follow as id at 12 and code at 13.
    // Without a code the operator counts as not given.
    const bool given = present(*t, r, 13) && content(*t, r, 13) == "given";
    const BioTransform transform = read_mmcif_transform(*t, r);
    std::string id(content(*t, r, 12));
    if (is_identity(transform)) {
      state.info["_struct_ncs_oper.id"] = std::move(id);
      continue;
    }
    // One unreadable number drops the operator without failing the read.
    if (has_nan(transform)) continue;
    out.push_back(BioNcsOperator{std::move(id), given, transform});
  }
  return out;
}

// Only the first row is used, and an empty table leaves the crystal untouched.
Result<void, MmcifTransformError> read_mmcif_fractional_transform(const CifBlock& block, BioCrystalInfo& crystal) {
  auto t = find_transform_table(block, "_atom_sites.fract_transf_", "matrix", "vector", {});
  if (!t) return fail(MmcifTransformError::Cif{std::move(t).error()});
  if (t->row_count() == 0) return {};
  crystal.set_fractional_matrix(read_mmcif_transform(*t, 0));
  return {};
}

Result<void, MmcifTransformError> read_mmcif_origx(const CifBlock& block, BioStructureSourceState& state) {
  auto t = find_transform_table(block, "_database_PDB_matrix.", "origx", "origx_vector", {});
  if (!t) return fail(MmcifTransformError::Cif{std::move(t).error()});
  // Returning before the flag is set keeps has_origx from announcing a matrix that was not read.
  if (t->row_count() == 0) return {};
  state.has_origx = true;
  state.origx = read_mmcif_transform(*t, 0);
  return {};
}

// The staged atoms hold pointers to the values of this map, so it must be kept for as long as they
// are used.
Result<AnisotropicUMap, CifReadError> read_mmcif_anisotropic_u(const CifBlock& block) {
  QM_TRY(const CifTable t, find_table(block, "_atom_site_anisotrop.",
                                      {"id", "U[1][1]", "U[2][2]", "U[3][3]", "U[1][2]", "U[1][3]", "U[2][3]"}));
  AnisotropicUMap out;
  const std::size_t rows = t.row_count();
  out.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    // Keyed by the id's content, as the atoms look it up: a quoted id is the same atom.
    const std::string_view key = content(t, r, 0);
    // The first row of an id wins; checking here also avoids converting the numbers of a repeated
    // row.
    if (out.contains(std::string(key))) continue;
    std::array<float, 6> u{};
    // Column 0 is the id, so value k comes from column k + 1. The order is the three diagonal
    // terms, then 12, 13 and 23, and materialize_mmcif_structure copies it unchanged. Unreadable
    // numbers become NaN.
    for (std::size_t k = 0; k < 6; ++k) u[k] = static_cast<float>(f64_or_nan(t, r, k + 1));
    out.emplace(std::string(key), u);
  }
  return out;
}

}  // namespace quillmere::bio::mmcif
