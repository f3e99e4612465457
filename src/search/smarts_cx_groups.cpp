// The substance-group fields of a query's CX block: data records, polymer records and their
// hierarchy. Texts are written as they are: a query's block is read back by the CXSMARTS reader,
// which keeps group texts whole.
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/model/property_keys.hpp"
#include "smarts_write_detail.hpp"

namespace quillmere::search::smarts_write {
namespace {

using errors::SmartsWriteError;
using model::PropertyValue;
using model::SubstanceGroup;

// Numbers the written records across one export. The same key serves two places: in the graph's
// own properties it holds the next free number, and in a group's properties the number of that
// group's record. The data and polymer passes set the group marks, and hierarchy_record reads and
// then removes them.
constexpr std::string_view k_output_index = "_cxsmilesOutputIndex";

// Formats a property of whatever kind as text. An absent property gives nullopt rather than an
// empty string, so callers can tell "not set" from "set to empty" and fall back to the typed
// member only in the first case.
std::optional<std::string> prop_text(const SubstanceGroup& g, std::string_view key) {
  if (const PropertyValue* v = g.props.get(key)) return core::format_property_value(*v);
  return std::nullopt;
}

// A type property overrides the group's kind. Both record passes and the COP test go through this
// text, so a group whose property says "DAT" is written as data whatever its kind is.
std::string type_text(const SubstanceGroup& g) {
  if (auto t = prop_text(g, model::keys::k_group_type)) return *std::move(t);
  return std::string(model::type_code(g.kind));
}

// The property wins over the typed data member, even when the property's text is empty. Only the
// field name, query operator and field info have a typed counterpart here; for another key without
// a property the result is empty.
std::string field_text(const SubstanceGroup& g, std::string_view key) {
  if (auto t = prop_text(g, key)) return *std::move(t);
  if (!g.data) return {};
  const std::optional<types::PropertyText>* field = key == model::keys::k_group_field_name   ? &g.data->field_name
                                                    : key == model::keys::k_group_query_op   ? &g.data->query_op
                                                    : key == model::keys::k_group_field_info ? &g.data->field_info
                                                                                             : nullptr;
  return field != nullptr && *field ? std::string((*field)->view()) : std::string();
}

// The code of a polymer type; a type outside the table gets no record.
std::optional<std::string_view> polymer_code(std::string_view type) {
  // Matching is exact and case-sensitive. "DAT" is absent from the table, so the data and polymer
  // passes never mark or number the same group twice. The views returned point at string literals
  // and outlive the call.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> k_codes{{{"ANY", "any"},
                                                                                          {"COM", "c"},
                                                                                          {"COP", "co"},
                                                                                          {"CRO", "xl"},
                                                                                          {"FOR", "f"},
                                                                                          {"GEN", "gen"},
                                                                                          {"GRA", "grf"},
                                                                                          {"MER", "mer"},
                                                                                          {"MIX", "mix"},
                                                                                          {"MOD", "mod"},
                                                                                          {"MON", "mon"},
                                                                                          {"SRU", "n"}}};
  for (const auto& [t, code] : k_codes)
    if (t == type) return code;
  return std::nullopt;
}

// An empty field adds nothing, not even a comma. The separator goes in only once the block holds
// more than one character, so a block with just its opening character takes its first field
// directly after it.
void append_field(std::string& block, const std::string& field) {
  if (field.empty()) return;
  if (block.size() > 1) block += ',';
  block += field;
}

// Output positions by row; a row the order does not list stands at 0.
Result<std::vector<std::uint64_t>, SmartsWriteError> positions(std::span<const std::uint64_t> order,
                                                               std::uint64_t count, bool atoms) {
  // With order {2, 0} and count 3 the result is {1, 0, 0}: row 2 is written first, row 0 second,
  // and row 1 is not listed. An entry at or past count fails before it is used as an index; the
  // atoms flag only chooses which error is reported.
  std::vector<std::uint64_t> pos(count, 0);
  for (std::size_t p = 0; p < order.size(); ++p) {
    if (order[p] >= count) {
      if (atoms) return fail(SmartsWriteError::CxSourceAtomOutOfRange{order[p], count});
      return fail(SmartsWriteError::CxSourceBondOutOfRange{order[p], count});
    }
    pos[order[p]] = p;
  }
  return pos;
}

