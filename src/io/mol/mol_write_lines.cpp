/*
 * Builds the text of V2000 and V3000 Mol blocks for atoms and substance groups in strings,
 * returning a Result error when a value cannot be written. For V2000, write_v2000_sgroup_lines
 * gets parent numbers from sgroup_parent_numbers, writes the lines shared by several groups, then
 * has write_group_v2000 add each group's own lines. For V3000, write_v3000_sgroup_lines takes one
 * group and an already resolved parent number, and passes its items through append_v3000_token,
 * which wraps long lines. group_u32 and sgroup_text_for_writing prefer a stored property to the
 * typed field, so both formats agree on the value. Ids count from 0 in the model and from 1 in the
 * text.
 */
#include "quillmere/io/mol_write_lines.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io::mol_write_detail {
namespace {

using model::PropertyStore;
using model::PropertyValue;
using model::SubstanceGroup;
using Tag = model::SubstanceGroupKind::Tag;

void append_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars always has room here and its error code
  // need not be looked at.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Four decimals, nearest to the exact value (ties to even), "-" kept for negative zero; the
// bracket and crossing-vector places of V3000 lines.
void append_fixed4(std::string& out, double v) {
  // Spelled out by hand because printf implementations differ in how they print these values, for
  // example "nan" or "-nan".
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.4f", v);
  out.append(buf, static_cast<std::size_t>(n));
}

// A stored type property wins over the kind, so the code written can differ from the one that
// g.kind would give.
Result<std::string, DetachedMolWriteError> sgroup_type_code(const SubstanceGroup& g) {
  if (const PropertyValue* v = g.props.get(model::keys::k_group_type)) return property_value_text(*v);
  return std::string(model::type_code(g.kind));
}

// Reads a number from the property if there is one, else returns the typed value, which may be
// absent. A property that does not convert is an error; it does not fall back to the typed value,
// so a bad property cannot be hidden by a good field.
Result<std::optional<std::uint32_t>, DetachedMolWriteError> group_u32(const PropertyStore& props, std::string_view key,
                                                                      std::optional<std::uint32_t> typed) {
  const PropertyValue* v = props.get(key);
  if (v == nullptr) return typed;
  auto r = model::property_value_to_u32(*v);
  if (!r) return fail(DetachedMolWriteError{DetachedMolWriteError::UnsignedProperty{std::move(r).error()}});
  return std::optional<std::uint32_t>(*r);
}

}  // namespace

// With a list the caller collects the texts itself; with a null pointer each one goes to the
// platform warning instead, so a note is never dropped silently.
void note_left_out(WriteNotes* notes, std::string text) {
  if (notes != nullptr) {
    notes->push_back(std::move(text));
  } else {
    platform::warn(text);
  }
}

// Returns a view into text, so the result lives only as long as the caller's string. Without a
// break find_first_of gives npos and substr keeps everything. A break at the very end also
// shortens the line, so "abc\n" gives "abc" and a note.
std::string_view up_to_line_break(std::string_view text, std::string_view breaks, std::string_view what,
                                  std::string_view place, WriteNotes* notes) {
  const std::string_view line = text.substr(0, text.find_first_of(breaks));
  if (line.size() != text.size())
    note_left_out(
        notes, std::string(what) + " is written up to its first line break: " + std::string(place) + " holds one line");
  return line;
}

// Works out, for each group, the number its parent will have in the written block, or nullopt for
// none. The result has one entry per group, in the same order. It works in three steps: map the
// numbers read to positions, resolve each link to a position, then refuse cycles.
Result<std::vector<std::optional<std::uint32_t>>, DetachedMolWriteError> sgroup_parent_numbers(
    std::span<const SubstanceGroup> groups, WriteNotes* notes) {
  const std::size_t n = groups.size();
  // The numbers groups were read with; a "PARENT" property holds one of them.
  std::map<std::uint32_t, std::size_t> by_number;
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::uint32_t> number;
    // A group without a stored number goes by its position counted from 1. The bound keeps i + 1
    // within 32 bits; past it a group has a number only if it stores one.
    if (i < 4294967295u) number = static_cast<std::uint32_t>(i + 1);
    QM_TRY(number, group_u32(groups[i].props, model::keys::k_group_index, number));
    // With duplicate numbers the first group keeps the number, since try_emplace leaves an
    // existing entry alone.
    if (number) by_number.try_emplace(*number, i);
  }
  std::vector<std::optional<std::size_t>> parent(n);
  for (std::size_t i = 0; i < n; ++i) {
    const SubstanceGroup& g = groups[i];
    // The typed link is looked at first and ends the search, the reverse of the order in
    // group_u32. It is already a position, so it does not go through by_number.
    if (g.parent) {
      // The written number is the position plus 1, which must still fit in 32 bits.
      if (index(*g.parent) >= 4294967295u) {
        return fail(DetachedMolWriteError{
            DetachedMolWriteError::SubstanceGroup{"parent sequence exceeds source unsigned int"}});
      }
      if (index(*g.parent) < n) parent[i] = index(*g.parent);
      continue;
    }
    QM_TRY(const auto named, group_u32(g.props, model::keys::k_group_parent, std::nullopt));
    if (!named) continue;
    if (const auto it = by_number.find(*named); it != by_number.end()) {
      parent[i] = it->second;
    } else {
      note_left_out(notes, "substance group " + std::to_string(i + 1) + " names parent " + std::to_string(*named) +
                               ", which the molecule does not have; the link is not written");
    }
  }
  // One walk up from each group, each group walked once: 1 while on the current chain, 2 after.
  std::vector<std::uint8_t> mark(n, 0);
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < n; ++i) {
    chain.clear();
    // Follows parents upwards until a group without one or a chain that is already finished. If
    // group 1 names 2 and group 2 names 1, the walk marks both and comes back to group 1 with mark
    // 1, which is the error. Without this test the loop would never end on a cycle.
    for (std::size_t at = i; mark[at] != 2;) {
      if (mark[at] == 1) {
        return fail(DetachedMolWriteError{DetachedMolWriteError::SubstanceGroup{
            "substance group " + std::to_string(at + 1) + " is its own ancestor"}});
      }
      mark[at] = 1;
      chain.push_back(at);
      if (!parent[at]) break;
      at = *parent[at];
    }
    // Finished groups stop later walks early, so the total work grows with the number of groups
    // and not with the depth of each chain.
    for (std::size_t c : chain) mark[c] = 2;
  }
  std::vector<std::optional<std::uint32_t>> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // This is the number in the new block, not the one read. If the first group was read as 7 and
    // another names parent 7, the result for that other group is 1.
    if (parent[i]) out[i] = static_cast<std::uint32_t>(*parent[i] + 1);
  }
  return out;
}

