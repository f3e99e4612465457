// The KEY=VALUE items of V3000 substance-group lines: one read position shared by all items of a
// text, value readers that fail the cursor instead of the line, and the effect of every key.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "mol/v2000_sgroups.hpp"
#include "mol/v3000_sgroups.hpp"

namespace quillmere::io::detail {

namespace {

using model::SubstanceGroup;
using types::PropertyText;

// Reads the items of one substance-group text from left to right and applies each to the group in
// the context. parse_sgroup_labels finds the key and places the cursor behind its "="; ItemApplier
// then reads the value through that same cursor, which has to end on the blank before the next
// item. Item order matters: PATOMS and CSTATE are checked against the member atoms and bonds that
// earlier ATOMS, XBONDS and CBONDS items recorded. Keys from the group's own text are remembered
// in parsed_keys, so a later run over default text fills in only what is absent. An error is
// returned in strict mode and becomes false otherwise.
constexpr bool is_trailing_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Values are compared byte for byte, so case counts: "dAA" is accepted and "DAA" is refused.
constexpr std::array<std::string_view, 18> k_template_classes{
    "AA",     "dAA",    "DNA",    "RNA",    "BASE",    "CHEM",     "LGRP",     "SUGAR",    "MODAA",
    "LINKER", "MODdAA", "MODDNA", "MODRNA", "XLINKAA", "XLINKdAA", "XLINKDNA", "XLINKRNA", "PHOSPHATE"};

// The read position over one item text. Once a reader fails it, every reader returns at once.
class SGroupCursor {
 public:
  // The cursor keeps a view, so the text must outlive it.
  explicit SGroupCursor(std::string_view text) noexcept : text_(text) {}

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] bool at_end() const noexcept { return position_ >= text_.size(); }
  [[nodiscard]] std::size_t position() const noexcept { return position_; }
  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  // Needs a position inside the text; callers test at_end() first or know that a byte is left.
  [[nodiscard]] char peek() const noexcept { return text_[position_]; }
  // The clamp keeps the position at or below the text's length, which the substr calls and the end
  // tests rely on.
  void move_to(std::size_t p) noexcept { position_ = std::min(p, text_.size()); }
  // Steps over one byte without looking at it, and does nothing at the end of the text. The list
  // readers use it for the parentheses.
  void skip_byte() noexcept { move_to(position_ + 1); }

  // Never fails the cursor: a missing value is an empty string. For "LABEL= CLASS=AA" the label is
  // empty and the blank stays in place as the separator of CLASS. Trailing white space is cut from
  // quoted values too.
  std::string read_string_value() {
    std::string out;
    if (failed_ || at_end() || peek() == ' ') return out;
    if (peek() == '"') {
      ++position_;
      while (position_ < text_.size()) {
        const char c = text_[position_];
        if (c == '"') {
          // Inside quotes a doubled quote stands for one, so "a""b" in the text gives a"b. A value
          // whose closing quote is absent runs to the end of the text.
          if (position_ + 1 < text_.size() && text_[position_ + 1] == '"') {
            out += '"';
            position_ += 2;
            continue;
          }
          ++position_;
          break;
        }
        out += c;
        ++position_;
      }
    } else if (peek() == '\'') {
      ++position_;
    } else {
      skip_c_space();
      const std::size_t start = position_;
      while (position_ < text_.size() && !is_c_space(text_[position_])) ++position_;
      out.assign(text_.substr(start, position_ - start));
    }
    while (!out.empty() && is_trailing_space(out.back())) out.pop_back();
    return out;
  }

  // A returned token has at least one byte, because running out of text fails the cursor instead;
  // attach_point() relies on this when it looks at the last byte. Only white space ends a token,
  // so a closing parenthesis stays attached to it.
  std::optional<std::string_view> read_token() {
    if (failed_) return std::nullopt;
    skip_c_space();
    if (at_end()) {
      failed_ = true;
      return std::nullopt;
    }
    const std::size_t start = position_;
    while (position_ < text_.size() && !is_c_space(text_[position_])) ++position_;
    return text_.substr(start, position_ - start);
  }

