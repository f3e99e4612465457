// Debug forms of the model records: record, tuple and name shapes under the declared names.
#include "quillmere/model/debug_forms.hpp"

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quillmere::model {
namespace {

using errors::DebugList;
using errors::DebugMap;
using errors::DebugRecord;
using errors::DebugTuple;
using errors::write_debug;

// An optional part held in a box prints like an optional value.
template <class T>
struct OptionalBox {
  // Holds a pointer to the box and not the box itself, so nothing is copied and the record that
  // owns the box must outlive the printing. An empty box prints None, a full one Some(payload).
  const Box<T>* box;
  bool debug_fmt(DebugFormatter& f) const {
    if (!*box) return f.write("None");
    return DebugTuple(f, "Some").value(**box).finish();
  }
};

// Prints through DebugMap elements, with no key and value pairs. A std::set iterates in ascending
// order, so the text does not depend on the order of insertion.
struct IntSet {
  const std::set<std::int32_t>* set;
  bool debug_fmt(DebugFormatter& f) const {
    DebugMap m(f);
    for (std::int32_t v : *set) m.element(v);
    return m.finish();
  }
};

// The map of a property store in ascending key order, and its insertion order.
struct StoreValues {
  const PropertyStore* store;
  bool debug_fmt(DebugFormatter& f) const {
    DebugMap m(f);
    for (std::size_t i = 0; i < store->size(); ++i) {
      const PropertyEntry& e = store->entry_by_key_order(i);
      m.entry(e.key, e.value);
    }
    return m.finish();
  }
};
// Prints the keys alone, because StoreValues already prints the values beside them.
struct StoreOrder {
  const PropertyStore* store;
  bool debug_fmt(DebugFormatter& f) const {
    DebugList l(f);
    for (const PropertyEntry& e : store->entries()) l.entry(e.key);
    return l.finish();
  }
};

// These two traits recognise the leaf templates by partial specialization. Any other alternative
// of a variant leaves both false, and write_variant then treats it as a record.
template <class T>
struct is_unit_leaf : std::false_type {};
template <class F, std::size_t I>
struct is_unit_leaf<detail::UnitLeaf<F, I>> : std::true_type {};
template <class T>
struct is_value_leaf : std::false_type {};
template <class F, std::size_t I, class T>
struct is_value_leaf<detail::ValueLeaf<F, I, T>> : std::true_type {};

// Unit variants print their name, one-payload variants Name(payload); records are written by `rec`.
template <class Variant, class NameOf, class Record>
bool write_variant(DebugFormatter& f, const Variant& value, NameOf name_of, Record rec) {
  // The form is chosen at compile time from the type of the active alternative, while the name is
  // looked up at run time from its index. The two agree only if name_of follows the order of the
  // alternatives in the variant.
  return std::visit(
      [&](const auto& alt) -> bool {
        using A = std::decay_t<decltype(alt)>;
        const std::string_view n = name_of(value.index());
        if constexpr (is_unit_leaf<A>::value) {
          return f.write(n);
        } else if constexpr (is_value_leaf<A>::value) {
          return DebugTuple(f, n).value(alt.value).finish();
        } else {
          // The name is written even if rec adds no field. The callback is instantiated for each
          // record alternative, which is why the callers pick out theirs with if constexpr before
          // reading members.
          DebugRecord r(f, n);
          rec(r, alt);
          return r.finish();
        }
      },
      value);
}

// Indexed by the active alternative of the value's storage, so the order here must follow the
// variant's. A new alternative needs its name at the same position, or values print under the
// wrong kind or read past the seven names.
constexpr std::array<std::string_view, 7> k_property_value_kind_names = {"String",       "Int",    "UInt", "IntVector",
                                                                         "StringVector", "Double", "Bool"};

// Indexed by the active alternative of AtomRangeBounds, so these names must also stay in the order
// of that variant.
constexpr std::string_view k_range_bounds_names[] = {"LessEqual", "GreaterEqual", "Inclusive"};

// Prints a predicate tree from the root down. Operands that are trees themselves come back here
// through the tree overloads of debug_fmt, so the depth of the calls follows the depth of the
// tree. A leaf is wrapped in Predicate(...), so a negated leaf prints as Not(Predicate(leaf)).
template <class Leaf>
bool write_tree(DebugFormatter& f, const Predicate<Leaf>& p) {
  using P = Predicate<Leaf>;
  return std::visit(
      [&](const auto& node) -> bool {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, Leaf>) {
          return DebugTuple(f, "Predicate").value(node).finish();
        } else if constexpr (std::is_same_v<N, typename P::And>) {
          return DebugTuple(f, "And").value(node.operands).finish();
        } else if constexpr (std::is_same_v<N, typename P::Or>) {
          return DebugTuple(f, "Or").value(node.operands).finish();
        } else if constexpr (std::is_same_v<N, typename P::Xor>) {
          return DebugTuple(f, "Xor").value(node.operands).finish();
        } else {
          // Whatever is not a leaf, And, Or or Xor is taken as Not. The operand is printed without
          // a test for null, so a Not node must have one.
          return DebugTuple(f, "Not").value(*node.operand).finish();
        }
      },
      p.node());
}

}  // namespace