namespace {

// Every text of a group goes on one line of the block: a line feed in it would end that line there,
// and what follows would be read as a line of its own (or stop a V3000 block from reading). A lone
// carriage return stays inside the line as the readers take it.
Result<void, DetachedMolWriteError> group_text_on_one_line(std::uint64_t number, std::string_view what,
                                                           std::string_view text) {
  if (text.find('\n') == std::string_view::npos) return {};
  return fail(DetachedMolWriteError{
      DetachedMolWriteError::SubstanceGroup{"the " + std::string(what) + " of SGroup " + std::to_string(number) +
                                            " holds a line feed, which would end its Mol block line there"}});
}

// Takes the property, then the typed text, then nothing. A present but empty text stays distinct
// from an absent one, and the callers treat the two differently. The key doubles as the name of
// the text in the line feed error.
Result<std::optional<std::string>, DetachedMolWriteError> sgroup_text_for_writing(
    std::uint64_t number, const PropertyStore& props, std::string_view key,
    const std::optional<model::PropertyText>& typed) {
  std::optional<std::string> text;
  if (const PropertyValue* v = props.get(key)) {
    QM_TRY(text, property_value_text(*v));
  } else if (typed) {
    text = typed->str();
  }
  if (text) QM_TRY_VOID(group_text_on_one_line(number, key, *text));
  return text;
}

// Collects the values before any of their lines are written, so a value with a line feed stops the
// writer before the first data line of the group.
Result<std::vector<std::string>, DetachedMolWriteError> sgroup_data_values(std::uint64_t number,
                                                                           const SubstanceGroup& g) {
  auto values = model::data_group_values(g);
  if (!values) return fail(DetachedMolWriteError{DetachedMolWriteError::PropertyValue{values.error()}});
  std::vector<std::string> out;
  for (const model::PropertyText& t : *values) {
    QM_TRY_VOID(group_text_on_one_line(number, "data field", t.view()));
    out.push_back(t.str());
  }
  return out;
}

std::optional<std::string> connection_text(const std::optional<model::SGroupConnection>& c) {
  if (!c) return std::nullopt;
  switch (c->tag) {
    case model::SGroupConnection::Tag::HeadToHead:
      return "HH";
    case model::SGroupConnection::Tag::HeadToTail:
      return "HT";
    case model::SGroupConnection::Tag::Either:
      return "EU";
    // A connection that is none of the known ones keeps its own text, so it can be written back
    // unchanged.
    case model::SGroupConnection::Tag::Unknown:
      return c->unknown_value.str();
  }
  return std::nullopt;
}

std::optional<std::string> bracket_style_text(const std::optional<model::SGroupBracketStyle>& s) {
  if (!s) return std::nullopt;
  switch (s->tag) {
    case model::SGroupBracketStyle::Tag::Bracket:
      return "BRACKET";
    case model::SGroupBracketStyle::Tag::Parenthesis:
      return "PAREN";
    // No bracket gives an empty text, not nullopt. text_item turns an empty text into nothing, so
    // a V3000 line then has no BRKTYP.
    case model::SGroupBracketStyle::Tag::None:
      return std::string();
    case model::SGroupBracketStyle::Tag::Unknown:
      return s->unknown_value.str();
  }
  return std::nullopt;
}

// The member pointer lets one function serve all the data fields; the table in
// write_v3000_sgroup_lines depends on that. A group without data gives nullopt for each field.
std::optional<model::PropertyText> data_field(const SubstanceGroup& g,
                                              std::optional<model::PropertyText> model::SGroupData::* f) {
  if (!g.data) return std::nullopt;
  return (*g.data).*f;
}

// Shows a text as its byte values, so blanks and control bytes are visible in an error message:
// "AB" becomes PropertyText([65, 66]).
std::string debug_bytes(std::string_view text) {
  std::string s = "PropertyText([";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i) s += ", ";
    // The cast matters where char is signed: a byte above 127 would otherwise turn into a huge
    // number when widened to 64 bits.
    append_number(s, static_cast<unsigned char>(text[i]));
  }
  s += "])";
  return s;
}

// One group's share of a line that covers several groups. The text must already have its column
// width, as write_numbered_text_lines copies it as it is.
struct Entry {
  std::uint64_t number;
  std::string text;
};

