// PDB REMARK records: REMARK 2 resolution, REMARK 200/230/240 experiments, REMARK 3 refinement
// and TLS groups, REMARK 300 text and REMARK 350 assemblies, in one walk over the kept lines.
#include <cmath>
#include <limits>

#include "pdb/reader_state.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::bio::pdb {

namespace {

using errors::PdbRemark200Error;
using errors::PdbRemark350Error;
using errors::PdbRemark3Error;
using errors::PdbRemarkError;
using errors::PdbRemarkMetadataError;

// Stands for "not given" in the real-valued fields, as -1 does in the counts. NaN compares unequal
// to everything, itself included, so a reader of such a field has to ask std::isnan.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// Includes vertical tab and form feed, which trim_remark_text leaves in place; the two trims are
// not interchangeable.
constexpr bool is_ws(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '\v' || c == '\f';
}

std::string_view trim_end(std::string_view t) noexcept {
  while (!t.empty() && is_ws(t.back())) t.remove_suffix(1);
  return t;
}
std::string_view skip_space_tab(std::string_view t) noexcept {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  return t;
}
// Trims both ends of tab, LF, CR and blank, and returns a view into the same bytes, so the result
// lives no longer than its argument.
std::string_view trim_remark_text(std::string_view t) noexcept {
  while (!t.empty() && (t.front() == '\t' || t.front() == '\n' || t.front() == '\r' || t.front() == ' '))
    t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\t' || t.back() == '\n' || t.back() == '\r' || t.back() == ' '))
    t.remove_suffix(1);
  return t;
}
// Columns `first` to `last` (1-based, inclusive) cut to the line; a line too short gives less.
std::string_view cols(std::string_view line, std::size_t first, std::size_t last) noexcept {
  // Needed before the substr below: a start past the end would throw, and in a noexcept function
  // that ends the process.
  if (line.size() < first) return {};
  // Columns 24 to 30 of a 26-byte line give min(30, 26) - 24 + 1 = 3 bytes, those of columns 24 to
  // 26.
  return line.substr(first - 1, std::min(last, line.size()) - first + 1);
}
std::string_view from_col(std::string_view line, std::size_t first) noexcept {
  return line.size() < first ? std::string_view() : line.substr(first - 1);
}

// Both views point into the line they were cut from; anything kept after the line is done must be
// copied into a string.
struct LabelValue {
  std::string_view label, value;
  std::size_t colon = 0;  // 0-based index of the ':' in the line
};

// The text from column 11 (spaces and tabs skipped), split at its first ':'.
std::optional<LabelValue> label_value(std::string_view line) noexcept {
  // Column 11 is the first after the three-digit remark number and its blank field end, so a label
  // may be indented by any number of blanks or tabs.
  const std::string_view text = skip_space_tab(from_col(line, 11));
  // The first colon decides: later ones stay in the value, so "A: B: C" has label "A" and value
  // "B: C".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  LabelValue lv;
  // Blanks inside the label are kept as they stand, which is why the label tables further down
  // spell out runs of blanks and must match byte for byte.
  lv.label = trim_end(text.substr(0, colon));
  lv.value = trim_end(skip_space_tab(text.substr(colon + 1)));
  // Measured from the start of the line, not of the text. The callers pass lines of at least 12
  // bytes, so both pointers lie in the same buffer.
  lv.colon = static_cast<std::size_t>(text.data() - line.data()) + colon;
  return lv;
}

// What one remark line leaves for the next. Targets are held as indexes, not pointers, because the
// vectors they lie in grow during the walk and may move their elements.
struct Walk {
  // Set by a REMARK label in an experiment section; while it holds, indented lines are appended to
  // the description of crystal r200_crystal.
  bool r200_continuation = false;
  std::size_t r200_crystal = 0;
  bool r3_continuation = false;
  // The path to the TLS selection whose text is being continued: refinement, then group in it,
  // then selection in that. Meaningful only while r3_continuation is set.
  std::size_t r3_refinement = 0, r3_group = 0, r3_selection = 0;
  // Gathers the rows of one assembly operator over successive BIOMT lines, and is reset once an
  // operator has been made from it.
  BioTransform biomt;
};

Result<std::int32_t, PdbRemark3Error> remark_int(std::string_view value) {
  const auto v = parse_source_int(value);
  if (!v) return fail(PdbRemark3Error(PdbRemark3Error::IntegerOutsideSourceDefinedRange{}));
  return *v;
}

// On failure the error is the offset in value of the first byte that is not valid UTF-8; each
// caller wraps it in the error type of its own remark.
Result<std::string, std::size_t> remark_text(std::string_view value) {
  if (const auto bad = platform::check_utf8(value)) return fail(bad->valid_up_to);
  return std::string(value);
}

// Drops the count of bytes read that parse_source_decimal also gives; add_restraint_stats needs
// that count and calls the parser itself.
double real(std::string_view value) { return parse_source_decimal(value).value; }

// ---- software lists -------------------------------------------------------------------------

Result<void, PdbRemark3Error> parse_software_list(BioMetadata& meta, BioSoftwareClassification cls,
                                                  std::string_view value) {
  // One check of the whole value covers every item: the cuts below fall at ASCII characters, which
  // never occur inside a multi-byte UTF-8 sequence.
  if (const auto bad = platform::check_utf8(value))
    return fail(PdbRemark3Error(PdbRemark3Error::TextNotUtf8{bad->valid_up_to}));
  std::size_t start = 0;
  // Each turn cuts one item from start to the next separating comma and appends it. The end test
  // comes last, so the final item, which no comma follows, is stored too.
  while (true) {
    std::size_t cut = start;
    while (cut < value.size()) {
      // A comma followed by a blank and a digit belongs to a version, not to the list: "PROG 1.2,
      // 3, OTHER" is cut into "PROG 1.2, 3" and "OTHER".
      if (value[cut] == ',' &&
          !(cut + 2 < value.size() && value[cut + 1] == ' ' && value[cut + 2] >= '0' && value[cut + 2] <= '9'))
        break;
      ++cut;
    }
    const std::string_view item = trim_remark_text(value.substr(start, cut - start));
    BioSoftwareItem sw;
    sw.classification = cls;
    const auto space = item.find(' ');
    // With no blank in the item, space is npos and the whole item becomes the name, leaving the
    // version empty.
    sw.name = std::string(item.substr(0, space));
    std::string_view version;
    if (space != std::string_view::npos) {
      version = item.substr(space + 1);
      while (!version.empty() && (version.front() == ' ' || version.front() == '(')) version.remove_prefix(1);
    }
    // The opening parenthesis of "PROG (1.8)" was skipped above, so here the version is "1.8)"
    // with no match for its end, and the last branch drops that character. A parenthesis still
    // paired may hold a date.
    if (!version.empty() && version.back() == ')') {
      const auto open = version.rfind('(');
      if (open != std::string_view::npos) {
        // Leaves out both parentheses: for "1.8 (05-MAR-13)" of 15 bytes, open is 4 and the length
        // is 15 - 4 - 2 = 9.
        const std::string_view inside = version.substr(open + 1, version.size() - open - 2);
        // The lengths of a day-month-year date with a two-digit and a four-digit year; other texts
        // in parentheses stay in the version.
        if (inside.size() == 9 || inside.size() == 11) {
          const std::string iso = pdb_date_to_iso(inside);
          // Index 5 is the first month digit of a ten-character YYYY-MM-DD text. With an 'x' there
          // no date is stored and the parenthesis remains part of the version.
          if (iso.size() == 10 && iso[5] != 'x') {
            sw.date = iso;
            version = trim_end(version.substr(0, open));
          }
        }
      } else {
        version.remove_suffix(1);
      }
    }
    if (version.size() >= 8) {
      bool prefix = true;
      constexpr std::string_view k_version = "version ";
      // Setting bit 0x20 folds capitals to lower case and leaves the blank as it is, so "VERSION
      // 5.8" and "Version 5.8" both become "5.8".
      for (std::size_t i = 0; i < 8; ++i) prefix &= (version[i] | 0x20) == k_version[i];
      if (prefix) version.remove_prefix(8);
    }
    sw.version = std::string(version);
    meta.software.push_back(std::move(sw));
    if (cut >= value.size()) break;
    start = cut + 1;
  }
  return {};
}

// ---- REMARK 200, 230, 240 -----------------------------------------------------------------------

BioReflectionsInfo unknown_reflections() { return {k_nan, k_nan, k_nan, k_nan, k_nan, k_nan, k_nan}; }

// Whether a pH value is one plain decimal number ("7.50", "7", "7."), not a range or a text.
bool plain_ph_number(std::string_view v) noexcept {
  // Walks over blanks, a sign, digits, an optional point with more digits, and blanks again, each
  // part optional; the answer depends on whether that uses up the text.
  std::size_t i = 0;
  while (i < v.size() && is_pdb_blank(static_cast<std::uint8_t>(v[i]))) ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
  }
  while (i < v.size() && is_pdb_blank(static_cast<std::uint8_t>(v[i]))) ++i;
  // For "7.0-8.0" the walk stops at the '-' with i at 3 of 7, so the value is stored as a range
  // text and not cut to 7.0.
  return i == v.size();
}