// The payload is wrapped in the name of its kind, which keeps apart values that would otherwise
// read the same: an integer 5 prints as Int(5) and an unsigned 5 as UInt(5).
bool debug_fmt(DebugFormatter& f, const PropertyValue& v) {
  return std::visit(
      [&](const auto& payload) {
        return DebugTuple(f, k_property_value_kind_names[v.storage().index()]).value(payload).finish();
      },
      v.storage());
}

// The same entries are walked twice, by key for the values and as stored for the order. If "b" was
// added before "a", values lists a then b, and order lists b then a.
bool debug_fmt(DebugFormatter& f, const PropertyStore& v) {
  return DebugRecord(f, "PropertyStore").field("values", StoreValues{&v}).field("order", StoreOrder{&v}).finish();
}

// As in the other record forms, the printed names are string literals and the fields appear in the
// order of the calls. Renaming a member leaves the text unchanged; moving a call changes it.
bool debug_fmt(DebugFormatter& f, const SourceAtomValenceFacts& v) {
  return DebugRecord(f, "SourceAtomValenceFacts")
      .field("explicit_valence", v.explicit_valence)
      .field("implicit_valence", v.implicit_valence)
      .finish();
}

// Each field is written whatever its value, so a residue with few facts set still prints the full
// record.
bool debug_fmt(DebugFormatter& f, const AtomPdbResidueInfo& v) {
  return DebugRecord(f, "AtomPdbResidueInfo")
      .field("atom_name", v.atom_name)
      .field("serial_number", v.serial_number)
      .field("alt_loc", v.alt_loc)
      .field("residue_name", v.residue_name)
      .field("residue_number", v.residue_number)
      .field("chain_id", v.chain_id)
      .field("insertion_code", v.insertion_code)
      .field("occupancy", v.occupancy)
      .field("temp_factor", v.temp_factor)
      .field("is_hetero_atom", v.is_hetero_atom)
      .field("secondary_structure", v.secondary_structure)
      .field("segment_number", v.segment_number)
      .field("monomer_class", v.monomer_class)
      .finish();
}

bool debug_fmt(DebugFormatter& f, const TemplateAttachment& v) {
  return DebugRecord(f, "TemplateAttachment").field("target", v.target).field("label", v.label).finish();
}

// Entries come from an accessor, and each one prints through the TemplateAttachment form above.
bool debug_fmt(DebugFormatter& f, const TemplateAttachmentOrder& v) {
  return DebugRecord(f, "TemplateAttachmentOrder").field("entries", v.entries()).finish();
}

// Some fields are plain members and others are read through accessors, but the text does not show
// which. The last two live in rare_fields and are printed flat, as if they belonged to the atom
// itself; each prints None when its box is empty.
bool debug_fmt(DebugFormatter& f, const AtomProperties& v) {
  return DebugRecord(f, "AtomProperties")
      .field("formal_charge", v.formal_charge)
      .field("explicit_hydrogens", v.explicit_hydrogens)
      .field("chiral_tag", v.chiral_tag)
      .field("chiral_permutation", v.chiral_permutation())
      .field("unknown_stereo", v.unknown_stereo)
      .field("mol_parity", v.mol_parity())
      .field("mol_inversion_flag", v.mol_inversion_flag())
      .field("implicit_hydrogen", v.implicit_hydrogen)
      .field("tracked_isotopic_hydrogens", v.tracked_isotopic_hydrogens())
      .field("is_aromatic", v.is_aromatic)
      .field("isotope", v.isotope)
      .field("atom_map", v.atom_map)
      .field("no_implicit", v.no_implicit)
      .field("radical_electrons", v.radical_electrons)
      .field("hybridization", v.hybridization)
      .field("source_valence_facts", v.source_valence_facts)
      .field("temporary_flags", v.temporary_flags())
      .field("props", v.props)
      .field("pdb_residue_info", OptionalBox<AtomPdbResidueInfo>{&v.rare_fields.get().pdb_residue_info})
      .field("template_attachment_order",
             OptionalBox<TemplateAttachmentOrder>{&v.rare_fields.get().template_attachment_order})
      .finish();
}

