// V2000 substance-group lines: fixed-width entries after the six-byte tag, read with strict or
// lenient handling, into groups keyed by their file number.
#include "mol/v2000_sgroups.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>

#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::io::detail {

namespace {

using model::SubstanceGroup;
using model::SubstanceGroupKind;
using types::PropertyText;
using Kind = SubstanceGroupKind::Tag;

struct SGroupTypeRow {
  std::string_view code;
  Kind kind;
};
// The codes accepted in "M  STY" entries. "GEN" is listed so that is_v2000_sgroup_type accepts it,
// but sgroup_kind_from_code passes over its row and builds a generic kind that keeps the code.
constexpr std::array<SGroupTypeRow, 15> k_sgroup_types{{
    {"DAT", Kind::Data},
    {"SUP", Kind::Superatom},
    {"MUL", Kind::MultipleGroup},
    {"SRU", Kind::StructuralRepeatUnit},
    {"MON", Kind::Monomer},
    {"COP", Kind::Copolymer},
    {"CRO", Kind::Crosslink},
    {"GRA", Kind::Graft},
    {"MOD", Kind::Modification},
    {"MER", Kind::Mer},
    {"ANY", Kind::AnyPolymer},
    {"COM", Kind::MixtureComponent},
    {"MIX", Kind::Mixture},
    {"FOR", Kind::Formulation},
    {"GEN", Kind::Generic},
}};

// A tag added here also needs a branch in read_v2000_sgroup_line, which otherwise ends the read
// with "Unknown SGroup line".
constexpr std::array<std::string_view, 20> k_sgroup_tags{
    "M  STY", "M  SST", "M  SLB", "M  SCN", "M  SDS", "M  SAL", "M  SBL", "M  SPA", "M  SMT", "M  SDI",
    "M  SBV", "M  SDT", "M  SDD", "M  SCD", "M  SED", "M  SPL", "M  SNC", "M  SAP", "M  SCL", "M  SBT"};

std::string too_short_message(std::string_view what, std::string_view line, std::uint64_t line_number) {
  std::string out(what);
  out += " line too short: '";
  out += line;
  out += '\'';
  return on_line(std::move(out), line_number);
}

// The outcome of one line: how a failure at some point is handled is chosen where it happens.
class SGroupLine {
 public:
  // Keeps a reference to the state and a view of the line, so both must outlive this object. What
  // has to last from one line to the next belongs in the state.
  SGroupLine(V2000SGroupState& state, std::string_view line, std::uint64_t line_number) noexcept
      : state_(state), line_(line), line_number_(line_number) {}

  [[nodiscard]] std::string_view line() const noexcept { return line_; }
  [[nodiscard]] std::uint64_t number() const noexcept { return line_number_; }
  // Gives 0 at or past the end instead of wrapping, which matters because the field readers may
  // move the position beyond the line.
  [[nodiscard]] std::size_t remaining(std::size_t p) const noexcept { return p < line_.size() ? line_.size() - p : 0; }

  // Strict: the error; lenient: the rest of the line is ignored.
  [[nodiscard]] Result<void, SdfReadError> stop(SdfReadError e) const {
    // Lenient mode returns success, so the caller still has to leave the line itself; the entry
    // readers do this by returning false.
    if (state_.strict) return fail(std::move(e));
    return {};
  }
  // Strict: the error; lenient: the group is marked invalid and the rest of the line ignored.
  [[nodiscard]] Result<void, SdfReadError> mark(std::uint32_t group, SdfReadError e) const {
    if (state_.strict) return fail(std::move(e));
    // The group stays in the map and later lines can still add to it. finish_v2000_sgroups is what
    // removes it.
    state_.invalid_groups.insert(group);
    return {};
  }

