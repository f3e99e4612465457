// Substance groups: member names, the role-pruning bond setter, and renumbering through remaps.
#include "quillmere/model/sgroup.hpp"

#include <algorithm>
#include <array>

namespace quillmere::model {
namespace {

// Gives group kinds, connections and bracket styles their text, replaces a group's bond list,
// carries a group through a renumbering and finds the values of a data group. Renumbering is all
// or nothing: each id goes through mapped_row, and one id without a new row refuses the whole
// group instead of shortening a list. all_references_mapped only answers whether lists map, while
// remap_index_lists builds a new group and leaves its input unchanged. The names come back as
// views, and the data values as a span into the group, so neither owns its text.
constexpr std::array<std::string_view, 15> k_kind_names{
    "Data",       "Superatom",        "MultipleGroup", "StructuralRepeatUnit", "Monomer",
    "Copolymer",  "Crosslink",        "Graft",         "Modification",         "Mer",
    "AnyPolymer", "MixtureComponent", "Mixture",       "Formulation",          "Generic"};
// The tag's value is the index into the table, so the names must stand in enumerator order. This
// catches a changed count while Generic stays last, but not two names in swapped places.
static_assert(k_kind_names.size() == std::size_t(SubstanceGroupKind::Tag::Generic) + 1);

// An empty list counts as mapped; otherwise the search stops at the first id without a new row.
template <class Id>
bool all_mapped(std::span<const Id> ids, RowTableView table) {
  return std::ranges::all_of(ids, [&](Id id) { return mapped_row(table, index(id)).has_value(); });
}

// Maps a whole list, or gives nothing when one element does not map.
template <class Id>
std::optional<std::vector<Id>> map_all(std::span<const Id> ids, RowTableView table) {
  // Order and repeats are kept, so positions still correspond: with 4 going to 3 and 2 to 1, the
  // list {4, 2, 4} becomes {3, 1, 3}.
  std::vector<Id> out;
  out.reserve(ids.size());
  for (Id id : ids) {
    const auto to = mapped_row(table, index(id));
    if (!to) return std::nullopt;
    out.push_back(Id{*to});
  }
  return out;
}

}  // namespace

// There is no range check, so the tag must be a declared enumerator; Generic, for one, has the
// value 14 and reads the last name.
std::string_view name(SubstanceGroupKind::Tag t) noexcept { return k_kind_names[std::size_t(t)]; }

std::string_view type_code(const SubstanceGroupKind& kind) noexcept {
  using Tag = SubstanceGroupKind::Tag;
  switch (kind.tag) {
    case Tag::Data:
      return "DAT";
    case Tag::Superatom:
      return "SUP";
    case Tag::MultipleGroup:
      return "MUL";
    case Tag::StructuralRepeatUnit:
      return "SRU";
    case Tag::Monomer:
      return "MON";
    case Tag::Copolymer:
      return "COP";
    case Tag::Crosslink:
      return "CRO";
    case Tag::Graft:
      return "GRA";
    case Tag::Modification:
      return "MOD";
    case Tag::Mer:
      return "MER";
    case Tag::AnyPolymer:
      return "ANY";
    case Tag::MixtureComponent:
      return "COM";
    case Tag::Mixture:
      return "MIX";
    case Tag::Formulation:
      return "FOR";
    case Tag::Generic:
      // The other codes are literals, but this one is a view of text held by `kind`, so it must
      // not be kept after `kind` changes or ends.
      return kind.generic_value.view();
  }
  // Reached only by a tag value outside the enumerators. With no default label in the switch,
  // compilers can warn when a new enumerator has no case.
  return "";
}

std::string_view name(SGroupConnection::Tag t) noexcept {
  switch (t) {
    case SGroupConnection::Tag::HeadToHead:
      return "HeadToHead";
    case SGroupConnection::Tag::HeadToTail:
      return "HeadToTail";
    case SGroupConnection::Tag::Either:
      return "Either";
    case SGroupConnection::Tag::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

std::string_view name(SGroupBracketStyle::Tag t) noexcept {
  switch (t) {
    case SGroupBracketStyle::Tag::Bracket:
      return "Bracket";
    case SGroupBracketStyle::Tag::Parenthesis:
      return "Parenthesis";
    case SGroupBracketStyle::Tag::None:
      return "None";
    case SGroupBracketStyle::Tag::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

// Consumes the group and gives it back with the new bond list, which keeps the order given. Roles
// of bonds no longer listed go, and newly listed bonds get none: with roles for bonds 2 and 5, the
// list {5, 7} leaves a role for 5 alone.
SubstanceGroup SubstanceGroup::with_indexed_list(std::vector<BondId> v) && {
  if (!bond_roles.empty()) {
    // A sorted copy keeps large polymer groups from costing roles times bonds.
    std::vector<BondId> sorted = v;
    // The binary search below needs sorted input.
    std::ranges::sort(sorted);
    std::erase_if(bond_roles, [&](const auto& entry) { return !std::ranges::binary_search(sorted, entry.first); });
  }
  bonds = std::move(v);
  return std::move(*this);
}

// Checks atoms, bonds, crossing bonds, parent atoms, attachment points and cstates. The parent
// group and the bonds in bond_roles are not part of the answer, though remap_index_lists refuses a
// group when one of those does not map.
bool SubstanceGroup::all_references_mapped(RowTableView atom_table, RowTableView bond_table) const {
  if (!all_mapped<AtomId>(atoms, atom_table) || !all_mapped<BondId>(bonds, bond_table) ||
      !all_mapped<BondId>(head_crossing_bonds, bond_table) ||
      !all_mapped<BondId>(crossing_bond_correspondence, bond_table) || !all_mapped<AtomId>(parent_atoms, atom_table))
    return false;
  for (const SGroupAttachPoint& ap : attach_points) {
    if (!mapped_row(atom_table, index(ap.atom))) return false;
    if (ap.leaving_atom && !mapped_row(atom_table, index(*ap.leaving_atom))) return false;
  }
  return std::ranges::all_of(cstates,
                             [&](const SGroupCState& c) { return mapped_row(bond_table, index(c.bond)).has_value(); });
}

std::optional<SubstanceGroup> remap_index_lists(const SubstanceGroup& group, SubstanceGroupId new_id,
                                                RowTableView atom_table, RowTableView bond_table,
                                                RowTableView group_table) {
  auto atoms = map_all<AtomId>(group.atoms, atom_table);
  if (!atoms) return std::nullopt;
  auto bonds = map_all<BondId>(group.bonds, bond_table);
  if (!bonds) return std::nullopt;
  auto head = map_all<BondId>(group.head_crossing_bonds, bond_table);
  if (!head) return std::nullopt;
  auto correspondence = map_all<BondId>(group.crossing_bond_correspondence, bond_table);
  if (!correspondence) return std::nullopt;
  auto parent_atoms = map_all<AtomId>(group.parent_atoms, atom_table);
  if (!parent_atoms) return std::nullopt;

  // A group without a parent never consults group_table. One whose parent has no new row is
  // refused, not turned into a group without a parent.
  std::optional<SubstanceGroupId> parent;
  if (group.parent) {
    const auto to = mapped_row(group_table, index(*group.parent));
    if (!to) return std::nullopt;
    parent = SubstanceGroupId{*to};
  }

  std::vector<SGroupAttachPoint> attach_points;
  attach_points.reserve(group.attach_points.size());
  for (const SGroupAttachPoint& ap : group.attach_points) {
    // Starting from a copy carries the point's other fields over; only the atom ids are rewritten
    // below.
    SGroupAttachPoint m = ap;
    const auto atom = mapped_row(atom_table, index(ap.atom));
    if (!atom) return std::nullopt;
    m.atom = AtomId{*atom};
    if (ap.leaving_atom) {
      const auto leaving = mapped_row(atom_table, index(*ap.leaving_atom));
      if (!leaving) return std::nullopt;
      m.leaving_atom = AtomId{*leaving};
    }
    attach_points.push_back(std::move(m));
  }

  std::vector<SGroupCState> cstates;
  cstates.reserve(group.cstates.size());
  for (const SGroupCState& c : group.cstates) {
    const auto bond = mapped_row(bond_table, index(c.bond));
    if (!bond) return std::nullopt;
    cstates.push_back({BondId{*bond}, c.vector});
  }

  // Only containment roles are carried over, but the bond of every role must still map.
  std::map<BondId, SGroupBondRole> roles;
  // The mapping test comes before the role test on purpose of the rule above: with bond 3
  // Contained and bond 8 in another role, 3 to 1 and 8 to 6 gives just {1: Contained}, while an
  // unmapped 8 refuses the group.
  for (const auto& [bond, role] : group.bond_roles) {
    const auto to = mapped_row(bond_table, index(bond));
    if (!to) return std::nullopt;
    if (role == SGroupBondRole::Contained) roles.emplace(BondId{*to}, role);
  }

  // Fields are carried over one by one, so a field added to SubstanceGroup needs a line here or it
  // comes out with its default value.
  SubstanceGroup out;
  out.id = new_id;
  out.rdkit_sequence_id = group.rdkit_sequence_id;
  out.external_id = group.external_id;
  out.kind = group.kind;
  // Each optional was tested above, so it holds a list that can be moved out.
  out.atoms = *std::move(atoms);
  out.bonds = *std::move(bonds);
  out.bond_roles = std::move(roles);
  out.head_crossing_bonds = *std::move(head);
  out.crossing_bond_correspondence = *std::move(correspondence);
  out.parent_atoms = *std::move(parent_atoms);
  out.parent = parent;
  out.label = group.label;
  out.connection = group.connection;
  out.subtype = group.subtype;
  out.bracket_style = group.bracket_style;
  out.expansion_state = group.expansion_state;
  out.group_class = group.group_class;
  out.component_number = group.component_number;
  out.display = group.display;
  out.data = group.data;
  out.attach_points = std::move(attach_points);
  out.cstates = std::move(cstates);
  out.props = group.props;
  out.data_fields = group.data_fields;
  return out;
}

// Looks in three places, and the first one present wins even when its list is empty: the stored
// property, then `data`, then `data_fields`. A stored property of another kind is an error, not a
// reason to look further. The span points into `group`, which must outlive it unchanged.
Result<std::span<const PropertyText>, errors::PropertyValueError> data_group_values(const SubstanceGroup& group) {
  if (const PropertyValue* stored = group.props.get(keys::k_group_data_fields)) {
    const std::vector<PropertyText>* list = stored->as_string_vector();
    if (list == nullptr) {
      return fail(
          errors::PropertyValueError{.expected = types::PropertyValueKind::StringVector, .actual = stored->kind()});
    }
    return std::span<const PropertyText>(*list);
  }
  if (group.data) return std::span<const PropertyText>(group.data->values);
  return std::span<const PropertyText>(group.data_fields);
}

}  // namespace quillmere::model