// Tries the line as a continuation, then as a section heading without colon, then as label and
// value. The headings open rows that later labels fill, so the lines must come in file order. The
// remark number matters only for the scattering type of a new section.
Result<void, PdbRemark200Error> read_remark200_line(PdbReaderState& s, Walk& w, std::string_view line, int number) {
  BioMetadata& meta = s.metadata;
  auto text_fail = [](std::size_t at) { return fail(PdbRemark200Error(PdbRemark200Error::TextNotUtf8{at})); };
  if (w.r200_continuation) {
    // Columns 11 and 12 both blank mark a continuation; the length test comes first because both
    // bytes are indexed directly.
    if (line.size() >= 12 && is_pdb_blank(static_cast<std::uint8_t>(line[10])) &&
        is_pdb_blank(static_cast<std::uint8_t>(line[11]))) {
      // Starts at column 12, which was just found blank, so the appended text brings its own
      // separating blank.
      const std::string_view text = trim_end(from_col(line, 12));
      if (const auto bad = platform::check_utf8(text)) return text_fail(bad->valid_up_to);
      if (w.r200_crystal >= meta.crystals.size())
        return fail(PdbRemark200Error(PdbRemark200Error::MissingExperimentalRows{}));
      meta.crystals[w.r200_crystal].description.append(text);
      return {};
    }
    // The first line that is not indented ends the description and is then read as an ordinary
    // line below, not lost.
    w.r200_continuation = false;
  }
  const auto lv = label_value(line);
  if (!lv) {
    const std::string_view section = trim_end(skip_space_tab(from_col(line, 11)));
    // Opens one experiment, one crystal and one diffraction together. The shared id, "1" for the
    // first section, links the three, and back() of each list then refers to the same section.
    if (section == "EXPERIMENTAL DETAILS") {
      const std::string id = std::to_string(meta.crystals.size() + 1);
      BioExperimentInfo e;
      // -1 and NaN mark what the section has not given yet; a label whose value is NULL leaves
      // them so.
      e.number_of_crystals = -1;
      e.unique_reflections = -1;
      e.reflections = unknown_reflections();
      e.b_wilson = k_nan;
      e.diffraction_ids.push_back(id);
      meta.experiments.push_back(std::move(e));
      BioExperimentalCrystalInfo c;
      c.id = id;
      c.ph = k_nan;
      BioDiffractionInfo d;
      d.id = id;
      d.temperature = k_nan;
      d.scattering_type = number == 200 ? "x-ray" : number == 230 ? "neutron" : "electron";
      c.diffractions.push_back(std::move(d));
      meta.crystals.push_back(std::move(c));
    } else if (section == "IN THE HIGHEST RESOLUTION SHELL." && !meta.experiments.empty()) {
      // From here on the shell labels fill this row, until another such heading or a new section
      // is read.
      meta.experiments.back().shells.push_back(unknown_reflections());
    }
    return {};
  }
  // Tested before any label, so a NULL neither overwrites a default nor starts a continued
  // description.
  if (lv->value == "NULL") return {};
  const std::string_view label = lv->label, value = lv->value;
  auto software = [&](BioSoftwareClassification cls) -> Result<void, PdbRemark200Error> {
    if (auto r = parse_software_list(meta, cls, value); !r)
      return fail(PdbRemark200Error::Software{std::move(r).error()});
    return {};
  };
  // The target is assigned only after the check has passed, so an error leaves its former text.
  auto text_into = [&](std::string& target) -> Result<void, PdbRemark200Error> {
    auto t = remark_text(value);
    if (!t) return text_fail(t.error());
    target = *std::move(t);
    return {};
  };
  // These five labels write to the metadata as a whole, not to a section, so they come before the
  // test that an experiment is open.
  if (label == "SOFTWARE USED") return software(BioSoftwareClassification::Phasing);
  if (label == "INTENSITY-INTEGRATION SOFTWARE") return software(BioSoftwareClassification::DataReduction);
  if (label == "DATA SCALING SOFTWARE") return software(BioSoftwareClassification::DataScaling);
  if (label == "METHOD USED TO DETERMINE THE STRUCTURE") return text_into(meta.solved_by);
  if (label == "STARTING MODEL") return text_into(meta.starting_model);
  if (meta.experiments.empty()) return {};
  if (meta.crystals.empty() || meta.crystals.back().diffractions.empty())
    return fail(PdbRemark200Error(PdbRemark200Error::MissingExperimentalRows{}));
  // These references hold to the end of the call because nothing below adds to the lists they
  // point into. Code that appends an experiment, crystal or shell here would invalidate them.
  BioExperimentInfo& exp = meta.experiments.back();
  BioExperimentalCrystalInfo& crystal = meta.crystals.back();
  BioDiffractionInfo& diff = crystal.diffractions.front();
  // Null until the heading of the highest resolution shell has been read in this section.
  BioReflectionsInfo* shell = exp.shells.empty() ? nullptr : &exp.shells.back();
  auto count_into = [&](std::int32_t& target) -> Result<void, PdbRemark200Error> {
    const auto v = parse_source_int(value);
    if (!v) return fail(PdbRemark200Error(PdbRemark200Error::IntegerOutsideSourceDefinedRange{}));
    target = *v;
    return {};
  };
  // Ties a label to the field it fills through a pointer to member; shell chooses between the
  // newest shell row and the overall reflections.
  struct RealLabel {
    std::string_view label;
    double BioReflectionsInfo::* field;
    bool shell;
  };
  static constexpr RealLabel k_reals[] = {
      {"RESOLUTION RANGE HIGH      (A)", &BioReflectionsInfo::resolution_high, false},
      {"RESOLUTION RANGE LOW       (A)", &BioReflectionsInfo::resolution_low, false},
      {"COMPLETENESS FOR RANGE     (%)", &BioReflectionsInfo::completeness, false},
      {"DATA REDUNDANCY", &BioReflectionsInfo::redundancy, false},
      {"R MERGE                    (I)", &BioReflectionsInfo::r_merge, false},
      {"R SYM                      (I)", &BioReflectionsInfo::r_sym, false},
      {"<I/SIGMA(I)> FOR THE DATA SET", &BioReflectionsInfo::mean_i_over_sigma, false},
      {"HIGHEST RESOLUTION SHELL, RANGE HIGH (A)", &BioReflectionsInfo::resolution_high, true},
      {"HIGHEST RESOLUTION SHELL, RANGE LOW  (A)", &BioReflectionsInfo::resolution_low, true},
      {"COMPLETENESS FOR SHELL     (%)", &BioReflectionsInfo::completeness, true},
      {"DATA REDUNDANCY IN SHELL", &BioReflectionsInfo::redundancy, true},
      {"R MERGE FOR SHELL          (I)", &BioReflectionsInfo::r_merge, true},
      {"R SYM FOR SHELL            (I)", &BioReflectionsInfo::r_sym, true},
      {"<I/SIGMA(I)> FOR SHELL", &BioReflectionsInfo::mean_i_over_sigma, true},
  };
  for (const RealLabel& r : k_reals) {
    if (label != r.label) continue;
    // A shell value that arrives while no shell row is open is passed over, yet still ends the
    // search.
    if (!r.shell)
      exp.reflections.*(r.field) = real(value);
    else if (shell != nullptr)
      shell->*(r.field) = real(value);
    return {};
  }
  if (label == "EXPERIMENT TYPE") return text_into(exp.method);
  if (label == "NUMBER OF CRYSTALS USED") return count_into(exp.number_of_crystals);
  if (label == "NUMBER OF UNIQUE REFLECTIONS") return count_into(exp.unique_reflections);
  if (label == "PH") {
    // A value such as "7." is a plain number too: refusing it would refuse the whole file.
    if (plain_ph_number(value))
      crystal.ph = real(value);
    else
      return text_into(crystal.ph_range);
    return {};
  }
  // A repeated label replaces the description, while indented lines after it add to it. The
  // continuation is armed only once the text was accepted.
  if (label == "REMARK") {
    QM_TRY_VOID(text_into(crystal.description));
    w.r200_continuation = true;
    w.r200_crystal = meta.crystals.size() - 1;
    return {};
  }
  if (label == "DATE OF DATA COLLECTION") {
    diff.collection_date = pdb_date_to_iso(value);
    return {};
  }
  if (label == "TEMPERATURE           (KELVIN)") {
    diff.temperature = real(value);
    return {};
  }
  if (label == "SYNCHROTRON              (Y/N)") {
    // The word stored here also steers the next label: RADIATION SOURCE then names the synchrotron
    // instead of the source. The two lines therefore have to be read in this order.
    if (!value.empty() && value.front() == 'Y') diff.source = "SYNCHROTRON";
    return {};
  }
  if (label == "RADIATION SOURCE") return text_into(diff.source == "SYNCHROTRON" ? diff.synchrotron : diff.source);
  if (label == "NEUTRON SOURCE") return text_into(diff.source);
  if (label == "X-RAY GENERATOR MODEL") return text_into(diff.source_type);
  if (label == "BEAMLINE") {
    QM_TRY_VOID(text_into(diff.beamline));
    // A source type already read is kept. Otherwise it is composed: synchrotron "A" and beamline
    // "2" give "A BEAMLINE 2".
    if (!diff.synchrotron.empty() && diff.source_type.empty())
      diff.source_type = diff.synchrotron + " BEAMLINE " + diff.beamline;
    return {};
  }
  if (label == "MONOCHROMATIC OR LAUE    (M/L)") {
    // Keeps the first character alone, and 0 for an empty value, on which front() must not be
    // called.
    diff.mono_or_laue = value.empty() ? 0 : static_cast<std::uint8_t>(value.front());
    return {};
  }
  if (label == "WAVELENGTH OR RANGE        (A)") return text_into(diff.wavelengths);
  if (label == "MONOCHROMATOR") return text_into(diff.monochromator);
  if (label == "OPTICS") return text_into(diff.optics);
  if (label == "DETECTOR TYPE") return text_into(diff.detector);
  if (label == "DETECTOR MANUFACTURER") return text_into(diff.detector_make);
  return {};
}

