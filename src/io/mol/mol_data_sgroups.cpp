// Data substance groups applied to atoms and bonds during post-processing.
#include "mol/mol_data_sgroups.hpp"

#include <algorithm>

#include "mol/mol_fields.hpp"
#include "mol/mol_query.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/search/pattern_query.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::io::detail {

namespace {

using errors::MolPostError;
using model::SubstanceGroup;
using types::PropertyText;

// Vertical tab and NUL are not in this set, so trimming leaves them at the ends of a value.
constexpr bool is_data_value_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Returns a view into the caller's buffer, so that text must outlive the result. A value made only
// of blanks comes back empty.
std::string_view trim_data_value(std::string_view s) noexcept {
  while (!s.empty() && is_data_value_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_data_value_space(s.back())) s.remove_suffix(1);
  return s;
}

// A count in a data value: empty reads 0; only digits, blanks and signs (a NUL is none); after the
// blanks a "+" reads 0 and a "-" starts a negative number; digits up to the first non-digit. A
// foreign byte is `DataFieldNumber` and a value past the signed 32-bit range `DataFieldRange`, each
// naming the whole piece.
Result<std::int32_t, SGroupPropertyError> lenient_data_int(std::string_view piece, std::string_view field) {
  const std::string_view t = piece;
  // The whole piece is checked before a digit is read, so "12a" fails rather than reading 12.
  // "12-3" has allowed characters only and reads 12, because the digit loop stops at the "-". A
  // tab counts as foreign here.
  if (t.find_first_not_of("0123456789 +-") != std::string_view::npos)
    return fail(SGroupPropertyError::DataFieldNumber{.field = field, .value = PropertyText(piece)});
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  // A leading "+" ends the reading at once, so "+5" gives 0, the same as an empty piece.
  if (i == t.size() || t[i] == '+') return 0;
  const bool negative = t[i] == '-';
  if (negative) ++i;
  std::int64_t v = 0;
  for (; i < t.size() && is_ascii_digit(t[i]); ++i) {
    v = v * 10 + (t[i] - '0');
    // The bound is one above the largest signed 32-bit value, so that the digits of "-2147483648"
    // pass while the sign is still to be applied. Testing after each digit also keeps a long run
    // of digits from overflowing `v`.
    if (v > 2147483648LL)
      return fail(SGroupPropertyError::DataFieldRange{.field = field, .value = PropertyText(piece)});
  }
  if (negative) v = -v;
  // Only a positive 2147483648 can still be too large here; with a minus sign it has become the
  // smallest 32-bit value and passes.
  if (v > 2147483647LL) return fail(SGroupPropertyError::DataFieldRange{.field = field, .value = PropertyText(piece)});
  return static_cast<std::int32_t>(v);
}

// Cuts at every ";" and keeps empty pieces: "1;;2" gives three pieces, "1;" gives "1" and an empty
// one, and empty text gives one empty piece. The pieces are views into `text`, whose owner must
// stay alive.
std::vector<std::string_view> split_semicolons(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find(';');
    // When no ";" is left, `at` is npos and substr takes the whole rest, so the last piece is
    // stored before the return.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

SGroupPropertyError atom_property_failure(errors::MoleculePropertyError e) {
  return SGroupPropertyError::Processing{MolPostError::AtomProperty{model::to_atom_property_error(std::move(e))}};
}

// "HYD" and "ZCH": one value piece per atom of the group, separated by ";".
Result<void, SGroupPropertyError> apply_per_atom_counts(model::Topology& topology, const SubstanceGroup& group,
                                                        bool hydrogens) {
  QM_TRY(const std::vector<PropertyText> values, sgroup_data_values(group));
  const std::string_view field = hydrogens ? "HYD" : "ZCH";
  for (const PropertyText& value : values) {
    const std::vector<std::string_view> pieces = split_semicolons(trim_data_value(value.view()));
    // A value with too few pieces is skipped as a whole, so no atom gets a count meant for
    // another. Surplus pieces are ignored: for two atoms, "1;0;" fits and "1" changes nothing.
    if (pieces.size() < group.atoms.size()) continue;
    for (std::size_t k = 0; k < group.atoms.size(); ++k) {
      // Pieces are read and applied in turn, so a bad third piece returns an error with the first
      // two atoms already changed. An empty piece reads 0 and still sets its atom. When the group
      // has several fitting values, the later ones overwrite the earlier.
      QM_TRY(const std::int32_t n, lenient_data_int(pieces[k], field));
      const AtomId atom = group.atoms[k];
      if (hydrogens) {
        if (auto r = topology.mutable_atom_field(atom, &model::AtomProperties::props)
                         .insert(PropertyText(model::keys::k_zbo_h), model::PropertyValue::of_bool(true));
            !r)
          return fail(atom_property_failure(std::move(r).error()));
        // The parser admits the full 32-bit range; without this test the cast would turn 256 into
        // 0.
        if (n < 0 || n > 255) return fail(SGroupPropertyError::Representation{"HYD count outside u8"});
        topology.mutable_atom_field(atom, &model::AtomProperties::explicit_hydrogens) = static_cast<std::uint8_t>(n);
      } else {
        if (n < -128 || n > 127) return fail(SGroupPropertyError::Representation{"ZCH charge outside i8"});
        topology.mutable_atom_field(atom, &model::AtomProperties::formal_charge) = static_cast<std::int8_t>(n);
      }
    }
  }
  return {};
}

// Takes the count from values such as "IMPL_H1" and sets it on those atoms of the group that have
// at least one aromatic bond; the other atoms keep theirs.
Result<void, SGroupPropertyError> apply_mrv_implicit_h(model::Topology& topology, const SubstanceGroup& group) {
  QM_TRY(const std::vector<PropertyText> values, sgroup_data_values(group));
  for (const PropertyText& value : values) {
    const std::string_view v = value.view();
    if (v.size() <= 5 || !v.starts_with("IMPL_H")) continue;
    // The prefix is six characters long, so "IMPL_H1" reads 1 and a bare "IMPL_H" reads 0. The
    // number is parsed before the atoms are looked at, so a foreign character fails even if no
    // atom would take the count.
    QM_TRY(const std::int32_t n, lenient_data_int(v.substr(6), "MRV_IMPLICIT_H"));
    for (const AtomId atom : group.atoms) {
      if (index(atom) >= topology.atom_count()) continue;
      for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
        const model::Bond& b = topology.bond(e.bond);
        // A bond counts as aromatic by its flag or by its order; either is enough.
        if (!b.is_aromatic && b.order != types::BondOrder::Aromatic) continue;
        if (n < 0 || n > 255) return fail(SGroupPropertyError::Representation{"MRV_IMPLICIT_H count outside u8"});
        topology.mutable_atom_field(atom, &model::AtomProperties::explicit_hydrogens) = static_cast<std::uint8_t>(n);
        // One aromatic bond settles the atom, so the remaining neighbours need no look.
        break;
      }
    }
  }
  return {};
}

// Reads a bond number from the first data value only and turns that bond into a dative one, in the
// topology and, when given, in the parallel query bonds. A number that names no bond is not an
// error: the function returns with nothing changed.
Result<void, SGroupPropertyError> apply_mrv_coordinate_bond(model::Topology& topology, const SubstanceGroup& group,
                                                            std::optional<std::span<model::QueryBond>> query_bonds) {
  QM_TRY(const std::vector<PropertyText> values, sgroup_data_values(group));
  if (values.empty()) return {};
  const std::string_view whole = values.front().view();
  const std::string_view t = whole;
  // Unlike the count parser, this set has no "-", so a negative number is an error rather than a
  // missing bond.
  if (t.find_first_not_of("0123456789 +") != std::string_view::npos)
    return fail(
        SGroupPropertyError::DataFieldNumber{.field = "MRV_COORDINATE_BOND_TYPE", .value = PropertyText(whole)});
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  std::uint64_t number = 0;
  for (; i < t.size() && is_ascii_digit(t[i]); ++i) {
    number = number * 10 + static_cast<std::uint64_t>(t[i] - '0');
    // Stopping here also keeps a long digit run from wrapping the 64-bit `number` round to a valid
    // bond.
    if (number > 4294967295ULL) return {};  // names no bond
  }
  // Numbers in the text start at 1 and ids at 0: "3" names the bond with id 2, and with three
  // bonds "4" names none. Text without leading digits, such as "+2", leaves 0 and ends here too.
  if (number == 0 || number > topology.bond_count()) return {};
  const BondId id{number - 1};
  const model::Bond& old = topology.bond(id);
  // Only a bond whose order is still unspecified is converted; one with a definite order stays as
  // it is.
  if (old.order != types::BondOrder::Unspecified) return {};
  // Starts from a default bond, so whatever is not copied below falls back to its default instead
  // of carrying over from the old bond.
  model::Bond dative;
  dative.id = old.id;
  dative.begin = old.begin;
  dative.end = old.end;
  dative.order = types::BondOrder::Dative;
  dative.set_properties(old.properties());
  for (const AtomId end : {old.begin, old.end}) {
    std::uint8_t& h = topology.mutable_atom_field(end, &model::AtomProperties::explicit_hydrogens);
    // The count is an unsigned byte, so taking one from 0 would wrap to 255.
    if (h > 0) --h;
  }
  // This must come before the edit below, which moves `dative` away. A span too short to hold the
  // bond is left alone.
  if (query_bonds && index(id) < query_bonds->size()) {
    (*query_bonds)[index(id)] = model::QueryBond{.bond = dative,
                                                 .predicate = bond_order_predicate(types::BondOrder::Dative),
                                                 .predicate_origin = model::PredicateOrigin::CarrierDerived};
  }
  // The same bond, made afresh: its id and ends stay.
  if (auto set = topology.edit_bond(id, [&](model::Bond& row) { row = std::move(dative); }); !set)
    return fail(SGroupPropertyError::Processing{MolPostError::Topology{std::move(set).error()}});
  return {};
}

}  // namespace

