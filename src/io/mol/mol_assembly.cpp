// Symbol classes, the block conformer, header properties and the form of a read block, shared by
// the V2000 and V3000 readers.
#include "mol/mol_assembly.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "mol/mol_fields.hpp"
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/model/property_keys.hpp"
#include "mol/mol_query.hpp"

namespace quillmere::io::detail {

namespace {

using model::AtomPredicateTree;

// Hydrogen (1) is left out because callers add it through `extra` when they want it, so "M" and
// "MH" share one table. The table is used negated: a number missing from it counts as a metal, as
// germanium (32) does, while 0 is listed so that atomic number 0 does not.
constexpr std::array<std::uint8_t, 22> k_non_metals{0,  2,  5,  6,  7,  8,  9,  10, 14, 15, 16,
                                                    17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86};
constexpr std::array<std::uint8_t, 5> k_halogens{9, 17, 35, 53, 85};

// Names match exactly, case included: "ALK" and "Alkyl" are found, "alkyl" is not. The search is
// linear, so the order carries no meaning, but the array size does: removing a name without
// lowering 68 would leave an empty view at the end, and the empty symbol would then pass as a
// group name.
constexpr std::array<std::string_view, 68> k_generic_group_names{"G",
                                                                 "GH",
                                                                 "G*",
                                                                 "GH*",
                                                                 "ALK",
                                                                 "ALH",
                                                                 "AEL",
                                                                 "AEH",
                                                                 "AYL",
                                                                 "AYH",
                                                                 "CBC",
                                                                 "CBH",
                                                                 "CAL",
                                                                 "CAH",
                                                                 "CEL",
                                                                 "CEH",
                                                                 "ARY",
                                                                 "ARH",
                                                                 "CYC",
                                                                 "CYH",
                                                                 "ACY",
                                                                 "ACH",
                                                                 "ABC",
                                                                 "ABH",
                                                                 "AHC",
                                                                 "AHH",
                                                                 "AOX",
                                                                 "AOH",
                                                                 "CHC",
                                                                 "CHH",
                                                                 "HAR",
                                                                 "HAH",
                                                                 "CXX",
                                                                 "CXH",
                                                                 "Group",
                                                                 "Alkyl",
                                                                 "GroupH",
                                                                 "Group*",
                                                                 "AlkylH",
                                                                 "Cyclic",
                                                                 "Alkoxy",
                                                                 "GroupH*",
                                                                 "Alkenyl",
                                                                 "Alkynyl",
                                                                 "CyclicH",
                                                                 "Acyclic",
                                                                 "AlkoxyH",
                                                                 "AlkenylH",
                                                                 "AlkynylH",
                                                                 "AcyclicH",
                                                                 "Carboaryl",
                                                                 "CarboarylH",
                                                                 "Heteroaryl",
                                                                 "Carbocyclic",
                                                                 "HeteroarylH",
                                                                 "CarbocyclicH",
                                                                 "Carboacyclic",
                                                                 "Heterocyclic",
                                                                 "NoCarbonRing",
                                                                 "CarboacyclicH",
                                                                 "Heteroacyclic",
                                                                 "HeterocyclicH",
                                                                 "NoCarbonRingH",
                                                                 "HeteroacyclicH",
                                                                 "Carbocycloalkyl",
                                                                 "CarbocycloalkylH",
                                                                 "Carbocycloalkenyl",
                                                                 "CarbocycloalkenylH"};

// One leaf per number, joined by "or"; `extra` adds one more number without a second table.
AtomPredicateTree any_of_numbers(std::span<const std::uint8_t> numbers, std::optional<std::uint8_t> extra) {
  std::vector<AtomPredicateTree> operands;
  operands.reserve(numbers.size() + 1);
  for (std::uint8_t z : numbers) operands.push_back(atomic_number_leaf(z));
  if (extra) operands.push_back(atomic_number_leaf(*extra));
  return AtomPredicateTree::any_of(std::move(operands));
}

}  // namespace

AtomPredicateTree atomic_number_leaf(std::uint8_t atomic_number) {
  return AtomPredicateTree(model::AtomPredicate::AtomicNumber{atomic_number});
}

// Matches the whole symbol, case included; nothing is returned for a symbol that is not one of
// these eight. The trailing "H" lets hydrogen in: "A" is anything but 1 and "AH" anything at all,
// "X" is a halogen and "XH" a halogen or 1. For the negated classes this means taking 1 out of the
// excluded numbers: "M" rejects oxygen (8) and hydrogen and accepts iron (26), while "MH" accepts
// hydrogen too.
std::optional<AtomPredicateTree> query_symbol_predicate(std::string_view s) {
  if (s == "A") return AtomPredicateTree::negate(atomic_number_leaf(1));
  if (s == "AH") return AtomPredicateTree(model::AtomPredicate::Any{});
  if (s == "Q") {
    const std::array<std::uint8_t, 2> cz{6, 1};
    return AtomPredicateTree::negate(any_of_numbers(cz, std::nullopt));
  }
  if (s == "QH") return AtomPredicateTree::negate(atomic_number_leaf(6));
  if (s == "M") return AtomPredicateTree::negate(any_of_numbers(k_non_metals, 1));
  if (s == "MH") return AtomPredicateTree::negate(any_of_numbers(k_non_metals, std::nullopt));
  if (s == "X") return any_of_numbers(k_halogens, std::nullopt);
  if (s == "XH") return any_of_numbers(k_halogens, 1);
  return std::nullopt;
}

bool is_generic_group_name(std::string_view s) noexcept {
  return std::ranges::find(k_generic_group_names, s) != k_generic_group_names.end();
}

namespace {

// The element of each one-letter symbol "A" to "Z", as `Element::from_symbol` reads it; most atoms
// of a Mol block have one.
constexpr std::array<std::optional<types::Element>, 26> k_one_letter_elements = [] {
  // Built at compile time, so `from_symbol` has to stay usable in constant expressions. A letter
  // that is no element's symbol keeps an empty entry, which `lookup_element` hands back as its
  // answer.
  std::array<std::optional<types::Element>, 26> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char letter = static_cast<char>('A' + i);
    out[i] = types::Element::from_symbol(std::string_view(&letter, 1));
  }
  return out;
}();

}  // namespace