  /// One integer field at `p` (one byte skipped first), width 2 for counts and 3 otherwise.
  [[nodiscard]] Result<std::int32_t, SdfReadError> int_field(std::size_t& p, bool is_count) const {
    // From position 6 a count is read in columns 7-8 and leaves the position at 9; a group number
    // is read in 7-9 and leaves it at 10. The skipped byte is not looked at.
    const std::size_t q = p + 1;
    if (q >= line_.size()) return fail(parse_error(too_short_message("SGroup", line_, line_number_)));
    const std::size_t width = is_count ? 2 : 3;
    if (const auto columns = non_ascii_columns(line_, q, width))
      return fail(non_ascii_field_error("Cannot convert a field to int", *columns, line_number_));
    const std::string_view field = column_field(line_, q, width);
    p = q + width;
    // This checks which characters occur, not their order. The digits after the leading blanks and
    // sign are then read up to the first other character, so "1 2" gives 1.
    for (char c : field) {
      if (!((c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-')) {
        return fail(parse_error(on_line("Cannot convert '" + errors::excerpt(field) + "' to int", line_number_)));
      }
    }
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    // A blank field counts as 0. Callers that need a real index have to refuse 0 themselves, as
    // the member and bond lines do.
    if (i == field.size()) return 0;
    const bool negative = field[i] == '-';
    if (negative || field[i] == '+') ++i;
    std::int64_t v = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
    if (negative) v = -v;
    return static_cast<std::int32_t>(v);  // at most three digits: always in range
  }

  /// One ten-byte number field at `p`, no byte skipped.
  [[nodiscard]] Result<double, SdfReadError> double_field(std::size_t& p) const {
    // Fields touch each other: the four bracket coordinates start at columns 13, 23, 33 and 43.
    if (p >= line_.size()) return fail(parse_error(too_short_message("SGroup", line_, line_number_)));
    if (const auto columns = non_ascii_columns(line_, p, 10))
      return fail(non_ascii_field_error("Cannot convert a field to double", *columns, line_number_));
    const std::string_view field = column_field(line_, p, 10);
    p += 10;
    const auto cannot = [&] {
      return parse_error(on_line("Cannot convert '" + errors::excerpt(field) + "' to double", line_number_));
    };
    // Letters are refused before the number parser sees the field, so exponents and words such as
    // "nan" or "inf" do not get through.
    for (char c : field) {
      if (!((c >= '0' && c <= '9') || c == ' ' || c == '+' || c == ',' || c == '-' || c == '.')) return fail(cannot());
    }
    // One whole number, or a blank field for 0.
    if (field.find_first_not_of(' ') == std::string_view::npos) return 0.0;
    const std::optional<double> value = parse_float_whole(field);
    if (!value) return fail(cannot());
    return *value;
  }

  /// The group stored under `number`, or null.
  [[nodiscard]] SubstanceGroup* find(std::int32_t number) const {
    // A negative number wraps to a large key. read_sty stores groups with the same cast, so both
    // sides agree on it.
    auto it = state_.groups.find(static_cast<std::uint32_t>(number));
    return it == state_.groups.end() ? nullptr : &it->second;
  }

  [[nodiscard]] V2000SGroupState& state() const noexcept { return state_; }

 private:
  V2000SGroupState& state_;
  std::string_view line_;
  std::uint64_t line_number_;
};

// Text from byte 11 to the end: empty when the line is shorter or byte 11 continues a character.
// Text from byte 11 to the end; a line whose byte 11 continues a character is refused, its text
// being cut.
Result<std::string_view, SdfReadError> text_from_11(const SGroupLine& l) {
  return text_columns(l.line(), 11, l.line().size(), l.number());
}

// The lines that begin with a count of entries: STY, SST, SLB, SCN, SDS, SPL, SNC, SBT. `entry`
// reads one entry at the read position and may end the line early (returning false).
template <class Entry>
Result<void, SdfReadError> read_counted_entries(const SGroupLine& l, std::size_t p, std::size_t entry_size,
                                                std::string_view what, Entry entry) {
  // The count belongs to no group yet, so a bad one goes through stop() and marks nothing invalid.
  auto count = l.int_field(p, true);
  if (!count) return l.stop(std::move(count).error());
  // A negative count reads until the line runs out; every entry moves the position on, so this ends.
  for (std::int64_t k = *count; k != 0; --k) {
    // The test is made before each entry, so entries already read keep their effect when the line
    // turns out too short. With a negative count this is the normal way out in lenient mode and an
    // error in strict mode.
    if (l.remaining(p) < entry_size) return l.stop(parse_error(too_short_message(what, l.line(), l.number())));
    QM_TRY(const bool go_on, entry(p));
    if (!go_on) return {};
  }
  return {};
}

// Creates the groups. Lines for a group not yet declared here are ignored, so "M  STY" has to come
// before the lines that describe its groups. An entry is 8 bytes: a skipped byte and three digits,
// a skipped byte and three letters.
Result<void, SdfReadError> read_sty(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup STY", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    auto number = l.int_field(p, false);
    if (!number) {
      QM_TRY_VOID(l.stop(std::move(number).error()));
      return false;
    }
    const std::string_view code = column_field(l.line(), p + 1, 3);
    // The position moves on before the type is judged, so that lenient mode can skip one unknown
    // type and find the next entry in its place.
    p += 4;
    if (!is_v2000_sgroup_type(code)) {
      if (l.state().strict) return fail(parse_error(on_line("S group " + std::string(code), l.number())));
      return true;
    }
    const auto key = static_cast<std::uint32_t>(*number);
    auto& groups = l.state().groups;
    // The first declaration of a number wins; a repeated one neither resets the group nor changes
    // its type.
    if (groups.contains(key)) return true;
    SubstanceGroup g;
    // A provisional id in order of declaration. finish_v2000_sgroups replaces it once invalid
    // groups are gone.
    g.id = SubstanceGroupId{groups.size()};
    g.rdkit_sequence_id = key;
    g.kind = sgroup_kind_from_code(code);
    QM_TRY_VOID(set_group_text(g, model::keys::k_group_type, code));
    QM_TRY_VOID(set_group_property(g, model::keys::k_group_index, model::PropertyValue::of_uint(key)));
    groups.emplace(key, std::move(g));
    return true;
  });
}

// Reads the group number of an entry: nothing (line ends) on a bad field or an unknown group.
Result<SubstanceGroup*, SdfReadError> entry_group(const SGroupLine& l, std::size_t& p, std::int32_t& number) {
  auto n = l.int_field(p, false);
  if (!n) {
    QM_TRY_VOID(l.stop(std::move(n).error()));
    return nullptr;
  }
  number = *n;
  // An unknown group is no error, not even in strict mode: callers see null and leave the line.
  // `number` is set by then.
  return l.find(*n);
}

// A bad subtype marks its group invalid and also ends the line, so in lenient mode the groups
// named after it get no subtype.
Result<void, SdfReadError> read_sst(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup SST", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    const std::string_view code = column_field(l.line(), p + 1, 3);
    p += 4;
    if (code != "ALT" && code != "RAN" && code != "BLO") {
      QM_TRY_VOID(l.mark(static_cast<std::uint32_t>(number),
                         parse_error(on_line("Unsupported SGroup subtype '" + std::string(code) + "'", l.number()))));
      return false;
    }
    QM_TRY_VOID(set_group_text(*g, model::keys::k_group_subtype, code));
    g->subtype = PropertyText(code);
    return true;
  });
}

