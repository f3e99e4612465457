// Molecule state assembly: decoded version-2 records become a validated native state through the
// model's own constructors, with every archive code translated and every limit checked.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/io/archive.hpp"
#include "quillmere/io/archive_records.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyStore;
using model::PropertyValue;
using types::PropertyText;

// Decoded records are consumed and built up in a fixed order: atoms, bonds, substance groups,
// topology, conformers, properties, then ring and valence state. What follows the topology is
// checked against its atom and bond counts, so it has to exist first. assemble_molecule_state and
// both assemble_built_rows overloads meet in the assemble_rows template, which fills the state and
// ends with validate_native_state. The first failure ends the work and is what the caller gets.
// Records are moved from on the way, so their contents must not be used after a call, even a
// failed one.
PickleError invalid_archive(std::string_view message) { return PickleError::InvalidArchive{std::string(message)}; }
PickleError invalid_molecule(std::string message) { return PickleError::InvalidMolecule{std::move(message)}; }

// Sorting views keeps the repeated-key checks at n log n whatever the list length.
template <class Items, class Key>
bool has_repeated_key(const Items& items, Key key) {
  if (items.size() < 2) return false;  // the common case, without an allocation
  std::vector<std::string_view> keys;
  keys.reserve(items.size());
  // The views point into the items, so key must return a view of storage that the item itself
  // owns, not of a temporary.
  for (const auto& item : items) keys.push_back(key(item));
  // The search below compares only neighbours, so equal keys must first be brought together: b, a,
  // b becomes a, b, b.
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The kind found is added only when the error is a ComputedListKind; for another error the text
// ends after the colon.
std::string computed_kind_message(const errors::MoleculePropertyError& e) {
  std::string out = "computed property list has the wrong value kind: ";
  if (const auto* k = e.get_if<errors::MoleculePropertyError::ComputedListKind>()) out += types::name(k->inner.actual);
  return out;
}

// The entries of an atom's or bond's list, in stored order, after the repeated-key check.
Result<PropertyStore, PickleError> build_store(std::vector<PropertyRecord> entries,
                                               std::string_view empty_key_message) {
  // This has to run before the loop, which moves the names out. Two empty names are therefore
  // reported as a duplicate, a single one as an empty key.
  if (has_repeated_key(entries, [](const PropertyRecord& p) { return std::string_view(p.name); }))
    return fail(invalid_archive("duplicate property key"));
  PropertyStore store;
  for (PropertyRecord& p : entries) {
    if (p.name.empty()) return fail(invalid_molecule(std::string(empty_key_message)));
    // Marking comes before the insert because the insert moves the name away.
    if (p.computed) {
      if (auto r = store.mark_computed(p.name); !r) return fail(invalid_molecule(computed_kind_message(r.error())));
    }
    if (auto r = store.insert(PropertyText(std::move(p.name)), std::move(p.value)); !r)
      return fail(invalid_molecule(std::string(empty_key_message)));
  }
  return store;
}

// The position becomes the atom's id, so callers must pass the index the atom will have in the
// topology. The record's strings, lists and properties are moved out.
Result<model::Atom, PickleError> build_atom(std::uint64_t position, AtomRecord&& a) {
  // The dereference of from_atomic_number's result below relies on this bound. An element of 0
  // passes, and the force-field typing treats it as a dummy atom.
  if (a.element > 118) return fail(PickleError::InvalidEnumValue{a.element, "Element"});
  model::Atom atom;
  atom.id = AtomId{position};
  atom.element = *types::Element::from_atomic_number(a.element);
  model::AtomProperties& p = atom.properties;
  p.formal_charge = a.formal_charge;
  // An isotope of 0 is stored as no isotope, so 0 and an absent value read the same, while 13
  // stays 13.
  p.isotope = a.isotope && *a.isotope != 0 ? a.isotope : std::nullopt;
  p.chiral_tag = a.chiral_tag;
  p.set_chiral_permutation(a.chiral_permutation);
  p.unknown_stereo = a.unknown_stereo;
  p.set_mol_parity(a.mol_parity);
  p.set_mol_inversion_flag(a.mol_inversion_flag);
  p.radical_electrons = a.radical_electrons;
  p.is_aromatic = a.is_aromatic;
  p.hybridization = a.hybridization;
  p.atom_map = a.atom_map;
  p.no_implicit = a.no_implicit;
  p.implicit_hydrogen = a.implicit_hydrogen;
  p.explicit_hydrogens = a.explicit_hydrogens;
  p.set_tracked_isotopic_hydrogens(std::move(a.tracked_isotopic_hydrogens));
  p.set_temporary_flags(a.temporary_flags);
  if (a.pdb) p.set_pdb_residue_info(std::move(*a.pdb));
  if (a.attachments) {
    std::vector<model::TemplateAttachment> entries;
    entries.reserve(a.attachments->size());
    for (auto& [target, label] : *a.attachments) entries.push_back({AtomId{target}, std::move(label)});
    // The order's own constructor decides whether the entries are acceptable, and its message is
    // passed on in the error.
    auto order = model::TemplateAttachmentOrder::create(std::move(entries));
    if (!order) return fail(invalid_molecule(order.error().message()));
    p.set_template_attachment_order(*std::move(order));
  }
  // A record holds its properties in one of two forms. When the ranked form is present, the plain
  // list in props is not read.
  if (a.ranked_props) {
    // What storing the list and then the rank (and the flag) entry by entry ends in.
    if (!p.props.set_computed_rank(a.ranked_props->rank) ||
        (a.ranked_props->possible &&
         !p.props.insert(PropertyText(model::keys::k_chirality_possible), PropertyValue::of_int(1))))
      return fail(invalid_molecule("atom property key cannot be empty"));
  } else {
    QM_TRY(p.props, build_store(std::move(a.props), "atom property key cannot be empty"));
  }
  // Each atom gets a default-made facts value here, so the field is set rather than left empty.
  p.source_valence_facts = model::SourceAtomValenceFacts{};
  return atom;
}

// Builds one bond whose id is its position. The ends object is shared by all bonds of a molecule:
// each call records its own two ends there, and from_parts later reads them when the topology is
// made.
Result<model::Bond, PickleError> build_bond(std::uint64_t position, BondRecord&& b, model::WideBondEnds& ends) {
  model::Bond bond;
  bond.id = BondId{position};
  ends.set(bond, position, b.begin, b.end);
  bond.order = bond_order_from_archive(b.order);
  // Stereo is cast directly, while order and direction go through a translation. The archive's
  // stereo numbers must therefore equal the BondStereo values, and renumbering that enum would
  // change what existing archives mean.
  bond.stereo = static_cast<types::BondStereo>(b.stereo);
  bond.direction = bond_direction_from_archive(b.direction);
  bond.is_aromatic = b.is_aromatic;
  bond.is_conjugated = b.is_conjugated;
  bond.unknown_stereo = b.unknown_stereo;
  bond.set_temporary_flags(b.temporary_flags);
  // The list is checked and stored first, then handed to the bond as a whole, so a refused
  // property ends the build.
  QM_TRY(model::PropertyStore props, build_store(std::move(b.props), "bond property key cannot be empty"));
  bond.set_properties(std::move(props));
  if (b.stereo_pair) bond.set_stereo_atoms({AtomId{(*b.stereo_pair)[0]}, AtomId{(*b.stereo_pair)[1]}});
  // Stereo atoms come as a fixed pair or as a list, and a record with both is refused. The list
  // keeps its stored order.
  if (b.stereo_list) {
    if (b.stereo_pair) return fail(invalid_molecule("conflicting bond stereo reference representations"));
    std::vector<AtomId> atoms;
    for (std::uint64_t a : *b.stereo_list) atoms.push_back(AtomId{a});
    bond.set_stereo_atoms(atoms);
  }
  return bond;
}

// The group itself is moved out first; the roles and properties wait beside it in the record and
// are added only after their checks.
Result<model::SubstanceGroup, PickleError> build_sgroup(SGroupRecord s) {
  model::SubstanceGroup g = std::move(s.group);
  // A sorted copy keeps the membership test logarithmic for long role lists.
  std::vector<BondId> members = g.bonds;
  std::sort(members.begin(), members.end());
  for (const auto& [bond, role] : s.bond_roles) {
    const BondId id{bond};
    const bool member = std::binary_search(members.begin(), members.end(), id);
    // A role must belong to a bond of the group, and a bond can have one role. With bonds 4 and 7,
    // a role for 5 is refused, and so is a second role for 7.
    if (!member || g.bond_roles.contains(id)) return fail(invalid_archive("invalid or duplicate SGroup role"));
    g.bond_roles.emplace(id, role);
  }
  for (auto& [key, value] : s.props) {
    if (auto r = g.props.insert(PropertyText(std::move(key)), std::move(value)); !r) {
      // An empty key is told apart from other refusals, which are reported as a computed list of
      // the wrong kind.
      if (r.error().get_if<errors::MoleculePropertyError::EmptyKey>())
        return fail(invalid_molecule("property key must not be empty"));
      return fail(invalid_molecule(computed_kind_message(r.error())));
    }
  }
  return g;
}

// Serves 2D and 3D records alike. There must be exactly one point per atom: 5 points for 6 atoms
// fail with 6 as the expected length and 5 as the actual one. The repeated-key check belongs
// before text_map, which does not look at whether an emplace succeeded.
template <class C>
Result<void, PickleError> check_conformer(const C& c, std::uint64_t atom_count) {
  if (c.coords.size() != atom_count) return fail(PickleError::DataLengthMismatch{atom_count, c.coords.size()});
  if (has_repeated_key(c.props, [](const TextPair& p) { return std::string_view(p.first); }))
    return fail(invalid_archive("duplicate text property key"));
  return {};
}

// Takes the pairs by value so that keys and values can be moved into the map. It cannot fail, and
// relies on check_conformer having refused repeated keys.
model::TextMap text_map(std::vector<TextPair> pairs) {
  model::TextMap out;
  for (auto& [k, v] : pairs) out.emplace(PropertyText(std::move(k)), PropertyText(std::move(v)));
  return out;
}

// The molecule's entries in stored order, after the repeated-key check.
Result<void, PickleError> fill_molecule_store(PropertyStore& store, std::vector<PropertyRecord>& entries) {
  // Names are compared before the loop below moves them out of the entries.
  if (has_repeated_key(entries, [](const PropertyRecord& p) { return std::string_view(p.name); }))
    return fail(invalid_archive("duplicate molecule property"));
  for (PropertyRecord& p : entries) {
    if (p.name.empty()) return fail(invalid_molecule("property key must not be empty"));
    // As in build_store, the name is marked while it is still there. Entries stored before a
    // failure remain in the store, so a caller must drop the store on error.
    if (p.computed) {
      if (auto r = store.mark_computed(p.name); !r) return fail(invalid_molecule(computed_kind_message(r.error())));
    }
    if (auto r = store.insert(PropertyText(std::move(p.name)), std::move(p.value)); !r)
      return fail(invalid_molecule("property key must not be empty"));
  }
  return {};
}

// The store a read leaves on its molecule, with "numArom" = `count` (0 to 63): made once per count
// from the entries as an archive lists them, so that it is exactly what filling a store from that
// list gives, and copied (a shared form, so a copy is a handle).
const PropertyStore& read_form_store(std::int32_t count) {
  // The table is built on the first call, and the language makes other threads wait until it is
  // done; afterwards it is only read. The count is used as an index without a check, so it must
  // already lie in 0 to 63.
  static const std::array<PropertyStore, 64> k_stores = [] {
    std::array<PropertyStore, 64> out;
    for (std::int32_t n = 0; n < 64; ++n) {
      std::vector<PropertyRecord> entries;
      // The computed list goes in first and names the other two keys itself. That is why all three
      // entries carry false and mark_computed is not called for them.
      entries.push_back({std::string(model::keys::k_computed_props),
                         PropertyValue::of_string_vector(
                             {PropertyText(model::keys::k_num_arom), PropertyText(model::keys::k_stereochem_done)}),
                         false});
      entries.push_back({std::string(model::keys::k_num_arom), PropertyValue::of_int(n), false});
      entries.push_back({std::string(model::keys::k_stereochem_done), PropertyValue::of_int(1), false});
      (void)fill_molecule_store(out[static_cast<std::size_t>(n)], entries);
    }
    return out;
  }();
  // The slot is the count: 6 gives the store whose "numArom" is 6.
  return k_stores[static_cast<std::size_t>(count)];
}

// Into the state's properties where the result holds them.
Result<void, PickleError> fill_properties(ArchiveProperties& out, MoleculeStateRecord& m) {
  out.name = std::move(m.name);
  // The short form replaces the whole list: when the count is present, m.props is not read.
  if (m.read_form_aromatic_count) {
    // This must stay a copy, since the table entry is shared by later reads.
    out.props = read_form_store(*m.read_form_aromatic_count);
  } else {
    QM_TRY_VOID(fill_molecule_store(out.props, m.props));
  }
  out.sdf_data_fields.reserve(m.sdf_data_fields.size());
  for (auto& [k, v] : m.sdf_data_fields) out.sdf_data_fields.push_back({std::move(k), std::move(v)});
  out.sdf_property_lists.reserve(m.sdf_property_lists.size());
  for (PropertyListRecord& l : m.sdf_property_lists)
    out.sdf_property_lists.push_back({l.target, PropertyText(std::move(l.name)), std::move(l.values)});
  return {};
}

// What a ring record must pass before its tables are checked as a ring state's.
template <class Record, class Table>
Result<void, PickleError> check_ring_record(const Record& g, const Table& atom_rings, const Table& bond_rings,
                                            std::uint64_t atom_count, std::uint64_t bond_count) {
  // The rings may cover fewer atoms or bonds than the molecule has, but not more: for 6 atoms, an
  // extent of 5 passes and 7 fails. The ring tables are separate arguments because the two record
  // forms keep them in different places.
  if (g.atom_extent > atom_count || g.bond_extent > bond_count)
    return fail(invalid_archive("ring cache extents exceed topology"));
  const auto over = [](const auto& list) { return list.size() > k_archive_row_limit; };
  const auto rows_over = [](const auto& table) { return table.row_count() > k_archive_row_limit; };
  // The limit itself is still allowed. Fused rings are checked twice, the number of rows here and
  // the length of each row in the any_of below.
  if (rows_over(atom_rings) || rows_over(bond_rings) || rows_over(g.atom_ring_families) ||
      rows_over(g.bond_ring_families) || over(g.fused_rings) || over(g.num_fused_bonds) ||
      std::any_of(g.fused_rings.begin(), g.fused_rings.end(), over))
    return fail(invalid_archive("archive 2 row limit exceeded"));
  return {};
}

// Copies the error's view into an owned string, so the message does not depend on the storage
// behind the view.
Result<core::SourceRingInfo, PickleError> ring_state_made(Result<core::SourceRingInfo, std::string_view>&& state) {
  if (!state) return fail(invalid_molecule(std::string(state.error())));
  return *std::move(state);
}

Result<core::SourceRingInfo, PickleError> ring_state_of(RingRecord&& g, std::uint64_t atom_count,
                                                        std::uint64_t bond_count) {
  // The check reads the tables, so it has to come before the call below, which moves them out of
  // the record.
  QM_TRY_VOID(check_ring_record(g, g.atom_rings, g.bond_rings, atom_count, bond_count));
  return ring_state_made(core::SourceRingInfo::from_tables(
      g.initialized, static_cast<core::RingFindType>(g.find_type), g.atom_extent, g.bond_extent,
      std::move(g.atom_rings), std::move(g.bond_rings), std::move(g.atom_ring_families),
      std::move(g.bond_ring_families), g.relevant_cycle_count, std::move(g.fused_rings), std::move(g.num_fused_bonds)));
}

// The compact form's state is made in its place, without the moves of the results on the way.
Result<void, PickleError> fill_ring_state(std::optional<core::SourceRingInfo>& into, CompactRingRecord& g,
                                          std::uint64_t atom_count, std::uint64_t bond_count) {
  QM_TRY_VOID(check_ring_record(g, g.tables.atom_rings(), g.tables.bond_rings(), atom_count, bond_count));
  auto state = core::SourceRingInfo::from_tables(
      g.initialized, static_cast<core::RingFindType>(g.find_type), g.atom_extent, g.bond_extent, std::move(g.tables),
      std::move(g.atom_ring_families), std::move(g.bond_ring_families), g.relevant_cycle_count,
      std::move(g.fused_rings), std::move(g.num_fused_bonds));
  // On a refusal the function leaves before emplace, so the destination is not changed.
  if (!state) return fail(invalid_molecule(std::string(state.error())));
  into.emplace(*std::move(state));
  return {};
}

}  // namespace

