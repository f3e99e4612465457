// CX lowering of substance groups: data groups, polymer groups with their connection and crossing
// bonds, and the parent links of the hierarchy record.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "cx_lowering.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::search::detail {
namespace {

using model::PropertyValue;
using model::QueryGraph;
using model::SubstanceGroup;
using model::SubstanceGroupKind;
using types::AtomId;
using types::BondId;
using types::PropertyText;
using Tag = SubstanceGroupKind::Tag;

// Every data group gets this same text, both as a property and in its typed data. The spacing is
// part of the value, so keep it exactly.
constexpr std::string_view k_field_display = "    0.0000    0.0000    DR    ALL  0       0";

// Wraps a property store failure in the lowering's own error type, so callers can chain writes
// with QM_TRY_VOID and stop at the first one that fails.
LoweringResult put(model::PropertyStore& props, std::string_view key, PropertyValue value) {
  if (auto r = props.insert(PropertyText(key), std::move(value)); !r)
    return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  return {};
}

PropertyValue text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

// Drops indices past the end of the graph without an error and keeps the rest in record order,
// duplicates included: with 5 atoms, {4, 7, 1} becomes {4, 1}. The order matters, because
// compute_polymer_crossings takes the first and last entries as the two ends of the group.
std::vector<AtomId> atoms_in_graph(const QueryGraph& graph, std::span<const std::uint64_t> atoms) {
  std::vector<AtomId> kept;
  for (std::uint64_t a : atoms)
    if (a < graph.atoms.size()) kept.push_back(AtomId{a});
  return kept;
}

// Appends the group with its 1-based "index". The groups before it were checked when they were
// installed and the lowering only adds rows, so checking the new group alone answers as a check of
// the whole list would, without copying every group for each one a block adds.
LoweringResult append_group(QueryGraph& graph, SubstanceGroup group) {
  // The size is read before the append, so with two groups present the new one gets index 3.
  // find_cx_sgroup_parent reads this property later, and set_cx_sgroup_child refuses a child
  // without it.
  QM_TRY_VOID(put(group.props, model::keys::k_group_index,
                  PropertyValue::of_uint(static_cast<std::uint32_t>(graph.substance_groups.size() + 1))));
  if (auto r = graph.append_substance_group(std::move(group)); !r) return fail(invalid_graph(r.error().message()));
  return {};
}

// One row of the lookup from the type word of a CX record to the group kind and the type and
// subtype texts stored as properties.
struct PolymerType {
  std::string_view text;
  Tag tag;
  std::string_view type;
  std::string_view subtype;  // empty: none
};
// Rows can share a tag: "gen" and "c" are both Generic and differ only in type text, while "co",
// "alt", "ran" and "blk" are all "COP" and differ only in subtype. Keep the array size equal to
// the number of rows; a larger size would add blank rows, and a blank text would match an empty
// record type.
constexpr std::array<PolymerType, 15> k_polymer_types{{{"n", Tag::StructuralRepeatUnit, "SRU", ""},
                                                       {"mon", Tag::Monomer, "MON", ""},
                                                       {"mer", Tag::Mer, "MER", ""},
                                                       {"co", Tag::Copolymer, "COP", ""},
                                                       {"alt", Tag::Copolymer, "COP", "ALT"},
                                                       {"ran", Tag::Copolymer, "COP", "RAN"},
                                                       {"blk", Tag::Copolymer, "COP", "BLO"},
                                                       {"any", Tag::AnyPolymer, "ANY", ""},
                                                       {"gen", Tag::Generic, "GEN", ""},
                                                       {"c", Tag::Generic, "COM", ""},
                                                       {"mix", Tag::Mixture, "MIX", ""},
                                                       {"f", Tag::Formulation, "FOR", ""},
                                                       {"mod", Tag::Modification, "MOD", ""},
                                                       {"grf", Tag::Graft, "GRA", ""},
                                                       {"xl", Tag::Crosslink, "CRO", ""}}};

errors::PolymerSGroupError polymer_property(errors::MoleculePropertyError e) {
  return errors::PolymerSGroupError::PropertyOperation{std::move(e)};
}

// Head and tail crossing bonds of a group that names none: the bonds leaving its first and last atom.
Result<void, errors::PolymerSGroupError> compute_polymer_crossings(const QueryGraph& graph, const SubstanceGroup& g,
                                                                   std::vector<BondId>& head,
                                                                   std::vector<BondId>& tail) {
  const std::uint64_t n = graph.atoms.size();
  // front() and back() below need at least one atom.
  if (g.atoms.empty()) return fail(errors::PolymerSGroupError::NoAtoms{});
  const std::uint64_t first = index(g.atoms.front()), last = index(g.atoms.back());
  if (first >= n) return fail(errors::PolymerSGroupError::AtomOutOfRange{AtomId{first}, n});
  // With one atom, first and last are the same, so the general path below would put each outside
  // bond in both lists. Here adjacency order decides instead: the first bond is the head, the
  // second the tail.
  if (g.atoms.size() == 1) {
    std::size_t seen = 0;
    for (const auto& [nbr, bond] : graph.adjacency[first]) {
      // A bond from the atom to itself does not leave the group, so it is skipped without using up
      // the head or tail place.
      if (nbr == first) continue;
      if (seen == 0) {
        head.push_back(BondId{bond});
      } else if (seen == 1) {
        tail.push_back(BondId{bond});
      } else {
        platform::warn(
            " single atom polymer Sgroup has more than two bonds to external atoms. Ignoring all bonds after the first "
            "two.");
      }
      ++seen;
    }
    return {};
  }
  if (last >= n) return fail(errors::PolymerSGroupError::AtomOutOfRange{AtomId{last}, n});
  // Sorted members: many small groups on a large graph stay cheap.
  std::vector<AtomId> members = g.atoms;
  // Only the copy is sorted, because binary_search needs order while the order of g.atoms says
  // which atom is first and which is last.
  std::ranges::sort(members);
  const auto outside = [&](std::uint64_t a) { return !std::ranges::binary_search(members, AtomId{a}); };
  // In a chain 0-1-2-3 with members {1, 2}, the head gets bond 0-1 and the tail gets bond 2-3;
  // bond 1-2 stays inside and is in neither list.
  for (const auto& [nbr, bond] : graph.adjacency[first])
    if (outside(nbr)) head.push_back(BondId{bond});
  for (const auto& [nbr, bond] : graph.adjacency[last])
    if (outside(nbr)) tail.push_back(BondId{bond});
  return {};
}

// Reads the connection text, then fills the crossing bonds from the given lists or, if both are
// empty, from the graph. An error can leave the group partly filled, so the caller must not append
// it then.
Result<void, errors::PolymerSGroupError> set_polymer_connection_and_crossings(SubstanceGroup& g,
                                                                              std::string_view connection,
                                                                              std::span<const std::uint64_t> head_in,
                                                                              std::span<const std::uint64_t> tail_in,
                                                                              const QueryGraph& graph) {
  using Connection = model::SGroupConnection;
  // These defaults stand for an empty connection text and also for one that is not recognized.
  Connection::Tag tag = Connection::Tag::Either;
  std::string_view code = "EU";
  bool flipped = false;
  if (!connection.empty()) {
    // ",f" pairs mark a flipped connection; what is left names it.
    std::string rest;
    for (std::size_t i = 0; i < connection.size(); ++i) {
      // compare stops at the end of the string, so a trailing comma is simply no match. For "hh,f"
      // the flag is set and "hh" is left; the extra increment steps over the "f".
      if (connection.compare(i, 2, ",f") == 0) {
        flipped = true;
        ++i;
        continue;
      }
      rest.push_back(connection[i]);
    }
    // The match is case-sensitive, so "HH" would take the warning path and stay at the default.
    if (rest == "hh") {
      tag = Connection::Tag::HeadToHead, code = "HH";
    } else if (rest == "ht") {
      tag = Connection::Tag::HeadToTail, code = "HT";
    } else if (rest != "eu") {
      platform::warn("unrecognized CXSMILES CONNECT value: '" + rest + "'. Assuming 'eu'");
    }
  }
  g.connection = Connection(tag);
  // Stores the normalized code under the key where lower_cx_polymer_sgroup put the raw
  // superscript.
  if (auto r = g.props.insert(PropertyText(model::keys::k_group_connect), text(code)); !r)
    return fail(polymer_property(std::move(r).error()));
  // The crossing bonds are carried by the group's own fields filled below, not by these two
  // properties.
  for (std::string_view key : {model::keys::k_head_crossings, model::keys::k_tail_crossings})
    if (auto r = g.props.remove(key); !r) return fail(polymer_property(std::move(r).error()));

  std::vector<BondId> head, tail;
  for (std::uint64_t b : head_in) head.push_back(BondId{b});
  for (std::uint64_t b : tail_in) tail.push_back(BondId{b});
  // Bonds are derived only when neither side was given. With just one side given, the other stays
  // empty and no pairs are formed.
  if (head.empty() && tail.empty()) {
    QM_TRY_VOID(compute_polymer_crossings(graph, g, head, tail));
    if (head.empty() && tail.empty()) return {};
  }
  const std::uint64_t bond_count = graph.bonds.size();
  // Both lists go into the group's bonds, head first, and each bond is range-checked before it is
  // added, whether it was given or derived.
  for (const auto* list : {&head, &tail}) {
    for (BondId b : *list) {
      if (index(b) >= bond_count) return fail(errors::PolymerSGroupError::BondOutOfRange{b, bond_count});
      g.bonds.push_back(b);
    }
  }
  // Copied rather than moved, since the pairing below still reads head.
  g.head_crossing_bonds = head;
  // The result is a flat list of head, tail, head, tail. Head {3, 5} and tail {7, 8} give 3, 7, 5,
  // 8, or 3, 8, 5, 7 when flipped, as the tail is then read from its end. Bonds beyond the shorter
  // list get no partner.
  const std::size_t pairs = std::min(head.size(), tail.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    g.crossing_bond_correspondence.push_back(head[i]);
    g.crossing_bond_correspondence.push_back(flipped ? tail[tail.size() - 1 - i] : tail[i]);
  }
  return {};
}

// Gives a failed numeric read the lowering's error type; CxGroupNumbers::extend and
// find_cx_sgroup_parent both read stored numbers through it.
Result<std::uint32_t, CxLoweringError> group_u32(const PropertyValue& v) {
  auto n = model::property_value_to_u32(v);
  if (!n) return fail(CxLoweringError::Numeric{std::move(n).error()});
  return *n;
}

}  // namespace