// The value is kept twice, as a property and in the typed field. The other readers that do this
// follow the same pattern, and a change to one copy has to be made to the other.
Result<void, SdfReadError> read_slb(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup SLB", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    auto id = l.int_field(p, false);
    if (!id) {
      QM_TRY_VOID(l.mark(static_cast<std::uint32_t>(number), std::move(id).error()));
      return false;
    }
    const auto value = static_cast<std::uint32_t>(*id);
    QM_TRY_VOID(set_group_property(*g, model::keys::k_group_external_id, model::PropertyValue::of_uint(value)));
    g->external_id = value;
    return true;
  });
}

Result<void, SdfReadError> read_scn(const SGroupLine& l) {
  // Seven bytes suffice because the code has two letters, yet the position moves on by eight per
  // entry. After the last entry it may lie one past the line, which remaining() allows.
  return read_counted_entries(l, 6, 7, "SGroup SCN", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    const std::string_view code = column_field(l.line(), p + 1, 2);
    p += 4;
    std::optional<model::SGroupConnection::Tag> tag;
    if (code == "HH") tag = model::SGroupConnection::Tag::HeadToHead;
    if (code == "HT") tag = model::SGroupConnection::Tag::HeadToTail;
    if (code == "EU") tag = model::SGroupConnection::Tag::Either;
    if (!tag) {
      QM_TRY_VOID(
          l.mark(static_cast<std::uint32_t>(number),
                 parse_error(on_line("Unsupported SGroup connection type '" + std::string(code) + "'", l.number()))));
      return false;
    }
    QM_TRY_VOID(set_group_text(*g, model::keys::k_group_connect, code));
    g->connection = model::SGroupConnection(*tag);
    return true;
  });
}

Result<void, SdfReadError> read_sds(const SGroupLine& l) {
  // A line without "EXP" fails in lenient mode too. The count follows at columns 11-12, and an
  // entry is just a skipped byte and a group number.
  if (l.line().size() < 10 || !l.line().starts_with("M  SDS EXP"))
    return fail(parse_error(on_line("bad SDS line", l.number())));
  return read_counted_entries(l, 10, 4, "SGroup SDS", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    g->expansion_state = PropertyText("E");
    return true;
  });
}

// "M  SAL", "M  SBL" and "M  SPA": a group number, then a count of member indices.
Result<void, SdfReadError> read_member_list(const SGroupLine& l, std::string_view tag, std::uint64_t atom_count,
                                            std::uint64_t bond_count) {
  // The group number is in columns 7-9, the count in 11-12, and the members follow from 14 on,
  // four columns apart. Several lines for one group add up, since neither the lists nor the marks
  // are cleared.
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  const auto group_number = static_cast<std::uint32_t>(number);
  auto count = l.int_field(p, true);
  if (!count) return l.mark(group_number, std::move(count).error());
  const bool bonds = tag == "SBL";
  const std::uint64_t limit = bonds ? bond_count : atom_count;
  std::vector<std::uint8_t>& atom_marks = l.state().atom_marks[group_number];
  std::vector<std::uint8_t>& bond_marks = l.state().bond_marks[group_number];
  // Both mark arrays get their full size whichever tag is read, so the indexing below stays in
  // range once an index has passed the limit test. Growing them keeps the marks set by earlier
  // lines.
  atom_marks.resize(atom_count, 0);
  bond_marks.resize(bond_count, 0);
  // A count larger than the members present ends in the short-line branch, which marks the group
  // invalid even though the members before it were stored. A negative count ends there too.
  for (std::int64_t k = *count; k != 0; --k) {
    if (l.remaining(p) < 4) return l.mark(group_number, parse_error(too_short_message("SGroup", l.line(), l.number())));
    auto v = l.int_field(p, false);
    if (!v) return l.mark(group_number, std::move(v).error());
    if (*v == 0) {
      return l.mark(group_number,
                    parse_error(on_line("SGroup " + std::string(tag) + " index 0 out of range", l.number())));
    }
    // A negative index names no row either.
    if (*v < 0 || static_cast<std::uint64_t>(*v) > limit) {
      return l.mark(group_number,
                    parse_error(on_line("SGroup " + std::string(tag) + " index " + std::to_string(*v) + " out of range",
                                        l.number())));
    }
    const auto row = static_cast<std::uint64_t>(*v - 1);
    // A member named again adds nothing; kept twice, it would be written as a longer list than
    // the atoms or bonds there are, which no reader takes.
    if (tag == "SAL") {
      // The members 1 2 1 give rows 0 and 1 once each: the mark of row 0 is already set when the
      // third one is read.
      if (atom_marks[row] == 0) g->atoms.push_back(AtomId{row});
      atom_marks[row] = 1;
    } else if (bonds) {
      if (bond_marks[row] == 0) g->bonds.push_back(BondId{row});
      bond_marks[row] = 1;
    } else if (std::ranges::find(g->parent_atoms, AtomId{row}) != g->parent_atoms.end()) {
      continue;
    } else {
      // A parent atom must already be a member, so the "M  SAL" lines of a group have to come
      // before its "M  SPA" line.
      if (atom_marks[row] == 0) {
        return l.mark(group_number, parse_error(on_line("Atom with bookmark " + std::to_string(*v) +
                                                            " is not a member of current SubstanceGroup",
                                                        l.number())));
      }
      g->parent_atoms.push_back(AtomId{row});
    }
  }
  return {};
}

