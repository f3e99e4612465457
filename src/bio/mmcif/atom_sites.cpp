// The _atom_site loop staged into models, chains, residues and one atom per row.
#include <cmath>
#include <limits>

#include "mmcif/mmcif_staging.hpp"
#include "quillmere/bio/pdb_fields.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::bio::mmcif {

namespace {

using errors::MmcifAtomScalarError;
using errors::MmcifAtomSiteError;

// Each value is the index of that tag's entry in the table's column list, as SiteRow reads
// t.columns[c] with it. The order here must therefore match the order of the tags the table was
// looked up with; a value inserted on one side only makes every later column read its neighbour's
// cells.
enum Col : std::size_t {
  kId,
  kGroupPdb,
  kTypeSymbol,
  kLabelAtomId,
  kLabelAltId,
  kLabelCompId,
  kLabelAsymId,
  kLabelEntityId,
  kLabelSeqId,
  kInsCode,
  kX,
  kY,
  kZ,
  kOccupancy,
  kBIso,
  kCharge,
  kAuthSeqId,
  kAuthCompId,
  kAuthAsymId,
  kAuthAtomId,
  kModelNum,
  kCalcFlag,
  kTlsGroupId,
  kDFraction
};

// Sizes the position array of SiteRow, so kDFraction has to stay the last enumerator; one added
// after it would index past the array.
constexpr std::size_t k_columns = kDFraction + 1;

// The cells of one row, the loop's columns resolved once for the whole table: a cell is then one
// index into the loop's values rather than a look-up through the table.
class SiteRow {
 public:
  // Keeps a reference to the table and a pointer to its loop, so both must outlive the object.
  // Without a loop the width and positions stay zero and unused, since raw and line then go
  // through the table.
  explicit SiteRow(const CifTable& t) noexcept : t_(t), loop_(t.loop()) {
    if (loop_ == nullptr) return;
    width_ = loop_->tags.size();
    for (std::size_t c = 0; c < k_columns; ++c) positions_[c] = has_column(t, c) ? t.columns[c].index : k_absent;
  }
  // Has to be called before cells are read for a row. The loop's values lie row after row, so the
  // base is row times width: in a loop of 21 tags, row 2 starts at value 42 and the tag at
  // position 10 is value 52.
  void at(std::size_t row) noexcept {
    row_ = row;
    base_ = row * width_;
  }
  /// The raw text: empty for an absent column.
  [[nodiscard]] std::string_view raw(std::size_t col) const noexcept {
    // Qualified because the member of the same name would otherwise hide the free function.
    if (loop_ == nullptr) return mmcif::raw(t_, row_, col);
    const std::size_t position = positions_[col];
    return position == k_absent ? std::string_view{} : loop_->values.text(base_ + position);
  }
  // The text with CIF quoting resolved. Names are compared and stored in this form, while null
  // tests use raw, where the null mark is still visible.
  [[nodiscard]] std::string_view content(std::size_t col) const noexcept { return io::cif_value_as_string(raw(col)); }
  /// The line of a cell in the text it was read from; none when it was not read from text. Makes
  /// the loop's value records, so it is for messages only.
  [[nodiscard]] std::optional<std::uint64_t> line(std::size_t col) const {
    const io::CifValue* v = nullptr;
    if (loop_ == nullptr) {
      v = t_.get(row_, col);
    } else if (positions_[col] != k_absent) {
      v = &loop_->values[base_ + positions_[col]];
    }
    if (v == nullptr || v->line == 0) return std::nullopt;
    return v->line;
  }
  [[nodiscard]] bool has(std::size_t col) const noexcept { return has_column(t_, col); }
  /// A present cell: its column exists and it is not null.
  [[nodiscard]] bool present(std::size_t col) const noexcept { return has(col) && !is_null(raw(col)); }