// Takes the record by value, so a caller can move it in or keep its own copy.
Result<core::SourceRingInfo, PickleError> ring_record_to_ring_state(RingRecord g, std::uint64_t atom_count,
                                                                    std::uint64_t bond_count) {
  return ring_state_of(std::move(g), atom_count, bond_count);
}

Result<core::SourceRingInfo, PickleError> ring_record_to_ring_state(CompactRingRecord g, std::uint64_t atom_count,
                                                                    std::uint64_t bond_count) {
  // Gives fill_ring_state a place to build into. On success it always holds a value, which makes
  // the dereference below valid.
  std::optional<core::SourceRingInfo> state;
  QM_TRY_VOID(fill_ring_state(state, g, atom_count, bond_count));
  return *std::move(state);
}

// Looks through the 2D conformers before the 3D ones and stops at the first bad value. The result
// is a message, and nullopt means every coordinate passed.
std::optional<std::string> first_non_finite_point(const model::CoordinateBlock& c) {
  // No reader gives a molecule "nan" or "inf" coordinates, nor one beyond the coordinate limit, and
  // every writer refuses the first two; an archive is no way around that.
  const auto where = [](std::string_view dim, std::uint64_t id, std::size_t row, double v) {
    // The value picks the wording: 2e15 is finite and reads as beyond the limit, while a NaN or an
    // infinity reads as not finite. Rows count from 0.
    return std::string(dim) + " conformer " + std::to_string(id) +
           (std::isfinite(v) ? " has a coordinate beyond the coordinate limit of 1e15 at row "
                             : " has a coordinate that is not finite at row ") +
           std::to_string(row);
  };
  for (const model::Conformer2D& k : c.conformers_2d)
    for (std::size_t i = 0; i < k.coords.size(); ++i)
      for (const double v : {k.coords[i].x, k.coords[i].y})
        if (!model::coordinate_in_range(v)) return where("2D", k.id, i, v);
  for (const model::Conformer3D& k : c.conformers_3d)
    for (std::size_t i = 0; i < k.coords.size(); ++i)
      for (const double v : {k.coords[i].x, k.coords[i].y, k.coords[i].z})
        if (!model::coordinate_in_range(v)) return where("3D", k.id, i, v);
  return std::nullopt;
}