Result<void, SdfReadError> read_sgroup_label_line(const SGroupLine& l) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  if (l.line().size() <= 11)
    return l.mark(static_cast<std::uint32_t>(number), parse_error(too_short_message("SGroup", l.line(), l.number())));
  // Text that starts in the middle of a character ends the read in lenient mode as well, because
  // this error goes through neither stop() nor mark().
  QM_TRY(const std::string_view text, text_from_11(l));
  // For a multiple group the text goes under "MULT" and the label stays unset. The kind is known
  // because the group was created with it by "M  STY".
  if (g->kind.tag == Kind::MultipleGroup) return set_group_text(*g, "MULT", text);
  QM_TRY_VOID(set_group_text(*g, model::keys::k_group_label, text));
  g->label = PropertyText(text);
  return {};
}

Result<void, SdfReadError> read_sgroup_bracket_line(const SGroupLine& l) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  const auto group_number = static_cast<std::uint32_t>(number);
  p = 10;
  auto count = l.int_field(p, true);
  if (!count) return l.mark(group_number, std::move(count).error());
  // The count is of coordinates, not points: four numbers make two points.
  if (*count != 4)
    return l.mark(group_number, parse_error(on_line("Unexpected number of coordinates for SDI", l.number())));
  std::array<double, 4> v{};
  // All four numbers are read before the bracket is added, so a bad one leaves no partial bracket
  // behind.
  for (double& x : v) {
    auto d = l.double_field(p);
    if (!d) return l.mark(group_number, std::move(d).error());
    x = *d;
  }
  if (!g->display) g->display = model::SGroupDisplay{};
  // Each line adds one bracket. The numbers 1, 2, 1, 4 give the points (1, 2, 0) and (1, 4, 0);
  // the third point stays at the origin.
  g->display->brackets.push_back(model::SGroupBracket{{{{v[0], v[1], 0.0}, {v[2], v[3], 0.0}, {0.0, 0.0, 0.0}}}});
  return {};
}

Result<void, SdfReadError> read_sgroup_cstate_line(const SGroupLine& l, const BondEndpoints& bonds) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  const auto group_number = static_cast<std::uint32_t>(number);
  p = 10;
  auto b = l.int_field(p, false);
  if (!b) return l.mark(group_number, std::move(b).error());
  if (*b == 0) return l.mark(group_number, parse_error(on_line("SGroup bond index 0 out of range", l.number())));
  if (*b < 0 || static_cast<std::uint64_t>(*b) > bonds.size()) {
    return l.mark(group_number,
                  parse_error(on_line("SGroup bond index " + std::to_string(*b) + " out of range", l.number())));
  }
  double x = 0.0;
  double y = 0.0;
  // The vector in columns 14-33 is read for superatoms alone. Other kinds get (0, 0, 0), and
  // whatever follows their bond number is not checked.
  if (g->kind.tag == Kind::Superatom) {
    auto dx = l.double_field(p);
    if (!dx) return l.mark(group_number, std::move(dx).error());
    auto dy = l.double_field(p);
    if (!dy) return l.mark(group_number, std::move(dy).error());
    x = *dx;
    y = *dy;
  }
  const auto row = static_cast<std::uint64_t>(*b - 1);
  // The mark arrays are empty for a group that had no member lines yet, so an index beyond them
  // counts as not marked.
  const auto marked = [](const std::vector<std::uint8_t>& marks, std::uint64_t i) {
    return i < marks.size() && marks[i] != 0;
  };
  const std::vector<std::uint8_t>& atom_marks = l.state().atom_marks[group_number];
  const bool in_group = marked(l.state().bond_marks[group_number], row);
  const auto [begin, end] = bonds[row];
  const bool has_begin = marked(atom_marks, begin);
  const bool has_end = marked(atom_marks, end);
  // The bond must be listed by "M  SBL" and have exactly one end inside the group. With atoms 0
  // and 1 as members, bond (1, 2) is accepted and bond (0, 1) is not. The member lines therefore
  // have to come before "M  SBV".
  if (!in_group || has_begin == has_end) {
    return l.mark(group_number, parse_error("Bond with index " + std::to_string(row) +
                                            " is not an XBOND for current SubstanceGroup"));
  }
  g->cstates.push_back(model::SGroupCState{BondId{row}, {x, y, 0.0}});
  return {};
}