// Builds the group apart from the graph and appends it last, so a failed property write adds no
// group. Empty optional texts are left out rather than stored as empty values.
LoweringResult lower_cx_data_sgroup(QueryGraph& graph, const cx::CxDataSGroup& record, std::uint32_t ordinal) {
  std::vector<AtomId> atoms = atoms_in_graph(graph, record.atoms);
  // A record with no atom left in the graph succeeds without adding a group.
  if (atoms.empty()) return {};
  SubstanceGroup g;
  // The id is the position the group will take, so no other group may be appended between here and
  // append_group.
  g.id = types::SubstanceGroupId{graph.substance_groups.size()};
  g.rdkit_sequence_id = ordinal;
  g.kind = Tag::Data;
  g.atoms = std::move(atoms);
  model::SGroupData data;
  QM_TRY_VOID(put(g.props, model::keys::k_group_type, text("DAT")));
  // CxGroupNumbers reads this number back to resolve the ids in hierarchy records.
  QM_TRY_VOID(put(g.props, model::keys::k_cxsmiles_index, PropertyValue::of_uint(ordinal)));
  if (!record.field_name.empty()) {
    QM_TRY_VOID(put(g.props, model::keys::k_group_field_name, text(record.field_name)));
    data.field_name = PropertyText(record.field_name);
  }
  QM_TRY_VOID(put(g.props, model::keys::k_group_field_disp, text(k_field_display)));
  data.field_display = PropertyText(k_field_display);
  // The field text is stored whole, as one entry, and is not split.
  if (!record.data_fields.empty()) {
    QM_TRY_VOID(put(g.props, model::keys::k_group_data_fields,
                    PropertyValue::of_string_vector({PropertyText(record.data_fields)})));
    g.data_fields.emplace_back(record.data_fields);
  }
  if (!record.query_op.empty()) {
    QM_TRY_VOID(put(g.props, model::keys::k_group_query_op, text(record.query_op)));
    data.query_op = PropertyText(record.query_op);
  }
  if (!record.field_info.empty()) {
    QM_TRY_VOID(put(g.props, model::keys::k_group_field_info, text(record.field_info)));
    data.field_info = PropertyText(record.field_info);
  }
  // The tag and the coordinates are kept only as properties; they have no counterpart in the typed
  // data filled here.
  if (!record.field_tag.empty()) QM_TRY_VOID(put(g.props, model::keys::k_group_field_tag, text(record.field_tag)));
  if (record.coordinates) QM_TRY_VOID(put(g.props, model::keys::k_group_coords, text(*record.coordinates)));
  g.data = std::move(data);
  QM_TRY_VOID(apply_cx_atom_label_queries(graph));
  return append_group(graph, std::move(g));
}

