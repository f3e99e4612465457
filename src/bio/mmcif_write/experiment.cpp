// The experiment: _exptl and its crystals, the diffraction (_diffrn with its detector, radiation
// and source) and the reflections (_reflns, _reflns_shell).
#include "mmcif_write/block_writer.hpp"

namespace quillmere::bio::mmcif_write {

namespace {

// Builds the mmCIF loops for the experiments, crystals, diffraction sets and reflection statistics
// held in the structure's metadata. The three methods share one pattern: they collect rows of
// finished text, then pass them to mmcif_loop with an array of column names, so a value's place in
// its row must match its name's place in that array. Crystal ids tie diffraction rows to crystal
// rows, and diffraction ids tie reflection rows to diffraction rows. push_reflections supplies the
// last seven values of both reflection tables, so its order is bound to the tail of two name
// arrays.
void push_reflections(std::vector<std::string>& row, const BioReflectionsInfo& r) {
  for (const double v :
       {r.resolution_high, r.resolution_low, r.completeness, r.redundancy, r.r_merge, r.r_sym, r.mean_i_over_sigma})
    row.push_back(real_or(v, "?"));
}

}  // namespace

// Experiments in the metadata take precedence; the stored "_exptl.method" text is looked up only
// when there are none. The crystal tables follow in either case.
Result<void, BioMmcifWriteError> MmcifBlockWriter::exptl() {
  const BioMetadata& m = s_.metadata();
  if (!m.experiments.empty()) {
    std::vector<std::vector<std::string>> rows;
    for (const BioExperimentInfo& x : m.experiments)
      rows.push_back({entry_id_, mmcif_text_token(x.method), count_or(x.number_of_crystals, "?")});
    constexpr std::array<std::string_view, 3> names{"entry_id", "method", "crystals_number"};
    QM_TRY_VOID(mmcif_loop(block_, "_exptl.", names, std::move(rows)));
  } else if (const auto stored = s_.source_state().info.find("_exptl.method"); stored != s_.source_state().info.end()) {
    std::vector<std::vector<std::string>> rows;
    std::string_view rest = stored->second;
    for (;;) {
      // Splits on "; " with the blank: "X-RAY DIFFRACTION; NEUTRON DIFFRACTION" is cut at 17, the
      // first row takes those 17 characters, and removing 19 leaves the second method. There find
      // gives npos, substr takes the whole rest and the loop ends.
      const std::size_t cut = rest.find("; ");
      rows.push_back({entry_id_, mmcif_text_token(rest.substr(0, cut))});
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 2);
    }
    // The stored text carries no crystal count, so this form of the loop has two columns instead
    // of three.
    constexpr std::array<std::string_view, 2> names{"entry_id", "method"};
    QM_TRY_VOID(mmcif_loop(block_, "_exptl.", names, std::move(rows)));
  }
  if (m.crystals.empty()) return {};
  std::vector<std::vector<std::string>> crystals, grow;
  bool any_growth = false;
  for (const BioExperimentalCrystalInfo& c : m.crystals) {
    crystals.push_back({mmcif_text_token(c.id), or_question(c.description)});
    // One crystal with a pH or a pH range is enough to have the growth loop written. NaN marks an
    // unset pH, so a pH of 0 counts as a value.
    any_growth = any_growth || !c.ph_range.empty() || !std::isnan(c.ph);
    // Filled for each crystal, since a later one may still turn any_growth on; crystals without
    // growth data then show "?".
    grow.push_back({mmcif_text_token(c.id), real_or(c.ph, "?"), or_question(c.ph_range)});
  }
  constexpr std::array<std::string_view, 2> crystal_names{"id", "description"};
  QM_TRY_VOID(mmcif_loop(block_, "_exptl_crystal.", crystal_names, std::move(crystals)));
  if (!any_growth) return {};
  constexpr std::array<std::string_view, 3> grow_names{"crystal_id", "pH", "pdbx_pH_range"};
  return mmcif_loop(block_, "_exptl_crystal_grow.", grow_names, std::move(grow));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::diffrn() {
  std::vector<std::vector<std::string>> diffrns, detectors, radiations, sources;
  for (const BioExperimentalCrystalInfo& c : s_.metadata().crystals) {
    for (const BioDiffractionInfo& d : c.diffractions) {
      // Made once and used in the four rows below, so the detector, radiation and source rows
      // carry exactly the id of their _diffrn row.
      const std::string id = mmcif_text_token(d.id);
      diffrns.push_back({id, mmcif_text_token(c.id), real_or(d.temperature, "?")});
      detectors.push_back({id, or_question(d.collection_date), or_question(d.detector), or_question(d.detector_make),
                           or_question(d.optics)});
      radiations.push_back(
          {id, or_question(d.scattering_type), char_or(d.mono_or_laue, "?"), or_question(d.monochromator)});
      sources.push_back({id, or_question(d.source), or_question(d.source_type), or_question(d.synchrotron),
                         or_question(d.beamline), or_question(d.wavelengths)});
    }
  }
  // The four row lists grow together, so this one test answers for them all.
  if (diffrns.empty()) return {};
  constexpr std::array<std::string_view, 3> diffrn_names{"id", "crystal_id", "ambient_temp"};
  QM_TRY_VOID(mmcif_loop(block_, "_diffrn.", diffrn_names, std::move(diffrns)));
  constexpr std::array<std::string_view, 5> detector_names{"diffrn_id", "pdbx_collection_date", "detector", "type",
                                                           "details"};
  QM_TRY_VOID(mmcif_loop(block_, "_diffrn_detector.", detector_names, std::move(detectors)));
  constexpr std::array<std::string_view, 4> radiation_names{"diffrn_id", "pdbx_scattering_type",
                                                            "pdbx_monochromatic_or_laue_m_l", "monochromator"};
  QM_TRY_VOID(mmcif_loop(block_, "_diffrn_radiation.", radiation_names, std::move(radiations)));
  constexpr std::array<std::string_view, 6> source_names{
      "diffrn_id", "source", "type", "pdbx_synchrotron_site", "pdbx_synchrotron_beamline", "pdbx_wavelength_list"};
  return mmcif_loop(block_, "_diffrn_source.", source_names, std::move(sources));
}

Result<void, BioMmcifWriteError> MmcifBlockWriter::reflns() {
  const auto& experiments = s_.metadata().experiments;
  if (experiments.empty()) return {};
  std::vector<std::vector<std::string>> rows, shells;
  // Neither counter restarts within the call: two experiments with three shells each number their
  // shells 1 to 6.
  std::int64_t ordinal = 0, shell_ordinal = 0;
  for (const BioExperimentInfo& x : experiments) {
    // An experiment may use several diffraction sets: "1" and "2" become the single value "1,2",
    // and no ids become ".". The shells repeat their experiment's value.
    const std::string ids = or_dot(joined(x.diffraction_ids));
    std::vector<std::string> row{entry_id_, mmcif_int_text(++ordinal), ids, count_or(x.unique_reflections, "?")};
    push_reflections(row, x.reflections);
    rows.push_back(std::move(row));
    for (const BioReflectionsInfo& shell : x.shells) {
      // Two leading values and the seven of push_reflections make the nine columns of
      // _reflns_shell; the _reflns row above has four and seven, eleven in all.
      std::vector<std::string> srow{mmcif_int_text(++shell_ordinal), ids};
      push_reflections(srow, shell);
      shells.push_back(std::move(srow));
    }
  }
  constexpr std::array<std::string_view, 11> names{
      "entry_id",          "pdbx_ordinal",     "pdbx_diffrn_id",       "number_obs",
      "d_resolution_high", "d_resolution_low", "percent_possible_obs", "pdbx_redundancy",
      "pdbx_Rmerge_I_obs", "pdbx_Rsym_value",  "pdbx_netI_over_sigmaI"};
  QM_TRY_VOID(mmcif_loop(block_, "_reflns.", names, std::move(rows)));
  if (shells.empty()) return {};
  constexpr std::array<std::string_view, 9> shell_names{"pdbx_ordinal", "pdbx_diffrn_id",       "d_res_high",
                                                        "d_res_low",    "percent_possible_all", "pdbx_redundancy",
                                                        "Rmerge_I_obs", "pdbx_Rsym_value",      "meanI_over_sigI_obs"};
  return mmcif_loop(block_, "_reflns_shell.", shell_names, std::move(shells));
}

}  // namespace quillmere::bio::mmcif_write
