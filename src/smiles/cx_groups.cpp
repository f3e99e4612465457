// CX substance-group, link-node and enhanced-stereo fields, with the group texts they read.
#include <algorithm>
#include <cctype>
#include <map>

#include "cx_write_detail.hpp"
#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/smiles/cx_writer.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::PropertyValue;
using model::SubstanceGroup;
using Tag = model::SubstanceGroupKind::Tag;

// Keeps an absent property apart from one with empty text: the first gives no value, the second an
// empty string, which callers take as the answer.
std::optional<std::string> group_prop_text(const SubstanceGroup& g, std::string_view key) {
  if (const PropertyValue* v = g.props.get(key)) return core::format_property_value(*v);
  return std::nullopt;
}

// A group's key for record numbers: its "index" property, else its id.
Result<std::uint64_t, SmilesWriteError> group_key(const SubstanceGroup& g) {
  // A stored index that is not an unsigned 32-bit number is an error; the id is used only when the
  // property is absent.
  if (const PropertyValue* v = g.props.get(model::keys::k_group_index)) {
    QM_TRY(const std::uint32_t n, wrap_as<SmilesWriteError::WriterNumeric>(core::property_value_to_u32(*v)));
    return std::uint64_t{n};
  }
  return index(g.id);
}

// Writes the positions of the atoms the text contains and passes over the others. `first` is
// needed because `out` already holds earlier fields and skipped atoms must leave no comma behind.
void append_positions(std::string& out, std::span<const AtomId> atoms, std::span<const std::uint64_t> pos) {
  bool first = true;
  for (AtomId a : atoms) {
    if (index(a) >= pos.size() || pos[index(a)] == detail::k_unwritten) continue;
    if (!first) out += ',';
    first = false;
    detail::append_decimal(out, pos[index(a)]);
  }
}

// Unlike atoms, a crossing bond that was not written is an error and not a gap: the call fails,
// naming the group and the bond.
Result<void, SmilesWriteError> append_bond_positions(std::string& out, const SubstanceGroup& g,
                                                     std::span<const BondId> bonds,
                                                     std::span<const std::uint64_t> pos) {
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    const std::uint64_t b = index(bonds[i]);
    if (b >= pos.size() || pos[b] == detail::k_unwritten) {
      return fail(SmilesWriteError::Model{"SGroup " + std::to_string(index(g.id)) + " crossing bond " +
                                          std::to_string(b) + " cannot index the CX bond order"});
    }
    if (i != 0) out += ',';
    detail::append_decimal(out, pos[b]);
  }
  return {};
}