  /// Nothing when the cursor had failed before; otherwise the value, also the fallback of a failed read.
  std::optional<std::uint32_t> read_int() {
    // Once this test is passed a value is returned even if the read fails, so a caller that must
    // notice the failure has to ask failed() as well.
    if (failed_) return std::nullopt;
    skip_c_space();
    if (at_end()) {
      failed_ = true;
      return 0u;
    }
    bool negative = false;
    if (peek() == '+' || peek() == '-') negative = text_[position_++] == '-';
    std::uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; position_ < text_.size() && is_ascii_digit(text_[position_]); ++position_) {
      any = true;
      // After an overflow the remaining digits are still stepped over, but no longer added, so the
      // 64-bit value cannot wrap.
      if (!overflow) {
        value = value * 10 + static_cast<std::uint64_t>(text_[position_] - '0');
        overflow = value > std::numeric_limits<std::uint32_t>::max();
      }
    }
    if (!any) {
      failed_ = true;
      return 0u;
    }
    if (overflow) {
      failed_ = true;
      return std::numeric_limits<std::uint32_t>::max();
    }
    const auto v = static_cast<std::uint32_t>(value);
    // A minus sign wraps modulo 2^32 and does not fail: "-1" reads as 4294967295, which
    // component_number(), for one, then refuses as over 256.
    return negative ? 0u - v : v;
  }

  std::optional<double> read_real() {
    if (failed_) return std::nullopt;
    skip_c_space();
    if (at_end()) {
      failed_ = true;
      return 0.0;
    }
    const std::size_t start = position_;
    if (peek() == '+' || peek() == '-') ++position_;
    // Digits on either side of the point are enough: "5." and ".5" are numbers, while "." or a
    // lone sign fails the cursor.
    std::size_t digits = skip_digits();
    if (position_ < text_.size() && text_[position_] == '.') {
      ++position_;
      digits += skip_digits();
    }
    if (digits == 0) {
      failed_ = true;
      return 0.0;
    }
    if (position_ < text_.size() && (text_[position_] == 'e' || text_[position_] == 'E')) {
      ++position_;
      if (position_ < text_.size() && (text_[position_] == '+' || text_[position_] == '-')) ++position_;
      // An exponent mark commits the reader to an exponent, so "1e" or "1e+" is a failure and not
      // the number 1.
      if (skip_digits() == 0) {
        failed_ = true;
        return 0.0;
      }
    }
    const double v = parse_float_prefix(text_.substr(start, position_ - start));
    // An infinite result is replaced by the largest finite double of the same sign, so no infinity
    // reaches a coordinate; the cursor still counts as failed.
    if (std::isinf(v)) {
      failed_ = true;
      return std::copysign(std::numeric_limits<double>::max(), v);
    }
    return v;
  }

