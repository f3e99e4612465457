// V3000 SGROUP blocks (a DEFAULT line, one group per line, compact ids and parents at the end) and
// COLLECTION blocks (the enhanced stereo groups).
#include "mol/v3000_sgroups.hpp"

#include <algorithm>
#include <map>

#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"
#include "mol/v2000_sgroups.hpp"

namespace quillmere::io::detail {

namespace {

using model::SubstanceGroup;
using types::PropertyText;

// A vertical tab is not in the set, so it counts as part of a token.
constexpr bool is_group_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Matches on the first ten characters in either case, so "end sgroup" and "END SGROUP" followed by
// other text both end the block. Leading blanks do not match.
bool is_end_sgroup(std::string_view text) {
  return text.size() >= 10 && ascii_upper(text.substr(0, 10)) == "END SGROUP";
}

// Takes one optional sign and then digits. The range limit applies to the digits before the sign
// does, and a minus sign then wraps modulo 2^32, so "-1" yields 4294967295.
Result<std::uint32_t, SdfReadError> parse_sgroup_unsigned(std::string_view token, std::string_view what,
                                                          std::uint64_t line_number) {
  const auto bad = [&] {
    return parse_error(
        on_line("Cannot convert '" + errors::excerpt(token) + "' to unsigned " + std::string(what), line_number));
  };
  std::string_view digits = token;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // An empty token or a lone sign fails here, which lets callers pass whatever signed_digit_token
  // returned.
  if (digits.empty() || !std::ranges::all_of(digits, is_ascii_digit)) return fail(bad());
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit accumulator cannot overflow however long the token
    // is.
    if (value > 4294967295ULL) {
      return fail(parse_error(
          on_line("Unsigned " + std::string(what) + " '" + errors::excerpt(token) + "' is out of range", line_number)));
    }
  }
  const auto v = static_cast<std::uint32_t>(value);
  return negative ? 0u - v : v;
}

// The working state of one block, keyed by sequence ID.
struct SGroupBlockState {
  // The ordered map matters: finish_v3000_sgroups walks it to hand out compact ids in ascending
  // sequence ID.
  std::map<std::uint32_t, SubstanceGroup> groups;
  // Invalid groups stay in `groups` until the block ends, so their sequence IDs remain taken and a
  // later line with the same ID is dropped as well.
  std::set<std::uint32_t> invalid_groups;
  std::map<std::uint32_t, std::uint32_t> parent_links;  // child to parent sequence ID
};

// A sign and the digits after it, from `i` on.
std::string_view signed_digit_token(std::string_view t, std::size_t& i) {
  // When nothing matches, `i` stays put and the view is empty; a sign with no digits gives a view
  // of one character. parse_sgroup_unsigned rejects both.
  const std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  while (i < t.size() && is_ascii_digit(t[i])) ++i;
  return t.substr(start, i - start);
}

void skip_group_space(std::string_view t, std::size_t& i) {
  while (i < t.size() && is_group_space(t[i])) ++i;
}

// Reads "sequence type external" from the front of the line, then hands the rest to
// parse_sgroup_labels as KEY=VALUE items. Errors in the three leading fields fail in lenient
// reading too, while a bad item there merely marks the group invalid.
Result<void, SdfReadError> read_group_line(SGroupBlockState& state, const V3000Line& line,
                                           std::string_view default_text, std::uint64_t default_line,
                                           const V3000Tables& tables, bool strict) {
  const std::string_view t = trim_end_whitespace(line.text);
  std::size_t i = 0;
  skip_group_space(t, i);
  const std::string_view sequence_token = signed_digit_token(t, i);
  QM_TRY(const std::uint32_t sequence_id, parse_sgroup_unsigned(sequence_token, "sequence ID", line.line));
  skip_group_space(t, i);
  const std::size_t type_start = i;
  while (i < t.size() && !is_group_space(t[i])) ++i;
  const std::string_view type = t.substr(type_start, i - type_start);
  skip_group_space(t, i);
  const std::string_view external_token = signed_digit_token(t, i);
  // This test precedes the conversion of the external ID, so a line that stops after the type is
  // reported as too short rather than as a bad number.
  if (type.empty() || external_token.empty()) {
    return fail(parse_error(on_line("SGroup line too short: '" + std::string(t) + "'", line.line)));
  }
  QM_TRY(const std::uint32_t external_id, parse_sgroup_unsigned(external_token, "external ID", line.line));
  // Lenient reading lets an unknown type through, and its text is still stored under k_group_type
  // below.
  if (strict && !is_v2000_sgroup_type(type)) {
    return fail(parse_error(on_line("Unsupported SGroup type '" + errors::excerpt(type) + "'", line.line)));
  }

  SubstanceGroup g;
  g.rdkit_sequence_id = sequence_id;
  // An external ID of 0 means none was given: neither the field nor the property is set.
  if (external_id != 0) g.external_id = external_id;
  g.kind = sgroup_kind_from_code(type);
  const auto put = [&](std::string_view key, model::PropertyValue value) -> Result<void, SdfReadError> {
    if (auto r = g.props.insert(PropertyText(key), std::move(value)); !r)
      return fail(SdfReadError::MoleculeProperty{std::move(r).error()});
    return {};
  };
  QM_TRY_VOID(put(model::keys::k_group_type, model::PropertyValue::of_string(PropertyText(type))));
  QM_TRY_VOID(put(model::keys::k_group_index, model::PropertyValue::of_uint(sequence_id)));
  if (external_id != 0) QM_TRY_VOID(put(model::keys::k_group_external_id, model::PropertyValue::of_uint(external_id)));

  std::optional<std::uint32_t> parent_link;
  // The context holds references to `g` and `parent_link`, so `g` must not be moved into the map
  // until both label passes are done.
  SGroupItemContext context{.group = g, .parent_link = parent_link, .tables = tables, .strict = strict};
  // Shared by the two passes: the first records the keys found on the group line, and the second
  // skips them, so the line's own values win over the DEFAULT ones.
  std::set<std::string, std::less<>> parsed_keys;
  QM_TRY(bool valid, parse_sgroup_labels(t.substr(i), line.line, context, false, parsed_keys));
  // DEFAULT items are applied after the line's own and not at all once the group is invalid. They
  // carry the DEFAULT line's number, so an error points to where the text stands.
  if (valid && !default_text.empty()) {
    QM_TRY(valid, parse_sgroup_labels(default_text, default_line, context, true, parsed_keys));
  }
  std::vector<PropertyText> values;
  // Copied after both passes, so values supplied by DEFAULT are included. A group without data
  // gets an empty list under the key.
  if (g.data) values = g.data->values;
  QM_TRY_VOID(put(model::keys::k_group_data_fields, model::PropertyValue::of_string_vector(std::move(values))));

  // The first group with a sequence ID stays; a later one is dropped with the parent it names.
  if (!state.groups.try_emplace(sequence_id, std::move(g)).second) return {};
  if (parent_link) state.parent_links.insert_or_assign(sequence_id, *parent_link);
  if (!valid) state.invalid_groups.insert(sequence_id);
  return {};
}

// Settles the block once every line is in, since a child may be listed before its parent. The
// order counts: invalid groups go first, then orphans and cycles are found, then descendants are
// removed, and compact ids are given to what remains.
Result<std::vector<SubstanceGroup>, SdfReadError> finish_v3000_sgroups(SGroupBlockState state, bool strict) {
  // Done before the parent check, so the children of an invalid group are seen as having a missing
  // parent.
  for (std::uint32_t number : state.invalid_groups) state.groups.erase(number);
  std::map<std::uint32_t, std::vector<std::uint32_t>> children;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> missing;
  for (const auto& [child, parent] : state.parent_links) {
    children[parent].push_back(child);
    if (state.groups.contains(child) && !state.groups.contains(parent)) missing.emplace_back(child, parent);
  }
  // The links are walked in ascending child ID, so the error names the lowest numbered group
  // without a parent.
  if (strict && !missing.empty()) {
    return fail(parse_error("SGroup " + std::to_string(missing.front().first) + " references missing parent SGroup " +
                            std::to_string(missing.front().second)));
  }
  std::vector<std::uint32_t> worklist;
  for (const auto& pair : missing) worklist.push_back(pair.first);
  // A group that is its own parent, or lies on a cycle of parents, has no place in a hierarchy:
  // refused like a missing parent, and dropped with its descendants when reading leniently.
  for (std::uint32_t start : parent_cycle_members(state.parent_links, state.groups)) {
    if (strict) return fail(parse_error("SGroup " + std::to_string(start) + " is its own ancestor through PARENT"));
    worklist.push_back(start);
  }
  // Removal spreads down the tree. If group 1 names a missing parent 9, group 2 names 1 and group
  // 3 names 2, then erasing 1 queues 2, erasing 2 queues 3, and all three are gone.
  while (!worklist.empty()) {
    const std::uint32_t number = worklist.back();
    worklist.pop_back();
    // A group already removed is not walked again, so a cycle of parents ends here.
    if (state.groups.erase(number) == 0) continue;
    if (auto it = children.find(number); it != children.end()) {
      for (std::uint32_t c : it->second) {
        if (state.groups.contains(c)) worklist.push_back(c);
      }
    }
  }
  // Maps sequence ID to compact id. Sequence IDs 3, 7 and 10 become 0, 1 and 2, and a PARENT of 3
  // on group 7 becomes id 0.
  std::map<std::uint32_t, std::uint64_t> position;
  std::vector<SubstanceGroup> out;
  out.reserve(state.groups.size());
  for (auto& [number, g] : state.groups) {
    position.emplace(number, out.size());
    g.id = SubstanceGroupId{out.size()};
    out.push_back(std::move(g));
  }
  // A second pass, because a parent may have a higher sequence ID than its child and so get its
  // position later.
  for (const auto& [child, parent] : state.parent_links) {
    const auto c = position.find(child);
    if (c == position.end()) continue;
    // Groups whose parent is missing were removed above, so the parent is always there.
    out[c->second].parent = SubstanceGroupId{position.at(parent)};
  }
  return out;
}

}  // namespace