std::string ascii_lower(std::string s) {
  // `std::tolower` is undefined for negative values, hence the cast to `unsigned char` first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Returns the code that stands for the group in an "Sg" record, or no value when it gets none.
// `write_cx_polymer_sgroups` and `write_cx_sgroup_hierarchy` both choose groups by this result,
// which keeps the hierarchy's numbers in step with the records.
Result<std::optional<std::string_view>, SmilesWriteError> polymer_sgroup_type_code(const SubstanceGroup& group) {
  using Code = std::optional<std::string_view>;
  switch (group.kind.tag) {
    case Tag::StructuralRepeatUnit:
      return Code("n");
    case Tag::Monomer:
      return Code("mon");
    case Tag::Copolymer: {
      std::optional<std::string> subtype;
      // The typed subtype wins over the property of the same meaning.
      if (group.subtype) {
        subtype = std::string(group.subtype->view());
      } else {
        subtype = group_prop_text(group, model::keys::k_group_subtype);
      }
      if (subtype == "BLO") return Code("blk");
      if (subtype == "RAN") return Code("ran");
      // Every other subtype, and a copolymer without one, is written as alternating.
      return Code("alt");
    }
    case Tag::Crosslink:
      return Code("xl");
    case Tag::Graft:
      return Code("grf");
    case Tag::Modification:
      return Code("mod");
    case Tag::Mer:
      return Code("mer");
    case Tag::AnyPolymer:
      return Code("any");
    case Tag::MixtureComponent:
      return Code("c");
    case Tag::Mixture:
      return Code("mix");
    case Tag::Formulation:
      return Code("f");
    // A generic group counts as a polymer only by these two values. "COM" shares its code with
    // `MixtureComponent`, so the text does not tell the two apart.
    case Tag::Generic:
      if (group.kind.generic_value == "GEN") return Code("gen");
      if (group.kind.generic_value == "COM") return Code("c");
      return Code();
    case Tag::Data:
    case Tag::Superatom:
    case Tag::MultipleGroup:
      return Code();
  }
  return Code();
}

// The type property, when present, decides alone: a group whose kind is `Data` but whose property
// says something other than "DAT" is not a data group.
Result<bool, SmilesWriteError> sgroup_is_data_group(const SubstanceGroup& group) {
  if (auto type = group_prop_text(group, model::keys::k_group_type)) return *type == "DAT";
  return group.kind.tag == Tag::Data;
}

// Looks in the property store first and then in the typed data. A property with empty text still
// wins, and a key that has no typed field gives an empty string.
Result<std::string, SmilesWriteError> sgroup_text_field(const SubstanceGroup& group, std::string_view key) {
  if (auto text = group_prop_text(group, key)) return *std::move(text);
  if (group.data) {
    const std::optional<types::PropertyText>* field = nullptr;
    if (key == model::keys::k_group_query_op) field = &group.data->query_op;
    if (key == model::keys::k_group_field_name) field = &group.data->field_name;
    if (key == model::keys::k_group_field_info) field = &group.data->field_info;
    if (field && *field) return std::string((*field)->view());
  }
  return std::string();
}

// Writes one "SgD" record for each data group, its fields parted by ":". Atoms at 1 and 2 with the
// name "pH" and the value "7" give "SgD:1,2:pH:7::::", the trailing colons closing the values,
// query operator, field info and tag.
Result<std::string, SmilesWriteError> write_cx_data_sgroups(const model::Topology& topology,
                                                            std::span<const AtomId> atom_order) {
  const std::vector<std::uint64_t> pos = detail::atom_positions(topology.atom_count(), atom_order);
  // Each field is one reader item ending at ":"; the coordinates end at ")".
  constexpr std::string_view k_stops = ":";
  std::string out;
  for (const SubstanceGroup& g : topology.substance_groups()) {
    QM_TRY(const bool data, sgroup_is_data_group(g));
    if (!data) continue;
    if (!out.empty()) out += ',';
    out += "SgD:";
    if (!g.atoms.empty()) {
      append_positions(out, g.atoms, pos);
      out += ':';
    }
    QM_TRY(const std::string name, sgroup_text_field(g, model::keys::k_group_field_name));
    detail::append_cx_text(out, name, k_stops);
    out += ':';
    std::vector<std::string> values;
    // The values come from the first source that applies: the property list, the typed data, then
    // `data_fields`. A property list that exists but is empty ends the search with no values.
    if (const PropertyValue* fields = g.props.get(model::keys::k_group_data_fields)) {
      const auto* list = fields->as_string_vector();
      // A property of another kind cannot be read as a list of values, so the call fails and
      // reports both kinds.
      if (!list) {
        return fail(SmilesWriteError::WriterPropertyKind{
            errors::PropertyValueError{types::PropertyValueKind::StringVector, fields->kind()}});
      }
      for (const types::PropertyText& t : *list) values.emplace_back(t.view());
    } else if (g.data && !g.data->values.empty()) {
      for (const types::PropertyText& t : g.data->values) values.emplace_back(t.view());
    } else {
      for (const types::PropertyText& t : g.data_fields) values.emplace_back(t.view());
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i != 0) out += ',';
      detail::append_cx_text(out, values[i], k_stops);
    }
    out += ':';
    // Both fields get their colon even when empty, because the reader tells the fields apart by
    // place. The order of the two keys is therefore part of the format.
    for (std::string_view key : {model::keys::k_group_query_op, model::keys::k_group_field_info}) {
      QM_TRY(const std::string text, sgroup_text_field(g, key));
      detail::append_cx_text(out, text, k_stops);
      out += ':';
    }
    if (auto tag = group_prop_text(g, model::keys::k_group_field_tag)) detail::append_cx_text(out, *tag, k_stops);
    out += ':';
    // Coordinates read from a CX block are written back, so reading the text again keeps them.
    if (auto coords = group_prop_text(g, model::keys::k_group_coords)) {
      out += '(';
      detail::append_cx_text(out, *coords, ")");
      out += ')';
    }
  }
  return out;
}