// Writes at most eight entries to a line, each line starting with its own count: ten entries give
// one line with count 8 and one with count 2. No entries give no line.
void write_numbered_text_lines(std::string& out, std::string_view tag, const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); i += 8) {
    const std::size_t n = std::min<std::size_t>(8, entries.size() - i);
    out += "M  ";
    out += tag;
    out += ' ';
    append_right(out, static_cast<std::int64_t>(n), 2);
    for (std::size_t k = i; k < i + n; ++k) {
      out += ' ';
      append_right(out, static_cast<std::int64_t>(entries[k].number), 3);
      out += ' ';
      out += entries[k].text;
    }
    out += '\n';
  }
}

// Writes at most 15 ids to a line and repeats the group number and a count on each, so 17 atoms
// give lines with counts 15 and 2. An empty list writes nothing.
template <class Id>
void write_sgroup_index_lines(std::string& out, std::string_view tag, std::uint64_t number,
                              const std::vector<Id>& ids) {
  for (std::size_t i = 0; i < ids.size(); i += 15) {
    const std::size_t n = std::min<std::size_t>(15, ids.size() - i);
    out += "M  ";
    out += tag;
    out += ' ';
    append_right(out, static_cast<std::int64_t>(number), 3);
    out += ' ';
    append_right(out, static_cast<std::int64_t>(n), 2);
    for (std::size_t k = i; k < i + n; ++k) {
      out += ' ';
      append_right(out, static_cast<std::int64_t>(index(ids[k]) + 1), 3);
    }
    out += '\n';
  }
}

void group_line_start(std::string& out, std::string_view tag, std::uint64_t number) {
  out += "M  ";
  out += tag;
  out += ' ';
  append_right(out, static_cast<std::int64_t>(number), 3);
}

// Appends the lines that belong to one group alone. On an error out may already hold part of the
// group, so the caller has to drop the string, as write_v2000_sgroup_lines does by returning only
// the error.
Result<void, DetachedMolWriteError> write_group_v2000(std::string& out, const SubstanceGroup& g, std::uint64_t number) {
  write_sgroup_index_lines(out, "SAL", number, g.atoms);
  write_sgroup_index_lines(out, "SPA", number, g.parent_atoms);
  write_sgroup_index_lines(out, "SBL", number, g.bonds);
  if (g.display) {
    for (const model::SGroupBracket& b : g.display->brackets) {
      group_line_start(out, "SDI", number);
      out += ' ';
      // The 4 counts the coordinates that follow: x and y of both ends of the bracket.
      append_right(out, 4, 2);
      append_coord10(out, b.points[0][0]);
      append_coord10(out, b.points[0][1]);
      append_coord10(out, b.points[1][0]);
      append_coord10(out, b.points[1][1]);
      out += '\n';
    }
  }
  QM_TRY(const std::string code, sgroup_type_code(g));
  std::optional<std::string> mt;
  // The SMT line has two uses. In a "MUL" group with a MULT property it carries the multiplier; in
  // other cases, also "MUL" without that property, it carries the label.
  if (const PropertyValue* mult = g.props.get("MULT"); code == "MUL" && mult != nullptr) {
    QM_TRY(mt, property_value_text(*mult));
    QM_TRY_VOID(group_text_on_one_line(number, "MULT", *mt));
  } else {
    QM_TRY(mt, sgroup_text_for_writing(number, g.props, model::keys::k_group_label, g.label));
  }
  // An empty text gives no line, as in V3000: "M  SMT   1 " alone is too short for the reader.
  if (mt && !mt->empty()) {
    group_line_start(out, "SMT", number);
    out += ' ';
    // The start of the line takes 11 bytes for a group number of up to three digits, so 69 more
    // bring it to 80.
    out += utf8_prefix_of(*mt, 69);
    out += '\n';
  }
  for (const model::SGroupCState& c : g.cstates) {
    group_line_start(out, "SBV", number);
    out += ' ';
    append_right(out, static_cast<std::int64_t>(index(c.bond) + 1), 3);
    // This goes by the kind of the group and not by sgroup_type_code, so a stored type property
    // does not change it. v2000_sgroup_numbers_fit and the CSTATE item use the same test, and the
    // three must stay in step.
    if (g.kind.tag == Tag::Superatom) {
      append_coord10(out, c.vector[0]);
      append_coord10(out, c.vector[1]);
    }
    out += '\n';
  }
  QM_TRY(const auto name, sgroup_text_for_writing(number, g.props, model::keys::k_group_field_name,
                                                  data_field(g, &model::SGroupData::field_name)));
  // The name opens the SDT line and the other items follow it in fixed columns, so they are read
  // only when there is a name.
  if (name) {
    QM_TRY(const auto type,
           sgroup_text_for_writing(number, g.props, "FIELDTYPE", data_field(g, &model::SGroupData::field_type)));
    QM_TRY(const auto info, sgroup_text_for_writing(number, g.props, model::keys::k_group_field_info,
                                                    data_field(g, &model::SGroupData::field_info)));
    QM_TRY(const auto qtype, sgroup_text_for_writing(number, g.props, model::keys::k_group_query_type,
                                                     data_field(g, &model::SGroupData::query_type)));
    QM_TRY(const auto qop, sgroup_text_for_writing(number, g.props, model::keys::k_group_query_op,
                                                   data_field(g, &model::SGroupData::query_op)));
    group_line_start(out, "SDT", number);
    out += ' ';
    append_padded(out, *name, 30);
    if (type) {
      append_padded(out, *type, 2);
    } else {
      out += " T";
    }
    // A missing item keeps its columns when a later one is written.
    if (info || qtype || qop) append_padded(out, info ? *info : std::string(), 20);
    if (qtype || qop) append_padded(out, qtype ? *qtype : std::string(), 2);
    if (qop) append_padded(out, *qop, 15);
    out += '\n';
  }
  QM_TRY(const auto disp, sgroup_text_for_writing(number, g.props, model::keys::k_group_field_disp,
                                                  data_field(g, &model::SGroupData::field_display)));
  if (disp) {
    group_line_start(out, "SDD", number);
    out += ' ';
    out += *disp;
    out += '\n';
  }
  QM_TRY(const std::vector<std::string> values, sgroup_data_values(number, g));
  for (const std::string& v : values) {
    // The limit counts bytes, not characters, so a text outside ASCII reaches it with fewer
    // characters.
    if (v.size() > 200) {
      return fail(DetachedMolWriteError{DetachedMolWriteError::SubstanceGroup{
          "data field in SGroup " + std::to_string(number) + " is longer than 200 bytes"}});
    }
    std::string_view rest = v;
    // Cuts a value into SCD lines and closes it with one SED line: 150 ASCII bytes give SCD with
    // 69, SCD with 69 and SED with 12. The body runs once even for an empty value, which therefore
    // still gets its SED line.
    do {
      const std::string_view chunk = rest.size() > 69 ? utf8_prefix_of(rest, 69) : rest;
      // The chunk has to leave rest before the tag is chosen, since an empty rest is what marks
      // the last line.
      rest.remove_prefix(chunk.size());
      group_line_start(out, rest.empty() ? "SED" : "SCD", number);
      out += ' ';
      out += chunk;
      out += '\n';
    } while (!rest.empty());
  }
  // All labels are checked before the first SAP line, because the loop below puts up to six points
  // on one line.
  for (const model::SGroupAttachPoint& p : g.attach_points)
    if (p.label) QM_TRY_VOID(group_text_on_one_line(number, "attachment label", p.label->view()));
  for (std::size_t i = 0; i < g.attach_points.size(); i += 6) {
    const std::size_t n = std::min<std::size_t>(6, g.attach_points.size() - i);
    group_line_start(out, "SAP", number);
    out += ' ';
    append_right(out, static_cast<std::int64_t>(n), 2);
    for (std::size_t k = i; k < i + n; ++k) {
      const model::SGroupAttachPoint& p = g.attach_points[k];
      out += ' ';
      append_right(out, static_cast<std::int64_t>(index(p.atom) + 1), 3);
      out += ' ';
      // Atom numbers start at 1, so 0 is free to mean that there is no leaving atom.
      append_right(out, p.leaving_atom ? static_cast<std::int64_t>(index(*p.leaving_atom) + 1) : 0, 3);
      out += ' ';
      append_padded(out, p.label ? p.label->view() : std::string_view(), 2);
    }
    out += '\n';
  }
  QM_TRY(const auto cls, sgroup_text_for_writing(number, g.props, "CLASS", g.group_class));
  if (cls) {
    group_line_start(out, "SCL", number);
    out += ' ';
    out += *cls;
    out += '\n';
  }
  return {};
}