Result<bool, SGroupPropertyError> is_data_sgroup(const SubstanceGroup& group) {
  // The group type property, when present, decides alone: any text other than "DAT" makes this
  // false even if the kind tag says Data. The tag counts only when the property is missing.
  if (const model::PropertyValue* type = group.props.get(model::keys::k_group_type))
    return core::format_property_value(*type) == "DAT";
  return group.kind.tag == model::SubstanceGroupKind::Tag::Data;
}

// Looks in the property map first and in the typed data record second, so a property hides the
// record's field. The member pointer lets one function serve the field name, query type and query
// operator. Found in neither place gives an empty optional, not an error.
Result<std::optional<std::string>, SGroupPropertyError> sgroup_text_field(
    const SubstanceGroup& group, std::string_view key, std::optional<PropertyText> model::SGroupData::* field) {
  if (const model::PropertyValue* v = group.props.get(key))
    return std::optional<std::string>(core::format_property_value(*v));
  if (group.data && (*group.data).*field) return std::optional<std::string>(((*group.data).*field)->str());
  return std::optional<std::string>{};
}

Result<std::vector<PropertyText>, SGroupPropertyError> sgroup_data_values(const SubstanceGroup& group) {
  auto values = model::data_group_values(group);
  if (!values) {
    return fail(SGroupPropertyError::SGroupPropertyKind{
        .group = group.id, .property = model::keys::k_group_data_fields, .kind = values.error().actual});
  }
  // The values are copied out, so callers can hold views into their own vector while they change
  // the molecule.
  return std::vector<PropertyText>(values->begin(), values->end());
}