LoweringResult lower_cx_polymer_sgroup(QueryGraph& graph, const cx::CxPolymerSGroup& record, std::uint32_t ordinal) {
  // The type is looked up before the atoms, so an unknown type is an error even if the group would
  // then be dropped for having no atoms.
  const auto type = std::ranges::find(k_polymer_types, std::string_view(record.type), &PolymerType::text);
  if (type == k_polymer_types.end()) return fail(invalid_graph("unknown CX polymer SGroup type"));
  std::vector<AtomId> atoms = atoms_in_graph(graph, record.atoms);
  // This comes before the bond check, so a record without usable atoms succeeds whatever its bond
  // lists hold.
  if (atoms.empty()) return {};
  // A crossing bond the graph does not have is an error, not a reason to drop the group unseen.
  const std::uint64_t bond_count = graph.bonds.size();
  for (const auto* list : {&record.head_bonds, &record.tail_bonds})
    for (std::uint64_t b : *list)
      if (b >= bond_count)
        return fail(invalid_graph(
            errors::PolymerSGroupError(errors::PolymerSGroupError::BondOutOfRange{BondId{b}, bond_count}).message()));

  SubstanceGroup g;
  g.id = types::SubstanceGroupId{graph.substance_groups.size()};
  g.rdkit_sequence_id = ordinal;
  // The Generic tag alone cannot tell "GEN" from "COM", so such a kind also carries its type text.
  g.kind =
      type->tag == Tag::Generic ? SubstanceGroupKind::generic(PropertyText(type->type)) : SubstanceGroupKind(type->tag);
  g.atoms = std::move(atoms);
  QM_TRY_VOID(put(g.props, model::keys::k_group_type, text(type->type)));
  QM_TRY_VOID(put(g.props, model::keys::k_cxsmiles_index, PropertyValue::of_uint(ordinal)));
  if (!type->subtype.empty()) {
    g.subtype = PropertyText(type->subtype);
    QM_TRY_VOID(put(g.props, model::keys::k_group_subtype, text(type->subtype)));
  }
  if (!record.subscript.empty()) {
    g.label = PropertyText(record.subscript);
    QM_TRY_VOID(put(g.props, model::keys::k_group_label, text(record.subscript)));
  }
  if (!record.superscript.empty()) QM_TRY_VOID(put(g.props, model::keys::k_group_connect, text(record.superscript)));
  for (const auto& [list, key] : {std::pair{&record.head_bonds, model::keys::k_head_crossings},
                                  std::pair{&record.tail_bonds, model::keys::k_tail_crossings}}) {
    if (list->empty()) continue;
    if (auto r = g.props.mark_computed(key); !r) return fail(CxLoweringError::MoleculeProperty{std::move(r).error()});
  }
  QM_TRY_VOID(apply_cx_atom_label_queries(graph));
  // Needs g.atoms already set, since empty bond lists make it derive the crossings from the first
  // and last atom.
  if (auto r = set_polymer_connection_and_crossings(g, record.superscript, record.head_bonds, record.tail_bonds, graph);
      !r)
    return fail(invalid_graph(r.error().message()));
  return append_group(graph, std::move(g));
}