// " KEY=text", quoted when the text holds a blank, a double quote or "(", or a tab, vertical tab,
// form feed or carriage return, which the V3000 reader takes for a blank outside quotes: the block
// would not read.
std::string text_item(std::string_view keyword, const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  std::string s = " ";
  s += keyword;
  s += '=';
  if (text->find_first_of(" \t\v\f\r\"(") == std::string::npos) {
    s += *text;
    return s;
  }
  s += '"';
  for (char c : *text) {
    if (c == '"') s += '"';
    s += c;
  }
  s += '"';
  return s;
}

// The list starts with its own length: ids 0 and 4 under ATOMS give " ATOMS=(2 1 5)". An empty
// list gives an empty string and so no item at all.
template <class Id>
std::string index_list(std::string_view keyword, const std::vector<Id>& ids) {
  if (ids.empty()) return {};
  std::string s = " ";
  s += keyword;
  s += "=(";
  append_number(s, ids.size());
  for (const Id& id : ids) {
    s += ' ';
    append_number(s, index(id) + 1);
  }
  s += ')';
  return s;
}

}  // namespace

// The width is a minimum. A longer number is written whole and pushes what follows to the right,
// so callers with fixed columns need fits_v2000_columns first. Width 0 writes the bare number.
void append_right(std::string& out, std::int64_t value, std::size_t width) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  if (len < width) out.append(width - len, ' ');
  out.append(buf, len);
}

void append_coord10(std::string& out, double value) {
  // The largest double has 309 digits before the point; with sign, point and four decimals that is
  // 315 bytes, so the buffer holds any value.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  if (len < 10) out.append(10 - len, ' ');
  out.append(buf, len);
}

// Tells whether append_right stays within the width. For width 3 the limit is 1000, so 999 fits,
// and because the minus sign takes a column the lowest value is -99: -100 is not above -(1000 /
// 10).
bool fits_v2000_columns(std::int64_t value, std::size_t width) noexcept {
  std::int64_t limit = 1;
  // Stopping at 18 digits keeps the limit within 64 bits; ten to the 19th would overflow.
  for (std::size_t i = 0; i < width && i < 18; ++i) limit *= 10;
  return value < limit && value > -(limit / 10);
}