// Runs each data group through the handler for its field name, then drops the handled groups and
// renumbers the rest. The group list is replaced only after the loop, since `consumed` goes by
// position in it. On an error the list stays whole, but changes already made to atoms and bonds
// remain.
Result<void, SGroupPropertyError> apply_data_sgroup_fields(model::Topology& topology,
                                                           std::optional<std::span<model::QueryBond>> query_bonds) {
  const std::size_t n = topology.substance_groups().size();
  if (n == 0) return {};  // nothing to apply, and no groups to set again
  std::vector<std::uint8_t> consumed(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    // The handlers change atoms and bonds only, so the group stays where it is while it is read.
    const SubstanceGroup& group = topology.substance_groups()[k];
    QM_TRY(const bool data, is_data_sgroup(group));
    if (!data) continue;
    QM_TRY(const std::optional<std::string> name,
           sgroup_text_field(group, model::keys::k_group_field_name, &model::SGroupData::field_name));
    if (!name) continue;
    if (*name == "HYD" || *name == "ZCH") {
      QM_TRY_VOID(apply_per_atom_counts(topology, group, *name == "HYD"));
    } else if (*name == "ZBO") {
      for (const BondId b : group.bonds) topology.mutable_bond_field(b, &model::Bond::order) = types::BondOrder::Zero;
    } else if (*name == "MRV_IMPLICIT_H") {
      QM_TRY_VOID(apply_mrv_implicit_h(topology, group));
    } else if (*name == "MRV_COORDINATE_BOND_TYPE") {
      QM_TRY_VOID(apply_mrv_coordinate_bond(topology, group, query_bonds));
    } else {
      continue;
    }
    // Reached for every recognised name, even when the handler found nothing to change, for
    // instance a "HYD" value with too few pieces. Such a group is dropped as well.
    consumed[k] = 1;
  }
  std::vector<SubstanceGroup> groups(topology.substance_groups().begin(), topology.substance_groups().end());
  QM_TRY(groups, retain_unconsumed_sgroups(std::move(groups), consumed));
  if (auto set = topology.set_substance_groups(std::move(groups)); !set)
    return fail(SGroupPropertyError::Processing{MolPostError::Topology{std::move(set).error()}});
  return {};
}