// Resumes at read_, so each group is read once over repeated calls. This relies on groups already
// read keeping their position and number.
void CxGroupNumbers::extend(std::span<const SubstanceGroup> groups) {
  for (; read_ < groups.size() && !unreadable_; ++read_) {
    const PropertyValue* number = groups[read_].props.get(model::keys::k_cxsmiles_index);
    // Groups without a CX number are passed over and cannot be found by number.
    if (number == nullptr) continue;
    auto n = group_u32(*number);
    // A pass in order stops at a number that does not read, so no later group is ever found.
    if (!n) {
      unreadable_ = std::move(n).error();
    } else {
      // The first group with a number wins: if groups 0 and 2 both carry 4, then 4 keeps leading
      // to group 0.
      first_.try_emplace(*n, read_);
    }
  }
}

// Numbers read before an unreadable one are still found. Any other number returns that stored
// error if there is one, and otherwise an empty result.
Result<std::optional<std::size_t>, CxLoweringError> CxGroupNumbers::find(std::uint64_t number) const {
  // Without this check the cast would wrap, and 4294967297 would be looked up as 1.
  if (number <= std::numeric_limits<std::uint32_t>::max()) {
    if (const auto it = first_.find(static_cast<std::uint32_t>(number)); it != first_.end())
      return std::optional<std::size_t>{it->second};
  }
  if (unreadable_) return fail(*unreadable_);
  return std::optional<std::size_t>{};
}