// Checks a finished state, and is the last step of fill_built_state. The coordinate block's own
// validation against the atom count comes before the look at single values.
Result<void, PickleError> validate_native_state(const NativeStateV2& state) {
  if (auto r = state.coordinates.validate(state.topology.atom_count()); !r)
    return fail(invalid_molecule(r.error().message()));
  if (auto where = first_non_finite_point(state.coordinates)) return fail(invalid_molecule(*where));
  // The bits must fit in eight, and bits 8 and 16 must agree with the two flags. A value of 24
  // needs both flags set, 8 needs only the first, and 256 is refused. Without validity bits the
  // flags are not checked.
  if (const auto& bits = state.derived.validity_bits) {
    const bool ok = *bits < 256 && ((*bits & 8) != 0) == (state.derived.legacy_flag_1 != 0) &&
                    ((*bits & 16) != 0) == (state.derived.legacy_flag_2 != 0);
    if (!ok) return fail(invalid_archive("invalid native derived-validity metadata"));
  }
  return {};
}

// Builds a single atom for a caller that makes its rows itself and then passes them to
// assemble_built_rows. The position must be the atom's index there.
Result<model::Atom, PickleError> atom_from_record(std::uint64_t position, AtomRecord&& a) {
  return build_atom(position, std::move(a));
}