Result<std::vector<SubstanceGroup>, SdfReadError> read_v3000_sgroup_block(V3000LineSource& source,
                                                                          std::uint64_t expected_count,
                                                                          const V3000Tables& tables,
                                                                          bool strict_parsing) {
  QM_TRY(V3000Line line, read_v3000_line(source));
  std::string default_text;
  std::uint64_t default_line = 0;
  // The length test asks for at least two characters after "DEFAULT"; a shorter line is treated as
  // an ordinary one. The keyword is matched in upper case.
  if (line.text.size() >= 9 && line.text.starts_with("DEFAULT")) {
    // Copied into its own string because `line` is replaced just below. The blank after the
    // keyword is kept, as parse_sgroup_labels expects it in front of the first item.
    default_text = std::string(trim_end_whitespace(std::string_view(line.text).substr(7)));
    default_line = line.line;
    QM_TRY(line, read_v3000_line(source));
  }
  SGroupBlockState state;
  // With a count of 0 no group line is read, and the line at hand has to be the END line.
  if (expected_count != 0) {
    // The loop keeps one line of lookahead. With a count of 2 it stops after the second group with
    // the third line in `line`, which is then tested for END.
    for (std::uint64_t n = 0; !is_end_sgroup(line.text);) {
      QM_TRY_VOID(read_group_line(state, line, default_text, default_line, tables, strict_parsing));
      QM_TRY(line, read_v3000_line(source));
      if (++n == expected_count) break;
    }
  }
  if (is_end_sgroup(line.text)) {
    // Compares distinct sequence IDs, not lines: two lines both numbered 1 with a count of 2 leave
    // one group and fail in strict reading.
    if (strict_parsing && state.groups.size() != expected_count) {
      return fail(parse_error("Found " + std::to_string(state.groups.size()) + " SGroups when " +
                              std::to_string(expected_count) + " were expected."));
    }
  } else {
    if (strict_parsing) return fail(parse_error(on_line("END SGROUP line not found", line.line)));
    // The line that should have ended the block is left for the connection-table reader.
    if (source.position > 0) --source.position;
  }
  return finish_v3000_sgroups(std::move(state), strict_parsing);
}