// Resolves a parent number to the group's id and index. An unknown number gives an empty result,
// not an error, and set_cx_sgroup_child then skips the children.
Result<std::optional<CxSGroupParent>, CxLoweringError> find_cx_sgroup_parent(std::span<const SubstanceGroup> groups,
                                                                             const CxGroupNumbers& numbers,
                                                                             std::uint64_t parent_id) {
  if (parent_id > std::numeric_limits<std::uint32_t>::max())
    return fail(invalid_graph("CX SGroup hierarchy parent id exceeds the source unsigned range"));
  QM_TRY(const std::optional<std::size_t> found, numbers.find(parent_id));
  // The position comes from numbers, which is passed separately from the list, so it is checked
  // against the list before use.
  if (!found || *found >= groups.size()) return std::optional<CxSGroupParent>{};
  const SubstanceGroup& g = groups[*found];
  // The index starts as the parent number and is replaced by the stored group index if there is
  // one: for number 0 on a group with index 1, the result is 1.
  CxSGroupParent parent{.group = index(g.id), .index = static_cast<std::uint32_t>(parent_id)};
  if (const PropertyValue* idx = g.props.get(model::keys::k_group_index)) {
    QM_TRY(parent.index, group_u32(*idx));
  }
  return std::optional<CxSGroupParent>{parent};
}

// Returns true only if a link was set, and false if the parent or the child was not found.
Result<bool, CxLoweringError> set_cx_sgroup_child(std::span<SubstanceGroup> groups, const CxGroupNumbers& numbers,
                                                  std::optional<CxSGroupParent> parent, std::uint64_t child_id,
                                                  std::vector<SavedSGroup>* saved) {
  // Without a parent the child id is not checked at all, so a bad one raises no error here.
  if (!parent) return false;
  if (child_id >= groups.size()) return fail(invalid_graph("child id references non-existent SGroup"));
  if (child_id > std::numeric_limits<std::uint32_t>::max())
    return fail(invalid_graph("CX SGroup hierarchy child id exceeds the source unsigned range"));
  QM_TRY(const std::optional<std::size_t> found, numbers.find(child_id));
  if (!found || *found >= groups.size()) return false;
  SubstanceGroup& g = groups[*found];
  if (g.props.get(model::keys::k_group_index) == nullptr)
    return fail(invalid_graph("query SGroup child is missing its source index property"));
  // The copy must be taken before the writes below, so that it holds the group as it was, along
  // with its position.
  if (saved != nullptr) saved->push_back(SavedSGroup{*found, g});
  // The parent is recorded twice in different terms: the property holds its index, the field its
  // group id.
  QM_TRY_VOID(put(g.props, model::keys::k_group_parent, PropertyValue::of_uint(parent->index)));
  g.parent = types::SubstanceGroupId{parent->group};
  return true;
}

LoweringResult lower_cx_sgroup_hierarchy(QueryGraph& graph, CxGroupNumbers& numbers,
                                         const cx::CxSGroupHierarchy& record) {
  // Every parent an entry sets is a group of the list, so the list stays as valid as it was and
  // needs no copy to be checked and installed.
  const std::span<SubstanceGroup> groups = graph.substance_groups;
  // Must run before the lookups, so that groups appended since the last call can be found. The
  // loop below changes groups in place and must not append any, as that could invalidate the span.
  numbers.extend(groups);
  for (const cx::CxHierarchyEntry& row : record.entries) {
    // The parent is resolved once per entry and shared by all its children. An error ends the
    // lowering at that point, and links set earlier remain.
    QM_TRY(const std::optional<CxSGroupParent> parent, find_cx_sgroup_parent(groups, numbers, row.parent));
    for (std::uint64_t child : row.children) QM_TRY_VOID(set_cx_sgroup_child(groups, numbers, parent, child));
  }
  return {};
}

}  // namespace quillmere::search::detail