// The bond counterpart. Use the same ends object for every bond and pass it on to
// assemble_built_rows, since the ends are recorded there under the bond's position.
Result<model::Bond, PickleError> bond_from_record(std::uint64_t position, BondRecord&& b, model::WideBondEnds& ends) {
  return build_bond(position, std::move(b), ends);
}

// The entry for records that are not yet built into atoms and bonds. Both records are taken by
// value, because the steps below empty them.
Result<NativeStateV2, PickleError> assemble_molecule_state(MoleculeStateRecord m, DerivedStateRecord d) {
  // Both sizes are checked before any memory is reserved for the rows. A count equal to the limit
  // passes.
  if (m.atoms.size() > k_archive_row_limit) return fail(PickleError::TooManyAtoms{m.atoms.size()});
  if (m.bonds.size() > k_archive_row_limit) return fail(PickleError::TooManyBonds{m.bonds.size()});

  std::vector<model::Atom> atoms;
  atoms.reserve(m.atoms.size());
  for (std::uint64_t i = 0; i < m.atoms.size(); ++i) {
    QM_TRY(model::Atom atom, build_atom(i, std::move(m.atoms[i])));
    atoms.push_back(std::move(atom));
  }
  // The contents now live in atoms; the emptied records are dropped before the bonds are built.
  m.atoms = {};
  std::vector<model::Bond> bonds;
  bonds.reserve(m.bonds.size());
  // One object gathers the ends of all bonds, so it has to live outside the loop and reach the
  // topology step together with them.
  model::WideBondEnds ends;
  for (std::uint64_t i = 0; i < m.bonds.size(); ++i) {
    QM_TRY(model::Bond bond, build_bond(i, std::move(m.bonds[i]), ends));
    bonds.push_back(std::move(bond));
  }
  m.bonds = {};
  return assemble_built_rows(std::move(atoms), std::move(bonds), ends, m, d);
}