// Writes one "Sg" record for each polymer group: code, atoms, label, connection, then two lists of
// crossing bonds. A repeat unit over positions 1 and 2 with the label "n", joined head to tail and
// without listed bonds, gives "Sg:n:1,2:n:ht:::".
Result<std::string, SmilesWriteError> write_cx_polymer_sgroups(const model::Topology& topology,
                                                               std::span<const AtomId> atom_order,
                                                               std::span<const BondId> bond_order) {
  const std::vector<std::uint64_t> pos = detail::atom_positions(topology.atom_count(), atom_order);
  std::vector<std::uint64_t> bond_pos;
  std::string out;
  for (const SubstanceGroup& g : topology.substance_groups()) {
    QM_TRY(const auto code, polymer_sgroup_type_code(g));
    // Tested before anything is appended, so skipped groups leave no stray comma.
    if (!code) continue;
    if (!out.empty()) out += ',';
    out += "Sg:";
    out += *code;
    out += ':';
    append_positions(out, g.atoms, pos);
    out += ':';
    // The reader ends the label at ":" or "|", the connection also at ",".
    if (g.label) {
      detail::append_cx_text(out, g.label->view(), ":");
    } else if (auto label = group_prop_text(g, model::keys::k_group_label)) {
      detail::append_cx_text(out, *label, ":");
    }
    out += ':';
    if (g.connection) {
      switch (g.connection->tag) {
        case model::SGroupConnection::Tag::HeadToHead:
          out += "hh";
          break;
        case model::SGroupConnection::Tag::HeadToTail:
          out += "ht";
          break;
        case model::SGroupConnection::Tag::Either:
          out += "eu";
          break;
        case model::SGroupConnection::Tag::Unknown:
          // An unknown connection is written as its own text in lower case, with "," escaped as
          // well as ":".
          detail::append_cx_text(out, ascii_lower(std::string(g.connection->unknown_value.view())), ":,");
          break;
      }
    } else if (auto connect = group_prop_text(g, model::keys::k_group_connect)) {
      detail::append_cx_text(out, ascii_lower(*connect), ":,");
    }
    out += ':';
    // Built when the first polymer group is met and then reused, so a molecule without polymers
    // never pays for it.
    if (bond_pos.empty()) bond_pos = detail::bond_positions(topology.bond_count(), bond_order);
    // With fewer than two head bonds the field stays empty, and an unwritten bond among them
    // cannot cause a failure.
    if (g.head_crossing_bonds.size() >= 2) QM_TRY_VOID(append_bond_positions(out, g, g.head_crossing_bonds, bond_pos));
    out += ':';
    // The list holds bonds in pairs, and the second of each pair is taken: 4, 7, 5, 8 gives 7 and
    // 8. A single pair is not written.
    if (g.crossing_bond_correspondence.size() > 2) {
      std::vector<BondId> tail;
      for (std::size_t i = 1; i < g.crossing_bond_correspondence.size(); i += 2)
        tail.push_back(g.crossing_bond_correspondence[i]);
      QM_TRY_VOID(append_bond_positions(out, g, tail, bond_pos));
    }
    out += ':';
  }
  return out;
}