// One capital letter is answered from the table, and a two-letter symbol with a capital second
// letter is retried in the usual spelling. Everything else, the empty symbol included, goes to
// `from_symbol` unchanged.
std::optional<types::Element> lookup_element(std::string_view symbol) {
  if (symbol.size() == 1 && symbol[0] >= 'A' && symbol[0] <= 'Z')
    return k_one_letter_elements[static_cast<std::size_t>(symbol[0] - 'A')];
  if (symbol.size() == 2 && symbol[1] >= 'A' && symbol[1] <= 'Z') {
    // Only the second letter is lowered: "CL" is looked up as "Cl", but "cL" as "cl", since the
    // first letter is kept as written.
    const std::array<char, 2> lowered{symbol[0], static_cast<char>(symbol[1] - 'A' + 'a')};
    return types::Element::from_symbol(std::string_view(lowered.data(), 2));
  }
  return types::Element::from_symbol(symbol);
}

Result<void, SdfReadError> count_query_item(MolAtomRow& row) {
  // The count goes up before the test, so the item that reaches the limit is still accepted and
  // the next one fails. The message spells the limit out in words of its own and has to change
  // with the constant.
  if (++row.query_items > k_max_atom_query_items)
    return fail(SdfReadError::Unsupported{"more than 256 query features on one atom"});
  return {};
}