 private:
  // The largest size_t, which no loop position reaches, so that position 0 stays usable for a real
  // column.
  static constexpr std::size_t k_absent = static_cast<std::size_t>(-1);
  const CifTable& t_;
  const io::CifLoop* loop_;
  std::size_t width_ = 0;
  // Positions in the loop as the file wrote it, indexed by Col. The two orders differ whenever a
  // file lists its tags in another order or leaves some out.
  std::size_t positions_[k_columns] = {};
  std::size_t row_ = 0;
  std::size_t base_ = 0;
};

// A primary column with its fallback: the fallback's raw value stands in for a null primary.
struct IdentityPair {
  std::size_t primary = 0;
  std::size_t fallback = 0;
  bool has_fallback = false;
  // The choice is made per row, not per table: with an author cell of "?" and a label cell of "12"
  // this row reads 12, while the next may use its author cell again. If both are null the
  // fallback's null text is returned.
  [[nodiscard]] std::string_view raw_at(const SiteRow& cells) const noexcept {
    const std::string_view v = cells.raw(primary);
    if (has_fallback && is_null(v)) return cells.raw(fallback);
    return v;
  }
  [[nodiscard]] std::string_view content_at(const SiteRow& cells) const noexcept {
    return io::cif_value_as_string(raw_at(cells));
  }
};

// The author column wins when it exists, with the label column as fallback if there is one. A lone
// label column becomes the primary, and nullopt means that neither exists, which the reader
// reports as a missing identity field.
std::optional<IdentityPair> choose_pair(const CifTable& t, std::size_t author, std::size_t label) {
  if (has_column(t, author)) return IdentityPair{author, label, has_column(t, label)};
  if (has_column(t, label)) return IdentityPair{label, label, false};
  return std::nullopt;
}

// Reads leading blanks, one optional sign and then digits, and stops at the first other character:
// "12A" gives 12, and text without digits gives 0. Only a number outside the 32-bit range is an
// error.
Result<std::int32_t, MmcifAtomScalarError> read_serial(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_cif_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated negatively, so that the minimum is accepted.
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 - (text[i] - '0');
    // Checked after every digit, so v passes the limit by one digit at most and the 64-bit
    // accumulator cannot overflow, however long the text is.
    if (v < std::numeric_limits<std::int32_t>::min())
      return fail(MmcifAtomScalarError::SerialOutsideSourceDefinedRange{std::string(text)});
  }
  if (!negative) {
    // The negative side reaches one further than the positive: "-2147483648" is accepted,
    // "2147483648" is refused here before the sign is turned.
    if (-v > std::numeric_limits<std::int32_t>::max())
      return fail(MmcifAtomScalarError::SerialOutsideSourceDefinedRange{std::string(text)});
    v = -v;
  }
  return static_cast<std::int32_t>(v);
}

// A TLS group id must fit the 16-bit field: a larger number would name another group.
Result<std::int16_t, MmcifAtomScalarError> read_tls_id(std::string_view text) {
  // -1 stands for no group. Text whose first character is neither a blank nor a digit gives it as
  // well, so a signed number is not read as an id. Text of blanks alone gives 0.
  if (text.empty()) return std::int16_t{-1};
  std::size_t i = 0;
  while (i < text.size() && is_cif_blank(text[i])) ++i;
  if (i == text.size()) return std::int16_t{0};
  if (i == 0 && !(text[0] >= '0' && text[0] <= '9')) return std::int16_t{-1};
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Testing inside the loop keeps the accumulator small: "32767" passes, "32768" fails on its
    // last digit.
    if (v > std::numeric_limits<std::int16_t>::max())
      return fail(MmcifAtomScalarError::TlsOutsideSourceDefinedRange{std::string(text)});
  }
  return static_cast<std::int16_t>(v);
}

// Decides on the first one or two characters, in lower case only: "c" or "calc" is Calculated,
// "du" or "dum" is Dummy, and "d" with any other continuation is Determined. Other text leaves the
// flag NotSet.
BioCalcFlag read_calc_flag(std::string_view text) noexcept {
  if (text.empty()) return BioCalcFlag::NotSet;
  if (text[0] == 'c') return BioCalcFlag::Calculated;
  if (text[0] == 'd') return text.size() > 1 && text[1] == 'u' ? BioCalcFlag::Dummy : BioCalcFlag::Determined;
  return BioCalcFlag::NotSet;
}