// ---- REMARK 3 -------------------------------------------------------------------------------

BioBasicRefinementInfo unknown_basic() {
  // Used both for the overall figures and for each resolution bin, so that a figure not in the
  // file can be told from a real zero.
  BioBasicRefinementInfo b;
  for (double* f :
       {&b.resolution_high, &b.resolution_low, &b.completeness, &b.r_all, &b.r_work, &b.r_free, &b.cc_fo_fc_work,
        &b.cc_fo_fc_free, &b.fsc_work, &b.fsc_free, &b.cc_intensity_work, &b.cc_intensity_free})
    *f = k_nan;
  b.reflection_count = b.work_set_count = b.rfree_set_count = -1;
  return b;
}

// Runs of blanks and tabs count as one separator, so no piece is empty. The pieces are views into
// text and copy nothing.
std::vector<std::string_view> split_on_blanks(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Reads "count; weight; function", the later parts optional: "2345 ; 2.000 ; HARMONIC" gives 2345,
// 2.0 and "HARMONIC". Without a semicolon the weight stays NaN and the function empty.
Result<void, PdbRemark3Error> add_restraint_stats(BioRefinementInfo& ref, std::string_view name,
                                                  std::string_view value) {
  // The exact word NULL was already dropped by the caller; here any value that begins with 'N'
  // adds no restraint.
  if (!value.empty() && value.front() == 'N') return {};
  BioRefinementRestraint r;
  r.name = std::string(name);
  r.weight = k_nan;
  r.dev_ideal = k_nan;
  std::size_t i = 0;
  while (i < value.size() && is_pdb_blank(static_cast<std::uint8_t>(value[i]))) ++i;
  std::int64_t count = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    // The limit is tested after each digit, so count is at most 2147483647 before the step and the
    // product cannot overflow 64 bits, however long the digit run.
    count = count * 10 + (value[i++] - '0');
    if (count > std::numeric_limits<std::int32_t>::max())
      return fail(PdbRemark3Error(PdbRemark3Error::IntegerOutsideSourceDefinedRange{}));
  }
  r.count = static_cast<std::int32_t>(count);
  if (const auto semi = value.find(';', i); semi != std::string_view::npos) {
    const SourceDecimal w = parse_source_decimal(value.substr(semi + 1));
    r.weight = w.value;
    // The second semicolon is looked for after the bytes the weight used up; consumed counts from
    // just behind the first one, hence the added semi + 1.
    if (const auto semi2 = value.find(';', semi + 1 + w.consumed); semi2 != std::string_view::npos) {
      const std::string_view fn = trim_field_text(value.substr(semi2 + 1, 50));
      if (const auto bad = platform::check_utf8(fn))
        return fail(PdbRemark3Error(PdbRemark3Error::TextNotUtf8{bad->valid_up_to}));
      r.function = std::string(fn);
    }
  }
  ref.restr_stats.push_back(std::move(r));
  return {};
}

