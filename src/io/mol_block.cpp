// V2000 Mol block reader: header, counts line, atom and bond blocks, then the property lines, the
// coordinates and the concrete or query form of the result.
#include "quillmere/io/mol_block.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "mol_fields.hpp"
#include "mol_query.hpp"
#include "mol_rows.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "quillmere/model/property_keys.hpp"
#include "v2000_properties.hpp"

namespace quillmere::io {

namespace {

using detail::MolAtomRow;
using detail::MolBondRow;
using detail::parse_error;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using types::BondDirection;
using types::BondOrder;
using types::PropertyText;

// Atomic number 1 is absent from this table because the symbols built on it differ only in
// hydrogen: M adds it as an extra excluded number, MH leaves it out and so also matches hydrogen.
// The entry 0 keeps an atom without an element from matching either one.
constexpr std::array<std::uint8_t, 22> k_non_metals{0,  2,  5,  6,  7,  8,  9,  10, 14, 15, 16,
                                                    17, 18, 33, 34, 35, 36, 52, 53, 54, 85, 86};
constexpr std::array<std::uint8_t, 5> k_halogens{9, 17, 35, 53, 85};

// Names are compared whole and with case, so "ALK" and "Alkyl" each need their own entry, as do
// the forms with a trailing H or *.
constexpr std::array<std::string_view, 68> k_generic_group_names{
    "G",        "GH",        "G*",        "GH*",         "ALK",           "ALH",           "AEL",
    "AEH",      "AYL",       "AYH",       "CBC",         "CBH",           "CAL",           "CAH",
    "CEL",      "CEH",       "ARY",       "ARH",         "CYC",           "CYH",           "ACY",
    "ACH",      "ABC",       "ABH",       "AHC",         "AHH",           "AOX",           "AOH",
    "CHC",      "CHH",       "HAR",       "HAH",         "CXX",           "CXH",           "Group",
    "Alkyl",    "GroupH",    "Group*",    "AlkylH",      "Cyclic",        "Alkoxy",        "GroupH*",
    "Alkenyl",  "Alkynyl",   "CyclicH",   "Acyclic",     "AlkoxyH",       "AlkenylH",      "AlkynylH",
    "AcyclicH", "Carboaryl", "CarboarylH", "Heteroaryl", "Carbocyclic",   "HeteroarylH",   "CarbocyclicH",
    "Carboacyclic", "Heterocyclic", "NoCarbonRing", "CarboacyclicH", "Heteroacyclic", "HeterocyclicH",
    "NoCarbonRingH", "HeteroacyclicH", "Carbocycloalkyl", "CarbocycloalkylH", "Carbocycloalkenyl",
    "CarbocycloalkenylH"};

bool is_generic_group_name(std::string_view s) noexcept {
  return std::ranges::find(k_generic_group_names, s) != k_generic_group_names.end();
}

AtomPredicateTree atomic_number_leaf(std::uint8_t z) { return AtomPredicateTree(AtomPredicate::AtomicNumber{z}); }

// Builds an "is one of" tree with one leaf per number. The extra number lets two symbols share a
// table and differ in one element, as X and XH do; the reserve leaves room for it.
AtomPredicateTree any_of_numbers(std::span<const std::uint8_t> numbers, std::optional<std::uint8_t> extra) {
  std::vector<AtomPredicateTree> operands;
  operands.reserve(numbers.size() + 1);
  for (std::uint8_t z : numbers) operands.push_back(atomic_number_leaf(z));
  if (extra) operands.push_back(atomic_number_leaf(*extra));
  return AtomPredicateTree::any_of(std::move(operands));
}

// The query of the A, Q, M and X symbol families, and of "*", "AH" and "R".
std::optional<AtomPredicateTree> query_symbol_predicate(std::string_view s) {
  // A is "anything but hydrogen", written as a negation, so an atom with atomic number 0 matches
  // it too.
  if (s == "A") return AtomPredicateTree::negate(atomic_number_leaf(1));
  if (s == "AH" || s == "*" || s == "R") return AtomPredicateTree(AtomPredicate::Any{});
  if (s == "Q") {
    // Q excludes carbon and hydrogen, while QH excludes carbon alone and therefore accepts
    // hydrogen.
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

std::string element_not_found(std::string_view symbol) { return "Element '" + std::string(symbol) + "' not found"; }

// Takes a two-letter symbol whose second letter is a capital as well: "CL" is looked up as "Cl".
// Symbols of other lengths go to the table as written. An unknown symbol gives an empty result,
// and the caller decides whether that is an error.
std::optional<types::Element> lookup_element(std::string_view symbol) {
  if (symbol.size() == 2 && symbol[1] >= 'A' && symbol[1] <= 'Z') {
    const std::array<char, 2> lowered{symbol[0], static_cast<char>(symbol[1] - 'A' + 'a')};
    return types::Element::from_symbol(std::string_view(lowered.data(), 2));
  }
  return types::Element::from_symbol(symbol);
}

std::string_view trim_ascii_space(std::string_view s) noexcept {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Sets element, isotope, query, no_implicit and label from the symbol of an atom line.
Result<void, SdfReadError> classify_symbol(MolAtomRow& row, std::string_view symbol, bool strict) {
  // The order of the tests below matters. Query symbols, isotope letters, R groups and generic
  // names are recognised first, and only what is left is looked up as an element, where an unknown
  // name is an error or a label depending on strictness.
  model::AtomProperties& p = row.atom.properties;
  if (symbol.empty()) return fail(parse_error(element_not_found(symbol)));
  const auto set_label = [&](std::string_view key) {
    return detail::set_atom_text_property(p.props, key, std::string(symbol));
  };
  // The row starts from the default element, so the branches that return without setting one
  // (query symbols, L, LP, R groups, generic names) all leave the same placeholder.
  row.atom.element = types::Element();
  // The query replaces whatever the row held, and no_implicit goes with it. R is the one symbol of
  // this family that also keeps its text as a dummy label.
  if (auto q = query_symbol_predicate(symbol)) {
    row.query = std::move(*q);
    p.no_implicit = true;
    if (symbol == "R") return set_label(model::keys::k_dummy_label);
    return {};
  }
  // D and T are stored as hydrogen with isotope 2 or 3. A nonzero mass difference on the same atom
  // line is applied later and replaces that isotope.
  if (symbol == "D" || symbol == "T") {
    row.atom.element = *types::Element::from_atomic_number(1);
    p.isotope = static_cast<std::uint16_t>(symbol == "D" ? 2 : 3);
    return {};
  }
  // L leaves the row without query or label. It has to return before the element lookup, which
  // would otherwise decide between an error and a dummy label.
  if (symbol == "L") return {};
  // This is a text comparison, so it admits "R1" and "R12" but not "R#" or "Ra", because '#' sorts
  // before '0' and 'a' after '9'. Something like "R1a" still gets through, which is why the digits
  // are tested again below.
  if (symbol[0] == 'R' && symbol >= "R0" && symbol <= "R99") {
    const std::string_view digits = symbol.substr(1, 2);
    const bool all_digits = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) {
      std::uint16_t n = 0;
      for (char c : digits) n = static_cast<std::uint16_t>(n * 10 + (c - '0'));
      // The group number is kept in the isotope: "R12" gives isotope 12. R0 leaves the isotope
      // unset, so only its label tells it apart from other dummies.
      if (n != 0) p.isotope = n;
    }
    return set_label(model::keys::k_dummy_label);
  }
  if (symbol == "LP") return {};
  if (symbol == "R#" || symbol == "Pol" || symbol == "Mod") return set_label(model::keys::k_dummy_label);
  // A generic group becomes a query for atomic number 0, and its name goes under the atom label
  // key rather than the dummy label key used for R groups.
  if (is_generic_group_name(symbol)) {
    row.query = atomic_number_leaf(0);
    return set_label(model::keys::k_atom_label);
  }
  if (auto e = lookup_element(symbol)) {
    row.atom.element = *e;
    return {};
  }
  // A lenient read keeps an unknown symbol as a labelled atom with the placeholder element, so the
  // text survives and the block can still be read.
  if (strict) return fail(parse_error(element_not_found(symbol)));
  return set_label(model::keys::k_dummy_label);
}

// Coordinates columns: each field may hold only digits, signs, separators and blanks.
Result<double, SdfReadError> read_coordinate(std::string_view line, std::size_t start, std::uint64_t number) {
  // The field is cut at a NUL before the character test, so bytes after one are not checked.
  // Exponents are refused here: the 'e' of "1e5" is not among the accepted characters.
  const std::string_view field = detail::cut_at_nul(detail::column_field(line, start, 10));
  for (char c : field) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == ' '))
      return fail(parse_error("Cannot process coordinates on line " + std::to_string(number)));
  }
  return parse_float_prefix(field);
}

// A signed field read only when the line reaches `min_length` and the field is not exactly "  0" or
// " 0"; nothing otherwise.
Result<std::optional<std::int32_t>, SdfReadError> optional_signed(std::string_view line, std::size_t start,
                                                                  std::size_t width, std::size_t min_length,
                                                                  std::uint64_t number) {
  // A short line is not an error for an optional column. With start 36, width 3 and minimum length
  // 39, a line of 38 characters gives nothing even though two characters of the field are there.
  if (line.size() < min_length || detail::is_absent_field(detail::column_field(line, start, width)))
    return std::optional<std::int32_t>{};
  QM_TRY(const std::int32_t v, detail::read_signed_field(line, start, width, number));
  return std::optional<std::int32_t>{v};
}

// Reads one atom line by fixed columns: the coordinates, the symbol, then the optional numeric
// fields. The row index becomes the atom id that bond lines refer to. The symbol has to be
// classified before the fields that depend on its element or query are applied.
Result<MolAtomRow, SdfReadError> read_atom_line(std::string_view line, std::uint64_t number, std::uint64_t row_index,
                                                bool strict) {
  // The symbol starts at column 31 counted from zero, so 32 characters guarantee at least one
  // character of it and 34 the whole three-character field.
  if (line.size() < 32 || (strict && line.size() < 34)) {
    return fail(parse_error("Atom line too short: '" + std::string(line) + "' on line " + std::to_string(number)));
  }
  MolAtomRow row;
  row.atom.id = AtomId{row_index};
  QM_TRY(row.x, read_coordinate(line, 0, number));
  QM_TRY(row.y, read_coordinate(line, 10, number));
  QM_TRY(row.z, read_coordinate(line, 20, number));
  const std::string_view symbol = trim_ascii_space(detail::column_field(line, 31, 3));
  QM_TRY(const auto mass_difference, optional_signed(line, 34, 2, 36, number));
  QM_TRY(const auto charge_code, optional_signed(line, 36, 3, 39, number));
  QM_TRY(const auto hydrogen_count, optional_signed(line, 42, 3, 45, number));
  // The three fields above are parsed before the symbol is classified, so a line with both a
  // malformed number and an unknown symbol reports the number.
  QM_TRY_VOID(classify_symbol(row, symbol, strict));

  model::AtomProperties& p = row.atom.properties;
  if (const std::int32_t c = charge_code.value_or(0); c != 0) {
    // The charge is 4 minus the code: code 1 gives +3, code 5 gives -1, and code 4 gives 0. The
    // limits are the codes whose result still fits a signed byte, since -123 gives 127 and 132
    // gives -128.
    if (c < -123 || c > 132)
      return fail(SdfReadError::Unsupported{"V2000 charge code is outside the detached formal-charge model"});
    p.formal_charge = static_cast<std::int8_t>(4 - c);
  }
  if (const std::int32_t h = hydrogen_count.value_or(0); h >= 1) {
    // The stored operand is h - 1 in eight bits, so 256 is the largest field value that fits,
    // giving 255.
    if (h > 256) return fail(SdfReadError::Unsupported{"V2000 hydrogen count is outside the detached query model"});
    p.no_implicit = true;
    // The field is one more than the count it speaks of: 1 asks for exactly zero implicit
    // hydrogens, and 3 passes 2 to the bounded predicate.
    AtomPredicateTree leaf = h == 1 ? AtomPredicateTree(AtomPredicate::ImplicitHydrogenCount{0})
                                    : AtomPredicateTree(AtomPredicate::ImplicitHydrogenCountLessEqual{
                                          static_cast<std::uint8_t>(h - 1)});
    // An atom that had no query becomes one here. Its own element query is joined to the hydrogen
    // condition, because the condition alone would match atoms of other elements.
    if (!row.query) {
      std::vector<AtomPredicateTree> pair;
      pair.push_back(detail::atom_query_of(row.atom));
      pair.push_back(std::move(leaf));
      row.query = AtomPredicateTree::all_of(std::move(pair));
    } else if (const AtomPredicate* any = row.query->leaf(); any != nullptr && any->get_if<AtomPredicate::Any>()) {
      // "Any atom" adds nothing to a conjunction, so the hydrogen condition takes its place
      // instead of being joined to it.
      row.query = std::move(leaf);
    } else {
      std::vector<AtomPredicateTree> pair;
      pair.push_back(std::move(*row.query));
      pair.push_back(std::move(leaf));
      row.query = AtomPredicateTree::all_of(std::move(pair));
    }
  }
  if (const std::int32_t d = mass_difference.value_or(0); d != 0) {
    // The offset counts from the element's common isotope, so this needs the element set by
    // classify_symbol. With a common isotope of 12, a field of 1 gives isotope 13. The sum is made
    // in 64 bits so that an extreme field cannot overflow before the range test.
    const std::int64_t sum = std::int64_t{core::common_isotope(row.atom.element)} + d;
    if (sum < 0 || sum > 65535) {
      return fail(SdfReadError::Unsupported{
          "V2000 negative isotope offset is not representable in the detached isotope model"});
    }
    // A sum of zero means no isotope, so it clears one that the symbol may have set.
    if (sum == 0) {
      p.isotope.reset();
    } else {
      p.isotope = static_cast<std::uint16_t>(sum);
    }
  }
  QM_TRY(const auto parity, optional_signed(line, 39, 3, 42, number));
  // Parity is kept twice, as a number on the atom and as text in its property list. A zero field
  // in its usual spelling counts as absent and sets neither.
  if (parity) {
    p.mol_parity = *parity;
    QM_TRY_VOID(detail::set_atom_text_property(p.props, model::keys::k_mol_parity, detail::decimal_text(*parity)));
  }
  struct KeyedField {
    std::size_t start;
    std::string_view key;
  };
  // Each entry is a start column and the property that receives the three-character field as text.
  // The map number at 60 and the inversion flag at 63 lie between these columns but are read
  // separately, as they also have typed members.
  constexpr std::array<KeyedField, 5> k_keyed{{{45, model::keys::k_mol_stereo_care},
                                               {48, model::keys::k_mol_tot_valence},
                                               {54, model::keys::k_mol_rxn_role},
                                               {57, model::keys::k_mol_rxn_component},
                                               {66, model::keys::k_mol_rxn_exachg}}};
  for (const KeyedField& f : k_keyed) {
    QM_TRY(const auto v, optional_signed(line, f.start, 3, f.start + 3, number));
    // A zero can get here only in a spelling other than the absent one. It is dropped for these
    // fields except stereo care, where an explicit zero is stored.
    if (!v || (*v == 0 && f.key != model::keys::k_mol_stereo_care)) continue;
    QM_TRY_VOID(detail::set_atom_text_property(p.props, f.key, detail::decimal_text(*v)));
  }
  QM_TRY(const auto map_number, optional_signed(line, 60, 3, 63, number));
  if (map_number) {
    // The atom model holds the map number unsigned, so a negative one is refused before the cast
    // could turn it into a large positive number.
    if (*map_number < 0) {
      return fail(SdfReadError::Unsupported{
          "negative V2000 atom-map number is not representable in the detached atom model"});
    }
    p.atom_map = static_cast<std::uint32_t>(*map_number);
    QM_TRY_VOID(detail::set_atom_text_property(p.props, model::keys::k_mol_atom_map_number, detail::decimal_text(*map_number)));
  }
  QM_TRY(const auto inversion, optional_signed(line, 63, 3, 66, number));
  if (inversion) p.mol_inversion_flag = *inversion;
  return row;
}

// What a bond type code means for the bond. At most one of `either` and `any` is set, and when one
// is, the order is Unspecified and the meaning lies in the query built from it.
struct BondTypeRow {
  BondOrder order;
  bool aromatic;
  std::optional<std::array<BondOrder, 2>> either;  // OrderIn of two orders
  bool any;
};

BondTypeRow bond_type_row(std::uint32_t t) {
  switch (t) {
    case 0: return {BondOrder::Unspecified, false, std::nullopt, false};
    case 1: return {BondOrder::Single, false, std::nullopt, false};
    case 2: return {BondOrder::Double, false, std::nullopt, false};
    case 3: return {BondOrder::Triple, false, std::nullopt, false};
    case 4: return {BondOrder::Aromatic, true, std::nullopt, false};
    case 5: return {BondOrder::Unspecified, false, std::array{BondOrder::Single, BondOrder::Double}, false};
    case 6: return {BondOrder::Unspecified, false, std::array{BondOrder::Single, BondOrder::Aromatic}, false};
    case 7: return {BondOrder::Unspecified, false, std::array{BondOrder::Double, BondOrder::Aromatic}, false};
    case 9: return {BondOrder::Dative, false, std::nullopt, false};
    default: return {BondOrder::Unspecified, false, std::nullopt, true};  // 8, and 10 and above
  }
}

// Reads one bond line against atoms that are already complete: their number bounds the endpoints,
// and their stereo care marks can pass to the bond. The wedge flag is only ever raised here, so
// one true value lasts through later bonds.
Result<MolBondRow, SdfReadError> read_bond_line(std::string_view line, std::uint64_t number, std::uint64_t bond_index,
                                                std::span<const MolAtomRow> atoms, bool& wedge_bonds_seen) {
  if (line.size() < 9)
    return fail(parse_error("Bond line too short: '" + std::string(line) + "' on line " + std::to_string(number)));
  QM_TRY(const std::uint32_t a, detail::read_unsigned_field(line, 0, number));
  QM_TRY(const std::uint32_t b, detail::read_unsigned_field(line, 3, number));
  const std::uint64_t n = atoms.size();
  // Endpoints are numbered from 1 in the file and ids from 0, so the test must come before the
  // subtractions below: an endpoint of 0 would wrap around. With 3 atoms, 1 to 3 are accepted and
  // become ids 0 to 2.
  if (a < 1 || a > n || b < 1 || b > n)
    return fail(SdfReadError::Field{.kind = "bond endpoint", .line = number, .value = std::string(line)});
  QM_TRY(const std::uint32_t t, detail::read_unsigned_field(line, 6, number));
  MolBondRow row;
  model::Bond& bond = row.bond;
  bond.id = BondId{bond_index};
  bond.begin = AtomId{a - 1};
  bond.end = AtomId{b - 1};
  const BondTypeRow type = bond_type_row(t);
  bond.order = type.order;
  bond.is_aromatic = type.aromatic;
  std::optional<BondPredicateTree> query;
  if (type.either) {
    query = BondPredicateTree(BondPredicate::OrderIn{{(*type.either)[0], (*type.either)[1]}});
  } else if (type.any) {
    query = BondPredicateTree(BondPredicate::Any{});
  }
  // The original type number is kept as text because several codes map to the same order. Types 5,
  // 6 and 8 all become Unspecified, for example.
  QM_TRY_VOID(detail::set_bond_text_property(bond.properties, model::keys::k_mol_file_bond_type, detail::decimal_text(t)));
  if (t >= 5 && t <= 7) QM_TRY_VOID(detail::set_bond_text_property(bond.properties, model::keys::k_mol_file_bond_query, "1"));

  const auto field = [&](std::size_t start) { return detail::column_field(line, start, 3); };
  if (line.size() >= 12 && !detail::is_absent_field(field(9))) {
    // A stereo field that does not parse is ignored rather than failing the line, unlike the
    // endpoints and the type. A parsed value is stored as text even when it maps to no direction.
    if (const auto s = detail::parse_unsigned_field_text(field(9))) {
      QM_TRY_VOID(detail::set_bond_text_property(bond.properties, model::keys::k_mol_file_bond_stereo, detail::decimal_text(*s)));
      switch (*s) {
        case 1: bond.direction = BondDirection::BeginWedge; break;
        case 3:
          bond.direction = BondDirection::EitherDouble;
          bond.stereo = types::BondStereo::Any;
          break;
        case 4: bond.direction = BondDirection::Unknown; break;
        case 6: bond.direction = BondDirection::BeginDash; break;
        default: bond.direction = BondDirection::None; break;
      }
    }
  }
  if (line.size() >= 21 && !detail::is_absent_field(field(18))) {
    if (const auto status = detail::parse_signed_field_text(field(18)))
      QM_TRY_VOID(detail::set_bond_text_property(bond.properties, model::keys::k_mol_react_status, detail::decimal_text(*status)));
  }
  if (line.size() >= 18 && !detail::is_absent_field(field(15))) {
    const auto topology = detail::parse_signed_field_text(field(15));
    if (topology && *topology != 0) {
      // The topology field is stricter than the two above: a number other than 0, 1 or 2 fails the
      // line, in lenient reads too. A field that does not parse is still ignored.
      if (*topology != 1 && *topology != 2) {
        return fail(parse_error("Unrecognized bond topology specifier: " + std::to_string(*topology) + " on line " +
                                std::to_string(number)));
      }
      // Topology 1 requires a ring bond and 2 a bond outside rings.
      BondPredicateTree ring(BondPredicate::IsInRing{*topology == 1});
      // A plain bond turns into a query here: a double bond with topology 1 becomes "double and in
      // a ring". Type 5 instead keeps its own query and becomes "single or double, and in a ring".
      if (!query) {
        std::vector<BondPredicateTree> pair;
        pair.push_back(BondPredicateTree(BondPredicate::Order{bond.order}));
        pair.push_back(std::move(ring));
        query = BondPredicateTree::all_of(std::move(pair));
      } else if (query->leaf() != nullptr && query->leaf()->get_if<BondPredicate::Any>() != nullptr) {
        query = std::move(ring);
      } else {
        std::vector<BondPredicateTree> pair;
        pair.push_back(std::move(*query));
        pair.push_back(std::move(ring));
        query = BondPredicateTree::all_of(std::move(pair));
      }
    }
  }
  if (query) bond.query = model::BondQuery{std::move(*query)};
  // The flag records whether drawn stereo marks exist, which block_conformer weighs against a 3D
  // header. Direction Unknown, from stereo value 4, does not count.
  switch (bond.direction) {
    case BondDirection::BeginWedge:
    case BondDirection::BeginDash:
    case BondDirection::EndDownRight:
    case BondDirection::EndUpRight:
    case BondDirection::EitherDouble: wedge_bonds_seen = true; break;
    default: break;
  }
  // The bond inherits stereo care only if both of its atoms carry it and the bond has no value of
  // its own.
  if (bond.properties.get(model::keys::k_mol_stereo_care) == nullptr &&
      detail::atom_has_stereo_care(atoms[a - 1].atom.properties.props) &&
      detail::atom_has_stereo_care(atoms[b - 1].atom.properties.props)) {
    QM_TRY_VOID(detail::set_bond_text_property(bond.properties, model::keys::k_mol_stereo_care, "1"));
  }
  return row;
}

// The one conformer of the block: 3D when a z value says so (or the header does and no bond is a
// wedge), a flat 2D one when every z is exactly zero, else a 3D one not marked 3D.
model::CoordinateBlock block_conformer(std::span<const MolAtomRow> atoms, std::string_view program_line,
                                       bool wedge_bonds_seen) {
  // Only a z beyond 0.001 in size proves the block 3D. Anything smaller leaves the decision to the
  // two-character code in the program line.
  bool is_3d = std::ranges::any_of(atoms, [](const MolAtomRow& r) { return std::fabs(r.z) > 0.001; });
  if (!is_3d && program_line.size() >= 22) {
    const std::string_view code = program_line.substr(20, 2);
    // A wedge is a mark of a flat drawing, so it overrides the header code, but not a real z
    // value.
    is_3d = (code == "3D" || code == "3d") && !wedge_bonds_seen;
  }
  model::CoordinateBlock block;
  // This test is exact where the one above has a tolerance, and it counts -0.0 as not flat. With z
  // = 0.0005 the block is neither 3D nor flat, so it is stored with three coordinates but marked
  // 2D, and no z value is lost.
  const bool flat = std::ranges::all_of(atoms, [](const MolAtomRow& r) { return r.z == 0.0 && !std::signbit(r.z); });
  if (!is_3d && flat) {
    model::Conformer2D c;
    c.coords.reserve(atoms.size());
    for (const MolAtomRow& r : atoms) c.coords.push_back({r.x, r.y});
    block.conformers_2d.push_back(std::move(c));
  } else {
    model::Conformer3D c;
    c.is_3d = is_3d;
    c.coords.reserve(atoms.size());
    for (const MolAtomRow& r : atoms) c.coords.push_back({r.x, r.y, r.z});
    block.conformers_3d.push_back(std::move(c));
  }
  block.source_coordinate_dim = is_3d ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD;
  return block;
}

// Turns the rows into a query graph. Every atom and bond needs a predicate there, so those without
// a query get one derived from their element or order, and the origin on each atom tells the two
// kinds apart.
Result<MolBlockContents, SdfReadError> assemble_query_block(std::vector<MolAtomRow> atom_rows,
                                                          std::vector<MolBondRow> bond_rows,
                                                          std::vector<model::SubstanceGroup> groups,
                                                          model::CoordinateBlock coordinates, MolProperties properties) {
  std::vector<model::QueryAtom> atoms;
  atoms.reserve(atom_rows.size());
  for (MolAtomRow& r : atom_rows) {
    model::QueryAtom q;
    q.id = r.atom.id;
    q.identity = model::AtomIdentity::element(r.atom.element);
    if (r.query) {
      q.predicate = std::move(*r.query);
      q.predicate_origin = model::PredicateOrigin::Explicit;
      // The mark has to be set before the properties are moved into the query atom below.
      QM_TRY_VOID(detail::set_atom_text_property(r.atom.properties.props, model::keys::k_mol_file_atom_query, "1"));
    } else {
      q.predicate = atomic_number_leaf(r.atom.element.atomic_number());
      q.predicate_origin = model::PredicateOrigin::CarrierDerived;
    }
    q.properties = std::move(r.atom.properties);
    atoms.push_back(std::move(q));
  }
  std::vector<model::QueryBond> bonds;
  bonds.reserve(bond_rows.size());
  for (MolBondRow& r : bond_rows) {
    // The fallback is built first because the next line moves the bond away.
    BondPredicateTree fallback = detail::bond_order_predicate(r.bond.order);
    bonds.push_back(model::QueryBond::from_bond(std::move(r.bond), std::move(fallback)));
  }
  // The name is copied into the properties here, and the original is moved into the result at the
  // end.
  if (properties.name) {
    QM_TRY_VOID(detail::set_molecule_text_property(properties.props, model::keys::k_name, *properties.name));
  }
  const bool is_3d = coordinates.source_coordinate_dim == types::CoordinateDimension::ThreeD;
  auto graph = detail::build_query_graph_from_rows(std::move(atoms), std::move(bonds), properties.props,
                                                   std::move(coordinates.conformers_2d),
                                                   std::move(coordinates.conformers_3d), {});
  if (!graph) return fail(SdfReadError::QueryGraph{std::move(graph).error()});
  if (auto r = graph->set_source_conformer_order(std::nullopt); !r)
    return fail(SdfReadError::QueryGraph{errors::ModelValidationError::CoordinateValidation{std::move(r).error()}});
  if (auto r = graph->set_substance_groups(std::move(groups)); !r) return fail(SdfReadError::QueryGraph{std::move(r).error()});
  return QueryMolBlock{.graph = *std::move(graph),
                       .name = std::move(properties.name),
                       .sdf_data_fields = {},
                       .sdf_property_lists = {},
                       .is_3d = is_3d};
}

}  // namespace