// Gives exactly one conformer, in one of three forms: flat points marked 2D, points with z kept
// but marked 2D, or points marked 3D. A wedge bond overrules only the program line's "3D"; a z
// value beyond 0.001 still makes the block 3D.
model::CoordinateBlock block_conformer(std::span<const MolAtomRow> atoms, std::string_view program_line,
                                       bool wedge_bonds_seen) {
  const auto points_3d = [&](bool is_3d) {
    model::Conformer3D c;
    c.is_3d = is_3d;
    c.coords.reserve(atoms.size());
    for (const MolAtomRow& r : atoms) c.coords.push_back({r.x, r.y, r.z});
    return c;
  };
  // "3D" or "3d" in columns 21 and 22 of the program line, read as two bytes (a comparison of views
  // calls memcmp); a z value far from zero says 3D as well.
  const bool line_says_3d = program_line.size() >= 22 && program_line[20] == '3' &&
                            (program_line[21] == 'D' || program_line[21] == 'd') && !wedge_bonds_seen;
  // When the program line decides for 3D, the z values are not tested, so a block whose z values
  // are all zero is still marked 3D.
  model::CoordinateBlock block;
  if (!line_says_3d) {
    // Most blocks are flat drawings, every z a positive zero: their points are taken in the pass that
    // tests the z values, and dropped for the 3D conformer when one is not.
    bool is_3d = false;
    // `flat` is stricter than "not 3D": z = 0.0005 or -0.0 clears it without setting `is_3d`, and
    // so does a NaN, which fails the comparison with 0.001. With no atoms it stays true and the
    // result is an empty 2D conformer.
    bool flat = true;
    model::Conformer2D c;
    c.coords.resize(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      const MolAtomRow& r = atoms[i];
      // The comparison is strict and ignores the sign: z = -0.002 says 3D, a z equal to the
      // constant does not.
      is_3d |= std::fabs(r.z) > 0.001;
      flat &= std::bit_cast<std::uint64_t>(r.z) == 0;  // +0.0 alone
      c.coords[i] = {r.x, r.y};
    }
    if (!is_3d && flat) {
      block.conformers_2d.push_back(std::move(c));
      block.source_coordinate_dim = types::CoordinateDimension::TwoD;
      return block;
    }
    if (!is_3d) {
      // Some z is not a positive zero, yet none is far from it: the points keep their z, not marked 3D.
      block.conformers_3d.push_back(points_3d(false));
      // The points sit in the 3D list while the dimension says 2D. Code that asks whether a block
      // is 3D has to read the dimension, as `assemble_query_block` does, not look for which list
      // is filled.
      block.source_coordinate_dim = types::CoordinateDimension::TwoD;
      return block;
    }
  }
  // Reached either from the program line or from a z value found in the pass above.
  block.conformers_3d.push_back(points_3d(true));
  block.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  return block;
}