namespace {

// The parts of a stereo-group line "MDLV30/STE{code}{n} ATOMS=({count} {atoms})".
struct StereoGroupLine {
  // The parts are views into the matched string, which has to outlive them.
  std::string_view code;
  std::string_view number;
  std::string_view count;
  std::string_view atoms;
};

// Expects text already in upper case. "MDLV30/STEREL2 ATOMS=(2 4 7)" splits into code "REL",
// number "2", count "2" and atoms "4 7".
std::optional<StereoGroupLine> match_stereo_group_line(std::string_view u) {
  if (u.size() < 13 || !u.starts_with("MDLV30/STE")) return std::nullopt;
  StereoGroupLine out;
  out.code = u.substr(10, 3);
  std::size_t i = 13;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < u.size() && is_ascii_digit(u[i])) ++i;
    return u.substr(start, i - start);
  };
  const auto blanks = [&] {
    const std::size_t start = i;
    while (i < u.size() && u[i] == ' ') ++i;
    return i > start;
  };
  // May be empty, as in "MDLV30/STEABS ATOMS=(1 4)"; the count further on may not.
  out.number = digits();
  if (!blanks() || !u.substr(i).starts_with("ATOMS=(")) return std::nullopt;
  i += 7;
  out.count = digits();
  if (out.count.empty() || !blanks()) return std::nullopt;
  const std::size_t close = u.find(')', i);
  if (close == std::string_view::npos) return std::nullopt;
  out.atoms = u.substr(i, close - i);
  // Anything but spaces after the closing parenthesis makes the line no match, and the caller then
  // passes over it.
  if (u.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
  return out;
}