Result<void, SdfReadError> read_sgroup_data_header_line(const SGroupLine& l) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  // Ties a column range to the two places its text is stored: the property key and the member of
  // the group's data.
  struct FieldColumns {
    std::size_t start;
    std::size_t width;
    std::string_view key;
    std::optional<PropertyText> model::SGroupData::* member;
  };
  const std::size_t rest = l.line().size();
  const std::array<FieldColumns, 5> fields{{
      {11, 30, model::keys::k_group_field_name, &model::SGroupData::field_name},
      {41, 2, "FIELDTYPE", &model::SGroupData::field_type},
      {43, 20, model::keys::k_group_field_info, &model::SGroupData::field_info},
      {63, 2, "QUERYTYPE", &model::SGroupData::query_type},
      {65, rest, model::keys::k_group_query_op, &model::SGroupData::query_op},
  }};
  for (const FieldColumns& f : fields) {
    QM_TRY(const std::string_view field, text_columns(l.line(), f.start, f.width, l.number()));
    const std::string_view text = trim_end_whitespace(field);
    // A blank field sets neither copy, and a header with nothing but blanks does not create the
    // group's data. Leading blanks of a field are kept.
    if (text.empty()) continue;
    QM_TRY_VOID(set_group_text(*g, f.key, text));
    data_of(*g).*f.member = PropertyText(text);
  }
  return {};
}

Result<void, SdfReadError> read_sgroup_display_line(const SGroupLine& l) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  // A line without display text is ignored here, whereas an "M  SMT" or "M  SCL" line that short
  // marks its group invalid.
  if (g == nullptr || l.line().size() <= 11) return {};
  QM_TRY(const std::string_view text, text_from_11(l));
  QM_TRY_VOID(set_group_text(*g, model::keys::k_group_field_disp, text));
  data_of(*g).field_display = PropertyText(text);
  return {};
}

// The value of a data field may run over several "M  SCD" lines ended by one "M  SED" line.
Result<void, SdfReadError> read_sgroup_data_line(const SGroupLine& l, bool ends_field) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  V2000SGroupState& s = l.state();
  const auto group_number = static_cast<std::uint32_t>(number);
  // While one group's value is open, a data line of another group marks that other group invalid;
  // the open group and the text gathered so far are untouched.
  if (s.open_data_group != 0 && s.open_data_group != group_number) {
    return l.mark(group_number,
                  parse_error("Found a Data Field not matching the SGroup of the last Data Field at line " +
                              std::to_string(l.number())));
  }
  // An "M  SED" line with no "M  SCD" before it is a complete value by itself, so it opens
  // nothing.
  if (s.open_data_group == 0) {
    if (!ends_field) s.open_data_group = group_number;
  } else if (ends_field) {
    s.open_data_group = 0;
  }
  // The counter holds the "M  SCD" lines already taken: three pass with 0, 1 and 2, and the fourth
  // is refused as #4. Lenient mode sets no limit.
  if (s.strict && !ends_field && s.consecutive_data_lines >= 3) {
    return fail(parse_error("Found too many consecutive SCD lines, (#" + std::to_string(s.consecutive_data_lines + 1) +
                            " at line " + std::to_string(l.number()) + ") for SGroup " + std::to_string(number)));
  }
  if (l.line().size() <= 11) return {};
  // The chunks are joined byte for byte: a writer that cut a character between two lines gives it
  // back whole here, and a value that is no text when joined is refused below.
  s.data_text += l.line().substr(11, 69);
  if (!ends_field) {
    ++s.consecutive_data_lines;
    return {};
  }
  // Trailing white space is removed after the chunks are joined, so blanks at the end of an inner
  // chunk stay in the value.
  std::string_view value = trim_end_whitespace(s.data_text);
  if (value.size() > 200) {
    // Cut at 200 bytes, before a character that would be split there.
    std::size_t end = 200;
    while (end > 0 && is_utf8_continuation(value[end])) --end;
    // If a three-byte character starts at byte 199, byte 200 continues it, so the cut moves back
    // and 199 bytes are kept.
    value = value.substr(0, end);
  }
  if (errors::check_utf8_bytes(value)) {
    return fail(parse_error("the data field of SGroup " + std::to_string(number) + " ending on line " +
                            std::to_string(l.number()) + " is not UTF-8 text"));
  }
  // `value` is a view into data_text, so it has to be stored before the buffer is cleared.
  data_of(*g).values.emplace_back(value);
  s.data_text.clear();
  s.consecutive_data_lines = 0;
  return {};
}

Result<void, SdfReadError> read_sgroup_parent_line(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup SPL", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    QM_TRY(const std::int32_t parent, l.int_field(p, false));  // a bad parent number always fails
    const auto parent_number = static_cast<std::uint32_t>(parent);
    QM_TRY_VOID(set_group_property(*g, model::keys::k_group_parent, model::PropertyValue::of_uint(parent_number)));
    // Just the number is noted, because the parent may be declared further down.
    // finish_v2000_sgroups checks it and sets the typed parent; a later line for the same child
    // replaces the link.
    l.state().parent_links[static_cast<std::uint32_t>(number)] = parent_number;
    return true;
  });
}