namespace {

// The positions of `keys` in ascending key order (bytes as unsigned, then length).
template <std::size_t N>
constexpr std::array<std::uint32_t, N> key_order_of(std::span<const std::string_view, N> keys) {
  // Sorts positions and leaves the keys in place: keys "b", "a", "c" give 1, 0, 2, the position of
  // the smallest key first. The keys have to differ, because the sort does not fix the order of
  // equal ones.
  std::array<std::uint32_t, N> order{};
  for (std::uint32_t i = 0; i < N; ++i) order[i] = i;
  std::ranges::sort(order, [keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  return order;
}

}  // namespace

// The title becomes `name` and is not put into the property store here; only the query form copies
// it there later. The other header texts go into the store under fixed keys, the chiral flag as
// decimal text, so 1 is stored as "1".
Result<MolProperties, SdfReadError> header_properties(std::string_view title, std::string_view program,
                                                      std::string_view comment, std::uint32_t chiral_flag,
                                                      bool needs_query_scan) {
  // Filled where it is returned, so that it is not moved out of a local and destroyed after.
  Result<MolProperties, SdfReadError> made(std::in_place);
  MolProperties& properties = *made;
  // The name is set even when the title line is empty, so a blank title gives an empty name, not
  // an absent one.
  properties.name.emplace(without_byte_order_mark(title));
  // The header's texts go into the store in one step, in the order inserting them gives; the block
  // has room for the computed list and the values the perception adds, so it is not grown later.
  // Most blocks need no query scan, and their store no mark of it.
  const std::string chiral = decimal_text(chiral_flag);
  // The query-scan key has to stay last: a block without the mark takes only the first three keys,
  // and `texts` below lists its values in the same positions.
  static constexpr std::array<std::string_view, 4> keys{model::keys::k_mol_file_info, model::keys::k_mol_file_comments,
                                                        model::keys::k_mol_file_chiral_flag,
                                                        model::keys::k_needs_query_scan};
  // The keys are fixed, so their order is found once, here, for both counts of them.
  constexpr std::array<std::uint32_t, 3> order_of_three = key_order_of(std::span(keys).first<3>());
  // The order of four cannot be cut down to serve for three, since the position 3 may stand
  // anywhere in it; hence one array for each count.
  constexpr std::array<std::uint32_t, 4> order_of_four = key_order_of(std::span(keys));
  // `chiral` is a named local because this array holds only a view of it, which has to stay valid
  // through `fill_texts`.
  const std::array<std::string_view, 4> texts{program, comment, chiral, "1"};
  // Keys, texts and order all have to be of this length, so the three selections below follow the
  // same flag.
  const std::size_t held = needs_query_scan ? 4 : 3;
  properties.props.fill_texts(std::span(keys).first(held), std::span(texts).first(held), 8,
                              needs_query_scan ? std::span<const std::uint32_t>(order_of_four)
                                               : std::span<const std::uint32_t>(order_of_three));
  return made;
}

namespace {

// Turns every row into its query counterpart, the plain ones too, since one query atom or bond
// makes the whole block a query graph. The rows and the other parts are moved from along the way,
// so after a failure the caller cannot use them again.
Result<MolBlockContents, SdfReadError> assemble_query_block(
    std::span<MolAtomRow> atom_rows, std::span<MolBondRow> bond_rows, std::vector<model::SubstanceGroup>&& groups,
    std::vector<model::StereoGroup>&& stereo_groups, model::CoordinateBlock&& coordinates, MolProperties&& properties) {
  std::vector<model::QueryAtom> atoms;
  atoms.reserve(atom_rows.size());
  for (MolAtomRow& r : atom_rows) {
    model::QueryAtom q;
    q.id = r.atom.id;
    // The identity comes from the row's element even when the row has a query; what the atom
    // matches is then told by the predicate alone.
    q.identity = model::AtomIdentity::element(r.atom.element);
    if (r.query) {
      q.predicate = std::move(*r.query);
      q.predicate_origin = model::PredicateOrigin::Explicit;
      // The mark is set on the row's properties before they are moved into `q` below; set
      // afterwards, it would be lost with the emptied row.
      QM_TRY_VOID(set_atom_text_property(r.atom.properties.props, model::keys::k_mol_file_atom_query, "1"));
    } else {
      // A plain atom matches its own element: an oxygen row gets the leaf for atomic number 8. The
      // origin records that this predicate was derived and not read from the block.
      q.predicate = atomic_number_leaf(r.atom.element.atomic_number());
      q.predicate_origin = model::PredicateOrigin::CarrierDerived;
    }
    q.properties = std::move(r.atom.properties);
    atoms.push_back(std::move(q));
  }
  std::vector<model::QueryBond> bonds;
  bonds.reserve(bond_rows.size());
  for (MolBondRow& r : bond_rows) {
    // Worked out before the call because the bond is moved in the same argument list, whose
    // evaluation order is not fixed; read there, the order might come from a bond already moved
    // from.
    model::BondPredicateTree fallback = bond_order_predicate(r.bond.order);
    bonds.push_back(model::QueryBond::from_bond(std::move(r.bond), std::move(fallback)));
  }
  // The store needs the name before the graph is built from it. This has to read `properties.name`
  // while it is still whole, as it is moved into the result at the end.
  if (properties.name) QM_TRY_VOID(set_molecule_text_property(properties.props, model::keys::k_name, *properties.name));
  // Taken from the dimension, so points that kept a tiny z in the 3D list still give false.
  const bool is_3d = coordinates.source_coordinate_dim == types::CoordinateDimension::ThreeD;
  auto graph = build_query_graph_from_rows(std::move(atoms), std::move(bonds), properties.props,
                                           std::move(coordinates.conformers_2d), std::move(coordinates.conformers_3d),
                                           std::move(stereo_groups));
  if (!graph) return fail(SdfReadError::QueryGraph{std::move(graph).error()});
  // This step fails with a narrower error than the other two, so it is wrapped as a coordinate
  // validation error to be reported as `QueryGraph` like them.
  if (auto r = graph->set_source_conformer_order(std::nullopt); !r)
    return fail(SdfReadError::QueryGraph{errors::ModelValidationError::CoordinateValidation{std::move(r).error()}});
  // Substance groups are not among the arguments of the graph builder, so they are attached once
  // the graph exists.
  if (auto r = graph->set_substance_groups(std::move(groups)); !r)
    return fail(SdfReadError::QueryGraph{std::move(r).error()});
  return QueryMolBlock{.graph = *std::move(graph),
                       .name = std::move(properties.name),
                       .sdf_data_fields = {},
                       .sdf_property_lists = {},
                       .is_3d = is_3d};
}

}  // namespace

Result<MolBlockContents, SdfReadError> assemble_mol_block(
    std::span<MolAtomRow> atom_rows, std::span<MolBondRow> bond_rows, std::vector<model::SubstanceGroup>&& groups,
    std::vector<model::StereoGroup>&& stereo_groups, model::CoordinateBlock&& coordinates, MolProperties&& properties) {
  // The rows are asked for a query as they are moved, in one pass each; a query row, which nearly
  // no block has, gives the rows moved so far back for the query form.
  std::vector<model::Atom> atom_list;
  // The result holds a `ConcreteMolBlock` when no row carries a query, otherwise a
  // `QueryMolBlock`. The caller's rows are used up in both cases, and on failure as well.
  atom_list.reserve(atom_rows.size());
  std::vector<model::Bond> bond_list;
  bond_list.reserve(bond_rows.size());
  // Items were moved in row order, so item i goes back to row i, and rows past the list's end were
  // never touched. If the atom row at index 3 has the query, three atoms return to rows 0 to 2 and
  // no bond has moved yet; if a bond row has it, all atoms return first. This moves the groups,
  // coordinates and properties away, so its result has to be returned at once.
  const auto query_form = [&] {
    for (std::size_t i = 0; i < atom_list.size(); ++i) atom_rows[i].atom = std::move(atom_list[i]);
    for (std::size_t k = 0; k < bond_list.size(); ++k) bond_rows[k].bond = std::move(bond_list[k]);
    return assemble_query_block(atom_rows, bond_rows, std::move(groups), std::move(stereo_groups),
                                std::move(coordinates), std::move(properties));
  };
  for (MolAtomRow& r : atom_rows) {
    // The test comes before the move, so the row that triggers the query form still holds its own
    // atom.
    if (r.query) [[unlikely]]
      return query_form();
    atom_list.push_back(std::move(r.atom));
  }
  for (MolBondRow& r : bond_rows) {
    // An atom's query lies beside the atom in its row, but a bond's lies in the bond itself and
    // travels with it, so this too has to be asked before the move.
    if (r.bond.query().has_value()) [[unlikely]]
      return query_form();
    bond_list.push_back(std::move(r.bond));
  }
  // From here there is no way back to the query form, because the lists and groups are given up.
  // That is why both passes finish first.
  auto topology = model::Topology::from_parts(std::move(atom_list), std::move(bond_list), std::move(groups),
                                              std::move(stereo_groups));
  // The coordinates and properties are moved only after this test, into the finished block.
  if (!topology) return fail(SdfReadError::Topology{std::move(topology).error()});
  // Made in the result's own storage: a block built beside it would be moved in and destroyed.
  return Result<MolBlockContents, SdfReadError>(std::in_place, std::in_place_type<ConcreteMolBlock>,
                                                *std::move(topology), std::move(coordinates), std::move(properties));
}

}  // namespace quillmere::io::detail
