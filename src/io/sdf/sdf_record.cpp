// SD record reading: the Mol block, then the data section line by line, then the typed property
// lists that data item names ask for.
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/io/sdf_record.hpp"

#include <array>
#include <limits>
#include <tuple>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/model/property_keys.hpp"
#include "common/strict_decimal.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

namespace {

using model::PropertyValue;
using model::SdfPropertyList;
using types::PropertyText;
using types::SdfPropertyListTarget;

// The parts of a finished graph that data items write into.
struct GraphSinks {
  model::PropertyStore& props;
  std::vector<model::SdfDataField>& data_fields;
  std::vector<SdfPropertyList>& property_lists;
  std::uint64_t atom_count;
  std::uint64_t bond_count;
};

GraphSinks sinks_of(MolBlockContents& graph) {
  if (auto* c = std::get_if<ConcreteMolBlock>(&graph)) {
    return {c->properties.props, c->properties.sdf_data_fields, c->properties.sdf_property_lists,
            c->topology.atom_count(), c->topology.bond_count()};
  }
  auto& q = std::get<QueryMolBlock>(graph);
  return {q.graph.props, q.sdf_data_fields, q.sdf_property_lists, q.graph.atoms.size(), q.graph.bonds.size()};
}

// Changes the property store of row `i` of the list's target through `edit`.
template <class Edit>
auto edit_row_props(MolBlockContents& graph, SdfPropertyListTarget target, std::size_t i, Edit&& edit) {
  if (auto* c = std::get_if<ConcreteMolBlock>(&graph)) {
    if (target == SdfPropertyListTarget::Atom)
      return edit(c->topology.mutable_atom_field(AtomId{i}, &model::AtomProperties::props));
    return c->topology.edit_bond_properties(BondId{i}, edit);
  }
  auto& q = std::get<QueryMolBlock>(graph);
  if (target == SdfPropertyListTarget::Atom) return edit(q.graph.atoms[i].properties.props);
  return q.graph.bonds[i].bond.edit_properties(edit);
}

enum class ListKind : std::uint8_t { String, Int, Double, Bool };

struct ListPrefix {
  std::string_view prefix;
  SdfPropertyListTarget target;
  ListKind kind;
};
constexpr std::array<ListPrefix, 8> k_list_prefixes{{
    {"atom.prop.", SdfPropertyListTarget::Atom, ListKind::String},
    {"atom.iprop.", SdfPropertyListTarget::Atom, ListKind::Int},
    {"atom.dprop.", SdfPropertyListTarget::Atom, ListKind::Double},
    {"atom.bprop.", SdfPropertyListTarget::Atom, ListKind::Bool},
    {"bond.prop.", SdfPropertyListTarget::Bond, ListKind::String},
    {"bond.iprop.", SdfPropertyListTarget::Bond, ListKind::Int},
    {"bond.dprop.", SdfPropertyListTarget::Bond, ListKind::Double},
    {"bond.bprop.", SdfPropertyListTarget::Bond, ListKind::Bool},
}};

// The rows of the block as the file holds them, and how hydrogen removal changed them.
struct FileRows {
  std::uint64_t atoms = 0;
  std::uint64_t bonds = 0;
  const model::IndexRemap& removed_hydrogens;
};

bool is_list_separator(char c) noexcept { return c == ' ' || c == '\t' || c == '\n'; }

// Split at every run of blanks, tabs and line feeds; runs at either end give empty tokens.
std::vector<std::string_view> list_tokens(std::string_view value) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    if (!is_list_separator(value[i])) {
      ++i;
      continue;
    }
    tokens.push_back(value.substr(start, i - start));
    while (i < value.size() && is_list_separator(value[i])) ++i;
    start = i;
  }
  tokens.push_back(value.substr(start));
  return tokens;
}