  /// A counted list "(n a b ...)" of at most `max_count` values; after a failed read the remaining
  /// values repeat the last one read.
  Result<std::vector<std::uint32_t>, SdfReadError> read_int_array(std::uint64_t max_count, bool strict) {
    std::vector<std::uint32_t> out;
    if (failed_) return out;
    skip_byte();
    const std::uint32_t n = read_int().value_or(0);
    bool any_failed = failed_;
    // Checked before anything is read or stored, so the count alone cannot make the list longer
    // than max_count. An overflowing count arrives here as 4294967295.
    if (n > max_count) {
      if (strict) return fail(parse_error("invalid count value"));
      return out;
    }
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      if (failed_) {
        // The values a failed list repeats are capped at the text's length: a short line cannot
        // put more entries into a group than it has bytes.
        const std::size_t fill = std::min<std::size_t>(n - k, text_.size());
        out.insert(out.end(), fill, last);
        break;
      }
      // A failed read still supplies its fallback, and that is what gets repeated: "(3 5 x)" gives
      // 5, 0, 0, because the read at "x" returns 0 and the third entry copies it.
      last = read_int().value_or(last);
      any_failed = any_failed || failed_;
      out.push_back(last);
    }
    // Steps over the closing parenthesis, which has to follow the last value directly since no
    // white space is skipped here. After a failure the position no longer matters, because the
    // item loop ends.
    if (!any_failed) skip_byte();
    return out;
  }

  Result<std::vector<double>, SdfReadError> read_real_array(bool strict) {
    std::vector<double> out;
    if (failed_) return out;
    skip_byte();
    const std::uint32_t n = read_int().value_or(0);
    bool any_failed = failed_;
    // The limit is the nine coordinates of one bracket. With so few entries the padding below
    // needs no cap by text length.
    if (n > 9) {
      if (strict) return fail(parse_error("invalid count value"));
      return out;
    }
    double last = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      // The list gets n entries even after a failure: "(9 1 2)" gives 1, 2 and seven zeros.
      if (!failed_) last = read_real().value_or(last);
      any_failed = any_failed || failed_;
      out.push_back(last);
    }
    if (!any_failed) skip_byte();
    return out;
  }

 private:
  void skip_c_space() noexcept {
    while (position_ < text_.size() && is_c_space(text_[position_])) ++position_;
  }
  std::size_t skip_digits() noexcept {
    const std::size_t start = position_;
    while (position_ < text_.size() && is_ascii_digit(text_[position_])) ++position_;
    return position_ - start;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  // Never reset: one failed read ends the use of this cursor, and parse_sgroup_labels stops after
  // the item in which it happened.
  bool failed_ = false;
};

// The first `limit` bytes of a text, moved back to a character start so no character is cut.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  // With limit 200 and a two-byte character at bytes 199 and 200, byte 200 is a continuation byte,
  // so the end moves back to 199 and the whole character is left out. The size test above ensures
  // that text[end] exists.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The integer conversion of a leaving-atom token: digits, blanks and signs only; "+" first gives 0;