// Reduces the group to one upper-case letter, 'A' or 'H'. A null cell or an unknown word gives
// nullopt, which is no error.
Result<std::optional<std::uint8_t>, MmcifAtomSiteError> read_het_flag(const SiteRow& cells) {
  if (!cells.present(kGroupPdb)) return std::optional<std::uint8_t>{};
  const std::string_view v = cells.raw(kGroupPdb);
  if (v.empty()) return fail(MmcifAtomSiteError::UndefinedGroupPdbIndex{1, 0, std::string(v)});
  auto upper = [](char c) {
    auto b = static_cast<std::uint8_t>(c);
    return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b & ~0x20u) : b;
  };
  const std::uint8_t c0 = upper(v[0]);
  // The second character is looked at first because the raw text may still carry its quotes:
  // 'HETATM' in quotes has its H there. Unquoted HETATM has E and ATOM has T in that place, so
  // both fall through to the first character.
  const std::uint8_t c1 = v.size() > 1 ? upper(v[1]) : 0;
  if (c1 == 0 || c1 == 'H' || c1 == 'A') return std::optional<std::uint8_t>{c1};
  if (c0 == 0 || c0 == 'H' || c0 == 'A') return std::optional<std::uint8_t>{c0};
  return std::optional<std::uint8_t>{};
}

}  // namespace

// False for a table without rows even when the column exists. The reader takes the answer as an
// argument and still tests the column itself before reading a cell.
bool atom_site_has_d_fraction(const CifTable& t) noexcept { return t.row_count() > 0 && has_column(t, kDFraction); }