bool fits_coord10(double value) {
  // This has to come first: "nan" and "inf" are short enough to pass the length test below.
  if (!std::isfinite(value)) return false;
  std::string text;
  // Measures the real output because rounding can add a digit: 99999.99999 looks narrow enough but
  // is written as 100000.0000, which takes 11 columns.
  append_coord10(text, value);
  return text.size() <= 10;
}

// Returns at most width bytes, and fewer when the cut would fall inside a character. The byte at
// end is the first one left out; if it is a continuation byte, its character began earlier and
// goes as a whole. A two-byte character with width 1 gives an empty view.
std::string_view utf8_prefix_of(std::string_view text, std::size_t width) noexcept {
  if (text.size() <= width) return text;
  std::size_t end = width;
  // Step back over continuation bytes so no character is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void append_padded(std::string& out, std::string_view text, std::size_t width) {
  const std::string_view kept = utf8_prefix_of(text, width);
  out += kept;
  // The kept part is never longer than the width, so the subtraction cannot wrap. When a character
  // is dropped at the cut, blanks fill its bytes and the field keeps its width.
  out.append(width - kept.size(), ' ');
}

Result<std::string, DetachedMolWriteError> property_value_text(const model::PropertyValue& value) {
  return core::format_property_value(value);
}

std::string atom_owner(AtomId atom) { return "atom " + std::to_string(index(atom) + 1); }

DetachedMolWriteError unwritable_number(std::string_view property, std::string owner, const PropertyValue& value,
                                        errors::SignedPropertyReadError cause) {
  using E = errors::SignedPropertyReadError;
  // The reason is built before the cause is moved into the box below; the other order would read a
  // moved-from error.
  std::string reason = core::unreadable_number_reason(value, cause);
  return DetachedMolWriteError{DetachedMolWriteError::PropertyNumber{
      std::string(property), std::move(owner), std::move(reason), errors::Box<E>(std::move(cause))}};
}

// The type of the cause picks the overload, and with it the kind of error: PropertyNumber for
// signed reads, PropertyUnsignedNumber for unsigned ones.
DetachedMolWriteError unwritable_number(std::string_view property, std::string owner, const PropertyValue& value,
                                        errors::UnsignedPropertyReadError cause) {
  using E = errors::UnsignedPropertyReadError;
  std::string reason = core::unreadable_number_reason(value, cause);
  return DetachedMolWriteError{DetachedMolWriteError::PropertyUnsignedNumber{
      std::string(property), std::move(owner), std::move(reason), errors::Box<E>(std::move(cause))}};
}

Result<std::int32_t, DetachedMolWriteError> atom_i32_property(const model::Atom& atom, std::string_view key) {
  const PropertyValue* v = atom.properties.props.get(key);
  // An absent property reads as 0, so callers cannot tell it from a stored 0.
  if (v == nullptr) return 0;
  // An unsigned value above the signed range gets its own error that carries the number. It has to
  // be caught before the general conversion below.
  if (const std::uint32_t* u = v->as_uint(); u != nullptr && *u > 2147483647u) {
    return fail(DetachedMolWriteError{
        DetachedMolWriteError::UnsignedPropertyOverflow{atom.id, std::nullopt, std::string(key), *u}});
  }
  auto r = model::property_value_to_i32(*v);
  if (!r) return fail(unwritable_number(key, atom_owner(atom.id), *v, std::move(r).error()));
  return *r;
}

Result<std::uint32_t, DetachedMolWriteError> atom_u32_property(const model::Atom& atom, std::string_view key,
                                                               const PropertyValue& value) {
  auto r = model::property_value_to_u32(value);
  if (!r) return fail(unwritable_number(key, atom_owner(atom.id), value, std::move(r).error()));
  return *r;
}

// Appends " KEYWORD=value" to the line. A value of 0 appends nothing, which also covers an absent
// property.
Result<void, DetachedMolWriteError> append_v3000_int_atom_property(std::string& line, const model::Atom& atom,
                                                                   std::string_view key, std::string_view keyword) {
  QM_TRY(const std::int32_t value, atom_i32_property(atom, key));
  if (value == 0) return {};
  line += ' ';
  line += keyword;
  line += '=';
  append_right(line, value, 0);
  return {};
}

// Builds one atom line without its line end. Only the two reaction fields are checked for width
// here; coordinates, parity, valence and atom map must already fit, because append_right and
// append_coord10 do not cut and a wide value would shift every later column.
Result<std::string, DetachedMolWriteError> format_v2000_atom_line(const model::Atom& atom, const model::Point3D& point,
                                                                  std::string_view symbol, std::int32_t parity,
                                                                  std::int32_t valence) {
  QM_TRY(const std::int32_t role, atom_i32_property(atom, model::keys::k_mol_rxn_role));
  QM_TRY(const std::int32_t component, atom_i32_property(atom, model::keys::k_mol_rxn_component));
  // A V3000 block has no place for the reaction fields, so a value past their columns is refused
  // rather than written cut.
  for (const auto& [key, value] :
       {std::pair{model::keys::k_mol_rxn_role, role}, std::pair{model::keys::k_mol_rxn_component, component}}) {
    if (fits_v2000_columns(value, 3)) continue;
    return fail(DetachedMolWriteError{DetachedMolWriteError::Atom{std::string(key) + " " + std::to_string(value) +
                                                                  " of atom " + std::to_string(index(atom.id) + 1) +
                                                                  " does not fit the 3 columns of a V2000 atom line"}});
  }
  std::string line;
  // With each field in its columns the line has 69 bytes: 30 for the coordinates, a blank, 3 for
  // the symbol, 2 for the first number and 11 fields of 3.
  line.reserve(72);
  append_coord10(line, point.x);
  append_coord10(line, point.y);
  append_coord10(line, point.z);
  line += ' ';
  // A zero byte ends the symbol, so none gets into the text of the line.
  if (const std::size_t nul = symbol.find('\0'); nul != std::string_view::npos) symbol = symbol.substr(0, nul);
  if (symbol.size() < 3) line.append(3 - symbol.size(), ' ');
  line += symbol;
  append_right(line, 0, 2);
  append_right(line, 0, 3);
  append_right(line, parity, 3);
  append_right(line, 0, 3);
  append_right(line, 0, 3);
  append_right(line, valence, 3);
  line += "  0";
  append_right(line, role, 3);
  append_right(line, component, 3);
  append_right(line, atom.properties.atom_map ? static_cast<std::int64_t>(*atom.properties.atom_map) : 0, 3);
  append_right(line, 0, 3);
  append_right(line, 0, 3);
  if (line.size() > 127) line.resize(utf8_prefix_of(line, 127).size());
  return line;
}