Result<bool, SGroupPropertyError> is_smarts_query_sgroup(const SubstanceGroup& group) {
  QM_TRY(const bool data, is_data_sgroup(group));
  if (!data) return false;
  QM_TRY(const std::optional<std::string> type,
         sgroup_text_field(group, model::keys::k_group_query_type, &model::SGroupData::query_type));
  // A data group without a query type is not a query group.
  return type && (*type == "SQ" || *type == "SMARTSQ");
}

Result<void, SGroupPropertyError> apply_smarts_query_sgroups(model::QueryGraph& graph) {
  // Works on a copy, so the graph keeps its own list until the kept groups are set at the end.
  std::vector<SubstanceGroup> groups = graph.substance_groups;
  std::vector<std::uint8_t> consumed(groups.size(), 0);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const SubstanceGroup& group = groups[k];
    QM_TRY(const bool smarts, is_smarts_query_sgroup(group));
    if (!smarts) continue;
    // Marked before the tests below, so a group with another operator, no pattern or no atoms is
    // dropped without touching an atom. Only a pattern that fails to parse takes the mark back.
    consumed[k] = 1;
    QM_TRY(const std::optional<std::string> op,
           sgroup_text_field(group, model::keys::k_group_query_op, &model::SGroupData::query_op));
    // A missing operator counts as "=".
    if (op && *op != "=") continue;
    QM_TRY(const std::vector<PropertyText> values, sgroup_data_values(group));
    if (values.empty() || values.front().view().empty()) continue;
    const std::string_view pattern = values.front().view();
    // All indices are tested before the first write, because the loop below uses them on
    // `graph.atoms` unchecked.
    if (std::ranges::any_of(group.atoms, [&](AtomId a) { return index(a) >= graph.atoms.size(); }))
      return fail(SGroupPropertyError::Representation{"SMARTSQ atom index out of range"});
    if (group.atoms.empty()) continue;
    // One pattern serves every atom of the group, so it is read once.
    auto parsed = search::parse_smarts(pattern);
    if (!parsed) {
      // A pattern that cannot be read would leave the atoms wider than written: the group and its
      // text stay with the query, and the reader says so.
      platform::warn("SMARTSQ group pattern '" + errors::excerpt(pattern) +
                     "' cannot be parsed, its atoms keep their queries: " + parsed.error().message());
      consumed[k] = 0;
      continue;
    }
    if (parsed->atoms.empty()) continue;
    model::AtomPredicateTree predicate;
    // A one-atom pattern such as "[#6,#7]" is a plain test on the atom, so its predicate is used
    // directly. A larger one such as "[#6]-[#8]" also asks about neighbours and is wrapped as a
    // recursive query.
    if (parsed->atoms.size() == 1) {
      predicate = search::pattern_query_to_owned(parsed->atoms.front().predicate);
    } else {
      model::RecursiveStructureQuery query = model::RecursiveStructureQuery::create(*std::move(parsed), 0);
      query.source_smarts = PropertyText(pattern);
      predicate = model::AtomPredicateTree(model::AtomPredicate::RecursiveSmarts{std::move(query)});
    }
    for (const AtomId a : group.atoms) {
      model::QueryAtom& atom = graph.atoms[index(a)];
      // The atom's former predicate is replaced, not combined; if two groups name the same atom,
      // the later one decides.
      atom.predicate = predicate;
      atom.predicate_origin = model::PredicateOrigin::Explicit;
      if (auto r = atom.properties.props.insert(PropertyText("MRV SMA"),
                                                model::PropertyValue::of_string(PropertyText(pattern)));
          !r)
        return fail(atom_property_failure(std::move(r).error()));
      if (auto r = atom.properties.props.insert(PropertyText(model::keys::k_mol_file_atom_query),
                                                model::PropertyValue::of_int(1));
          !r)
        return fail(atom_property_failure(std::move(r).error()));
    }
  }
  QM_TRY(std::vector<SubstanceGroup> kept, retain_unconsumed_sgroups(std::move(groups), consumed));
  if (auto r = graph.set_substance_groups(std::move(kept)); !r)
    return fail(SGroupPropertyError::Processing{MolPostError::QueryGraph{std::move(r).error()}});
  return {};
}