// a value outside the signed 32-bit range is refused like a foreign byte, since 0 would mean "no
// leaving atom".
std::optional<std::int32_t> leaving_atom_number(std::string_view token) noexcept {
  const std::string_view t = token;
  if (t.find_first_not_of("0123456789 +-") != std::string_view::npos) return std::nullopt;
  std::size_t i = 0;
  while (i < t.size() && is_c_space(t[i])) ++i;
  if (i == t.size() || t[i] == '+') return 0;
  const bool negative = t[i] == '-';
  if (negative) ++i;
  std::int64_t v = 0;
  // Conversion stops at the first byte that is no digit, so "12-3" gives 12, and a lone "-" gives
  // 0.
  for (; i < t.size() && is_ascii_digit(t[i]); ++i) {
    v = v * 10 + (t[i] - '0');
    // The limit here is the magnitude of the smallest 32-bit value, so that "-2147483648" gets
    // through; the same number without a sign is refused after the sign has been applied.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Applies one item. It borrows the context and the cursor, so both must outlive it; the loop makes
// a new one for each item. Changes go straight into the group, and what was stored before an error
// stays there.
class ItemApplier {
 public:
  ItemApplier(SGroupItemContext& context, SGroupCursor& cursor, std::uint64_t line_number)
      : c_(context), cursor_(cursor), line_(line_number) {}

  Result<void, SdfReadError> apply(std::string_view key) {
    SubstanceGroup& g = c_.group;
    if (key == "ATOMS" || key == "PATOMS") return atoms(key == "PATOMS");
    if (key == "XBONDS" || key == "CBONDS") return bonds(key == "CBONDS");
    if (key == "XBHEAD" || key == "XBCORR") return bond_positions(key);
    if (key == "BRKXYZ") return bracket();
    if (key == "CSTATE") return cstate();
    if (key == "SAP") return attach_point();
    if (key == "COMPNO") return component_number();
    if (key == "PARENT") return parent();
    // Every key handled below takes a text value, read once here. The keys above read lists or
    // numbers from the cursor themselves and must return before this line, or their value would
    // already be consumed.
    std::string value = cursor_.read_string_value();
    const auto both = [&](std::optional<PropertyText>& field) -> Result<void, SdfReadError> {
      // The text is stored under its key first, so when that is refused the typed field keeps its
      // former state.
      QM_TRY_VOID(set_group_text(g, key, value));
      field = PropertyText(value);
      return {};
    };
    if (key == "LABEL") return both(g.label);
    if (key == "ESTATE") return both(g.expansion_state);
    if (key == "CLASS") {
      if (std::ranges::find(k_template_classes, value) == k_template_classes.end())
        return error("Unsupported SGroup template class " + quoted(value));
      return both(g.group_class);
    }
    if (key == "SUBTYPE") {
      // An empty value is refused as well, since it equals none of the three.
      if (value != "ALT" && value != "RAN" && value != "BLO")
        return error("Unsupported SGroup subtype " + quoted(value));
      return both(g.subtype);
    }
    if (key == "CONNECT") {
      using Tag = model::SGroupConnection::Tag;
      // Stays empty for any other text, which makes it an error; BRKTYP below instead keeps a text
      // it does not know.
      std::optional<Tag> tag;
      if (value == "HH") tag = Tag::HeadToHead;
      if (value == "HT") tag = Tag::HeadToTail;
      if (value == "EU") tag = Tag::Either;
      if (!tag) return error("Unsupported SGroup connection type " + quoted(value));
      QM_TRY_VOID(set_group_text(g, key, value));
      g.connection = model::SGroupConnection(*tag);
      return {};
    }
    if (key == "BRKTYP") {
      using Tag = model::SGroupBracketStyle::Tag;
      // The raw text is stored whatever the style turns out to be. An empty value means no
      // bracket, and a foreign one is carried along as an unknown style.
      QM_TRY_VOID(set_group_text(g, key, value));
      if (value == "BRACKET") {
        g.bracket_style = model::SGroupBracketStyle(Tag::Bracket);
      } else if (value == "PAREN") {
        g.bracket_style = model::SGroupBracketStyle(Tag::Parenthesis);
      } else if (value.empty()) {
        g.bracket_style = model::SGroupBracketStyle(Tag::None);
      } else {
        g.bracket_style = model::SGroupBracketStyle::unknown(PropertyText(value));
      }
      return {};
    }
    using Field = std::optional<PropertyText> model::SGroupData::*;
    struct DataKey {
      std::string_view key;
      Field field;
    };
    // Pairs each key with the member it fills, so a new plain text field of the group data needs
    // only another row and a larger array size.
    static constexpr std::array<DataKey, 6> k_data_keys{{{"FIELDNAME", &model::SGroupData::field_name},
                                                         {"FIELDTYPE", &model::SGroupData::field_type},
                                                         {"FIELDINFO", &model::SGroupData::field_info},
                                                         {"FIELDDISP", &model::SGroupData::field_display},
                                                         {"QUERYTYPE", &model::SGroupData::query_type},
                                                         {"QUERYOP", &model::SGroupData::query_op}}};
    for (const DataKey& d : k_data_keys) {
      if (key == d.key) return both(data_of(g).*d.field);
    }
    if (key == "FIELDDATA") {
      // The 200-byte cap holds in strict mode only and applies to each value separately. Repeated
      // FIELDDATA items append, so their order in the text is kept.
      const std::string_view kept = c_.strict ? utf8_prefix(value, 200) : std::string_view(value);
      data_of(g).values.emplace_back(kept);
      return {};
    }
    // A key that matched nothing above is not an error here: its text goes to set_group_text under
    // the key as written.
    return set_group_text(g, key, value);
  }

 private:
  Result<void, SdfReadError> error(std::string text) const {
    return fail(parse_error(on_line(std::move(text), line_)));
  }

  // Numbers in the text are atom identifiers, not positions, so they have to go through the table;
  // a number without an entry gives nothing and the callers report it.
  std::optional<std::uint64_t> atom_row(std::uint32_t v) const {
    const auto it = c_.tables.atom_ids.find(v);
    if (it == c_.tables.atom_ids.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint64_t> bond_row(std::uint32_t v) const {
    const auto it = c_.tables.bond_ids.find(v);
    if (it == c_.tables.bond_ids.end()) return std::nullopt;
    return it->second;
  }

  Result<void, SdfReadError> atoms(bool parent_atoms) {
    // A list may not claim more entries than the table has atoms.
    QM_TRY(const std::vector<std::uint32_t> values, cursor_.read_int_array(c_.tables.atom_ids.size(), c_.strict));
    SubstanceGroup& g = c_.group;
    for (const std::uint32_t v : values) {
      const auto row = atom_row(v);
      if (!row) return error("SGroup atom index " + std::to_string(v) + " out of range");
      // ATOMS records membership and PATOMS only tests it, so ATOMS has to come first: after
      // "ATOMS=(2 5 6)", "PATOMS=(1 5)" passes, while another existing atom such as 7 is refused.
      if (!parent_atoms) {
        g.atoms.push_back(AtomId{*row});
        c_.member_atoms.insert(*row);
      } else {
        if (!c_.member_atoms.contains(*row))
          return error("Atom with bookmark " + std::to_string(v) + " is not a member of current SubstanceGroup");
        g.parent_atoms.push_back(AtomId{*row});
      }
    }
    return {};
  }

  Result<void, SdfReadError> bonds(bool contained) {
    QM_TRY(const std::vector<std::uint32_t> values, cursor_.read_int_array(c_.tables.bond_ids.size(), c_.strict));
    SubstanceGroup& g = c_.group;
    for (const std::uint32_t v : values) {
      const auto row = bond_row(v);
      if (!row) return error("SGroup bond index " + std::to_string(v) + " out of range");
      // XBONDS and CBONDS share this one list. Only CBONDS enters a role, so a bond without an
      // entry in bond_roles did not come from a CBONDS item. Both are recorded as member bonds,
      // which cstate() needs.
      g.bonds.push_back(BondId{*row});
      c_.member_bonds.insert(*row);
      if (contained) g.bond_roles[BondId{*row}] = model::SGroupBondRole::Contained;
    }
    return {};
  }

  Result<void, SdfReadError> bond_positions(std::string_view key) {
    const std::uint64_t bond_count = c_.tables.bond_ids.size();
    QM_TRY(const std::vector<std::uint32_t> values, cursor_.read_int_array(bond_count, c_.strict));
    std::vector<BondId>& list = key == "XBHEAD" ? c_.group.head_crossing_bonds : c_.group.crossing_bond_correspondence;
    for (const std::uint32_t v : values) {
      // These values are 1-based positions in the bond table, not bond identifiers, so 3 means
      // BondId 2. Refusing 0 keeps the subtraction below from wrapping.
      if (v == 0) return error("SGroup " + errors::excerpt(key) + " bond-row position 0 is invalid");
      if (v > bond_count) {
        return error("SGroup " + errors::excerpt(key) + " bond-row position " + std::to_string(v) + " out of range");
      }
      list.push_back(BondId{v - 1u});
    }
    return {};
  }

  Result<void, SdfReadError> bracket() {
    QM_TRY(const std::vector<double> v, cursor_.read_real_array(c_.strict));
    // Three points of three coordinates are needed; a shorter list would make the indexing below
    // read past its end.
    if (v.size() != 9) return error("Unexpected number of coordinates for BRKXYZ");
    SubstanceGroup& g = c_.group;
    // Every BRKXYZ item adds one bracket, so the display is created by the first and reused by the
    // others.
    if (!g.display) g.display = model::SGroupDisplay{};
    g.display->brackets.push_back(model::SGroupBracket{{{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}}}});
    return {};
  }

  Result<void, SdfReadError> cstate() {
    const auto fields = [&] { return error("Unexpected number of fields for CSTATE field"); };
    if (cursor_.failed()) return fields();
    cursor_.skip_byte();
    const std::optional<std::uint32_t> n = cursor_.read_int();
    if (!n || cursor_.failed()) return fields();
    SubstanceGroup& g = c_.group;
    const bool superatom = g.kind.tag == model::SubstanceGroupKind::Tag::Superatom;
    // The count includes the bond: a superatom has the bond and three vector components, as in "(4
    // 7 0.5 0 0)", and any other kind has the bond alone. The group's kind must therefore be set
    // before its items are read.
    if (*n != (superatom ? 4u : 1u)) return fields();
    const std::uint32_t bond_index = cursor_.read_int().value_or(0);
    const auto row = bond_row(bond_index);
    if (!row) return error("SGroup bond index " + std::to_string(bond_index) + " out of range");
    // Stays zero for kinds other than superatom, and a component that cannot be read becomes zero
    // too.
    model::SGroupPoint vector{0.0, 0.0, 0.0};
    if (superatom) {
      for (double& x : vector) x = cursor_.read_real().value_or(0.0);
    }
    const MolBondRow& bond = c_.tables.bonds[*row];
    const bool has_begin = c_.member_atoms.contains(index(bond.bond.begin));
    const bool has_end = c_.member_atoms.contains(index(bond.bond.end));
    // The bond must be listed in the group already and have exactly one end among the member
    // atoms. With members 1 and 2, a bond 2-3 crosses the border; a bond 1-2 lies inside and is
    // refused, as is a bond 3-4. ATOMS and the bond list thus have to precede CSTATE.
    if (!c_.member_bonds.contains(*row) || has_begin == has_end) {
      return fail(
          parse_error("Bond with index " + std::to_string(*row) + " is not an XBOND for current SubstanceGroup"));
    }
    g.cstates.push_back(model::SGroupCState{BondId{*row}, vector});
    if (!cursor_.failed()) cursor_.skip_byte();
    return {};
  }

  Result<void, SdfReadError> attach_point() {
    if (cursor_.failed()) return error("SGroup SAP count missing");
    cursor_.skip_byte();
    // The leading count has to be readable, but its value is not used; the three fields after it
    // are read in fixed order.
    if (!cursor_.read_int() || cursor_.failed()) return error("SGroup attach atom index missing");
    const std::uint32_t attach = cursor_.read_int().value_or(0);
    // If the attach atom could not be read, the cursor has failed and this returns nothing, so the
    // error names the leaving atom.
    const std::optional<std::string_view> leaving = cursor_.read_token();
    if (!leaving) return error("SGroup leaving atom index missing");
    const std::optional<std::string_view> identifier = cursor_.read_token();
    if (!identifier) return error("SGroup SAP label missing");
    // The last byte is about to be dropped as the closing parenthesis. A byte with the high bit
    // set belongs to a multi-byte character, and cutting it would leave broken UTF-8.
    if ((static_cast<unsigned char>(identifier->back()) & 0x80) != 0)
      return error("SGroup SAP label has invalid UTF-8 byte truncation");
    // "Al)" becomes "Al". The token already took the parenthesis with it, so no skip_byte()
    // follows.
    const std::string_view label = identifier->substr(0, identifier->size() - 1);
    const auto atom = atom_row(attach);
    if (!atom) return error("SGroup attach atom index " + std::to_string(attach) + " out of range");
    model::SGroupAttachPoint point;
    point.atom = AtomId{*atom};
    // "AIDX" in any letter case names the attachment atom itself as the leaving atom.
    if (leaving->size() == 4 && ascii_upper(*leaving) == "AIDX") {
      point.leaving_atom = point.atom;
    } else {
      const auto number = leaving_atom_number(*leaving);
      if (!number) return error("Cannot convert " + quoted(*leaving) + " to int");
      // Zero means no leaving atom, and the field stays unset. A negative number is looked up in
      // its unsigned form, -1 as 4294967295.
      if (*number != 0) {
        const auto v = static_cast<std::uint32_t>(*number);
        const auto row = atom_row(v);
        if (!row) return error("SGroup leaving atom index " + std::to_string(v) + " out of range");
        point.leaving_atom = AtomId{*row};
      }
    }
    point.label = PropertyText(label);
    c_.group.attach_points.push_back(std::move(point));
    return {};
  }

  Result<void, SdfReadError> component_number() {
    const std::optional<std::uint32_t> v = cursor_.read_int();
    if (!v || cursor_.failed()) return error("Invalid COMPNO label found");
    // 256 itself is still accepted. The property and the typed field are both written only after
    // this test.
    if (*v > 256) return error("SGroup SNC value over 256: " + quoted(std::to_string(*v)));
    QM_TRY_VOID(set_group_property(c_.group, model::keys::k_group_component_number, model::PropertyValue::of_uint(*v)));
    c_.group.component_number = *v;
    return {};
  }

  Result<void, SdfReadError> parent() {
    // Tested apart from the read so that an absent value and an unreadable one give different
    // messages.
    if (cursor_.failed() || cursor_.at_end()) return error("PARENT label not found");
    const std::optional<std::uint32_t> v = cursor_.read_int();
    if (!v || cursor_.failed()) return error("Invalid PARENT label found");
    QM_TRY_VOID(set_group_property(c_.group, model::keys::k_group_parent, model::PropertyValue::of_uint(*v)));
    // Only the number is noted here; it is not checked against any group at this point.
    c_.parent_link = *v;
    return {};
  }

  SGroupItemContext& c_;
  SGroupCursor& cursor_;
  std::uint64_t line_;
};

}  // namespace

// True means the text was worked through or a reader failed the cursor, false that an item was
// refused outside strict mode. Items applied before a refusal are not undone.
Result<bool, SdfReadError> parse_sgroup_labels(std::string_view text, std::uint64_t line_number,
                                               SGroupItemContext& context, bool is_default,
                                               std::set<std::string, std::less<>>& parsed_keys) {
  // Ensures that the first peek() has a byte; the at_end() tests in the loop do the same for later
  // rounds.
  if (text.empty()) return true;
  SGroupCursor cursor(text);
  const bool strict = context.strict;
  for (;;) {
    if (cursor.peek() != ' ') {
      if (strict) return fail(parse_error(on_line("Found character when expecting a separator (space)", line_number)));
      return false;
    }
    const std::size_t key_start = cursor.position() + 1;
    // A single blank at the end of the text is no item.
    if (key_start >= text.size()) return true;
    const std::size_t eq = text.find('=', key_start);
    const std::string_view key =
        text.substr(key_start, eq == std::string_view::npos ? std::string_view::npos : eq - key_start);
    // Without "=" the key is the whole rest of the text and its value is empty.
    cursor.move_to(eq == std::string_view::npos ? text.size() : eq + 1);
    if (key.empty()) {
      // An empty key is passed over together with its "=", so the next byte must again be a blank.
      if (cursor.at_end()) return true;
      continue;
    }
    // The group's own text already gave this key, so the default value is only stepped over,
    // without being applied or checked.
    if (is_default && parsed_keys.contains(key)) {
      if (!cursor.at_end()) {
        const std::size_t at = cursor.position();
        const char first = cursor.peek();
        if (first == '"') {
          // The search starts behind the opening quote, which would otherwise be found as its own
          // end.
          const std::size_t close = text.find('"', at + 1);
          cursor.move_to(close == std::string_view::npos ? text.size() : close + 1);
        } else if (first == '(') {
          const std::size_t close = text.find(')', at);
          cursor.move_to(close == std::string_view::npos ? text.size() : close + 1);
        } else if (first == ' ') {
          if (strict) {
            return fail(parse_error(
                on_line("Found unexpected whitespace at DEFAULT label " + errors::excerpt(key), line_number)));
          }
          return false;
        } else {
          // The blank itself is left in place, since the next round expects it as the separator.
          const std::size_t blank = text.find(' ', at + 1);
          cursor.move_to(blank == std::string_view::npos ? text.size() : blank);
        }
      }
    } else {
      ItemApplier applier(context, cursor, line_number);
      if (auto r = applier.apply(key); !r) {
        if (strict) return fail(std::move(r).error());
        return false;
      }
      // Keys of the default text are not recorded, so a key repeated within that text is applied
      // each time.
      if (!is_default) parsed_keys.emplace(key);
    }
    // A failed cursor ends the text without an error, even in strict mode: the current item has
    // been applied with its fallback values, and the items after it are ignored.
    if (cursor.at_end() || cursor.failed()) return true;
  }
}

}  // namespace quillmere::io::detail