// A TLS residue number: digits with an optional sign and at most one insertion-code character at
// the end, stored in lower case; nothing for a blank or malformed field.
Result<std::optional<PdbSeqId>, PdbRemark3Error> parse_tls_residue_number(std::string_view field) {
  // A blank or malformed field gives success with an empty optional, which drops the range; a
  // number too large for 32 bits gives an error, which ends the reading.
  std::size_t i = 0;
  while (i < 5 && i < field.size() && is_pdb_blank(static_cast<std::uint8_t>(field[i]))) ++i;
  if (i == field.size()) return std::optional<PdbSeqId>();
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    ++i;
  }
  const std::size_t digits = i;
  std::int64_t v = 0;
  while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
    v = v * 10 + (field[i++] - '0');
    // One more than the largest int32 is let through at this point, because with a minus sign
    // 2147483648 is the valid smallest value; the test after the sign is applied refuses it when
    // positive.
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
      return fail(PdbRemark3Error(PdbRemark3Error::IntegerOutsideSourceDefinedRange{}));
  }
  // "12A" leaves one character and passes, while "12AB" leaves two, and "-" has no digits; both of
  // the latter give no number.
  if (i == digits || field.size() - i > 1) return std::optional<PdbSeqId>();
  v = negative ? -v : v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
    return fail(PdbRemark3Error(PdbRemark3Error::IntegerOutsideSourceDefinedRange{}));
  PdbSeqId id{static_cast<std::int32_t>(v), std::nullopt};
  // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves digits as they are.
  if (i < field.size() && field[i] != ' ') id.ins_code = static_cast<std::uint8_t>(field[i] | 0x20);
  return std::optional<PdbSeqId>(id);
}