// Keeps the groups not marked in `consumed` and gives each its position as the new id, moving
// parent links along. With ids 0, 1, 2 and the first consumed, 1 becomes 0 and 2 becomes 1, and a
// parent link to 1 becomes 0.
Result<std::vector<SubstanceGroup>, SGroupPropertyError> retain_unconsumed_sgroups(
    std::vector<SubstanceGroup> groups, std::span<const std::uint8_t> consumed) {
  struct Slot {
    bool mapped = false;
    std::uint64_t position = 0;
  };
  std::uint64_t largest = 0;
  for (const SubstanceGroup& g : groups) largest = std::max(largest, index(g.id));
  // Sized by the largest id, not by the number of groups, because ids may have gaps: ids 0 and 4
  // need five slots.
  std::vector<Slot> table(groups.empty() ? 0 : largest + 1);
  std::vector<SubstanceGroup> kept;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    // A group beyond the end of `consumed` counts as kept.
    if (k < consumed.size() && consumed[k] != 0) continue;
    // The position is taken before the push, so it is the index the group is about to get.
    table[index(groups[k].id)] = Slot{true, kept.size()};
    kept.push_back(std::move(groups[k]));
  }
  // Needs a second pass because a child may stand before its parent, whose new position is known
  // only once every group has been placed.
  for (SubstanceGroup& g : kept) {
    const Slot& self = table[index(g.id)];
    if (!self.mapped) return fail(SGroupPropertyError::Representation{"retained SGroup id was not mapped"});
    g.id = SubstanceGroupId{self.position};
    if (g.parent) {
      const std::uint64_t p = index(*g.parent);
      // A parent that was consumed or never existed is an error; the link is not silently cleared.
      if (p >= table.size() || !table[p].mapped)
        return fail(SGroupPropertyError::Representation{"retained SGroup references a consumed parent"});
      g.parent = SubstanceGroupId{table[p].position};
    }
  }
  return kept;
}

}  // namespace quillmere::io::detail