// Walks the rows once, keeping the current model, chain and residue as indices and opening a new
// one when the row's identity changes. The first bad cell ends the read with an error and nothing
// staged is returned. Staged atoms point into anisou, so that map must outlive the result and keep
// its entries in place.
Result<MmcifAtomSites, MmcifAtomSiteError> read_mmcif_atom_sites(const CifTable& t, bool has_d_fraction,
                                                                 const AnisotropicUMap& anisou) {
  MmcifAtomSites out;
  const std::size_t rows = t.row_count();
  // No rows or no columns is an empty result without a model, not an error; the identity columns
  // are required only once there are rows.
  if (rows == 0 || t.columns.empty()) return out;
  using Field = errors::AtomSiteIdentityField;
  auto missing = [](Field f) { return MmcifAtomSiteError::IdentityField{errors::MissingAtomSiteIdentityField{f}}; };
  const auto chain_pair = choose_pair(t, kAuthAsymId, kLabelAsymId);
  if (!chain_pair) return fail(missing(Field::AsymId));
  const auto name_pair = choose_pair(t, kAuthCompId, kLabelCompId);
  if (!name_pair) return fail(missing(Field::CompId));
  const auto atom_pair = choose_pair(t, kAuthAtomId, kLabelAtomId);
  if (!atom_pair) return fail(missing(Field::AtomId));
  const auto seq_pair = choose_pair(t, kAuthSeqId, kLabelSeqId);
  if (!seq_pair) return fail(missing(Field::SeqId));

  const bool has_models = has_column(t, kModelNum);
  const bool has_ins = has_column(t, kInsCode);
  const bool has_alt = has_column(t, kLabelAltId);
  // Without a model column every row belongs to a single model numbered 1, and have_model starts
  // out true to match.
  if (!has_models) out.models.push_back(MmcifStagedModel{{}, 1});
  out.atoms.reserve(rows);
  // The active model: an index and a flag rather than an optional, which g++ at -O1 cannot follow.
  std::size_t model = 0;
  bool have_model = !has_models;
  // Starts empty, so an empty model cell in the first row equals it while no model is active yet;
  // that is the case MissingActiveModel reports.
  std::string_view previous_model_text;
  bool chain_valid = false, residue_valid = false;
  std::size_t chain = 0, residue = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  SiteRow cells(t);
  for (std::size_t r = 0; r < rows; ++r) {
    cells.at(r);
    if (has_models) {
      const std::string_view text = cells.raw(kModelNum);
      if (text == previous_model_text && !have_model) return fail(MmcifAtomSiteError::MissingActiveModel{r});
      if (text != previous_model_text) {
        previous_model_text = text;
        // The chain index belongs to the model being left. Without this reset it would be applied
        // to the chain list of another model.
        chain_valid = false;
        // A null model cell puts its rows into model 0.
        std::int32_t number = 0;
        if (!is_null(text)) {
          auto read = io::cif_value_as_i32(text);
          if (!read) return fail(MmcifAtomSiteError::ModelNumber{std::move(read).error()});
          number = *read;
        }
        have_model = false;
        // A model number may come back after others: for 1, 2, 1 the last rows join the first
        // model again. The text comparison above is only a shortcut, so "1" followed by "01" also
        // ends up in the same model, though with a new chain.
        for (std::size_t m = 0; m < out.models.size(); ++m) {
          if (out.models[m].number == number) {
            model = m;
            have_model = true;
            break;
          }
        }
        if (!have_model) {
          out.models.push_back(MmcifStagedModel{{}, number});
          model = out.models.size() - 1;
          have_model = true;
        }
      }
    }
    // Taken after the step above, because push_back may move the models and leave an earlier
    // reference dangling.
    MmcifStagedModel& m = out.models[model];

    const std::string_view chain_name = chain_pair->content_at(cells);
    // Only a change from the previous row is looked for. Rows A, B, A in one model therefore stage
    // three chains, the last a second one named A.
    if (!chain_valid || m.chains[chain].name != chain_name) {
      MmcifStagedChain c;
      c.name = std::string(chain_name);
      c.source_ids.label_asym_id = std::string(cells.content(kLabelAsymId));
      // An author id that is present has to fit PdbChainId, even though the chain's name is kept
      // as a string. A null one leaves auth_chain_id as it was constructed.
      if (cells.present(kAuthAsymId)) {
        const std::string_view auth = cells.content(kAuthAsymId);
        const auto id = PdbChainId::from_ascii(auth);
        if (!id) return fail(MmcifAtomSiteError::AuthorChainIdNotRepresentable{std::string(auth)});
        c.source_ids.auth_chain_id = *id;
      }
      m.chains.push_back(std::move(c));
      chain = m.chains.size() - 1;
      // The residue index counts within one chain, so it must not be carried over into the new
      // one.
      residue_valid = false;
    }
    MmcifStagedChain& c = m.chains[chain];

    const std::string_view residue_text = name_pair->content_at(cells);
    const auto residue_name = ResidueName::from_ascii(residue_text);
    if (!residue_name) return fail(MmcifAtomSiteError::ResidueNameNotRepresentable{std::string(residue_text)});
    // nullopt tells the parser that the file has no insertion-code column, which differs from a
    // column with a null cell.
    const auto ins_code = has_ins ? std::optional<std::string_view>(cells.raw(kInsCode)) : std::nullopt;
    auto seq = parse_mmcif_seq_id(seq_pair->content_at(cells), ins_code);
    if (!seq) return fail(MmcifAtomSiteError::SequenceId{std::move(seq).error()});
    const ResidueAddress address = residue_address(*seq, *residue_name);
    // Residues are matched by this key, while the address kept on the residue is the one from its
    // first row.
    const ResidueAddress key = mmcif_residue_key(address);

    // Consecutive rows of one residue are settled by this comparison, without a look-up in the
    // map.
    if (!residue_valid || mmcif_residue_key(c.residues[residue].address) != key) {
      // The map makes a residue one entry per chain even if its rows are interrupted: rows 5, 6, 5
      // give two residues, and the third row goes back to the first. The size passed in is the
      // index the new residue gets when it is pushed below, so nothing may be pushed in between.
      const auto [at, added] = c.lookup.try_emplace(key, c.residues.size());
      if (added) {
        MmcifStagedResidue res;
        if (cells.present(kLabelSeqId)) {
          auto label = io::cif_value_as_i32(cells.raw(kLabelSeqId));
          if (!label) return fail(MmcifAtomSiteError::LabelSequenceNumber{std::move(label).error()});
          // A number equal to the missing-number mark leaves label_seq unset rather than storing
          // the mark as a real position.
          if (*label != k_missing_seq_num) res.label_seq = *label;
        }
        if (cells.present(kLabelEntityId)) res.entity_id = std::string(cells.content(kLabelEntityId));
        res.subchain = std::string(cells.content(kLabelAsymId));
        res.seq_id = *seq;
        res.address = address;
        QM_TRY(res.het_flag, read_het_flag(cells));
        c.residues.push_back(std::move(res));
      }
      residue = at->second;
    }
    // The row number doubles as the atom's index in out.atoms. This holds because each row either
    // pushes exactly one atom or ends the read; skipping a row would shift all later indices.
    c.residues[residue].atoms.push_back(static_cast<std::uint32_t>(r));
    chain_valid = residue_valid = true;

    MmcifStagedAtom a;
    const std::string_view atom_text = atom_pair->content_at(cells);
    const auto atom_name = AtomName::from_ascii(atom_text);
    if (!atom_name) return fail(MmcifAtomSiteError::AtomNameNotRepresentable{std::string(atom_text)});
    a.name = *atom_name;
    if (has_alt) {
      // The NUL default stands for no alternate location, so altloc is set only for a real
      // character.
      auto alt = io::cif_value_as_char(cells.raw(kLabelAltId), '\0');
      if (!alt) return fail(MmcifAtomSiteError::AtomScalar{MmcifAtomScalarError::CifCharacter{std::move(alt).error()}});
      if (*alt != '\0') a.altloc = static_cast<std::uint8_t>(*alt);
    }
    if (cells.present(kCharge)) {
      const std::string_view text = cells.raw(kCharge);
      auto charge = io::cif_value_as_i32(text);
      auto integer_error = [](CifReadError e) {
        return MmcifAtomSiteError::AtomScalar{MmcifAtomScalarError::CifInteger{std::move(e)}};
      };
      if (!charge) return fail(integer_error(std::move(charge).error()));
      // A charge outside the signed byte would be stored as another charge.
      if (*charge < -128 || *charge > 127)
        return fail(integer_error(CifReadError{errors::CifErrorKind::OutOfRange, "cif-value", 1, 1,
                                               "formal charge outside the signed 8-bit range: " + std::string(text)}));
      a.charge = static_cast<std::int8_t>(*charge);
    }
    // Only the first two characters are used, with 0 for one that is missing: "C" is passed as 'C'
    // and 0, "SE" as 'S' and 'E'. Deuterium comes back as a flag beside the atomic number.
    const std::string_view symbol = cells.content(kTypeSymbol);
    const PdbElement element = element_from_symbol(symbol.empty() ? 0 : static_cast<std::uint8_t>(symbol[0]),
                                                   symbol.size() < 2 ? 0 : static_cast<std::uint8_t>(symbol[1]));
    a.atomic_number = element.atomic_number;
    a.deuterium = element.deuterium;
    // Used twice: raw for the serial number, and with quoting resolved as the key into the
    // anisotropic values.
    const std::string_view id = cells.raw(kId);
    auto serial = read_serial(id);
    if (!serial) return fail(MmcifAtomSiteError::AtomScalar{std::move(serial).error()});
    a.serial = *serial;
    if (has_d_fraction && cells.has(kDFraction))
      a.d_fraction = static_cast<float>(io::cif_value_as_f64(cells.raw(kDFraction), 0.0));
    if (cells.present(kCalcFlag)) a.calc_flag = read_calc_flag(cells.raw(kCalcFlag));
    if (cells.present(kTlsGroupId)) {
      auto tls = read_tls_id(cells.raw(kTlsGroupId));
      if (!tls) return fail(MmcifAtomSiteError::AtomScalar{std::move(tls).error()});
      a.tls_group_id = *tls;
    }
    // A coordinate that is no finite number ("x", "?", "nan") has no position to give: it is
    // refused here, where its row and column are known, not found later by a writer.
    static constexpr std::pair<std::size_t, std::string_view> k_coordinates[] = {
        {kX, "_atom_site.Cartn_x"}, {kY, "_atom_site.Cartn_y"}, {kZ, "_atom_site.Cartn_z"}};
    // In the same order as k_coordinates, so that index k names both the source column and its
    // target.
    double* const targets[] = {&a.x, &a.y, &a.z};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto [col, tag] = k_coordinates[k];
      *targets[k] = io::cif_value_as_f64(cells.raw(col), nan);
      if (std::isnan(*targets[k]))
        return fail(MmcifAtomSiteError::CoordinateNotFinite{r, cells.line(col), tag, std::string(cells.raw(col))});
      if (!model::coordinate_in_range(*targets[k]))
        return fail(MmcifAtomSiteError::CoordinateOutOfRange{r, cells.line(col), tag, std::string(cells.raw(col))});
    }
    // Unlike a coordinate, a present but unreadable occupancy or B value is no error: it is stored
    // as NaN. A null cell keeps the default of the staged atom.
    if (cells.present(kOccupancy)) a.occupancy = static_cast<float>(io::cif_value_as_f64(cells.raw(kOccupancy), nan));
    if (cells.present(kBIso)) a.b_iso = static_cast<float>(io::cif_value_as_f64(cells.raw(kBIso), nan));
    // Spares building a key string for each row when there are no anisotropic values. An atom
    // without an entry is normal and keeps its pointer unset.
    if (!anisou.empty()) {
      if (const auto hit = anisou.find(std::string(io::cif_value_as_string(id))); hit != anisou.end())
        a.anisou = &hit->second;
    }
    out.atoms.push_back(std::move(a));
  }
  return out;
}

}  // namespace quillmere::bio::mmcif