// Maps 1-based tensor subscripts to a storage position. S is not symmetric and has nine places,
// row by row: S23 gives 1 * 3 + 2 = 5. T and L are symmetric and have six, in the order 11, 22,
// 33, 12, 13, 23, so T31 and T13 both give 4.
std::size_t tensor_index(char kind, int i, int j) noexcept {
  if (kind == 'S') return static_cast<std::size_t>((i - 1) * 3 + (j - 1));
  if (i == j) return static_cast<std::size_t>(i - 1);
  const int lo = std::min(i, j), hi = std::max(i, j);
  return lo == 1 ? (hi == 2 ? 3 : 4) : 5;
}

bool is_tensor_label(std::string_view p) noexcept {
  // The label from label_value has lost its colon, but pieces split from the raw text still carry
  // it, so "T11" and "T11:" must both pass.
  if (p.size() == 4 && p.back() == ':') p.remove_suffix(1);
  return p.size() == 3 && (p[0] == 'T' || p[0] == 'L' || p[0] == 'S') && p[1] >= '1' && p[1] <= '3' && p[2] >= '1' &&
         p[2] <= '3';
}

// Works like the experiment reader: continuation, heading, then label. A refinement heading opens
// a refinement, a TLS GROUP label opens a group in the newest one, and selections, origin and
// tensors go to the newest group.
Result<void, PdbRemark3Error> read_remark3_line(PdbReaderState& s, Walk& w, std::string_view line) {
  BioMetadata& meta = s.metadata;
  const std::string_view text = skip_space_tab(from_col(line, 11));
  // The 1-based column where the text starts; the indentation is what tells a continued selection
  // from a new label.
  const std::size_t text_col = static_cast<std::size_t>(text.data() - line.data()) + 1;
  if (w.r3_continuation) {
    if (text_col > 18) {
      // The stored indexes are checked against the lists as they are now before any of them is
      // used.
      if (w.r3_refinement >= meta.refinement.size() ||
          w.r3_group >= meta.refinement[w.r3_refinement].tls_groups.size() ||
          w.r3_selection >= meta.refinement[w.r3_refinement].tls_groups[w.r3_group].selections.size())
        return fail(PdbRemark3Error(PdbRemark3Error::MissingContinuationTarget{}));
      const std::string_view part = trim_end(text.substr(0, text.find(':')));
      if (const auto bad = platform::check_utf8(part))
        return fail(PdbRemark3Error(PdbRemark3Error::TextNotUtf8{bad->valid_up_to}));
      std::string& details = meta.refinement[w.r3_refinement].tls_groups[w.r3_group].selections[w.r3_selection].details;
      // Lines are joined with a single blank, since the indentation was skipped and the end
      // trimmed, and words would otherwise run together.
      details += ' ';
      details.append(part);
      return {};
    }
    // Text starting at column 18 or before ends the selection, and the same line goes on to be
    // read as a heading or label.
    w.r3_continuation = false;
  }
  const auto lv = label_value(line);
  if (!lv) {
    const std::string_view section = trim_end(text);
    if (section == "DATA USED IN REFINEMENT.") {
      // Sets the real figures and counts to their "not given" marks before the values arrive; the
      // id counts from "1".
      BioRefinementInfo r;
      r.id = std::to_string(meta.refinement.size() + 1);
      r.basic = unknown_basic();
      r.bin_count = -1;
      r.mean_b = r.luzzati_error = r.dpi_blow_r = r.dpi_blow_rfree = r.dpi_cruickshank_r = r.dpi_cruickshank_rfree =
          k_nan;
      r.aniso_b.fill(k_nan);
      meta.refinement.push_back(std::move(r));
    } else if (section == "FIT IN THE HIGHEST RESOLUTION BIN." && !meta.refinement.empty()) {
      meta.refinement.back().bins.push_back(unknown_basic());
    }
    return {};
  }
  if (lv->value == "NULL") return {};
  const std::string_view label = lv->label, value = lv->value;
  // Software belongs to the metadata as a whole and may be named before the first refinement is
  // opened, so this comes ahead of the test below.
  if (label == "PROGRAM") return parse_software_list(meta, BioSoftwareClassification::Refinement, value);
  if (meta.refinement.empty()) return {};
  BioRefinementInfo& ref = meta.refinement.back();
  // Null until a bin heading is read in this refinement; bin values that come without one are
  // ignored.
  BioBasicRefinementInfo* bin = ref.bins.empty() ? nullptr : &ref.bins.back();
  BioTlsGroup* group = ref.tls_groups.empty() ? nullptr : &ref.tls_groups.back();
  auto text_into = [&](std::string& target) -> Result<void, PdbRemark3Error> {
    auto t = remark_text(value);
    if (!t) return fail(PdbRemark3Error(PdbRemark3Error::TextNotUtf8{t.error()}));
    target = *std::move(t);
    return {};
  };
  struct Real {
    std::string_view label;
    double BioBasicRefinementInfo::* field;
    bool bin;
  };
  static constexpr Real k_reals[] = {
      {"RESOLUTION RANGE HIGH (ANGSTROMS)", &BioBasicRefinementInfo::resolution_high, false},
      {"RESOLUTION RANGE LOW  (ANGSTROMS)", &BioBasicRefinementInfo::resolution_low, false},
      {"COMPLETENESS FOR RANGE        (%)", &BioBasicRefinementInfo::completeness, false},
      {"R VALUE     (WORKING + TEST SET)", &BioBasicRefinementInfo::r_all, false},
      {"R VALUE            (WORKING SET)", &BioBasicRefinementInfo::r_work, false},
      {"FREE R VALUE", &BioBasicRefinementInfo::r_free, false},
      {"CORRELATION COEFFICIENT FO-FC", &BioBasicRefinementInfo::cc_fo_fc_work, false},
      {"CORRELATION COEFFICIENT FO-FC FREE", &BioBasicRefinementInfo::cc_fo_fc_free, false},
      {"BIN RESOLUTION RANGE HIGH       (A)", &BioBasicRefinementInfo::resolution_high, true},
      {"BIN RESOLUTION RANGE LOW        (A)", &BioBasicRefinementInfo::resolution_low, true},
      {"BIN COMPLETENESS (WORKING+TEST) (%)", &BioBasicRefinementInfo::completeness, true},
      {"BIN R VALUE          (WORKING+TEST)", &BioBasicRefinementInfo::r_all, true},
      {"BIN R VALUE           (WORKING SET)", &BioBasicRefinementInfo::r_work, true},
      {"BIN FREE R VALUE", &BioBasicRefinementInfo::r_free, true},
  };
  for (const Real& r : k_reals) {
    if (label != r.label) continue;
    if (!r.bin)
      ref.basic.*(r.field) = real(value);
    else if (bin != nullptr)
      bin->*(r.field) = real(value);
    return {};
  }
  struct Count {
    std::string_view label;
    std::int32_t BioBasicRefinementInfo::* field;
    bool bin;
  };
  static constexpr Count k_counts[] = {
      {"NUMBER OF REFLECTIONS", &BioBasicRefinementInfo::reflection_count, false},
      {"FREE R VALUE TEST SET COUNT", &BioBasicRefinementInfo::rfree_set_count, false},
      {"REFLECTIONS IN BIN   (WORKING+TEST)", &BioBasicRefinementInfo::reflection_count, true},
      {"REFLECTIONS IN BIN    (WORKING SET)", &BioBasicRefinementInfo::work_set_count, true},
      {"BIN FREE R VALUE TEST SET COUNT", &BioBasicRefinementInfo::rfree_set_count, true},
  };
  for (const Count& c : k_counts) {
    if (label != c.label) continue;
    // Parsed before the bin is looked at, so an integer out of range is an error even where its
    // value would have been ignored.
    QM_TRY(const std::int32_t v, remark_int(value));
    if (!c.bin)
      ref.basic.*(c.field) = v;
    else if (bin != nullptr)
      bin->*(c.field) = v;
    return {};
  }
  if (label == "CROSS-VALIDATION METHOD") return text_into(ref.cross_validation_method);
  if (label == "FREE R VALUE TEST SET SELECTION") return text_into(ref.rfree_selection_method);
  if (label == "TOTAL NUMBER OF BINS USED") {
    QM_TRY(ref.bin_count, remark_int(value));
    return {};
  }
  if (label == "MEAN B VALUE      (OVERALL, A**2)") {
    ref.mean_b = real(value);
    return {};
  }
  // The position in this list is the index in aniso_b: the three diagonal terms, then 12, 13 and
  // 23.
  static constexpr std::string_view k_aniso[] = {"B11 (A**2)", "B22 (A**2)", "B33 (A**2)",
                                                 "B12 (A**2)", "B13 (A**2)", "B23 (A**2)"};
  for (std::size_t i = 0; i < 6; ++i) {
    if (label == k_aniso[i]) {
      ref.aniso_b[i] = real(value);
      return {};
    }
  }
  struct Estimate {
    std::string_view label;
    double BioRefinementInfo::* field;
  };
  static constexpr Estimate k_estimates[] = {
      {"ESD FROM LUZZATI PLOT                    (A)", &BioRefinementInfo::luzzati_error},
      {"DPI (BLOW EQ-10) BASED ON R VALUE        (A)", &BioRefinementInfo::dpi_blow_r},
      {"DPI (BLOW EQ-9) BASED ON FREE R VALUE    (A)", &BioRefinementInfo::dpi_blow_rfree},
      {"DPI (CRUICKSHANK) BASED ON R VALUE       (A)", &BioRefinementInfo::dpi_cruickshank_r},
      {"DPI (CRUICKSHANK) BASED ON FREE R VALUE  (A)", &BioRefinementInfo::dpi_cruickshank_rfree},
  };
  for (const Estimate& e : k_estimates) {
    if (label == e.label) {
      ref.*(e.field) = real(value);
      return {};
    }
  }
  // Pairs the wording of the remark with the restraint name that is stored in its place.
  static constexpr std::pair<std::string_view, std::string_view> k_restraints[] = {
      {"BOND LENGTHS", "t_bond_d"},
      {"BOND ANGLES", "t_angle_deg"},
      {"TORSION ANGLES", "t_dihedral_angle_d"},
      {"TRIGONAL CARBON PLANES", "t_trig_c_planes"},
      {"GENERAL PLANES", "t_gen_planes"},
      {"ISOTROPIC THERMAL FACTORS", "t_it"},
      {"BAD NON-BONDED CONTACTS", "t_nbd"},
      {"IMPROPER TORSIONS", "t_improper_torsion"},
      {"CHIRAL IMPROPER TORSION", "t_chiral_improper_torsion"},
      {"SUM OF OCCUPANCIES", "t_sum_occupancies"},
      {"UTILITY DISTANCES", "t_utility_distance"},
      {"UTILITY ANGLES", "t_utility_angle"},
      {"UTILITY TORSION", "t_utility_torsion"},
      {"IDEAL-DIST CONTACT TERM", "t_ideal_dist_contact"},
  };
  for (const auto& [l, name] : k_restraints) {
    if (label == l) return add_restraint_stats(ref, name, value);
  }
  if (label == "TLS GROUP") {
    BioTlsGroup g;
    g.id = std::string(value);
    if (const auto bad = platform::check_utf8(g.id))
      return fail(PdbRemark3Error(PdbRemark3Error::TextNotUtf8{bad->valid_up_to}));
    std::size_t i = 0;
    while (i < value.size() && is_pdb_blank(static_cast<std::uint8_t>(value[i]))) ++i;
    std::int64_t n = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
      n = n * 10 + (value[i++] - '0');
      if (n > std::numeric_limits<std::int32_t>::max())
        return fail(PdbRemark3Error(PdbRemark3Error::IntegerOutsideSourceDefinedRange{}));
    }
    // The id keeps the text as written, while num_id keeps the low 16 bits of the number as a
    // signed value: 12 stays 12, and 65537 gives 1.
    g.num_id = static_cast<std::int16_t>(static_cast<std::uint16_t>(n & 0xffff));
    // Tensors start as NaN, so an element the remark never gives is not taken for zero.
    g.t.fill(k_nan);
    g.l.fill(k_nan);
    for (auto& row : g.s) row.fill(k_nan);
    ref.tls_groups.push_back(std::move(g));
    return {};
  }
  if (group == nullptr) return {};
  // Index 23 is where the colon falls when SELECTION starts at column 15 (14 + 9). The label at
  // another indentation is not read as a selection.
  if (label == "SET" || (label == "SELECTION" && lv->colon == 23)) {
    BioTlsSelection sel;
    QM_TRY_VOID(text_into(sel.details));
    // The selection is known by its text alone, so both ends of the range carry the missing-number
    // mark.
    sel.res_begin = sel.res_end = PdbSeqId{k_missing_seq_num, std::nullopt};
    group->selections.push_back(std::move(sel));
    w.r3_continuation = true;
    // Taken after the push_back, so that size() - 1 is the selection just added.
    w.r3_refinement = meta.refinement.size() - 1;
    w.r3_group = ref.tls_groups.size() - 1;
    w.r3_selection = group->selections.size() - 1;
    return {};
  }
  if (label == "RESIDUE RANGE") {
    // The 1-based column of the colon. The fields are found by fixed distance from it: chain at +1
    // to +5, number at +6 to +11, second chain at +16 to +20, second number at +21 to +26.
    const std::size_t c = lv->colon + 1;
    // The line must reach at least the first column of the second number; a shorter one is passed
    // over.
    if (line.size() <= c + 20) return {};
    const std::string_view chain1 = trim_field_text(cols(line, c + 1, c + 5));
    const std::string_view chain2 = trim_field_text(cols(line, c + 16, c + 20));
    // A selection stores one chain, so a range from one chain to another is not kept.
    if (chain1 != chain2) return {};
    QM_TRY(const auto begin, parse_tls_residue_number(trim_field_text(cols(line, c + 6, c + 11))));
    QM_TRY(const auto end, parse_tls_residue_number(trim_field_text(cols(line, c + 21, c + 26))));
    if (!begin || !end) return {};
    const auto chain = PdbChainId::from_ascii(chain1);
    if (!chain) return fail(PdbRemark3Error(PdbRemark3Error::TlsChainIdNotRepresentable{chain1.size()}));
    group->selections.push_back(BioTlsSelection{*chain, *begin, *end, {}});
    return {};
  }
  if (label == "ORIGIN FOR THE GROUP (A)") {
    const auto pieces = split_on_blanks(value);
    // Set as a whole or not at all: any other number of pieces leaves the origin untouched.
    if (pieces.size() == 3) {
      for (std::size_t i = 0; i < 3; ++i) group->origin[i] = real(pieces[i]);
    }
    return {};
  }
  if (is_tensor_label(label)) {
    // Splits the whole text, not the value, because one line can hold several pairs: "T11: 0.1
    // T22: 0.2" gives four pieces and sets two elements.
    const auto pieces = split_on_blanks(text);
    // Goes by pairs, label then number; the bound i + 1 leaves out a last label with no number
    // behind it.
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
      const std::string_view p = pieces[i];
      if (!is_tensor_label(p)) continue;
      const double v = real(pieces[i + 1]);
      const std::size_t at = tensor_index(p[0], p[1] - '0', p[2] - '0');
      // S is stored as three rows of three, so its flat position is split again: 5 is row 1,
      // column 2, counted from 0.
      if (p[0] == 'T')
        group->t[at] = v;
      else if (p[0] == 'L')
        group->l[at] = v;
      else
        group->s[at / 3][at % 3] = v;
    }
  }
  return {};
}