std::optional<PropertyValue> read_list_value(ListKind kind, std::string_view t) {
  switch (kind) {
    case ListKind::String:
      return PropertyValue::of_string(PropertyText(t));
    case ListKind::Int: {
      std::string_view digits = t;
      const bool negative = !digits.empty() && digits.front() == '-';
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
      if (digits.empty()) return std::nullopt;
      std::int64_t v = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL) return std::nullopt;
      }
      if (negative) v = -v;
      if (v > 2147483647LL) return std::nullopt;
      return PropertyValue::of_int(static_cast<std::int32_t>(v));
    }
    case ListKind::Double: {
      auto v = detail::parse_strict_decimal(t);
      if (!v) return std::nullopt;
      return PropertyValue::of_double(*v);
    }
    case ListKind::Bool:
      if (t == "1") return PropertyValue::of_bool(true);
      if (t == "0") return PropertyValue::of_bool(false);
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether `tokens` hold one value per row of `count` rows, after a leading "[marker]" token when
// there is one more.
bool list_fits(const std::vector<std::string_view>& tokens, std::uint64_t count) noexcept {
  if (tokens.size() == count) return true;
  return tokens.size() == count + 1 && tokens[0].size() >= 2 && tokens[0].front() == '[' && tokens[0].back() == ']';
}