// Writes which group records lie inside which others. Groups are known by their place among the
// records, data groups first and then polymers, so the flags must match the records written and
// the data records must precede the polymer ones in the text.
Result<std::string, SmilesWriteError> write_cx_sgroup_hierarchy(const model::Topology& topology, bool data,
                                                                bool polymer) {
  const auto groups = topology.substance_groups();
  std::map<std::uint64_t, std::uint64_t> number_by_key;
  std::uint64_t next = 0;
  if (data) {
    for (const SubstanceGroup& g : groups) {
      QM_TRY(const bool is_data, sgroup_is_data_group(g));
      if (!is_data) continue;
      QM_TRY(const std::uint64_t key, group_key(g));
      // When two groups share a key the later one keeps it, but `next` still advances, because
      // each group has a record of its own to count.
      number_by_key.insert_or_assign(key, next++);
    }
  }
  if (polymer) {
    for (const SubstanceGroup& g : groups) {
      QM_TRY(const auto code, polymer_sgroup_type_code(g));
      if (!code) continue;
      QM_TRY(const std::uint64_t key, group_key(g));
      number_by_key.insert_or_assign(key, next++);
    }
  }
  if (number_by_key.empty()) return std::string();
  std::map<std::uint64_t, std::vector<std::uint64_t>> children;
  // A second pass over the groups, so that a parent stored after its child already has its number.
  for (const SubstanceGroup& g : groups) {
    QM_TRY(const std::uint64_t key, group_key(g));
    const auto own = number_by_key.find(key);
    if (own == number_by_key.end()) continue;
    std::uint64_t parent_key = 0;
    // The typed parent is a row in `groups`, while the property below already holds a key; both
    // end up as a key. A row out of range drops the link without an error.
    if (g.parent) {
      if (index(*g.parent) >= groups.size()) continue;
      QM_TRY(parent_key, group_key(groups[index(*g.parent)]));
    } else if (const PropertyValue* v = g.props.get(model::keys::k_group_parent)) {
      QM_TRY(const std::uint32_t n, wrap_as<SmilesWriteError::WriterNumeric>(core::property_value_to_u32(*v)));
      parent_key = n;
    } else {
      continue;
    }
    const auto parent = number_by_key.find(parent_key);
    // A parent that has no record of its own cannot be referred to, so the link is left out.
    if (parent == number_by_key.end()) continue;
    children[parent->second].push_back(own->second);
  }
  if (children.empty()) return std::string();
  std::string out = "SgH:";
  bool first = true;
  // The map yields parents by ascending number, and the children keep group order. If 0 holds 1
  // and 2, and 3 holds 4, the text is "SgH:0:1.2,3:4".
  for (const auto& [parent, kids] : children) {
    if (!first) out += ',';
    first = false;
    detail::append_decimal(out, parent);
    out += ':';
    for (std::size_t i = 0; i < kids.size(); ++i) {
      if (i != 0) out += '.';
      detail::append_decimal(out, kids[i]);
    }
  }
  return out;
}

// ---- link nodes --------------------------------------------------------------------------------

std::optional<std::uint32_t> parse_link_node_value(std::string_view token) {
  // Pieces are split at spaces alone, so a tab or line break can still sit inside a token. It is
  // refused here, before the conversion sees it.
  if (token.find_first_of("\t\n\v\f\r ") != std::string_view::npos) return std::nullopt;
  // Wrapping the token as a string property puts it under the same conversion rules as stored
  // property values.
  auto n = core::property_value_to_u32(PropertyValue::of_string(types::PropertyText(token)));
  if (!n) return std::nullopt;
  return *n;
}

// The spec is copied, so an issue stays valid after the text it was cut from is gone.
void record_link_node_issue(std::vector<LinkNodeIssue>& issues, LinkNodeIssueKind kind, std::string_view spec) {
  issues.push_back(LinkNodeIssue{std::string(spec), kind});
}

// Every message quotes the offending spec except the one for an unsupported bond count. A value
// outside the enumeration gives an empty message.
std::string link_node_issue_message(LinkNodeIssueKind kind, std::string_view spec) {
  const std::string quoted = "LINKNODE '" + std::string(spec) + "'";
  switch (kind) {
    case LinkNodeIssueKind::ConversionFailed:
      return "Cannot convert values in " + quoted + " to unsigned ints";
    case LinkNodeIssueKind::NotEnoughValues:
      return "not enough values in " + quoted;
    case LinkNodeIssueKind::BadCounts:
      return "bad counts in " + quoted;
    case LinkNodeIssueKind::UnsupportedBondCount:
      return "only link nodes with 2 bonds are currently supported";
    case LinkNodeIssueKind::BondsStartDiffer:
      return "bonds don't start at the same atom for " + quoted;
    case LinkNodeIssueKind::BondNotFound:
      return "bond not found between atoms in " + quoted;
    case LinkNodeIssueKind::OuterAtomTwice:
      return "the same outer atom on both bonds in " + quoted;
  }
  return {};
}

namespace {

// One parsed link node, with atoms counted from 0. `write_cx_link_nodes` fills it by position, so
// the order of the fields must not change without that line.
struct LinkNode {
  std::uint32_t link = 0;
  std::uint32_t outer1 = 0;
  std::uint32_t outer2 = 0;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

// Scans the neighbours of `a`, which must be a valid atom; the caller checks the range first.
bool bonded(const model::Topology& topology, std::uint32_t a, std::uint32_t b) {
  for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a}))
    if (index(e.neighbor) == b) return true;
  return false;
}

// Cuts `text` at `sep` and drops empty parts, so "a||b" yields "a" and "b", and repeated spaces do
// no harm. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_nonempty(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    // With no further separator the search result is clamped to the end of the text; `start` then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find(sep, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