// Reads the block in file order, since each part relies on the one before: the counts line fixes
// where atoms, bonds and property lines start, and bonds refer to atoms. The caller sets the
// starting value of wedge_bonds_seen; it is not reset here, so a true value passed in also keeps a
// 3D header code from deciding.
Result<MolBlockContents, SdfReadError> parse_mol_block(std::string_view text, bool strict_parsing,
                                                       bool& wedge_bonds_seen, MolBlockLineCursor& cursor) {
  const std::vector<std::string_view> lines = detail::split_mol_block_lines(text);
  if (lines.size() < 4) {
    cursor.reach(lines.size());
    cursor.hit_end = true;
    return fail(SdfReadError::Empty{});
  }
  const std::string_view title = detail::drop_trailing_cr(lines[0]);
  const std::string_view program = detail::drop_trailing_cr(lines[1]);
  const std::string_view comment = detail::drop_trailing_cr(lines[2]);
  cursor.reach(4);

  const std::string_view counts = lines[3];
  if (counts.size() < 6) return fail(SdfReadError::Counts{});
  // A counts line under 36 characters carries no version and is accepted as it is, even in a
  // strict read. From 36 on, a strict read wants a complete five-character version starting with V
  // at column 34.
  if (counts.size() >= 36) {
    if (counts.size() <= 38 || counts[34] != 'V') {
      if (strict_parsing) return fail(parse_error("CTAB version string invalid at line 4"));
    } else {
      const std::string_view version = detail::column_field(counts, 34, 5);
      // V3000 is refused in lenient reads too, because its lines do not follow the columns read
      // below. Other unknown versions are read as V2000 when not strict.
      if (version == "V3000") return fail(SdfReadError::Unsupported{"V3000"});
      if (version != "V2000" && strict_parsing) {
        return fail(parse_error("Unsupported CTAB version: '" + std::string(version) + "' at line 4"));
      }
    }
  }
  QM_TRY(const std::uint32_t atom_count, detail::read_unsigned_field(counts, 0, 4));
  QM_TRY(const std::uint32_t bond_count, detail::read_unsigned_field(counts, 3, 4));
  std::uint32_t chiral_flag = 0;
  // A missing or unreadable chiral flag counts as 0, and that 0 is still written to the
  // properties.
  if (counts.size() >= 15) chiral_flag = detail::parse_unsigned_field_text(detail::column_field(counts, 12, 3)).value_or(0);

  std::vector<MolAtomRow> atoms;
  atoms.reserve(atom_count);
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const std::uint64_t at = 4 + i;
    // The cursor moves before the line is parsed, so on failure it already covers the offending
    // line. The minimum keeps it within the text when the counts line promises more atoms than
    // there are lines.
    cursor.reach(std::min<std::uint64_t>(at + 1, lines.size()));
    if (at >= lines.size()) {
      cursor.hit_end = true;
      return fail(parse_error("EOF hit while reading atoms"));
    }
    QM_TRY(MolAtomRow row, read_atom_line(lines[at], at + 1, i, strict_parsing));
    atoms.push_back(std::move(row));
  }
  std::vector<MolBondRow> bonds;
  bonds.reserve(bond_count);
  for (std::uint64_t k = 0; k < bond_count; ++k) {
    const std::uint64_t at = 4 + atom_count + k;
    cursor.reach(std::min<std::uint64_t>(at + 1, lines.size()));
    if (at >= lines.size()) {
      cursor.hit_end = true;
      return fail(parse_error("EOF hit while reading bonds"));
    }
    QM_TRY(MolBondRow row, read_bond_line(lines[at], at + 1, k, atoms, wedge_bonds_seen));
    bonds.push_back(std::move(row));
  }
  // Property lines follow directly after the bonds: with 2 atoms and 1 bond they start at
  // lines[7]. They are read before the conformer is built and the result form is chosen, so both
  // steps see the rows as this call leaves them.
  QM_TRY(detail::V2000PropertyBlock block,
         detail::read_v2000_property_lines(lines, cursor, 4 + atom_count + bond_count, atoms, bonds, strict_parsing));

  model::CoordinateBlock coordinates = block_conformer(atoms, program, wedge_bonds_seen);
  // Validation compares the conformer with the number of atoms, and it comes before the rows are
  // moved into either result.
  if (auto r = coordinates.validate(atoms.size()); !r) return fail(SdfReadError::Coordinates{std::move(r).error()});

  MolProperties properties;
  properties.name = std::string(title);
  QM_TRY_VOID(detail::set_molecule_text_property(properties.props, model::keys::k_mol_file_info, std::string(program)));
  QM_TRY_VOID(detail::set_molecule_text_property(properties.props, model::keys::k_mol_file_comments, std::string(comment)));
  QM_TRY_VOID(detail::set_molecule_text_property(properties.props, model::keys::k_mol_file_chiral_flag,
                                                 detail::decimal_text(chiral_flag)));
  if (block.needs_query_scan) QM_TRY_VOID(detail::set_molecule_text_property(properties.props, model::keys::k_needs_query_scan, "1"));
  for (auto& [key, value] : block.text_properties) {
    QM_TRY_VOID(detail::set_molecule_text_property(properties.props, key, std::move(value)));
  }

  // One query atom or bond is enough to make the whole block a query, since the concrete form has
  // no place for the atom predicates held in the rows.
  const bool query = std::ranges::any_of(atoms, [](const MolAtomRow& r) { return r.query.has_value(); }) ||
                     std::ranges::any_of(bonds, [](const MolBondRow& r) { return r.bond.query.has_value(); });
  if (query) {
    return assemble_query_block(std::move(atoms), std::move(bonds), std::move(block.substance_groups),
                                std::move(coordinates), std::move(properties));
  }
  std::vector<model::Atom> atom_list;
  atom_list.reserve(atoms.size());
  // Only the atom is taken from each row. Its coordinates were copied into the conformer earlier,
  // and the row's query is known to be empty on this path.
  for (MolAtomRow& r : atoms) atom_list.push_back(std::move(r.atom));
  std::vector<model::Bond> bond_list;
  bond_list.reserve(bonds.size());
  for (MolBondRow& r : bonds) bond_list.push_back(std::move(r.bond));
  auto topology = model::Topology::from_parts(std::move(atom_list), std::move(bond_list),
                                              std::move(block.substance_groups), {});
  if (!topology) return fail(SdfReadError::Topology{std::move(topology).error()});
  return ConcreteMolBlock{.topology = *std::move(topology),
                          .coordinates = std::move(coordinates),
                          .properties = std::move(properties)};
}

}  // namespace quillmere::io