namespace {

// Keeps the groups in stored order. A failure returns at once and discards the groups built so
// far, leaving some of the records already emptied.
Result<std::vector<model::SubstanceGroup>, PickleError> built_groups(MoleculeStateRecord& m) {
  std::vector<model::SubstanceGroup> groups;
  groups.reserve(m.substance_groups.size());
  for (SGroupRecord& s : m.substance_groups) {
    QM_TRY(model::SubstanceGroup g, build_sgroup(std::move(s)));
    groups.push_back(std::move(g));
  }
  return groups;
}

// A ring record's state into the derived state's place for it.
Result<void, PickleError> fill_ring_state(std::optional<core::SourceRingInfo>& into, RingRecord& g,
                                          std::uint64_t atom_count, std::uint64_t bond_count) {
  // This overload and the compact one share a name so that fill_built_state can call either,
  // chosen by the type of the ring record.
  QM_TRY(into, ring_record_to_ring_state(std::move(g), atom_count, bond_count));
  return {};
}

// Everything after the topology, into the state where the result holds it. The section readers'
// derived record and the written layout's differ only in their ring records' form.
template <class Derived>
Result<void, PickleError> fill_built_state(NativeStateV2& state, MoleculeStateRecord& m, Derived& d) {
  // The counts are those of the built topology, and they are the measure for conformers, ring
  // extents and valence rows below.
  const std::uint64_t atom_count = state.topology.atom_count();
  const std::uint64_t bond_count = state.topology.bond_count();

  model::CoordinateBlock& coords = state.coordinates;
  for (Conformer2Record& c : m.conformers_2d) {
    // The check must come before the push, which moves the coordinates and text pairs out of the
    // record.
    QM_TRY_VOID(check_conformer(c, atom_count));
    coords.conformers_2d.push_back({c.id, std::move(c.coords), text_map(std::move(c.props))});
  }
  for (Conformer3Record& c : m.conformers_3d) {
    QM_TRY_VOID(check_conformer(c, atom_count));
    coords.conformers_3d.push_back({c.id, std::move(c.coords), c.is_3d, text_map(std::move(c.props))});
  }
  coords.source_coordinate_dim = m.source_coordinate_dim;
  // The conformer order is taken over as stored; it is left to the validation at the end to judge
  // the coordinate block as a whole.
  coords.source_conformer_order = std::move(m.source_conformer_order);

  QM_TRY_VOID(fill_properties(state.properties, m));

  NativeDerived& derived = state.derived;
  // Rings and ring families are independent and optional. Each passes the same checks, and an
  // absent one leaves its place in the state empty.
  if (d.rings) QM_TRY_VOID(fill_ring_state(derived.rings, *d.rings, atom_count, bond_count));
  if (d.ring_families) QM_TRY_VOID(fill_ring_state(derived.ring_families, *d.ring_families, atom_count, bond_count));
  if (d.valence) {
    // Both valence columns need one row per atom, so for 6 atoms, 6 explicit values with 5
    // hydrogen values are refused.
    if (d.valence->explicit_count() != atom_count || d.valence->hydrogen_count() != atom_count)
      return fail(invalid_archive("valence cache row count differs from topology"));
    derived.valence = std::move(*d.valence);
  }
  derived.validity_bits = d.validity_bits;
  // The flags are derived from the bits: 8 gives 1 and 0, 16 gives 0 and 1, and 24 gives 1 and 1.
  // The agreement test in validate_native_state therefore holds here, and only the range of the
  // bits can fail.
  derived.legacy_flag_1 = (d.validity_bits & 8) != 0 ? 1 : 0;
  derived.legacy_flag_2 = (d.validity_bits & 16) != 0 ? 1 : 0;

  // Has to stay last, since it reads the coordinates, the bits and the flags set above.
  return validate_native_state(state);
}

template <class Derived>
Result<NativeStateV2, PickleError> assemble_rows(std::vector<model::Atom>&& atoms, std::vector<model::Bond>&& bonds,
                                                 const model::WideBondEnds& ends, MoleculeStateRecord& m, Derived& d) {
  using Out = Result<NativeStateV2, PickleError>;
  // Groups are built first because from_parts needs them, and a refused group must be reported
  // before atoms and bonds are moved into a topology.
  auto groups = built_groups(m);
  // After refused groups the topology is not built; the empty one stands in and is not used.
  auto topology =
      groups ? ends.from_parts(std::move(atoms), std::move(bonds), *std::move(groups), std::move(m.stereo_groups))
             : Result<model::Topology, errors::TopologyError>(model::Topology{});
  // The state is made where the result holds it, with the topology in place (a default one would
  // make its empty table only for it to be replaced), and that result is the one returned on every
  // path: a state is many rows' and tables' handles, and moving one into a result is paid by every read.
  Out out = !groups    ? Out(std::unexpect, std::move(groups).error())
            : topology ? Out(std::in_place, NativeDerived{}, *std::move(topology))
                       : Out(std::unexpect, invalid_molecule(topology.error().message()));
  if (out) {
    // The error is held by filled, apart from out, so it survives while the half-filled state in
    // out is replaced by it.
    if (auto filled = fill_built_state(*out, m, d); !filled) out = fail(std::move(filled).error());
  }
  return out;
}

}  // namespace

// For the derived record of the section readers. Atoms and bonds must already carry their
// positions as ids, and ends must be the object their bonds were built with. The rows, m and d are
// consumed, though m and d come in by plain reference.
Result<NativeStateV2, PickleError> assemble_built_rows(std::vector<model::Atom>&& atoms,
                                                       std::vector<model::Bond>&& bonds,
                                                       const model::WideBondEnds& ends, MoleculeStateRecord& m,
                                                       DerivedStateRecord& d) {
  return assemble_rows(std::move(atoms), std::move(bonds), ends, m, d);
}

// The same path for the written layout's derived record; the type of d selects the ring overload
// inside the shared template.
Result<NativeStateV2, PickleError> assemble_built_rows(std::vector<model::Atom>&& atoms,
                                                       std::vector<model::Bond>&& bonds,
                                                       const model::WideBondEnds& ends, MoleculeStateRecord& m,
                                                       WrittenDerivedRecord& d) {
  return assemble_rows(std::move(atoms), std::move(bonds), ends, m, d);
}

}  // namespace quillmere::io::archive