Result<std::string, SmilesWriteError> write_cx_link_nodes(const model::Topology& topology,
                                                          const model::PropertyStore& properties,
                                                          std::span<const AtomId> atom_order) {
  const PropertyValue* value = properties.get(model::keys::k_mol_link_nodes);
  if (!value) return std::string();
  const std::string text = core::format_property_value(*value);
  const std::uint64_t atoms = topology.atom_count();
  std::vector<LinkNodeIssue> issues;
  std::vector<LinkNode> nodes;
  const auto warn = [&](LinkNodeIssueKind kind, std::string_view piece) {
    record_link_node_issue(issues, kind, piece);
    platform::warn(link_node_issue_message(kind, piece));
  };
  const auto in_range = [&](std::uint32_t a) -> Result<void, SmilesWriteError> {
    if (a >= atoms) {
      return fail(SmilesWriteError::Cx{"link-node atom index " + std::to_string(a) + " is out of range for " +
                                       std::to_string(atoms) + " atoms"});
    }
    return {};
  };
  for (std::string_view piece : split_nonempty(text, '|')) {
    std::vector<std::uint32_t> v;
    bool converted = true;
    for (std::string_view token : split_nonempty(piece, ' ')) {
      const auto n = parse_link_node_value(token);
      if (!n) {
        converted = false;
        break;
      }
      v.push_back(*n);
    }
    // The inner `break` leaves only the token loop, so the flag carries the failure out to skip
    // the whole piece.
    if (!converted) {
      warn(LinkNodeIssueKind::ConversionFailed, piece);
      continue;
    }
    // The first test makes sure that `v[2]` exists before the second reads it. The sum is done in
    // 64 bits, so a huge bond count cannot wrap round and pass.
    if (v.size() < 5 || v.size() < 3 + 2 * std::uint64_t{v[2]}) {
      warn(LinkNodeIssueKind::NotEnoughValues, piece);
      continue;
    }
    // The minimum must be at least 1 and no greater than the maximum.
    if (v[0] == 0 || v[0] > v[1]) {
      warn(LinkNodeIssueKind::BadCounts, piece);
      continue;
    }
    // With a count of 2 the size check above has guaranteed seven values, so `v[5]` and `v[6]` can
    // be read from here on.
    if (v[2] != 2) {
      warn(LinkNodeIssueKind::UnsupportedBondCount, piece);
      continue;
    }
    // Both bonds must list the link atom first. A spec that names it second in one of them is
    // skipped.
    if (v[3] != v[5]) {
      warn(LinkNodeIssueKind::BondsStartDiffer, piece);
      continue;
    }
    // Atom numbers count from 1; a 0 wraps to the largest number and fails the range check.
    const LinkNode node{v[3] - 1, v[4] - 1, v[6] - 1, v[0], v[1]};
    // The range checks have to come before `bonded`, which looks the atom up directly.
    QM_TRY_VOID(in_range(node.outer1));
    QM_TRY_VOID(in_range(node.link));
    if (!bonded(topology, node.outer1, node.link)) {
      warn(LinkNodeIssueKind::BondNotFound, piece);
      continue;
    }
    QM_TRY_VOID(in_range(node.outer2));
    if (!bonded(topology, node.outer2, node.link)) {
      warn(LinkNodeIssueKind::BondNotFound, piece);
      continue;
    }
    // The repeated unit crosses two bonds, which the CX readers take as two distinct neighbours:
    // written, one outer atom named twice would not read back, or read as another link node.
    if (node.outer1 == node.outer2) {
      warn(LinkNodeIssueKind::OuterAtomTwice, piece);
      continue;
    }
    nodes.push_back(node);
  }
  if (nodes.empty()) return std::string();
  // Every id in the order is checked, even those no link node uses, but only once there is a node
  // to write.
  for (AtomId a : atom_order)
    if (index(a) >= atoms) return fail(SmilesWriteError::CxLinkAtomOutOfRange{index(a), atoms});
  const std::vector<std::uint64_t> pos = detail::atom_positions(atoms, atom_order);
  // A node whose atoms the text did not write (fragment output) cannot be named; it is left out.
  const auto written = [&](std::uint32_t a) { return pos[a] != detail::k_unwritten; };
  std::string out;
  for (const LinkNode& n : nodes) {
    // With two neighbours the outer atoms are the only ones possible and go unnamed, so it does
    // not matter whether they were written. With more, both must be named and so must both be in
    // the text.
    const bool outer = topology.neighbors(AtomId{n.link}).size() > 2;
    if (!written(n.link) || (outer && (!written(n.outer1) || !written(n.outer2)))) continue;
    // The first node written brings the key and later ones a comma; skipped nodes affect neither.
    out += out.empty() ? "LN:" : ",";
    detail::append_decimal(out, pos[n.link]);
    out += ':';
    detail::append_decimal(out, n.minimum);
    out += '.';
    detail::append_decimal(out, n.maximum);
    if (outer) {
      out += '.';
      detail::append_decimal(out, pos[n.outer1]);
      out += '.';
      detail::append_decimal(out, pos[n.outer2]);
    }
  }
  return out;
}