// Translates stored rows into output numbers, joined by commas in the group's own order without
// sorting. With pos {1, 0, 2}, rows 0 and 2 append "1,2". No rows append nothing. The id type
// picks the error for a row beyond pos.
template <class Id>
Result<void, SmartsWriteError> append_rows(std::string& out, std::span<const Id> rows,
                                           const std::vector<std::uint64_t>& pos) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint64_t r = index(rows[i]);
    if (r >= pos.size()) {
      if constexpr (std::is_same_v<Id, AtomId>)
        return fail(SmartsWriteError::CxSourceAtomOutOfRange{r, pos.size()});
      else
        return fail(SmartsWriteError::CxSourceBondOutOfRange{r, pos.size()});
    }
    if (i != 0) out += ',';
    out += std::to_string(pos[r]);
  }
  return {};
}

// Resumes from the number an earlier pass stored, or from 0 when there is none. A stored value
// that does not convert to an unsigned 32-bit number is an error, not a restart at 0.
Result<std::uint32_t, SmartsWriteError> counter_start(const model::PropertyStore& props) {
  const PropertyValue* v = props.get(k_output_index);
  if (v == nullptr) return std::uint32_t{0};
  auto n = core::property_value_to_u32(*v);
  if (!n) return fail(SmartsWriteError::CxMoleculePropertyUInt{std::string(k_output_index), std::move(n).error()});
  return *n;
}

// Saves the next free number, so that the polymer pass continues after the data pass: two data
// records take 0 and 1, and the first polymer record then takes 2.
Result<void, SmartsWriteError> store_counter(model::PropertyStore& props, std::uint32_t next) {
  if (auto put = props.insert(types::PropertyText(k_output_index), PropertyValue::of_uint(next)); !put)
    return fail(SmartsWriteError::MoleculePropertyWrite{std::move(put).error()});
  return {};
}

// Ties a group to the number of its record. Groups that get no record stay unmarked, which is how
// hierarchy_record knows to leave them out.
Result<void, SmartsWriteError> mark(SubstanceGroup& g, std::uint32_t counter) {
  if (auto put = g.props.insert(types::PropertyText(k_output_index), PropertyValue::of_uint(counter)); !put)
    return fail(SmartsWriteError::CxSgroupPropertyWrite{g.id, std::string(k_output_index), std::move(put).error()});
  return {};
}

Result<std::uint32_t, SmartsWriteError> group_u32(const SubstanceGroup& g, std::string_view key,
                                                  const PropertyValue& v) {
  auto n = core::property_value_to_u32(v);
  if (!n) return fail(SmartsWriteError::CxSgroupPropertyUInt{g.id, std::string(key), std::move(n).error()});
  return *n;
}

// A group's hierarchy key: its "index" property, else the low 32 bits of its id.
Result<std::uint32_t, SmartsWriteError> hierarchy_key(const SubstanceGroup& g) {
  if (const PropertyValue* v = g.props.get(model::keys::k_group_index))
    return group_u32(g, model::keys::k_group_index, *v);
  return static_cast<std::uint32_t>(index(g.id));
}

// Writes one SgD record per data group, in storage order. A group on output atoms 0 and 1 with
// field name NAME, value v and nothing else gives "SgD:0,1:NAME:v::::"; the empty fields keep
// their colons because a field is known by its place.
Result<std::string, SmartsWriteError> data_records(model::QueryGraph& graph,
                                                   std::span<const std::uint64_t> atom_order) {
  QM_TRY(std::uint32_t counter, counter_start(graph.props));
  QM_TRY(const auto pos, positions(atom_order, graph.atoms.size(), true));
  std::string field;
  for (SubstanceGroup& g : graph.substance_groups) {
    if (type_text(g) != "DAT") continue;
    // Marked with the counter before it is advanced below, so the mark equals the record's place
    // in the block's numbering.
    QM_TRY_VOID(mark(g, counter));
    if (!field.empty()) field += ',';
    field += "SgD:";
    if (!g.atoms.empty()) {
      QM_TRY_VOID(append_rows<AtomId>(field, g.atoms, pos));
      field += ':';
    }
    field += field_text(g, model::keys::k_group_field_name);
    field += ':';
    // A group may hold several values; they share one colon-delimited field, separated by commas.
    auto values = model::data_group_values(g);
    if (!values) return fail(SmartsWriteError::PropertyValue{std::move(values).error()});
    for (std::size_t i = 0; i < values->size(); ++i) {
      if (i != 0) field += ',';
      field += (*values)[i].view();
    }
    field += ':';
    field += field_text(g, model::keys::k_group_query_op);
    field += ':';
    field += field_text(g, model::keys::k_group_field_info);
    field += ':';
    field += prop_text(g, model::keys::k_group_field_tag).value_or("");
    field += ':';
    ++counter;
  }
  // Stored even when no group was a data group; the number is then the one read at the start.
  QM_TRY_VOID(store_counter(graph.props, counter));
  return field;
}