Result<void, SdfReadError> read_sgroup_component_line(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup SNC", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    const auto group_number = static_cast<std::uint32_t>(number);
    auto value = l.int_field(p, false);
    if (!value) {
      QM_TRY_VOID(l.mark(group_number, std::move(value).error()));
      return false;
    }
    const auto component = static_cast<std::uint32_t>(*value);  // negative values count as above 256
    // The limit itself passes, so 0 to 256 are stored. A three-digit field can still bring 257 to
    // 999, which end up here.
    if (component > 256) {
      QM_TRY_VOID(
          l.mark(group_number,
                 parse_error(on_line("SGroup SNC value over 256: '" + std::to_string(*value) + "'", l.number()))));
      return false;
    }
    QM_TRY_VOID(
        set_group_property(*g, model::keys::k_group_component_number, model::PropertyValue::of_uint(component)));
    g->component_number = component;
    return true;
  });
}

// A full entry is 11 bytes: atom number, leaving-atom number and a two-byte label, each after one
// skipped byte. Atom numbers out of range end the read in both modes, while fields that are not
// numbers go through mark().
Result<void, SdfReadError> read_sgroup_attach_line(const SGroupLine& l, std::uint64_t atom_count) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  const auto group_number = static_cast<std::uint32_t>(number);
  p = 10;
  auto count = l.int_field(p, true);
  if (!count) return l.mark(group_number, std::move(count).error());
  // Zero passes this test because it stands for "no leaving atom"; for the attachment atom it is
  // refused separately.
  const auto out_of_range = [&](std::int32_t v) { return v < 0 || static_cast<std::uint64_t>(v) > atom_count; };
  const auto range_error = [&] { return parse_error(on_line("SGroup attach atom index out of range", l.number())); };
  for (std::int64_t k = *count; k != 0; --k) {
    const std::size_t left = l.remaining(p);
    bool short_entry = false;
    if (left < 11) {
      if (l.state().strict) return fail(parse_error(too_short_message("SGroup SAP", l.line(), l.number())));
      if (left < 4) {
        l.state().invalid_groups.insert(group_number);
        return {};
      }
      // Lenient mode takes an entry that has room for the atom number but not for the rest. Its
      // leaving atom is worked out in finish_v2000_sgroups, when the bonds of the group are known.
      short_entry = true;
    }
    const std::size_t entry = p;
    auto a = l.int_field(p, false);
    if (!a) return l.mark(group_number, std::move(a).error());
    if (*a == 0) return fail(parse_error(on_line("SGroup attach atom index 0 out of range", l.number())));
    if (out_of_range(*a)) return fail(range_error());
    const auto atom = static_cast<std::uint64_t>(*a - 1);
    if (short_entry) {
      l.state().pending_attach_points.push_back({atom, group_number, "  "});
      continue;
    }
    auto leaving = l.int_field(p, false);
    if (!leaving) return l.mark(group_number, std::move(leaving).error());
    if (out_of_range(*leaving)) return fail(range_error());
    // The label sits 9 bytes into the entry, after two numbers of four bytes each and one skipped
    // byte. It is kept with its blanks.
    const std::string_view label = column_field(l.line(), entry + 9, 2);
    p = entry + 11;
    model::SGroupAttachPoint point;
    point.atom = AtomId{atom};
    if (*leaving != 0) point.leaving_atom = AtomId{static_cast<std::uint64_t>(*leaving - 1)};
    point.label = PropertyText(label);
    g->attach_points.push_back(std::move(point));
  }
  return {};
}

Result<void, SdfReadError> read_sgroup_class_line(const SGroupLine& l) {
  std::size_t p = 6;
  std::int32_t number = 0;
  QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
  if (g == nullptr) return {};
  if (l.line().size() <= 11) {
    return l.mark(static_cast<std::uint32_t>(number),
                  parse_error(too_short_message("SGroup SCL", l.line(), l.number())));
  }
  QM_TRY(const std::string_view text, text_from_11(l));
  QM_TRY_VOID(set_group_text(*g, "CLASS", text));
  g->group_class = PropertyText(text);
  return {};
}

Result<void, SdfReadError> read_sgroup_bracket_style_line(const SGroupLine& l) {
  return read_counted_entries(l, 6, 8, "SGroup SBT", [&](std::size_t& p) -> Result<bool, SdfReadError> {
    std::int32_t number = 0;
    QM_TRY(SubstanceGroup * g, entry_group(l, p, number));
    if (g == nullptr) return false;
    const auto group_number = static_cast<std::uint32_t>(number);
    auto value = l.int_field(p, false);
    if (!value) {
      QM_TRY_VOID(l.mark(group_number, std::move(value).error()));
      return false;
    }
    // A blank field reads as 0 and so gives square brackets; 1 gives parentheses.
    if (*value != 0 && *value != 1) {
      QM_TRY_VOID(
          l.mark(group_number, parse_error(on_line("Invalid SBT value '" + std::to_string(*value) + "'", l.number()))));
      return false;
    }
    const bool paren = *value == 1;
    QM_TRY_VOID(set_group_text(*g, "BRKTYP", paren ? "PAREN" : "BRACKET"));
    g->bracket_style = model::SGroupBracketStyle(paren ? model::SGroupBracketStyle::Tag::Parenthesis
                                                       : model::SGroupBracketStyle::Tag::Bracket);
    return true;
  });
}