// ---- REMARK 350 -----------------------------------------------------------------------------

std::vector<std::string> split_chain_list(std::string_view text) {
  // Commas and blanks both separate, in any mix: "A, B,,C" gives A, B and C. The names are copied
  // because they outlive the line.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ',' || text[i] == ' ')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ',' && text[i] != ' ') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

// Missing columns of a REMARK 350 line read as blanks: a file whose trailing blanks were stripped
// reads like the same file with them.
Result<void, PdbRemark350Error> read_remark350_line(PdbReaderState& s, Walk& w, std::string_view line) {
  const std::string_view text = from_col(line, 12);
  const auto colon_at = text.find(':');
  // Index 0 of text is column 12, hence the added 12: in "BIOMOLECULE: 1" the colon has index 11
  // and column 23. Column 0 means no colon and matches no label.
  const std::size_t colon = colon_at == std::string_view::npos ? 0 : colon_at + 12;  // 1-based column
  auto text_of = [&](std::size_t first, std::size_t last) -> Result<std::string, PdbRemark350Error> {
    const std::string_view t = trim_field_text(cols(line, first, last));
    if (const auto bad = platform::check_utf8(t))
      return fail(PdbRemark350Error(PdbRemark350Error::TextNotUtf8{first - 1, bad->valid_up_to}));
    return std::string(t);
  };
  // Words and colon column must both match, so free text that merely begins with the same words is
  // not taken for a label.
  auto labelled = [&](std::string_view words, std::size_t column) {
    return text.starts_with(words) && colon == column;
  };
  // Opens a new assembly; the lines after it belong to this one until the next, and those before
  // the first are ignored.
  if (labelled("BIOMOLECULE", 23)) {
    BioAssembly a;
    QM_TRY(a.name, text_of(24, 43));
    a.buried_surface_area = a.surface_area = a.solvent_free_energy_change = k_nan;
    s.assemblies.push_back(std::move(a));
    return {};
  }
  if (s.assemblies.empty()) return {};
  BioAssembly& a = s.assemblies.back();
  if (text.starts_with("  BIOMT")) {
    if (line.size() < 14) return {};
    // Each line fills one row of the shared transform, and the third completes the operator. It is
    // copied to the newest generator and the transform is reset, so that the next operator starts
    // fresh.
    const int row = read_transform_row(line.substr(13), w.biomt);
    if (row == 3 && !a.generators.empty()) {
      BioAssemblyOperator op;
      QM_TRY(op.name, text_of(21, 23));
      op.transform = w.biomt;
      a.generators.back().operators.push_back(std::move(op));
      w.biomt = BioTransform{};
    }
    return {};
  }
  // This label and the software one below set separate flags but share oligomeric_details, so the
  // later line's text stands.
  if (labelled("AUTHOR DETERMINED", 45)) {
    a.author_determined = true;
    QM_TRY(a.oligomeric_details, text_of(46, 80));
  } else if (labelled("SOFTWARE DETERMINED", 52)) {
    a.software_determined = true;
    QM_TRY(a.oligomeric_details, text_of(53, 80));
  } else if (labelled("SOFTWARE USED", 25)) {
    QM_TRY(a.software_name, text_of(26, 80));
  } else if (labelled("TOTAL BURIED SURFACE AREA", 37)) {
    a.buried_surface_area = real(cols(line, 38, 49));
  } else if (labelled("SURFACE AREA OF THE COMPLEX", 39)) {
    a.surface_area = real(cols(line, 40, 51));
  } else if (labelled("CHANGE IN SOLVENT FREE ENERGY", 41)) {
    a.solvent_free_energy_change = real(cols(line, 42, 53));
  } else if (labelled("APPLY THE FOLLOWING TO CHAINS", 41)) {
    QM_TRY(const std::string list, text_of(42, 80));
    // Starts a new generator; the BIOMT operators that follow are attached to it.
    a.generators.push_back(BioAssemblyGenerator{split_chain_list(list), {}, {}});
  } else if (labelled("                   AND CHAINS", 41) && !a.generators.empty()) {
    QM_TRY(const std::string list, text_of(42, 80));
    // A chain list too long for one line goes on here and extends the same generator, so its
    // operators apply to the joined list.
    for (std::string& c : split_chain_list(list)) a.generators.back().chains.push_back(std::move(c));
  }
  return {};
}

// ---- the walk -------------------------------------------------------------------------------

Result<void, PdbRemarkError> read_remark_line(PdbReaderState& s, Walk& w, std::string_view line) {
  // The remark number stands in columns 8 to 10, indexes 7 to 9. They are read without a length
  // test, which relies on the caller having dropped lines under 12 bytes.
  std::size_t i = 7;
  while (i < 10 && is_pdb_blank(static_cast<std::uint8_t>(line[i]))) ++i;
  bool negative = false;
  if (i < 10 && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  // At most three digits are read, so the int cannot overflow. A field without digits gives 0,
  // which the default case passes over.
  int number = 0;
  while (i < 10 && line[i] >= '0' && line[i] <= '9') number = number * 10 + (line[i++] - '0');
  if (negative) number = -number;
  switch (number) {
    case 2: {
      // 0.0 stands for "not set", so the first resolution found is kept. Asking for the unit
      // passes over lines that only say no resolution applies.
      if (s.resolution != 0.0 || line.size() < 8 || line.find("ANGSTROM") == std::string_view::npos) return {};
      // A line that names the unit but stops before the number's columns gives what they hold.
      s.resolution = real(cols(line, 24, 30));
      return {};
    }
    case 3:
      if (auto r = read_remark3_line(s, w, line); !r) return fail(PdbRemarkError::Remark3{std::move(r).error()});
      return {};
    case 200:
    case 230:
    case 240:
      if (auto r = read_remark200_line(s, w, line, number); !r)
        return fail(PdbRemarkError::Remark200{std::move(r).error()});
      return {};
    case 300: {
      auto boundary = [&](std::size_t offset) -> Result<void, PdbRemarkError> {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so one at the cut means that the
        // fixed column would split a character: in 0xC3 0xA9 a cut before 0xA9 is refused.
        if (offset < line.size() && (static_cast<std::uint8_t>(line[offset]) & 0xc0) == 0x80)
          return fail(PdbRemarkError::RemarkMetadata{PdbRemarkMetadataError::TextBoundaryNotUtf8{offset}});
        return {};
      };
      std::string& detail = s.metadata.remark_300_detail;
      // The text being empty is the state: until it has content, only a line with "REMARK:" in
      // columns 12 to 18 can start it; after that each line of this remark is appended.
      if (detail.empty()) {
        if (cols(line, 12, 18) != "REMARK:") return {};
        QM_TRY_VOID(boundary(18));
        detail = std::string(trim_remark_text(from_col(line, 19)));
        return {};
      }
      QM_TRY_VOID(boundary(11));
      detail += '\n';
      // Only the end is trimmed here; blanks at the start are kept, so the indentation of the text
      // survives.
      std::string_view t = from_col(line, 12);
      while (!t.empty() && (t.back() == '\t' || t.back() == '\n' || t.back() == '\r' || t.back() == ' '))
        t.remove_suffix(1);
      detail.append(t);
      return {};
    }
    case 350:
      if (auto r = read_remark350_line(s, w, line); !r) return fail(PdbRemarkError::Remark350{std::move(r).error()});
      return {};
    default:
      return {};
  }
}

}  // namespace

// Reads the kept lines in order with one Walk, since headings and continued texts reach over
// several lines. The first error stops the walk, and what was read up to then remains in the
// state.
Result<void, PdbRemarkError> read_pdb_remarks(PdbReaderState& s) {
  Walk w;
  for (const std::string& kept : s.raw_remarks) {
    if (kept.size() < 12) continue;
    std::string_view line = kept;
    // Cutting at a NUL can bring the line under 12 bytes, so the length is tested again below; the
    // readers index the first columns directly.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    if (line.size() < 12) continue;
    QM_TRY_VOID(read_remark_line(s, w, line));
    // When REMARK 2 gave no resolution, the first usable high limit among the refinements takes
    // its place. This runs after each line, and once a value is set neither this nor a later
    // REMARK 2 changes it.
    if (s.resolution == 0.0) {
      for (const BioRefinementInfo& r : s.metadata.refinement) {
        const double high = r.basic.resolution_high;
        // NaN also passes the test against 0.0, so it is excluded by name; stored, it would count
        // as set and block a real value from a later line.
        if (high != 0.0 && !std::isnan(high)) {
          s.resolution = high;
          break;
        }
      }
    }
  }
  return {};
}

}  // namespace quillmere::bio::pdb