// ---- enhanced stereo ---------------------------------------------------------------------------

Result<std::string, SmilesWriteError> write_cx_enhanced_stereo(const model::Topology& topology,
                                                               std::span<const AtomId> atom_order,
                                                               const CxWedgeMap* wedges) {
  const auto groups = topology.stereo_groups();
  if (groups.empty()) return std::string();
  const std::vector<std::uint64_t> pos = detail::atom_positions(topology.atom_count(), atom_order);
  // Kept optional so that having no wedge map differs from having an empty one, which gives marks
  // of -1 throughout.
  std::optional<std::vector<std::int32_t>> marks;
  if (wedges) {
    // -1 marks a bond that the wedge map does not mention.
    marks.emplace(topology.bond_count(), -1);
    for (const auto& [bond, w] : *wedges)
      if (index(bond) < marks->size()) (*marks)[index(bond)] = w.code;
  }
  auto lists = core::copy_stereo_groups_for_atoms(
      topology, groups,
      marks ? std::optional<std::span<const std::int32_t>>(*marks) : std::optional<std::span<const std::int32_t>>());
  if (!lists) return fail(SmilesWriteError::WriterStereo{lists.error().message()});

  // One group as it will be written, with its atoms already turned into text positions so that
  // sorting does not depend on atom ids.
  struct Record {
    model::StereoGroupKind kind;
    std::uint32_t number;
    std::vector<std::uint64_t> positions;
  };
  std::vector<Record> records;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::uint64_t> positions;
    for (AtomId a : (*lists)[g])
      if (index(a) < pos.size() && pos[index(a)] != detail::k_unwritten) positions.push_back(pos[index(a)]);
    // A group none of whose atoms were written gets no record and takes no part in the numbering.
    if (positions.empty()) continue;
    // Sorted so that the order in which a group stores its atoms affects neither the comparison
    // below nor the text.
    std::sort(positions.begin(), positions.end());
    records.push_back({groups[g].kind, groups[g].write_id, std::move(positions)});
  }
  // Orders by kind, then stored number, then positions. Records equal in all three keep the order
  // of their groups.
  std::stable_sort(records.begin(), records.end(), [](const Record& x, const Record& y) {
    if (x.kind != y.kind) return x.kind < y.kind;
    if (x.number != y.number) return x.number < y.number;
    return std::lexicographical_compare(x.positions.begin(), x.positions.end(), y.positions.begin(), y.positions.end());
  });
  std::vector<model::StereoGroup> numbered;
  numbered.reserve(records.size());
  for (const Record& r : records) numbered.push_back({.id = {}, .write_id = r.number, .kind = r.kind});
  assign_stereo_group_write_ids(numbered);

  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!out.empty()) out += ',';
    switch (records[i].kind) {
      // Absolute groups carry no number. One absolute, one OR and one AND group, the latter two
      // numbered 1, could read "a:1,o1:3,5,&1:7".
      case model::StereoGroupKind::Absolute:
        out += 'a';
        break;
      case model::StereoGroupKind::Or:
        out += 'o';
        detail::append_decimal(out, numbered[i].write_id);
        break;
      case model::StereoGroupKind::And:
        out += '&';
        detail::append_decimal(out, numbered[i].write_id);
        break;
    }
    out += ':';
    for (std::size_t k = 0; k < records[i].positions.size(); ++k) {
      if (k != 0) out += ',';
      detail::append_decimal(out, records[i].positions[k]);
    }
  }
  return out;
}

}  // namespace quillmere::smiles