// The ends are wrapped in AtomId, so they print as atom ids and not in the form of the row's own
// end type. A bond without a query prints None for it, and one with a query prints Some around the
// predicate tree.
bool debug_fmt(DebugFormatter& f, const Bond& v) {
  return DebugRecord(f, "Bond")
      .field("id", v.id)
      .field("begin", AtomId{v.begin})
      .field("end", AtomId{v.end})
      .field("order", v.order)
      .field("is_aromatic", v.is_aromatic)
      .field("is_conjugated", v.is_conjugated)
      .field("direction", v.direction)
      .field("stereo", v.stereo)
      .field("stereo_atoms", v.stereo_atoms())
      .field("unknown_stereo", v.unknown_stereo)
      .field("properties", v.properties())
      .field("query", OptionalBox<BondQuery>{&v.query()})
      .field("temporary_flags", v.temporary_flags())
      .finish();
}

// Prints the tree alone, with no BondQuery record around it.
bool debug_fmt(DebugFormatter& f, const BondQuery& v) { return write_tree(f, v.predicate); }

// Generic carries a value, so it prints as a tuple around that value; the other tags print their
// bare name, and generic_value is ignored for them.
bool debug_fmt(DebugFormatter& f, const SubstanceGroupKind& v) {
  if (v.tag == SubstanceGroupKind::Tag::Generic) return DebugTuple(f, "Generic").value(v.generic_value).finish();
  return f.write(name(v.tag));
}

// Unknown keeps the value it was made with and prints it; for the other tags unknown_value has no
// effect on the text.
bool debug_fmt(DebugFormatter& f, const SGroupConnection& v) {
  if (v.tag == SGroupConnection::Tag::Unknown) return DebugTuple(f, "Unknown").value(v.unknown_value).finish();
  return f.write(name(v.tag));
}

// Follows the same rule as SGroupConnection: the stored value shows only under the Unknown tag.
bool debug_fmt(DebugFormatter& f, const SGroupBracketStyle& v) {
  if (v.tag == SGroupBracketStyle::Tag::Unknown) return DebugTuple(f, "Unknown").value(v.unknown_value).finish();
  return f.write(name(v.tag));
}

bool debug_fmt(DebugFormatter& f, const SGroupBracket& v) {
  return DebugRecord(f, "SGroupBracket").field("points", v.points).finish();
}

// Brackets nest through the SGroupBracket form, so their points appear inside this record.
bool debug_fmt(DebugFormatter& f, const SGroupDisplay& v) {
  return DebugRecord(f, "SGroupDisplay")
      .field("brackets", v.brackets)
      .field("field_position", v.field_position)
      .field("display_tag", v.display_tag)
      .finish();
}

bool debug_fmt(DebugFormatter& f, const SGroupCState& v) {
  return DebugRecord(f, "SGroupCState").field("bond", v.bond).field("vector", v.vector).finish();
}

bool debug_fmt(DebugFormatter& f, const SGroupAttachPoint& v) {
  return DebugRecord(f, "SGroupAttachPoint")
      .field("atom", v.atom)
      .field("leaving_atom", v.leaving_atom)
      .field("label", v.label)
      .field("order", v.order)
      .finish();
}

bool debug_fmt(DebugFormatter& f, const SGroupData& v) {
  return DebugRecord(f, "SGroupData")
      .field("field_name", v.field_name)
      .field("field_type", v.field_type)
      .field("field_info", v.field_info)
      .field("field_display", v.field_display)
      .field("units", v.units)
      .field("query_type", v.query_type)
      .field("query_op", v.query_op)
      .field("values", v.values)
      .finish();
}

// The nested parts (kind, connection, display, data, attach points, cstates) print through their
// own overloads. The member group_class appears as "class", a word C++ reserves and so cannot use
// as a member name.
bool debug_fmt(DebugFormatter& f, const SubstanceGroup& v) {
  return DebugRecord(f, "SubstanceGroup")
      .field("id", v.id)
      .field("rdkit_sequence_id", v.rdkit_sequence_id)
      .field("external_id", v.external_id)
      .field("kind", v.kind)
      .field("atoms", v.atoms)
      .field("bonds", v.bonds)
      .field("bond_roles", v.bond_roles)
      .field("head_crossing_bonds", v.head_crossing_bonds)
      .field("crossing_bond_correspondence", v.crossing_bond_correspondence)
      .field("parent_atoms", v.parent_atoms)
      .field("parent", v.parent)
      .field("label", v.label)
      .field("connection", v.connection)
      .field("subtype", v.subtype)
      .field("bracket_style", v.bracket_style)
      .field("expansion_state", v.expansion_state)
      .field("class", v.group_class)
      .field("component_number", v.component_number)
      .field("display", v.display)
      .field("data", v.data)
      .field("attach_points", v.attach_points)
      .field("cstates", v.cstates)
      .field("props", v.props)
      .field("data_fields", v.data_fields)
      .finish();
}