// Applies a property-list data item to the rows it names. A list that followed the file's rows
// through hydrogen removal gives back its text for the finished rows, which the item then holds: the
// record written from the molecule reads back as the molecule.
Result<std::optional<std::string>, SdfReadError> apply_sdf_property_list(MolBlockContents& graph, std::string_view name,
                                                                         std::string_view value, bool strict,
                                                                         const FileRows& file) {
  if (name.size() <= 9) return std::optional<std::string>{};
  const ListPrefix* prefix = nullptr;
  for (const ListPrefix& p : k_list_prefixes) {
    if (name.starts_with(p.prefix)) {
      prefix = &p;
      break;
    }
  }
  if (prefix == nullptr || name.size() == prefix->prefix.size()) return std::optional<std::string>{};
  const GraphSinks sinks = sinks_of(graph);
  const bool atoms = prefix->target == SdfPropertyListTarget::Atom;
  const std::uint64_t count = atoms ? sinks.atom_count : sinks.bond_count;

  // A list holds one value per finished row or, where hydrogen removal took rows away, one per row of
  // the file; it then follows the file's rows through the removal, as the rows' own data does.
  const std::uint64_t file_count = atoms ? file.atoms : file.bonds;
  const model::RowTableView new_to_old = atoms ? model::RowTableView(file.removed_hydrogens.atom_new_to_old)
                                               : model::RowTableView(file.removed_hydrogens.bond_new_to_old);
  std::vector<std::string_view> tokens = list_tokens(value);
  const std::uint64_t token_count = tokens.size();
  const bool of_rows = list_fits(tokens, count);
  const bool of_file = !of_rows && list_fits(tokens, file_count);
  if (!of_rows && !of_file) {
    const std::string_view target = atoms ? "atom" : "bond";
    if (strict) {
      return fail(SdfReadError::PropertyListCount{
          .target = target, .name = errors::excerpt(name), .actual = token_count, .expected = count});
    }
    platform::warn("Property list " + errors::excerpt(name) + " has incompatible size, " + std::to_string(token_count) +
                   " elements found; expecting " + std::to_string(count) + ". Ignoring it.");
    return std::optional<std::string>{};
  }
  const std::uint64_t listed = of_file ? file_count : count;
  std::string_view marker = "n/a";
  std::size_t first = 0;
  if (token_count == listed + 1) {
    marker = tokens[0].substr(1, tokens[0].size() - 2);
    first = 1;
    if (marker.empty()) platform::warn("Missing value marker for property " + errors::excerpt(name) + " is empty.");
  }
  const std::string_view key = name.substr(prefix->prefix.size());
  // The SMILES writer appends this atom property's text after the atom as it is; taken from a file,
  // it would make the written SMILES read as another molecule or not at all. The list itself is kept.
  const bool writer_text =
      prefix->target == SdfPropertyListTarget::Atom && key == model::keys::k_supplemental_smiles_label;
  if (writer_text) {
    platform::warn("Property list " + errors::excerpt(name) +
                   " is not set on the atoms: the SMILES writer writes that property's text into the SMILES as it is.");
  }
  std::vector<std::optional<PropertyValue>> read;
  read.reserve(listed);
  for (std::size_t i = 0; i < listed; ++i) {
    const std::string_view t = tokens[first + i];
    std::optional<PropertyValue>& v = read.emplace_back();
    if (t != marker) {
      v = read_list_value(prefix->kind, t);
      if (!v) {
        platform::warn("Value " + errors::excerpt(t) + " for property " + errors::excerpt(name) + " of item " +
                       std::to_string(i) + " can not be parsed. Ignoring it.");
      }
    }
  }
  SdfPropertyList list{.target = prefix->target, .name = PropertyText(key), .values = {}};
  list.values.reserve(count);
  const bool remapped = of_file && !new_to_old.empty();
  std::optional<std::string> finished;
  if (remapped) finished.emplace(first == 1 ? std::string(tokens[0]) : std::string());
  for (std::size_t i = 0; i < count; ++i) {
    // A row the file does not hold (an expanded attachment point) has no value.
    std::optional<std::uint64_t> row = i;
    if (remapped) row = model::mapped_row(new_to_old, i);
    if (finished) {
      if (!finished->empty()) *finished += ' ';
      *finished += row && *row < listed ? tokens[first + *row] : marker;
    }
    std::optional<PropertyValue> v;
    if (row && *row < listed) v = std::move(read[*row]);
    if (v && !writer_text) {
      auto r = edit_row_props(graph, prefix->target, i,
                              [&](model::PropertyStore& props) { return props.insert(PropertyText(key), *v); });
      if (!r) {
        if (prefix->target == SdfPropertyListTarget::Atom)
          return fail(SdfReadError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
        return fail(SdfReadError::BondValue{model::to_bond_property_error(r.error())});
      }
    }
    list.values.push_back(std::move(v));
  }
  sinks_of(graph).property_lists.push_back(std::move(list));
  return finished;
}

// Lines of the data section, each without one trailing line feed and then one carriage return.
class DataLines {
 public:
  explicit DataLines(std::string_view text) noexcept : text_(text) {}
  [[nodiscard]] bool next(std::string_view& line) noexcept {
    if (pos_ >= text_.size()) return false;
    const std::size_t nl = text_.find('\n', pos_);
    const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
    line = text_.substr(pos_, end - pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Where the data section begins: after the `lines`-th line feed, or at the end of the text.
std::string_view after_lines(std::string_view text, std::uint64_t lines) noexcept {
  std::size_t pos = 0;
  for (std::uint64_t k = 0; k < lines; ++k) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return {};
    pos = nl + 1;
  }
  return text.substr(pos);
}

bool is_blank_or_tab(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

const std::optional<std::string>& SdfRecord::title() const noexcept {
  if (const auto* c = std::get_if<ConcreteMolBlock>(&graph)) return c->properties.name;
  return std::get<QueryMolBlock>(graph).name;
}

std::string_view trim_sd_blanks(std::string_view text) noexcept {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> parse_data_header(std::string_view line) noexcept {
  if (line.empty() || line.front() != '>') return std::nullopt;
  const std::string_view rest = line.substr(1);
  const std::size_t open = rest.find('<');
  const std::size_t close = rest.rfind('>');
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  if (close == open + 1) return std::nullopt;
  if (close < open) return rest.substr(open + 1);
  return rest.substr(open + 1, close - open - 1);
}

std::string_view first_sdf_record(std::string_view text) noexcept {
  const std::size_t feed = text.find('\n');
  const std::size_t second = feed == std::string_view::npos ? text.size() : feed + 1;
  std::string_view first = text.substr(0, second);
  if (first.ends_with('\n')) first.remove_suffix(1);
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (closes_sdf_record(first, 1)) return text.substr(0, second);
  const std::size_t end_line = find_sdf_record_end(text.substr(second));
  if (end_line == std::string_view::npos) return text;
  const std::size_t end_feed = text.find('\n', second + end_line);
  return end_feed == std::string_view::npos ? text : text.substr(0, end_feed + 1);
}

Result<SdfRecord, SdfReadError> parse_sdf_record(std::string_view text, const SdfReadParams& params) {
  // One record finished where it is, then moved once into the SD record.
  std::optional<MolPostRecord> built;
  QM_TRY_VOID(read_sdf_record_into(first_sdf_record(text), params, built));
  return sdf_record_of(*std::move(built));
}

SdfRecord sdf_record_of(MolPostRecord&& read) {
  return SdfRecord{.graph = std::move(read.contents),
                   .derived = std::move(read.derived),
                   .data_fields = std::move(read.data_fields)};
}

Result<void, SdfReadError> read_sdf_record_into(std::string_view text, const SdfReadParams& params,
                                                std::optional<MolPostRecord>& built, bool keep_data_items) {
  MolBlockLineCursor cursor;
  bool wedges = false;
  auto contents = parse_mol_block(text, params.strict_parsing, wedges, cursor);
  if (!contents) return fail(std::move(contents).error());
  // Made around the parsed block rather than assigned over a default-made record: nothing is built
  // only to be thrown away.
  MolPostRecord& record =
      built.emplace(*std::move(contents), core::ReadDerived{}, std::vector<model::SdfDataField>{}, wedges);
  const std::string_view data =
      cursor.rest_offset ? text.substr(*cursor.rest_offset) : after_lines(text, cursor.lines_consumed);
  const GraphSinks as_read = sinks_of(record.contents);
  QM_TRY_VOID(build_molecule_in_place(record, params));
  const FileRows file{as_read.atom_count, as_read.bond_count, record.removed_hydrogens};

  DataLines lines(data);
  std::string_view line;
  while (lines.next(line)) {
    if (is_sdf_record_end(line)) break;
    const std::string_view t = trim_sd_blanks(line);
    if (t.empty()) continue;
    if (t.front() != '>') {
      if (params.strict_parsing) return fail(SdfReadError::Parse{"Problems encountered parsing data fields"});
      continue;
    }
    const std::optional<std::string_view> name = parse_data_header(t);
    if (!name) {
      bool closed = false;
      while (lines.next(line)) {
        if (is_sdf_record_end(line)) break;
        if (line.empty() || trim_sd_blanks(line).empty()) {
          closed = true;
          break;
        }
      }
      if (!closed) return fail(SdfReadError::Parse{"End of data field name not found"});
      continue;
    }
    // The value runs to a blank line that does not begin with a blank or tab, or to the end of the
    // record: a line beginning with "$$$$" ends the record even inside a value, as it does for every
    // reader that splits a file into records.
    std::string value;
    bool first = true;
    bool record_ends = false;
    while (lines.next(line)) {
      if (is_sdf_record_end(line)) {
        record_ends = true;
        break;
      }
      if (trim_sd_blanks(line).empty() && (line.empty() || !is_blank_or_tab(line.front()))) break;
      if (!first) value += '\n';
      value += line;
      first = false;
    }
    // A property list that followed the file's rows through hydrogen removal is kept as the list
    // of the molecule's rows.
    if (params.process_property_lists) {
      QM_TRY(std::optional<std::string> finished,
             apply_sdf_property_list(record.contents, *name, value, params.strict_parsing, file));
      if (finished) value = *std::move(finished);
    }
    GraphSinks sinks = sinks_of(record.contents);
    if (auto r = sinks.props.insert(PropertyText(*name), PropertyValue::of_string(PropertyText(value))); !r)
      return fail(SdfReadError::MoleculeProperty{std::move(r).error()});
    // The graph's item is the last copy unless the caller keeps the record's own list too.
    if (keep_data_items) record.data_fields.push_back({std::string(*name), value});
    sinks.data_fields.push_back({std::string(*name), std::move(value)});
    if (record_ends) break;
  }
  return {};
}

}  // namespace quillmere::io