// A UTF-8 character ending at `end` (exclusive) that is Unicode white space: its length, or 0.
std::size_t trailing_space_length(std::string_view t) noexcept {
  // Counts bytes back from the end, so the text must not be empty; trim_end_whitespace checks that
  // before each call.
  const auto b = [&](std::size_t back) { return static_cast<unsigned char>(t[t.size() - back]); };
  const unsigned char last = b(1);
  if (last == ' ' || (last >= 0x09 && last <= 0x0D)) return 1;
  // The two-byte forms of U+0085 and U+00A0. Comparing raw bytes lets this run on text not yet
  // checked as UTF-8.
  if (t.size() >= 2 && b(2) == 0xC2 && (last == 0x85 || last == 0xA0)) return 2;
  if (t.size() >= 3) {
    const unsigned a = b(3);
    const unsigned m = b(2);
    if (a == 0xE1 && m == 0x9A && last == 0x80) return 3;  // U+1680
    // The upper bound alone would also let in bytes below 0x80, which cannot end a character; the
    // return below gives 0 for them.
    if (a == 0xE2 && m == 0x80 && (last <= 0x8A || last == 0xA8 || last == 0xA9 || last == 0xAF)) {
      return last >= 0x80 ? 3 : 0;  // U+2000-200A, 2028, 2029, 202F
    }
    if (a == 0xE2 && m == 0x81 && last == 0x9F) return 3;  // U+205F
    if (a == 0xE3 && m == 0x80 && last == 0x80) return 3;  // U+3000
  }
  return 0;
}

}  // namespace

Result<void, SdfReadError> set_group_property(SubstanceGroup& g, std::string_view key, model::PropertyValue value) {
  // A property the group refuses is an error of the molecule's data, not of the line's layout, so
  // it ends the read in both modes.
  if (auto r = g.props.insert(PropertyText(key), std::move(value)); !r)
    return fail(SdfReadError::MoleculeProperty{std::move(r).error()});
  return {};
}

Result<void, SdfReadError> set_group_text(SubstanceGroup& g, std::string_view key, std::string_view value) {
  return set_group_property(g, key, model::PropertyValue::of_string(PropertyText(value)));
}

model::SGroupData& data_of(SubstanceGroup& g) {
  // The data is created on first use, so a group without data lines keeps it unset.
  if (!g.data) g.data = model::SGroupData{};
  return *g.data;
}

SubstanceGroupKind sgroup_kind_from_code(std::string_view code) {
  for (const SGroupTypeRow& row : k_sgroup_types) {
    if (row.code == code && row.kind != Kind::Generic) return row.kind;
  }
  // Reached for "GEN" and for codes outside the table; the code itself is kept in the kind.
  return SubstanceGroupKind::generic(PropertyText(code));
}

bool is_v2000_sgroup_type(std::string_view code) noexcept {
  return std::ranges::any_of(k_sgroup_types, [&](const SGroupTypeRow& r) { return r.code == code; });
}