// Both id and write_id are printed, so a difference between the two can be seen in the text.
bool debug_fmt(DebugFormatter& f, const StereoGroup& v) {
  return DebugRecord(f, "StereoGroup")
      .field("id", v.id)
      .field("write_id", v.write_id)
      .field("kind", v.kind)
      .field("atoms", v.atoms)
      .field("bonds", v.bonds)
      .finish();
}

// Points print as bare lists of their coordinates, without field names, which keeps long
// coordinate lists short. A 2D point gives two entries and a 3D point three, so the position in
// the list tells the axis.
bool debug_fmt(DebugFormatter& f, const Point2D& v) { return DebugList(f).entry(v.x).entry(v.y).finish(); }
bool debug_fmt(DebugFormatter& f, const Point3D& v) { return DebugList(f).entry(v.x).entry(v.y).entry(v.z).finish(); }

bool debug_fmt(DebugFormatter& f, const Conformer2D& v) {
  return DebugRecord(f, "Conformer2D").field("id", v.id).field("coords", v.coords).field("props", v.props).finish();
}

// Unlike the 2D form, this one also prints is_3d, which is a stored flag and not worked out from
// the coordinates.
bool debug_fmt(DebugFormatter& f, const Conformer3D& v) {
  return DebugRecord(f, "Conformer3D")
      .field("id", v.id)
      .field("coords", v.coords)
      .field("is_3d", v.is_3d)
      .field("props", v.props)
      .finish();
}

// Prints the orders as a plain list in iteration order, without the name of the list type; an
// empty list prints no entries.
bool debug_fmt(DebugFormatter& f, const BondOrderList& v) {
  DebugList l(f);
  for (const types::BondOrder o : v) l.entry(o);
  return l.finish();
}

// Each neighbor is written through its own debug form, in the order the list holds them.
bool debug_fmt(DebugFormatter& f, const QueryNeighborList& v) {
  DebugList l(f);
  for (const QueryNeighbor& n : v) l.entry(n);
  return l.finish();
}

// Prints the active bound directly, with no AtomRangeBounds name around it. Of the three, only
// Inclusive adds fields here, and the if constexpr keeps its member reads from being compiled for
// a record that lacks them.
bool debug_fmt(DebugFormatter& f, const AtomRangeBounds& v) {
  return write_variant(
      f, v.value, [](std::size_t i) { return k_range_bounds_names[i]; },
      [](DebugRecord& r, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(b)>, AtomRangeBounds::Inclusive>)
          r.field("lower", b.lower)
              .field("upper", b.upper)
              .field("lower_open", b.lower_open)
              .field("upper_open", b.upper_open);
      });
}

// The name comes from atom_range_function_name by index. AtomRingSize is the one alternative with
// fields of its own here, and it prints the same four as an inclusive bound.
bool debug_fmt(DebugFormatter& f, const AtomRangeFunction& v) {
  return write_variant(f, v.value, atom_range_function_name, [](DebugRecord& r, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(b)>, AtomRangeFunction::AtomRingSize>)
      r.field("lower", b.lower)
          .field("upper", b.upper)
          .field("lower_open", b.lower_open)
          .field("upper_open", b.upper_open);
  });
}

bool debug_fmt(DebugFormatter& f, const AtomRangeQuery& v) {
  return DebugRecord(f, "AtomRangeQuery").field("bounds", v.bounds).field("data_function", v.data_function).finish();
}

// Unit and one-payload predicates are finished inside write_variant; only the record-shaped ones
// reach this callback.
bool debug_fmt(DebugFormatter& f, const AtomPredicate& v) {
  return write_variant(f, v.value(), atom_predicate_name, [](DebugRecord& r, const auto& leaf) {
    using L = std::decay_t<decltype(leaf)>;
    // There is no final else: a record-shaped predicate that this chain does not list still
    // compiles, but prints its name with no fields. A new one needs a branch here to show its
    // contents.
    if constexpr (std::is_same_v<L, AtomPredicate::AtomType>) {
      r.field("atomic_number", leaf.atomic_number).field("aromatic", leaf.aromatic);
    } else if constexpr (std::is_same_v<L, AtomPredicate::PropertyValue>) {
      r.field("name", leaf.name).field("value", leaf.value);
    }
  });
}