// Decimal digits as an unsigned 32-bit value, or nothing when they do not fit.
std::optional<std::uint32_t> fitting_u32(std::string_view digits) noexcept {
  // Expects digits only. An empty view gives 0, so a REL or RAC group without a number gets id 0.
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 4294967295ULL) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

Result<std::vector<model::StereoGroup>, SdfReadError> read_v3000_collection_block(V3000LineSource& source,
                                                                                  std::uint64_t atom_count,
                                                                                  bool strict_parsing) {
  std::vector<model::StereoGroup> groups;
  bool absolute_seen = false;
  for (;;) {
    QM_TRY(const V3000Line line, read_v3000_line(source));
    // `parts` and the error texts view this copy, so it lives as long as the iteration does.
    const std::string u = ascii_upper(line.text);
    if (u.starts_with("END")) return groups;
    const auto parts = match_stereo_group_line(u);
    if (!parts) continue;  // highlight sets, bond collections and any other text
    model::StereoGroup g;
    if (parts->code == "ABS") {
      g.kind = model::StereoGroupKind::Absolute;
      g.id = 0;
    } else if (parts->code == "REL" || parts->code == "RAC") {
      g.kind = parts->code == "REL" ? model::StereoGroupKind::Or : model::StereoGroupKind::And;
      const auto id = fitting_u32(parts->number);
      if (!id) return fail(out_of_range("Stereo group number", parts->number, line.line, k_u32_range));
      g.id = *id;
    } else {
      return fail(parse_error("Unrecognized stereogroup type : '" + u + "' on line" + std::to_string(line.line)));
    }
    const auto fitted_count = fitting_u32(parts->count);
    if (!fitted_count) return fail(out_of_range("Stereo group atom count", parts->count, line.line, k_u32_range));
    const std::uint32_t count = *fitted_count;
    std::string_view list = parts->atoms;
    std::size_t i = 0;
    std::vector<std::uint32_t> values;
    // Reads no more than `count` values: "(2 4 7 9)" yields 4 and 7, and the 9 is ignored.
    while (values.size() < count) {
      while (i < list.size() && is_c_space(list[i])) ++i;
      if (i == list.size()) break;
      bool negative = false;
      if (list[i] == '+' || list[i] == '-') negative = list[i++] == '-';
      const std::size_t start = i;
      while (i < list.size() && is_ascii_digit(list[i])) ++i;
      // Digits that exceed 32 bits read as 4294967295, and "-1" wraps to the same number.
      const std::uint32_t v = fitting_u32(list.substr(start, i - start)).value_or(4294967295u);
      values.push_back(negative ? 0u - v : v);
      if (i == start) break;  // a value without digits reads as 0 and ends the list
    }
    if (values.empty() && count != 0) {
      return fail(parse_error(on_line("Stereo group has no initialized atom index", line.line)));
    }
    // Missing values repeat the last one, but never more of them than the line has bytes.
    const std::size_t wanted = std::min<std::size_t>(count, values.size() + line.text.size());
    // With a count of 3, "4 7" becomes 4, 7, 7. A count of 4000000000 with one value on a 40-byte
    // line grows to 41 entries, so memory follows the input's size and not the stated count.
    values.resize(std::max(values.size(), wanted), values.empty() ? 0u : values.back());
    g.atoms.reserve(values.size());
    for (const std::uint32_t v : values) {
      // File indexes start at 1 and ids at 0. A 0, including one from a value without digits, is
      // refused in both modes.
      if (v < 1 || v > atom_count) {
        return fail(parse_error(on_line("Stereo group atom index " + std::to_string(v) + " out of range", line.line)));
      }
      g.atoms.push_back(AtomId{v - 1u});
    }
    if (g.kind == model::StereoGroupKind::Absolute) {
      // Lenient reading keeps a second ABS group as its own entry, also with id 0.
      if (absolute_seen && strict_parsing) {
        return fail(parse_error(on_line("Seen a second ABS stereo group", line.line) + "\n"));
      }
      absolute_seen = true;
    }
    groups.push_back(std::move(g));
  }
}

}  // namespace quillmere::io::detail