// The connect property comes first, then the typed connection; with neither, the field is empty.
// An unknown connection passes its own text through.
std::string connection_text(const SubstanceGroup& g) {
  std::string text;
  if (auto c = prop_text(g, model::keys::k_group_connect)) {
    text = *std::move(c);
  } else if (g.connection) {
    using C = model::SGroupConnection::Tag;
    switch (g.connection->tag) {
      case C::HeadToHead:
        text = "hh";
        break;
      case C::HeadToTail:
        text = "ht";
        break;
      case C::Either:
        text = "eu";
        break;
      case C::Unknown:
        text = std::string(g.connection->unknown_value.view());
        break;
    }
  }
  // Lowercases property and unknown texts too, so "HT" and the typed head-to-tail both come out as
  // "ht". The cast to unsigned char is needed because tolower is undefined for negative char
  // values.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Writes one Sg record per group with a polymer code. An SRU group on output atoms 1 and 2 with
// label n, head-to-tail and no crossing bonds gives "Sg:n:1,2:n:ht:::"; the last two fields, head
// and tail crossing bonds, stay empty but keep their colons.
Result<std::string, SmartsWriteError> polymer_records(model::QueryGraph& graph,
                                                      std::span<const std::uint64_t> atom_order,
                                                      std::span<const std::uint64_t> bond_order,
                                                      std::span<const std::uint64_t> bond_rows) {
  QM_TRY(std::uint32_t counter, counter_start(graph.props));
  QM_TRY(const auto atom_pos, positions(atom_order, graph.atoms.size(), true));
  QM_TRY(auto bond_pos, positions(bond_order, graph.bonds.size(), false));
  // The reader takes a crossing bond's number as a row of the graph it builds, where the ring
  // bonds follow the chain bonds: a bond written after a ring closure has another row than position.
  if (!bond_rows.empty())
    for (std::size_t p = 0; p < bond_order.size(); ++p) bond_pos[bond_order[p]] = bond_rows[p];
  std::string field;
  for (SubstanceGroup& g : graph.substance_groups) {
    const std::string type = type_text(g);
    const std::optional<std::string_view> mapped = polymer_code(type);
    if (!mapped) continue;
    QM_TRY_VOID(mark(g, counter));
    std::string_view code = *mapped;
    if (type == "COP") {
      // Only a copolymer's code depends on its subtype: RAN, BLO and ALT have codes of their own,
      // and a missing or different subtype keeps "co".
      const std::string subtype = prop_text(g, model::keys::k_group_subtype)
                                      .value_or(g.subtype ? std::string(g.subtype->view()) : std::string());
      code = subtype == "RAN" ? "ran" : subtype == "BLO" ? "blk" : subtype == "ALT" ? "alt" : code;
    }
    if (!field.empty()) field += ',';
    field += "Sg:";
    field += code;
    field += ':';
    if (!g.atoms.empty()) {
      QM_TRY_VOID(append_rows<AtomId>(field, g.atoms, atom_pos));
      field += ':';
    }
    field += prop_text(g, model::keys::k_group_label).value_or(g.label ? std::string(g.label->view()) : std::string());
    field += ':';
    field += connection_text(g);
    field += ':';
    // Crossing bonds are taken from the typed members only. A group that carries either key as a
    // property stops the whole write with an error, so the property is not silently dropped.
    for (std::string_view key : {"XBHEAD", "XBCORR"}) {
      if (const PropertyValue* v = g.props.get(key))
        return fail(SmartsWriteError::CxSgroupVectorCast{g.id, std::string(key), v->kind(), "vector<unsigned int>"});
    }
    // Fewer than two head bonds leave the field empty.
    if (g.head_crossing_bonds.size() >= 2) QM_TRY_VOID(append_rows<BondId>(field, g.head_crossing_bonds, bond_pos));
    field += ':';
    if (g.crossing_bond_correspondence.size() >= 3) {
      std::vector<BondId> tail;
      // Takes the entries at odd places, the second of each pair: from {4, 7, 5, 9} the tail is
      // {7, 9}.
      for (std::size_t i = 1; i < g.crossing_bond_correspondence.size(); i += 2)
        tail.push_back(g.crossing_bond_correspondence[i]);
      QM_TRY_VOID(append_rows<BondId>(field, tail, bond_pos));
    }
    field += ':';
    ++counter;
  }
  QM_TRY_VOID(store_counter(graph.props, counter));
  return field;
}

// Writes which record is nested in which, by output number, so it must run after the passes that
// set the marks. If records 1 and 2 have record 0 as parent, the result is "SgH:0:1.2". Without a
// parent link between two written groups the result is empty.
Result<std::string, SmartsWriteError> hierarchy_record(model::QueryGraph& graph) {
  std::vector<SubstanceGroup>& groups = graph.substance_groups;
  std::map<std::uint32_t, std::uint32_t> output_by_key;
  bool any_parent = false;
  for (SubstanceGroup& g : groups) {
    // The parent check shares this loop with the removal of the marks, so it must visit every
    // group: the early return for a graph without parents comes only after the marks are gone.
    any_parent = any_parent || g.parent.has_value() || g.props.get(model::keys::k_group_parent) != nullptr;
    const PropertyValue* marker = g.props.get(k_output_index);
    if (marker == nullptr) continue;
    QM_TRY(const std::uint32_t key, hierarchy_key(g));
    QM_TRY(const std::uint32_t output, group_u32(g, k_output_index, *marker));
    // When two groups share a key, the later one's number replaces the earlier one's.
    output_by_key.insert_or_assign(key, output);
    if (auto removed = g.props.remove(k_output_index); !removed)
      return fail(
          SmartsWriteError::CxSgroupPropertyWrite{g.id, std::string(k_output_index), std::move(removed).error()});
  }
  if (!any_parent) return std::string();
  // An ordered map, so parents come out by ascending output number, while the children of each
  // keep the order of the groups.
  std::map<std::uint32_t, std::vector<std::uint32_t>> children;
  for (const SubstanceGroup& g : groups) {
    std::uint32_t parent_key = 0;
    // The two forms of a parent link differ: the property holds the parent's hierarchy key, while
    // the typed member is a row in the group list, which is range-checked and then turned into
    // that group's key. The property wins when both are set.
    if (const PropertyValue* v = g.props.get(model::keys::k_group_parent)) {
      QM_TRY(parent_key, group_u32(g, model::keys::k_group_parent, *v));
    } else if (g.parent) {
      const std::uint64_t p = index(*g.parent);
      if (p >= groups.size()) {
        return fail(SmartsWriteError::InvalidGraph{"SGroup " + std::to_string(index(g.id)) + " parent " +
                                                   std::to_string(p) + " is outside " + std::to_string(groups.size()) +
                                                   " groups"});
      }
      QM_TRY(parent_key, hierarchy_key(groups[p]));
    } else {
      continue;
    }
    QM_TRY(const std::uint32_t own_key, hierarchy_key(g));
    const auto parent = output_by_key.find(parent_key);
    const auto own = output_by_key.find(own_key);
    // A link is dropped without error when either end has no record, for example when its type has
    // no polymer code or its pass was not asked for.
    if (parent == output_by_key.end() || own == output_by_key.end()) continue;
    children[parent->second].push_back(own->second);
  }
  if (children.empty()) return std::string();
  std::string field = "SgH:";
  bool first = true;
  for (const auto& [parent, kids] : children) {
    if (!first) field += ',';
    first = false;
    field += std::to_string(parent);
    field += ':';
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (i != 0) field += '.';
      field += std::to_string(kids[i]);
    }
  }
  return field;
}

}  // namespace

// Appends the data, polymer and hierarchy fields in that order. The order matters: the first two
// share the running number and leave the marks the third consumes. The graph is changed on the
// way, as its properties keep the counter. Without groups, block and graph stay untouched.
Result<void, SmartsWriteError> append_query_substance_groups(std::string& block, model::QueryGraph& graph,
                                                             std::span<const std::uint64_t> atom_order,
                                                             std::span<const std::uint64_t> bond_order,
                                                             std::span<const std::uint64_t> bond_rows, bool data,
                                                             bool polymer) {
  if (graph.substance_groups.empty()) return {};
  if (data) {
    QM_TRY(const std::string field, data_records(graph, atom_order));
    append_field(block, field);
  }
  if (polymer) {
    QM_TRY(const std::string field, polymer_records(graph, atom_order, bond_order, bond_rows));
    append_field(block, field);
  }
  QM_TRY(const std::string field, hierarchy_record(graph));
  append_field(block, field);
  return {};
}

}  // namespace quillmere::search::smarts_write