// Works as the atom form does, but PropertyValue is the only alternative given fields.
bool debug_fmt(DebugFormatter& f, const BondPredicate& v) {
  return write_variant(f, v.value(), bond_predicate_name, [](DebugRecord& r, const auto& leaf) {
    if constexpr (std::is_same_v<std::decay_t<decltype(leaf)>, BondPredicate::PropertyValue>)
      r.field("name", leaf.name).field("value", leaf.value);
  });
}

// These overloads are what nested operands find when write_tree prints them, so they close the
// recursion for atom and bond trees.
bool debug_fmt(DebugFormatter& f, const AtomPredicateTree& v) { return write_tree(f, v); }
bool debug_fmt(DebugFormatter& f, const BondPredicateTree& v) { return write_tree(f, v); }

// The nested graph prints in full through the QueryGraph form, or as None when there is none. The
// atom indices go through IntSet and so appear in ascending order.
bool debug_fmt(DebugFormatter& f, const RecursiveStructureQuery& v) {
  return DebugRecord(f, "RecursiveStructureQuery")
      .field("query_graph", OptionalBox<QueryGraph>{&v.query_graph})
      .field("source_smarts", v.source_smarts)
      .field("atom_indices", IntSet{&v.atom_indices})
      .field("serial_number", v.serial_number)
      .finish();
}

// Prefers the element: the number is printed only when as_element yields nothing, and the tuple
// name tells which of the two forms the reader is looking at.
bool debug_fmt(DebugFormatter& f, const AtomIdentity& v) {
  if (std::optional<Element> e = v.as_element()) return DebugTuple(f, "Element").value(*e).finish();
  return DebugTuple(f, "AtomicNumber").value(v.atomic_number()).finish();
}

// The predicate is printed beside the atom's identity and properties, not merged with them, and
// predicate_origin follows it.
bool debug_fmt(DebugFormatter& f, const QueryAtom& v) {
  return DebugRecord(f, "QueryAtom")
      .field("id", v.id)
      .field("identity", v.identity)
      .field("properties", v.properties)
      .field("predicate", v.predicate)
      .field("predicate_origin", v.predicate_origin)
      .finish();
}

// The underlying bond is nested as a whole Bond record, so its own query field appears inside it,
// apart from the predicate printed here.
bool debug_fmt(DebugFormatter& f, const QueryBond& v) {
  return DebugRecord(f, "QueryBond")
      .field("bond", v.bond)
      .field("predicate", v.predicate)
      .field("predicate_origin", v.predicate_origin)
      .finish();
}

// The initialized flag is printed beside the ring data and does not hide it: the lists are written
// even when the flag is false.
bool debug_fmt(DebugFormatter& f, const SourceRingInfo& v) {
  return DebugRecord(f, "SourceRingInfo")
      .field("initialized", v.initialized)
      .field("find_type", v.find_type)
      .field("atom_members", v.atom_members)
      .field("bond_members", v.bond_members)
      .field("atom_rings", v.atom_rings)
      .field("bond_rings", v.bond_rings)
      .field("atom_ring_families", v.atom_ring_families)
      .field("bond_ring_families", v.bond_ring_families)
      .field("relevant_cycle_count", v.relevant_cycle_count)
      .field("fused_rings", v.fused_rings)
      .field("num_fused_bonds", v.num_fused_bonds)
      .finish();
}

// Atoms and bonds print through their query forms, so one call can write a whole tree of nested
// graphs. The conformer order is printed as it is stored, and an absent one is not filled in from
// the conformer lists.
bool debug_fmt(DebugFormatter& f, const QueryGraph& v) {
  return DebugRecord(f, "QueryGraph")
      .field("atoms", v.atoms)
      .field("bonds", v.bonds)
      .field("adjacency", v.adjacency)
      .field("props", v.props)
      .field("conformers_2d", v.conformers_2d)
      .field("conformers_3d", v.conformers_3d)
      .field("source_conformer_order", v.source_conformer_order)
      .field("stereo_groups", v.stereo_groups)
      .field("substance_groups", v.substance_groups)
      .field("source_ring_info", v.source_ring_info)
      .finish();
}

}  // namespace quillmere::model