std::string_view trim_end_whitespace(std::string_view text) noexcept {
  while (!text.empty()) {
    // Whole characters are removed: for "ab", U+00A0 and a space, first one byte goes and then
    // two.
    const std::size_t n = trailing_space_length(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

bool is_v2000_sgroup_tag(std::string_view tag) noexcept {
  return std::ranges::find(k_sgroup_tags, tag) != k_sgroup_tags.end();
}

Result<void, SdfReadError> read_v2000_sgroup_line(V2000SGroupState& state, std::string_view line,
                                                  std::uint64_t line_number, std::uint64_t atom_count,
                                                  const BondEndpoints& bonds) {
  // One reader object per line; what links the lines is `state`, so the lines of a block must be
  // passed in file order with the same state, and finish_v2000_sgroups must follow the last one.
  const SGroupLine l(state, line, line_number);
  const std::string_view tag = line.substr(0, std::min<std::size_t>(6, line.size()));
  if (tag == "M  STY") return read_sty(l);
  if (tag == "M  SST") return read_sst(l);
  if (tag == "M  SLB") return read_slb(l);
  if (tag == "M  SCN") return read_scn(l);
  if (tag == "M  SDS") return read_sds(l);
  if (tag == "M  SAL") return read_member_list(l, "SAL", atom_count, bonds.size());
  if (tag == "M  SBL") return read_member_list(l, "SBL", atom_count, bonds.size());
  if (tag == "M  SPA") return read_member_list(l, "SPA", atom_count, bonds.size());
  if (tag == "M  SMT") return read_sgroup_label_line(l);
  if (tag == "M  SDI") return read_sgroup_bracket_line(l);
  if (tag == "M  SBV") return read_sgroup_cstate_line(l, bonds);
  if (tag == "M  SDT") return read_sgroup_data_header_line(l);
  if (tag == "M  SDD") return read_sgroup_display_line(l);
  if (tag == "M  SCD") return read_sgroup_data_line(l, false);
  if (tag == "M  SED") return read_sgroup_data_line(l, true);
  if (tag == "M  SPL") return read_sgroup_parent_line(l);
  if (tag == "M  SNC") return read_sgroup_component_line(l);
  if (tag == "M  SAP") return read_sgroup_attach_line(l, atom_count);
  if (tag == "M  SCL") return read_sgroup_class_line(l);
  if (tag == "M  SBT") return read_sgroup_bracket_style_line(l);
  // Reached when the tag was not checked with is_v2000_sgroup_tag; this fails in lenient mode too.
  return fail(parse_error("Unknown SGroup line '" + std::string(tag) + "' on line " + std::to_string(line_number)));
}

std::vector<std::uint32_t> parent_cycle_members(const std::map<std::uint32_t, std::uint32_t>& links,
                                                const std::map<std::uint32_t, SubstanceGroup>& groups) {
  // One walk up from each group, each group walked once: 1 while on the current chain, 2 after.
  std::map<std::uint32_t, std::uint8_t> mark;
  std::vector<std::uint32_t> members;
  std::vector<std::uint32_t> chain;
  for (const auto& [start, first_parent] : links) {
    if (!groups.contains(start) || mark.contains(start)) continue;
    chain.clear();
    for (std::uint32_t current = start;;) {
      // The mark is set on arrival, so meeting a marked group ends the walk and no loop of links
      // can run forever.
      const auto [it, fresh] = mark.try_emplace(current, std::uint8_t{1});
      if (!fresh) {
        // With links 1 to 2, 2 to 3 and 3 to 2, the chain is 1, 2, 3 when 2 comes up again, so 2
        // and 3 are members and 1 is not. Mark 2 means the walk ran into an older chain, whose
        // cycle, if it had one, is already recorded.
        if (it->second == 1) members.insert(members.end(), std::ranges::find(chain, current), chain.end());
        break;
      }
      chain.push_back(current);
      const auto up = links.find(current);
      // A parent that is not among the groups just ends the walk here; finish_v2000_sgroups
      // reports it afterwards.
      if (up == links.end() || !groups.contains(up->second)) break;
      current = up->second;
    }
    for (std::uint32_t n : chain) mark[n] = 2;
  }
  // Sorted so that the caller can name the smallest group number in its message.
  std::ranges::sort(members);
  return members;
}

Result<std::vector<SubstanceGroup>, SdfReadError> finish_v2000_sgroups(V2000SGroupState state,
                                                                       const BondEndpoints& bonds) {
  for (auto& [number, g] : state.groups) {
    if (state.invalid_groups.contains(number)) continue;
    std::vector<PropertyText> values;
    // Copied, not moved, because the values also stay in the typed data. A group without data gets
    // an empty list.
    if (g.data) values = g.data->values;
    QM_TRY_VOID(set_group_property(g, model::keys::k_group_data_fields,
                                   model::PropertyValue::of_string_vector(std::move(values))));
  }
  for (PendingAttachPoint& pending : state.pending_attach_points) {
    if (state.invalid_groups.contains(pending.group)) continue;
    auto it = state.groups.find(pending.group);
    bool done = false;
    // The leaving atom can be deduced only if the group has exactly one bond: for bond (4, 7) and
    // attachment atom 7 it is atom 4. This waits until now because "M  SBL" may come after "M
    // SAP".
    if (it != state.groups.end() && it->second.bonds.size() == 1 && index(it->second.bonds[0]) < bonds.size()) {
      const auto [begin, end] = bonds[index(it->second.bonds[0])];
      if (pending.atom == begin || pending.atom == end) {
        model::SGroupAttachPoint point;
        point.atom = AtomId{pending.atom};
        point.leaving_atom = AtomId{pending.atom == begin ? end : begin};
        point.label = PropertyText(std::move(pending.label));
        it->second.attach_points.push_back(std::move(point));
        done = true;
      }
    }
    if (!done) state.invalid_groups.insert(pending.group);
  }
  if (state.strict && !state.invalid_groups.empty())
    return fail(parse_error("SGroup " + std::to_string(*state.invalid_groups.begin()) + " is invalid"));
  // Invalid groups go before the cycle test and the numbering, so the ids below have no gaps. A
  // parent link that names a dropped group, as child or as parent, then fails the read.
  for (std::uint32_t number : state.invalid_groups) state.groups.erase(number);
  if (const auto cycle = parent_cycle_members(state.parent_links, state.groups); !cycle.empty()) {
    return fail(parse_error("SGroup " + std::to_string(cycle.front()) + " is its own ancestor through M  SPL"));
  }
  std::map<std::uint32_t, std::uint64_t> position;
  std::vector<SubstanceGroup> out;
  out.reserve(state.groups.size());
  // The map runs in ascending file number, so groups 2, 5 and 9 get the ids 0, 1 and 2. The groups
  // are moved out, and after this loop only `position` and `out` may be used to reach them.
  for (auto& [number, g] : state.groups) {
    position.emplace(number, out.size());
    g.id = SubstanceGroupId{out.size()};
    out.push_back(std::move(g));
  }
  // A second pass is needed because a parent may have a higher number than its child, and its
  // final id is then not known until all groups are placed.
  for (const auto& [child, parent] : state.parent_links) {
    auto p = position.find(parent);
    if (p == position.end())
      return fail(parse_error("SGroup " + std::to_string(parent) + " referenced as parent not found."));
    auto c = position.find(child);
    if (c == position.end()) return fail(parse_error("SGroup " + std::to_string(child) + " missing"));
    out[c->second].parent = SubstanceGroupId{p->second};
  }
  return out;
}

}  // namespace quillmere::io::detail