// Answers beforehand whether the groups fit V2000 columns, without writing anything. It looks at
// the external and component numbers, the bracket corners and the superatom bond vectors.
bool v2000_sgroup_numbers_fit(std::span<const SubstanceGroup> groups) {
  const auto number_fits = [](const Result<std::optional<std::uint32_t>, DetachedMolWriteError>& read) {
    // An absent number fits, and so does one that cannot be read: this check is about width only,
    // and write_v2000_sgroup_lines reads the same properties again and returns the error.
    return !read || !*read || **read <= 999;
  };
  for (const SubstanceGroup& g : groups) {
    if (!number_fits(group_u32(g.props, model::keys::k_group_external_id, g.external_id))) return false;
    if (!number_fits(group_u32(g.props, model::keys::k_group_component_number, g.component_number))) return false;
    if (g.display) {
      for (const model::SGroupBracket& b : g.display->brackets) {
        for (double v : {b.points[0][0], b.points[0][1], b.points[1][0], b.points[1][1]}) {
          if (!fits_coord10(v)) return false;
        }
      }
    }
    if (g.kind.tag == Tag::Superatom) {
      for (const model::SGroupCState& c : g.cstates) {
        if (!fits_coord10(c.vector[0]) || !fits_coord10(c.vector[1])) return false;
      }
    }
  }
  return true;
}

// Writes the type lines first, then the lines that list one value for several groups, then the
// lines of each single group. A group's number is its position plus 1 throughout, which matches
// what sgroup_parent_numbers returns. No groups give an empty text.
Result<std::string, DetachedMolWriteError> write_v2000_sgroup_lines(std::span<const SubstanceGroup> groups,
                                                                    WriteNotes* notes) {
  std::string out;
  if (groups.empty()) return out;
  // Parents are resolved before anything is written, so a cycle among the groups fails at once.
  QM_TRY(const auto parents, sgroup_parent_numbers(groups, notes));
  const auto number = [](std::size_t i) { return static_cast<std::uint64_t>(i + 1); };
  for (std::size_t i = 0; i < groups.size(); i += 8) {
    const std::size_t n = std::min<std::size_t>(8, groups.size() - i);
    out += "M  STY ";
    append_right(out, static_cast<std::int64_t>(n), 2);
    for (std::size_t k = i; k < i + n; ++k) {
      QM_TRY(const std::string code, sgroup_type_code(groups[k]));
      out += ' ';
      append_right(out, static_cast<std::int64_t>(number(k)), 3);
      out += ' ';
      append_padded(out, code, 3);
    }
    out += '\n';
  }
  // Each of these becomes one kind of line that holds up to eight groups, so the values of all
  // groups are gathered before the first such line is written.
  std::vector<Entry> slb, sst, scn, spl, snc, sbt;
  std::vector<std::uint64_t> expanded;
  // One entry of a numbered line: the group number and its field, right-aligned or padded to 3.
  const auto add_number = [&](std::vector<Entry>& to, std::size_t i, std::int64_t value) {
    std::string t;
    append_right(t, value, 3);
    to.push_back({number(i), std::move(t)});
  };
  const auto add_text = [&](std::vector<Entry>& to, std::size_t i, std::string_view value) {
    std::string t;
    append_padded(t, value, 3);
    to.push_back({number(i), std::move(t)});
  };
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const SubstanceGroup& g = groups[i];
    QM_TRY(const auto label_id, group_u32(g.props, model::keys::k_group_external_id, g.external_id));
    if (label_id) add_number(slb, i, *label_id);
    QM_TRY(const auto subtype, sgroup_text_for_writing(number(i), g.props, model::keys::k_group_subtype, g.subtype));
    if (subtype) add_text(sst, i, *subtype);
    std::optional<std::string> connect;
    if (const PropertyValue* v = g.props.get(model::keys::k_group_connect)) {
      QM_TRY(connect, property_value_text(*v));
      QM_TRY_VOID(group_text_on_one_line(number(i), model::keys::k_group_connect, *connect));
    } else {
      connect = connection_text(g.connection);
    }
    if (connect) add_text(scn, i, *connect);
    QM_TRY(const auto estate, sgroup_text_for_writing(number(i), g.props, "ESTATE", g.expansion_state));
    // Only "E" is recorded, for the SDS EXP lines; a group with another state or none gets no
    // entry.
    if (estate && *estate == "E") expanded.push_back(number(i));
    if (parents[i]) add_number(spl, i, *parents[i]);
    QM_TRY(const auto compno, group_u32(g.props, model::keys::k_group_component_number, g.component_number));
    if (compno) add_number(snc, i, *compno);
    std::optional<std::string> style;
    if (const PropertyValue* v = g.props.get("BRKTYP")) {
      QM_TRY(style, property_value_text(*v));
    } else {
      style = bracket_style_text(g.bracket_style);
    }
    if (style) {
      // The line holds only a code, so a style outside these two words cannot be expressed, and
      // the empty text of a group without brackets is refused as well.
      if (*style != "BRACKET" && *style != "PAREN") {
        return fail(DetachedMolWriteError{DetachedMolWriteError::SubstanceGroup{
            "Invalid BRKTYP value " + debug_bytes(*style) + " for SGroup " + std::to_string(number(i))}});
      }
      // BRACKET is written as 0 and PAREN as 1.
      add_number(sbt, i, *style == "BRACKET" ? 0 : 1);
    }
  }
  write_numbered_text_lines(out, "SLB", slb);
  write_numbered_text_lines(out, "SST", sst);
  write_numbered_text_lines(out, "SCN", scn);
  for (std::size_t i = 0; i < expanded.size(); i += 15) {
    const std::size_t n = std::min<std::size_t>(15, expanded.size() - i);
    out += "M  SDS EXP ";
    append_right(out, static_cast<std::int64_t>(n), 2);
    for (std::size_t k = i; k < i + n; ++k) {
      out += ' ';
      append_right(out, static_cast<std::int64_t>(expanded[k]), 3);
    }
    out += '\n';
  }
  write_numbered_text_lines(out, "SPL", spl);
  write_numbered_text_lines(out, "SNC", snc);
  write_numbered_text_lines(out, "SBT", sbt);
  for (std::size_t i = 0; i < groups.size(); ++i) QM_TRY_VOID(write_group_v2000(out, groups[i], number(i)));
  return out;
}

// Adds one item to the current line and moves full lines to out. The last line stays in line, so
// the caller must append it at the end. Tokens bring their own leading blank, which is why a new
// line can start with "M  V30" alone.
void append_v3000_token(std::string_view token, std::string& line, std::string& out) {
  if (token.empty()) return;
  // With 77 bytes at most, the " -" that marks a continued line ends at column 79.
  if (line.size() + token.size() <= 77) {
    line += token;
    return;
  }
  out += line;
  out += " -\n";
  if (token.size() < 73) {
    line = "M  V30";
    line += token;
    return;
  }
  // A token of 73 bytes or more is cut into pieces of 72. The dash follows without a blank, since
  // a blank would become part of the cut text. A token of 150 bytes gives pieces of 72 and 72, and
  // the last 6 stay in line.
  out += "M  V30";
  out += token.substr(0, 72);
  out += "-\n";
  token.remove_prefix(72);
  while (token.size() > 72) {
    // Later pieces start in the middle of the token, so the blank after "V30" has to be written
    // here.
    out += "M  V30 ";
    out += token.substr(0, 72);
    out += "-\n";
    token.remove_prefix(72);
  }
  line = "M  V30 ";
  line += token;
}

// Returns the full entry of one group, wrapped and ended with a line feed. bonds is indexed by
// bond id, so it must be the bond list of the same molecule and cover each id in g.bonds.
// parent_number is written as given and must be the parent's number in this block.
Result<std::string, DetachedMolWriteError> write_v3000_sgroup_lines(std::uint64_t index_, const SubstanceGroup& g,
                                                                    std::span<const model::Bond> bonds,
                                                                    std::optional<std::uint32_t> parent_number) {
  QM_TRY(const std::string code, sgroup_type_code(g));
  QM_TRY(const auto external, group_u32(g.props, model::keys::k_group_external_id, g.external_id));
  std::string line = "M  V30 ";
  append_number(line, index_);
  line += ' ';
  line += code;
  line += ' ';
  // The external number has a fixed place at the start of the entry, so a group without one gets 0
  // here.
  append_number(line, external.value_or(0));
  std::string out;
  // Items after the start of the entry go through here, so that each is measured against the space
  // left in the line.
  const auto put = [&](const std::string& token) { append_v3000_token(token, line, out); };

  std::vector<BondId> crossing;
  std::vector<BondId> contained;
  for (BondId b : g.bonds) {
    const model::Bond& bond = bonds[index(b)];
    const bool begin_in = std::ranges::find(g.atoms, AtomId{bond.begin}) != g.atoms.end();
    const bool end_in = std::ranges::find(g.atoms, AtomId{bond.end}) != g.atoms.end();
    // A bond with both ends among the group's atoms is contained, and one with a single end there
    // is crossing. With atoms 1, 2 and 3, bond 2-3 is contained and bond 3-4 is crossing. A bond
    // with neither end in the group belongs in neither list.
    if (!begin_in && !end_in) {
      return fail(DetachedMolWriteError{DetachedMolWriteError::SGroupBondMembership{g.id, bond.id}});
    }
    (begin_in && end_in ? contained : crossing).push_back(b);
  }
  put(index_list("ATOMS", g.atoms));
  put(index_list("XBONDS", crossing));
  put(index_list("CBONDS", contained));
  put(index_list("XBHEAD", g.head_crossing_bonds));
  put(index_list("XBCORR", g.crossing_bond_correspondence));
  put(index_list("PATOMS", g.parent_atoms));
  QM_TRY(const auto subtype, sgroup_text_for_writing(index_, g.props, model::keys::k_group_subtype, g.subtype));
  put(text_item("SUBTYPE", subtype));
  // There is no typed field for the multiplier, so it is written only when the property exists. It
  // has its own item here, whereas V2000 shares one line between it and the label.
  QM_TRY(const auto mult, sgroup_text_for_writing(index_, g.props, "MULT", std::nullopt));
  put(text_item("MULT", mult));
  std::optional<std::string> connect;
  if (const PropertyValue* v = g.props.get(model::keys::k_group_connect)) {
    QM_TRY(connect, property_value_text(*v));
    QM_TRY_VOID(group_text_on_one_line(index_, model::keys::k_group_connect, *connect));
  } else {
    connect = connection_text(g.connection);
  }
  put(text_item("CONNECT", connect));
  if (parent_number) put(" PARENT=" + std::to_string(*parent_number));
  QM_TRY(const auto compno, group_u32(g.props, model::keys::k_group_component_number, g.component_number));
  if (compno) put(" COMPNO=" + std::to_string(*compno));
  QM_TRY(const auto label, sgroup_text_for_writing(index_, g.props, model::keys::k_group_label, g.label));
  put(text_item("LABEL", label));
  if (g.display) {
    for (const model::SGroupBracket& b : g.display->brackets) {
      // The nine numbers are three points with x, y and z. The two bracket ends get z as 0, and
      // the third point is all zeros.
      std::string t = " BRKXYZ=(9 ";
      append_fixed4(t, b.points[0][0]);
      t += ' ';
      append_fixed4(t, b.points[0][1]);
      t += " 0 ";
      append_fixed4(t, b.points[1][0]);
      t += ' ';
      append_fixed4(t, b.points[1][1]);
      t += " 0 0 0 0)";
      put(t);
    }
  }
  QM_TRY(const auto estate, sgroup_text_for_writing(index_, g.props, "ESTATE", g.expansion_state));
  put(text_item("ESTATE", estate));
  for (const model::SGroupCState& c : g.cstates) {
    std::string t;
    if (g.kind.tag == Tag::Superatom) {
      // The 4 counts the bond number and the three parts of its vector, with z as 0. Groups of
      // other kinds list the bond alone, so their count is 1.
      t = " CSTATE=(4 ";
      append_number(t, index(c.bond) + 1);
      t += ' ';
      append_fixed4(t, c.vector[0]);
      t += ' ';
      append_fixed4(t, c.vector[1]);
      t += " 0)";
    } else {
      t = " CSTATE=(1 ";
      append_number(t, index(c.bond) + 1);
      t += ')';
    }
    put(t);
  }
  // Ties a V3000 keyword to the property key and the typed field that hold its text. The order of
  // the table below is the order in which the items are written.
  struct DataItem {
    std::string_view keyword;
    std::string_view key;
    std::optional<model::PropertyText> model::SGroupData::* field;
  };
  // FIELDTYPE is written too: the V3000 reader reads it, and leaving it out would lose it.
  static constexpr DataItem k_items[] = {
      {"FIELDNAME", model::keys::k_group_field_name, &model::SGroupData::field_name},
      {"FIELDTYPE", "FIELDTYPE", &model::SGroupData::field_type},
      {"FIELDINFO", model::keys::k_group_field_info, &model::SGroupData::field_info},
      {"FIELDDISP", model::keys::k_group_field_disp, &model::SGroupData::field_display},
      {"QUERYTYPE", model::keys::k_group_query_type, &model::SGroupData::query_type},
      {"QUERYOP", model::keys::k_group_query_op, &model::SGroupData::query_op},
  };
  for (const DataItem& item : k_items) {
    QM_TRY(const auto text, sgroup_text_for_writing(index_, g.props, item.key, data_field(g, item.field)));
    put(text_item(item.keyword, text));
  }
  QM_TRY(const std::vector<std::string> values, sgroup_data_values(index_, g));
  for (const std::string& v : values) {
    // Data values are always quoted, unlike the texts from text_item, so an empty value is still
    // written as FIELDDATA="" and the number of values is kept.
    std::string t = " FIELDDATA=\"";
    for (char c : v) {
      if (c == '"') t += '"';
      t += c;
    }
    t += '"';
    put(t);
  }
  QM_TRY(const auto cls, sgroup_text_for_writing(index_, g.props, "CLASS", g.group_class));
  put(text_item("CLASS", cls));
  for (const model::SGroupAttachPoint& p : g.attach_points) {
    if (p.label) QM_TRY_VOID(group_text_on_one_line(index_, "attachment label", p.label->view()));
    std::string t = " SAP=(3 ";
    append_number(t, index(p.atom) + 1);
    t += ' ';
    // A leaving atom equal to the attachment atom is written as the word "aidx" and not as a
    // number; no leaving atom is written as 0.
    if (p.leaving_atom && *p.leaving_atom == p.atom) {
      t += "aidx";
    } else {
      append_number(t, p.leaving_atom ? index(*p.leaving_atom) + 1 : 0);
    }
    t += ' ';
    if (p.label) t += p.label->view();
    t += ')';
    put(t);
  }
  std::optional<std::string> style;
  if (const PropertyValue* v = g.props.get("BRKTYP")) {
    QM_TRY(style, property_value_text(*v));
  } else {
    style = bracket_style_text(g.bracket_style);
  }
  // The style goes out as its own word, without the check that the V2000 writer needs for its
  // numeric code.
  put(text_item("BRKTYP", style));
  // append_v3000_token leaves the last line unfinished, so it is added here; without this the end
  // of the entry would be lost.
  out += line;
  out += '\n';
  return out;
}

}  // namespace quillmere::io::mol_write_detail
