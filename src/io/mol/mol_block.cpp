// V2000 Mol block reader: header, counts line, atom and bond blocks, then the property lines, the
// coordinates and the concrete or query form of the result.
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/io/mol_block.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "mol/mol_assembly.hpp"
#include "mol/mol_fields.hpp"
#include "mol/mol_query.hpp"
#include "mol/mol_rows.hpp"
#include "mol/mol_symbols.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "mol/v2000_properties.hpp"
#include "mol/v3000_block.hpp"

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

std::string element_not_found(std::string_view symbol) { return "Element '" + errors::excerpt(symbol) + "' not found"; }

std::string_view trim_ascii_space(std::string_view s) noexcept {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Sets element, isotope, query, no_implicit and label from the symbol of an atom line.
Result<void, SdfReadError> classify_symbol(MolAtomRow& row, std::string_view symbol, bool strict) {
  model::AtomProperties& p = row.atom.properties;
  if (symbol.empty()) return fail(parse_error(element_not_found(symbol)));
  const auto set_label = [&](std::string_view key) {
    return detail::set_atom_text_property(p.props, key, std::string(symbol));
  };
  // No symbol that the cases below take reads as an element but "*", so the common case is asked first.
  if (symbol != "*") {
    if (const auto e = detail::lookup_element(symbol)) {
      row.atom.element = *e;
      return {};
    }
  }
  row.atom.element = types::Element();
  if (symbol == "*" || symbol == "R") {
    row.query = AtomPredicateTree(AtomPredicate::Any{});
    p.no_implicit = true;
    if (symbol == "R") return set_label(model::keys::k_dummy_label);
    return {};
  }
  if (auto q = detail::query_symbol_predicate(symbol)) {
    row.query = std::move(*q);
    p.no_implicit = true;
    return {};
  }
  if (symbol == "D" || symbol == "T") {
    row.atom.element = *types::Element::from_atomic_number(1);
    p.isotope = static_cast<std::uint16_t>(symbol == "D" ? 2 : 3);
    return {};
  }
  if (symbol == "L") return {};
  if (symbol[0] == 'R' && symbol >= "R0" && symbol <= "R99") {
    const std::string_view digits = symbol.substr(1, 2);
    const bool all_digits = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) {
      std::uint16_t n = 0;
      for (char c : digits) n = static_cast<std::uint16_t>(n * 10 + (c - '0'));
      if (n != 0) p.isotope = n;
    }
    return set_label(model::keys::k_dummy_label);
  }
  if (symbol == "LP") return {};
  if (symbol == "R#" || symbol == "Pol" || symbol == "Mod") return set_label(model::keys::k_dummy_label);
  if (detail::is_generic_group_name(symbol)) {
    row.query = detail::atomic_number_leaf(0);
    return set_label(model::keys::k_atom_label);
  }
  if (strict) return fail(parse_error(element_not_found(symbol)));
  return set_label(model::keys::k_dummy_label);
}

// Coordinates columns: each field may hold only digits, signs, separators and blanks, and holds one
// whole number ("1 234.5678" is no 1.0) or nothing (a blank field reads 0). A field with a byte of a
// multi-byte character is refused: sliced by bytes, it would read from the wrong columns.
Result<double, SdfReadError> read_coordinate(std::string_view line, std::size_t start, std::uint64_t number) {
  const std::string_view raw = detail::column_field(line, start, 10);
  if (const std::optional<double> plain = detail::plain_decimal_field(raw)) return *plain;
  if (const auto columns = detail::non_ascii_columns(line, start, 10))
    return fail(detail::non_ascii_field_error("Cannot process coordinates", *columns, number));
  const std::string_view field = raw;
  const auto cannot = [&] { return parse_error("Cannot process coordinates on line " + std::to_string(number)); };
  for (char c : field) {
    if (!((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == ' ')) return fail(cannot());
  }
  if (field.find_first_not_of(' ') == std::string_view::npos) return 0.0;
  const std::optional<double> value = parse_float_whole(field);
  if (!value) return fail(cannot());
  return *value;
}

// The three coordinates of a line of at least 31 columns when each is in the common layout. A field
// cut before a UTF-8 continuation byte is not sliced as a field, so the 31st column must not be one
// (the other ends are the next field's first column, a blank, sign or digit here).
[[gnu::always_inline]] inline bool read_plain_coordinates(std::string_view line, MolAtomRow& row) noexcept {
  if (line.size() < 31 || detail::is_utf8_continuation(line[30])) return false;
  const std::optional<double> x = detail::four_decimal_columns(line.data());
  if (!x) return false;
  const std::optional<double> y = detail::four_decimal_columns(line.data() + 10);
  if (!y) return false;
  const std::optional<double> z = detail::four_decimal_columns(line.data() + 20);
  if (!z) return false;
  row.x = *x;
  row.y = *y;
  row.z = *z;
  return true;
}

// The usual count field without a call; any other text goes to the reader with its messages.
Result<std::uint32_t, SdfReadError> read_count_columns(std::string_view line, std::size_t start, std::uint64_t number) {
  if (const std::optional<std::uint32_t> v = detail::plain_count_columns(line, start)) return *v;
  return detail::read_unsigned_field(line, start, number);
}

// A signed field read only when the line reaches `min_length` and the field is not exactly "  0" or
// " 0"; nothing otherwise.
Result<std::optional<std::int32_t>, SdfReadError> optional_signed(std::string_view line, std::size_t start,
                                                                  std::size_t width, std::size_t min_length,
                                                                  std::uint64_t number) {
  if (line.size() < min_length || detail::is_absent_field(detail::column_field(line, start, width)))
    return std::optional<std::int32_t>{};
  QM_TRY(const std::int32_t v, detail::read_signed_field(line, start, width, number));
  return std::optional<std::int32_t>{v};
}

// A record text up to this size leaves its lines' and rows' blocks to the thread's next record.
constexpr std::size_t k_kept_block_bytes = std::size_t{1} << 16;

// Whether the bytes at `at` are those of `expected` (eight or more), compared by words: the last
// word ends at the last byte, overlapping the one before it.
[[gnu::always_inline]] inline bool same_bytes(const char* at, std::string_view expected) noexcept {
  const auto word = [](const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const std::size_t n = expected.size();
  std::uint64_t differ = word(at + n - 8) ^ word(expected.data() + n - 8);
  for (std::size_t i = 0; i + 8 < n; i += 8) differ |= word(at + i) ^ word(expected.data() + i);
  return differ == 0;
}

// The length of the usual atom line and the column (from 0) of its symbol; the shortest bond line
// and the full one.
constexpr std::size_t k_usual_atom_columns = 69;
constexpr std::size_t k_usual_symbol_column = 31;
constexpr std::size_t k_least_bond_columns = 9;
constexpr std::size_t k_full_bond_columns = 21;

// The atom line nearly every writer gives: the coordinates in the common layout, a symbol of one or
// two letters at the start of its columns that names an element, and every optional column (35 to
// 69) absent, the line ending there. Its row is set as `read_atom_line` sets it, without that
// reader's results and field readers. Any other line answers false, for that reader, which sets
// every field of the row this one may have set.
//
// Many writers also give a charge code or a parity (3, either, on atoms that could be stereocentres)
// of one digit on such a line, every other optional column absent: those two are set here too, as
// the reader sets them.
[[gnu::always_inline]] inline bool read_usual_atom_line(std::string_view line, std::uint64_t row_index,
                                                        MolAtomRow& row) {
  constexpr std::string_view k_absent = " 0  0  0  0  0  0  0  0  0  0  0  0";
  constexpr std::size_t k_symbol = k_usual_symbol_column;
  constexpr std::size_t k_optional = 34;
  static_assert(k_optional + k_absent.size() == k_usual_atom_columns);
  if (line.size() != k_usual_atom_columns) return false;
  char charge = '0';
  char parity = '0';
  if (!same_bytes(line.data() + k_optional, k_absent)) {
    // Mass difference " 0", charge code "  c", parity "  p", then the nine absent fields.
    constexpr std::size_t k_charge = 38;
    constexpr std::size_t k_parity = 41;
    constexpr std::string_view k_after = "  0  0  0  0  0  0  0  0  0";
    static_assert(k_parity + 1 + k_after.size() == 69);
    charge = line[k_charge];
    parity = line[k_parity];
    if (std::memcmp(line.data() + k_optional, " 0  ", 4) != 0 || line[k_charge + 1] != ' ' ||
        line[k_charge + 2] != ' ' || charge < '0' || charge > '7' || parity < '0' || parity > '3' ||
        !same_bytes(line.data() + k_parity + 1, k_after))
      return false;
  }
  const char first = line[k_symbol];
  const char second = line[k_symbol + 1];
  if (first < 'A' || first > 'Z' || line[k_symbol + 2] != ' ' || (second != ' ' && (second < 'a' || second > 'z')))
    return false;
  if (!read_plain_coordinates(line, row)) return false;
  const std::optional<types::Element> element =
      detail::lookup_element(std::string_view(line.data() + k_symbol, second == ' ' ? 1 : 2));
  if (!element) return false;
  row.atom.id = AtomId{row_index};
  row.atom.element = *element;
  model::AtomProperties& p = row.atom.properties;
  if (charge != '0') p.formal_charge = static_cast<std::int8_t>(4 - (charge - '0'));
  if (parity != '0') {
    const std::int32_t code = parity - '0';
    p.set_mol_parity(code);
    // An atom with a parity is a possible centre, so the perception nearly always gives it the
    // computed list, its rank and the flag after it: its block has room for them from the start.
    // The row is fresh, so the parity's text is its store's first entry, made in one step.
    constexpr std::array<std::string_view, 1> keys{model::keys::k_mol_parity};
    const std::array<std::string_view, 1> texts{std::string_view(&parity, 1)};
    p.props.fill_texts(keys, texts, 4);
  }
  return true;
}

// Into `row`, a fresh row in place in the block's rows (dropped with them on failure).
Result<void, SdfReadError> read_atom_line(std::string_view line, std::uint64_t number, std::uint64_t row_index,
                                          bool strict, MolAtomRow& row) {
  if (line.size() < 32 || (strict && line.size() < 34)) {
    return fail(parse_error("Atom line too short: " + detail::quoted(line) + " on line " + std::to_string(number)));
  }
  row.atom.id = AtomId{row_index};
  if (!read_plain_coordinates(line, row)) {
    QM_TRY(row.x, read_coordinate(line, 0, number));
    QM_TRY(row.y, read_coordinate(line, 10, number));
    QM_TRY(row.z, read_coordinate(line, 20, number));
  }
  const std::string_view symbol = trim_ascii_space(detail::column_field(line, 31, 3));
  // Plain atoms have every optional column (35 to 69) absent, and such a line sets nothing more.
  if (detail::fields_absent_from(line, 34, " 0  0  0  0  0  0  0  0  0  0  0  0")) {
    QM_TRY_VOID(classify_symbol(row, symbol, strict));
    return {};
  }
  QM_TRY(const auto mass_difference, optional_signed(line, 34, 2, 36, number));
  QM_TRY(const auto charge_code, optional_signed(line, 36, 3, 39, number));
  QM_TRY(const auto hydrogen_count, optional_signed(line, 42, 3, 45, number));
  QM_TRY_VOID(classify_symbol(row, symbol, strict));

  model::AtomProperties& p = row.atom.properties;
  if (const std::int32_t c = charge_code.value_or(0); c != 0) {
    if (c < -123 || c > 132)
      return fail(SdfReadError::Unsupported{"V2000 charge code is outside the detached formal-charge model"});
    // Only codes 1 to 7 name a charge (+3 to -3); 4 - c of any other code is no charge the file meant.
    if (c < 0 || c > 7) {
      return fail(parse_error("V2000 charge code " + std::to_string(c) + " on line " + std::to_string(number) +
                              " is none of 0 to 7"));
    }
    p.formal_charge = static_cast<std::int8_t>(4 - c);
  }
  if (const std::int32_t h = hydrogen_count.value_or(0); h >= 1) {
    if (h > 256) return fail(SdfReadError::Unsupported{"V2000 hydrogen count is outside the detached query model"});
    p.no_implicit = true;
    AtomPredicateTree leaf =
        h == 1 ? AtomPredicateTree(AtomPredicate::ImplicitHydrogenCount{0})
               : AtomPredicateTree(AtomPredicate::ImplicitHydrogenCountLessEqual{static_cast<std::uint8_t>(h - 1)});
    if (!row.query) {
      std::vector<AtomPredicateTree> pair;
      pair.push_back(detail::atom_query_of(row.atom));
      pair.push_back(std::move(leaf));
      row.query = AtomPredicateTree::all_of(std::move(pair));
    } else if (const AtomPredicate* any = row.query->leaf(); any != nullptr && any->get_if<AtomPredicate::Any>()) {
      row.query = std::move(leaf);
    } else {
      std::vector<AtomPredicateTree> pair;
      pair.push_back(std::move(*row.query));
      pair.push_back(std::move(leaf));
      row.query = AtomPredicateTree::all_of(std::move(pair));
    }
  }
  if (const std::int32_t d = mass_difference.value_or(0); d != 0) {
    const std::int64_t sum = std::int64_t{core::common_isotope(row.atom.element)} + d;
    if (sum < 0 || sum > 65535) {
      return fail(SdfReadError::Unsupported{
          "V2000 negative isotope offset is not representable in the detached isotope model"});
    }
    if (sum == 0) {
      p.isotope.reset();
    } else {
      p.isotope = static_cast<std::uint16_t>(sum);
    }
  }
  QM_TRY(const auto parity, optional_signed(line, 39, 3, 42, number));
  if (parity) {
    p.set_mol_parity(*parity);
    QM_TRY_VOID(detail::set_atom_text_property(p.props, model::keys::k_mol_parity, detail::decimal_text(*parity)));
  }
  struct KeyedField {
    std::size_t start;
    std::string_view key;
  };
  constexpr std::array<KeyedField, 5> k_keyed{{{45, model::keys::k_mol_stereo_care},
                                               {48, model::keys::k_mol_tot_valence},
                                               {54, model::keys::k_mol_rxn_role},
                                               {57, model::keys::k_mol_rxn_component},
                                               {66, model::keys::k_mol_rxn_exachg}}};
  for (const KeyedField& f : k_keyed) {
    QM_TRY(const auto v, optional_signed(line, f.start, 3, f.start + 3, number));
    if (!v || (*v == 0 && f.key != model::keys::k_mol_stereo_care)) continue;
    QM_TRY_VOID(detail::set_atom_text_property(p.props, f.key, detail::decimal_text(*v)));
  }
  QM_TRY(const auto map_number, optional_signed(line, 60, 3, 63, number));
  // A field that reads 0 however it is written (blank, " 0 ", "-0 ") is no map number, as "  0" is.
  if (map_number && *map_number != 0) {
    if (*map_number < 0) {
      return fail(
          SdfReadError::Unsupported{"negative V2000 atom-map number is not representable in the detached atom model"});
    }
    p.atom_map = static_cast<std::uint32_t>(*map_number);
    QM_TRY_VOID(
        detail::set_atom_text_property(p.props, model::keys::k_mol_atom_map_number, detail::decimal_text(*map_number)));
  }
  QM_TRY(const auto inversion, optional_signed(line, 63, 3, 66, number));
  if (inversion) p.set_mol_inversion_flag(*inversion);
  return {};
}

struct BondTypeRow {
  BondOrder order;
  bool aromatic;
  std::optional<std::array<BondOrder, 2>> either;  // OrderIn of two orders
  bool any;
};

[[gnu::always_inline]] constexpr BondTypeRow bond_type_row(std::uint32_t t) {
  switch (t) {
    case 0:
      return {BondOrder::Unspecified, false, std::nullopt, false};
    case 1:
      return {BondOrder::Single, false, std::nullopt, false};
    case 2:
      return {BondOrder::Double, false, std::nullopt, false};
    case 3:
      return {BondOrder::Triple, false, std::nullopt, false};
    case 4:
      return {BondOrder::Aromatic, true, std::nullopt, false};
    case 5:
      return {BondOrder::Unspecified, false, std::array{BondOrder::Single, BondOrder::Double}, false};
    case 6:
      return {BondOrder::Unspecified, false, std::array{BondOrder::Single, BondOrder::Aromatic}, false};
    case 7:
      return {BondOrder::Unspecified, false, std::array{BondOrder::Double, BondOrder::Aromatic}, false};
    case 9:
      return {BondOrder::Dative, false, std::nullopt, false};
    default:
      return {BondOrder::Unspecified, false, std::nullopt, true};  // 8, and 10 and above
  }
}

// An atom number of a bond line in the forms `plain_count_columns` takes ("  7", " 12", "123"),
// read from the three bytes at `p`; 0, which no atom number is, for any other text.
[[gnu::always_inline]] inline std::uint32_t usual_atom_number(const char* p) noexcept {
  const auto digit = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; };
  const std::uint32_t ones = digit(p[2]);
  if (ones > 9) return 0;
  if (p[1] == ' ') return p[0] == ' ' ? ones : 0;
  const std::uint32_t tens = digit(p[1]);
  if (tens > 9) return 0;
  if (p[0] == ' ') return tens * 10 + ones;
  const std::uint32_t hundreds = digit(p[0]);
  return hundreds > 9 ? 0 : hundreds * 100 + tens * 10 + ones;
}

// The line nearly every writer gives: two atoms in range, a type of one digit in the form "  d"
// without a query (0 to 4 or 9), columns 10 to 21 absent (no stereo, status or ring topology), and
// an end atom without properties (so no stereo care to copy). Its row is set as `read_bond_line`
// sets it, without that reader's results and field readers; any other line leaves the row
// untouched and answers false, for that reader.
[[gnu::always_inline]] inline bool read_usual_bond_line(std::string_view line, std::uint64_t bond_index,
                                                        std::span<const MolAtomRow> atoms, bool atoms_with_properties,
                                                        MolBondRow& row) {
  if (line.size() < 9) return false;
  const char* p = line.data();
  const std::uint32_t a = usual_atom_number(p);
  const std::uint32_t b = usual_atom_number(p + 3);
  const std::uint32_t t = static_cast<std::uint32_t>(static_cast<unsigned char>(p[8])) - '0';
  // Types 5 to 8 are queries; the rest of one digit share their fields.
  constexpr std::uint32_t k_plain_types = 0b10'0001'1111;
  if (a < 1 || a > atoms.size() || b < 1 || b > atoms.size() || p[6] != ' ' || p[7] != ' ' || t > 9 ||
      ((k_plain_types >> t) & 1U) == 0)
    return false;
  const model::BondRareFields* typed = detail::one_digit_bond_type_fields(t);
  if (typed == nullptr) return false;
  // As `fields_absent_from(line, 9, "  0  0  0  0")`: the writers' "  0" and nothing after it first.
  // The full line of 21 columns, as most writers end it, is compared by words.
  constexpr std::string_view k_absent = "  0  0  0  0";
  if (line.size() == 9 + k_absent.size()) {
    if (!same_bytes(p + 9, k_absent)) return false;
  } else if (line.size() != 12 || p[9] != ' ' || p[10] != ' ' || p[11] != '0') {
    const std::size_t tail = std::min(line.size() - 9, k_absent.size());
    for (std::size_t i = 0; i < tail; ++i) {
      if (p[9 + i] != k_absent[i]) return false;
    }
    if (9 + tail != line.size() && detail::is_utf8_continuation(p[9 + tail])) return false;
  }
  if (atoms_with_properties && !atoms[a - 1].atom.properties.props.empty() &&
      !atoms[b - 1].atom.properties.props.empty())
    return false;
  // Each type's order and aromatic flag as `bond_type_row` gives them, read from a table: that row,
  // built on the stack, was read back in pieces its stores could not forward, a stall every line.
  struct PlainType {
    BondOrder order;
    bool aromatic;
  };
  static constexpr std::array<PlainType, 10> k_plain_types_of = [] {
    std::array<PlainType, 10> types{};
    for (std::uint32_t d = 0; d < types.size(); ++d) types[d] = {bond_type_row(d).order, bond_type_row(d).aromatic};
    return types;
  }();
  const PlainType type = k_plain_types_of[t];
  model::Bond& bond = row.bond;
  bond.id = BondId{bond_index};
  bond.begin = AtomId{a - 1};
  bond.end = AtomId{b - 1};
  bond.order = type.order;
  bond.is_aromatic = type.aromatic;
  // The fresh row's holder is empty and holds nothing to release: it is made again in place as the
  // shared one, without the out-of-line release an assignment makes of it and of its source.
  std::construct_at(&bond.rare_fields, model::BondRareFieldsBox::shared(*typed));
  return true;
}

// Into `row`, a fresh row in place in the block's rows (dropped with them on failure).
Result<void, SdfReadError> read_bond_line(std::string_view line, std::uint64_t number, std::uint64_t bond_index,
                                          std::span<const MolAtomRow> atoms, bool& wedge_bonds_seen, MolBondRow& row) {
  if (line.size() < 9)
    return fail(parse_error("Bond line too short: " + detail::quoted(line) + " on line " + std::to_string(number)));
  QM_TRY(const std::uint32_t a, read_count_columns(line, 0, number));
  QM_TRY(const std::uint32_t b, read_count_columns(line, 3, number));
  const std::uint64_t n = atoms.size();
  if (a < 1 || a > n || b < 1 || b > n)
    return fail(SdfReadError::Field{.kind = "bond endpoint", .line = number, .value = errors::excerpt(line)});
  QM_TRY(const std::uint32_t t, read_count_columns(line, 6, number));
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
  if (const model::BondRareFields* typed = detail::one_digit_bond_type_fields(t)) {
    bond.rare_fields = model::BondRareFieldsBox::shared(*typed);
  } else {
    QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_file_bond_type, detail::decimal_text(t)));
  }
  if (t >= 5 && t <= 7) QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_file_bond_query, "1"));

  const auto field = [&](std::size_t start) { return detail::column_field(line, start, 3); };
  // Columns 10 to 21 (stereo, unused, topology, reacting centre) are absent on most bond lines.
  const bool plain = detail::fields_absent_from(line, 9, "  0  0  0  0");
  if (!plain) {
    for (const std::size_t start : {9, 15, 18}) {
      if (const auto columns = detail::non_ascii_columns(line, start, 3))
        return fail(detail::non_ascii_field_error("Cannot convert a field to int", *columns, number));
    }
  }
  if (!plain && line.size() >= 12 && !detail::is_absent_field(field(9))) {
    if (const auto s = detail::parse_unsigned_field_text(field(9))) {
      QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_file_bond_stereo, detail::decimal_text(*s)));
      switch (*s) {
        case 1:
          bond.direction = BondDirection::BeginWedge;
          break;
        case 3:
          bond.direction = BondDirection::EitherDouble;
          bond.stereo = types::BondStereo::Any;
          break;
        case 4:
          // A wavy bond is the V3000 configuration 2, under which a CX text keeps the mark: one
          // drawing reads as one molecule from either version.
          bond.direction = BondDirection::Unknown;
          QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_file_bond_cfg, "2"));
          break;
        case 6:
          bond.direction = BondDirection::BeginDash;
          break;
        default:
          bond.direction = BondDirection::None;
          break;
      }
    }
  }
  if (!plain && line.size() >= 21 && !detail::is_absent_field(field(18))) {
    if (const auto status = detail::parse_signed_field_text(field(18)))
      QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_react_status, detail::decimal_text(*status)));
  }
  if (!plain && line.size() >= 18 && !detail::is_absent_field(field(15))) {
    const auto topology = detail::parse_signed_field_text(field(15));
    if (topology && *topology != 0) {
      if (*topology != 1 && *topology != 2) {
        return fail(parse_error("Unrecognized bond topology specifier: " + std::to_string(*topology) + " on line " +
                                std::to_string(number)));
      }
      BondPredicateTree ring(BondPredicate::IsInRing{*topology == 1});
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
  if (query) bond.set_query(model::BondQuery{std::move(*query)});
  switch (bond.direction) {
    case BondDirection::BeginWedge:
    case BondDirection::BeginDash:
    case BondDirection::EndDownRight:
    case BondDirection::EndUpRight:
    case BondDirection::EitherDouble:
      wedge_bonds_seen = true;
      break;
    default:
      break;
  }
  if (detail::atom_has_stereo_care(atoms[a - 1].atom.properties.props) &&
      detail::atom_has_stereo_care(atoms[b - 1].atom.properties.props) &&
      bond.properties().get(model::keys::k_mol_stereo_care) == nullptr) {
    QM_TRY_VOID(detail::set_bond_text_property(bond, model::keys::k_mol_stereo_care, "1"));
  }
  return {};
}

// The atom and bond lines into `atoms` and `bonds` (empty, reserved for the counts), split as they
// are read: a function of its own, kept out of the block reader, so that the usual lines' readers
// and the split's steps are all compiled into its loops.
[[gnu::noinline]] Result<void, SdfReadError> read_atom_and_bond_lines(
    detail::MolBlockLineSplit& split, MolBlockLineCursor& cursor, std::uint64_t atom_count, std::uint64_t bond_count,
    bool strict_parsing, bool& wedge_bonds_seen, std::vector<MolAtomRow>& atoms, std::vector<MolBondRow>& bonds) {
  // Whether an atom line set a property (the general reader, or a parity on a usual line): the usual
  // bond line asks its end atoms' stores only then.
  bool atoms_with_properties = false;
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const std::uint64_t at = 4 + i;
    // The usual line is read here, as the bond lines are, without the general reader's frame. Its
    // 69 columns are taken as the line when a line end follows them: the usual reader checks each
    // of them but the blank before the symbol, so that one is checked for a line feed here. When
    // that reader refuses them, the line is either they or shorter, and refused as well.
    const char* const next = split.line_end_after(k_usual_atom_columns);
    std::string_view line;
    if (next != nullptr) {
      line = std::string_view(split.unsplit(), k_usual_atom_columns);
    } else {
      split.reach(at);
      cursor.reach(std::min<std::uint64_t>(at + 1, split.size()));
      if (at >= split.size()) {
        cursor.hit_end = true;
        return fail(parse_error("EOF hit while reading atoms"));
      }
      line = split[at];
    }
    MolAtomRow& row = atoms.emplace_back();
    if ((next == nullptr || line[k_usual_symbol_column - 1] != '\n') && read_usual_atom_line(line, i, row)) {
      if (next != nullptr) {
        split.take(k_usual_atom_columns, next);
        cursor.reach(at + 1);
      }
    } else {
      if (next != nullptr) {
        split.reach(at);  // there is a line: a line end follows
        cursor.reach(at + 1);
        line = split[at];
      }
      if (auto read = read_atom_line(line, at + 1, i, strict_parsing, row); !read) return fail(std::move(read).error());
    }
    atoms_with_properties = atoms_with_properties || !row.atom.properties.props.empty();
  }
  // The usual bond line is taken at the length of the one before it (21 columns at first, as most
  // writers end it) when a line end follows: the usual reader checks every byte of a line of up to
  // 21 columns, so it refuses those bytes when they hold a line feed, and when it refuses them the
  // line is either they, refused again, or shorter and read from its own line end.
  std::size_t usual_bond_columns = k_full_bond_columns;
  for (std::uint64_t k = 0; k < bond_count; ++k) {
    const std::uint64_t at = 4 + atom_count + k;
    const char* const next = split.line_end_after(usual_bond_columns);
    std::string_view line;
    if (next != nullptr) {
      line = std::string_view(split.unsplit(), usual_bond_columns);
    } else {
      split.reach(at);
      cursor.reach(std::min<std::uint64_t>(at + 1, split.size()));
      if (at >= split.size()) {
        cursor.hit_end = true;
        return fail(parse_error("EOF hit while reading bonds"));
      }
      line = split[at];
      if (line.size() >= k_least_bond_columns && line.size() <= k_full_bond_columns) usual_bond_columns = line.size();
    }
    // The usual line is read here, in the loop, without the frame the general reader sets up.
    MolBondRow& row = bonds.emplace_back();
    if (read_usual_bond_line(line, k, atoms, atoms_with_properties, row)) {
      if (next != nullptr) {
        split.take(usual_bond_columns, next);
        cursor.reach(at + 1);
      }
      continue;
    }
    if (next != nullptr) {
      split.reach(at);  // there is a line: a line end follows
      cursor.reach(at + 1);
      line = split[at];
    }
    if (auto read = read_bond_line(line, at + 1, k, atoms, wedge_bonds_seen, row); !read)
      return fail(std::move(read).error());
  }
  return {};
}

}  // namespace

bool detail::v2000_symbol_reads_as_dummy_label(std::string_view symbol, bool inner_blanks) {
  // The field is three columns wide and trimmed when read; only printable ASCII fits it unchanged.
  if (symbol.empty() || symbol.size() > 3 || trim_ascii_space(symbol) != symbol) return false;
  const char lowest = inner_blanks ? ' ' : '!';
  if (!std::ranges::all_of(symbol, [&](char c) { return c >= lowest && c < 0x7f; })) return false;
  MolAtomRow row;
  if (!classify_symbol(row, symbol, false) || row.query || row.atom.element.atomic_number() != 0) return false;
  const model::PropertyValue* label = row.atom.properties.props.get(model::keys::k_dummy_label);
  return label != nullptr && label->as_string() != nullptr && label->as_string()->view() == symbol;
}

Result<MolBlockContents, SdfReadError> parse_mol_block(std::string_view text, bool strict_parsing,
                                                       bool& wedge_bonds_seen, MolBlockLineCursor& cursor) {
  // The lines and the rows are read, then moved out of or dropped, for every record: the thread keeps
  // their blocks for the next one (a large record's are given back).
  const bool large = text.size() > k_kept_block_bytes;
  const platform::ThreadScratch<std::vector<std::string_view>> kept_lines(large);
  // Split as the readers reach the lines: the usual atom and bond lines are taken at their usual
  // length, and a V3000 block's reader splits the rest of its lines whole.
  detail::MolBlockLineSplit split(text, *kept_lines);
  cursor.rest_offset.reset();  // set again below, for this text, when the block reads whole
  if (!split.reach(3)) {
    cursor.reach(split.size());
    cursor.hit_end = true;
    return fail(SdfReadError::Empty{});
  }
  const std::string_view title = detail::drop_trailing_cr(split[0]);
  const std::string_view program = detail::drop_trailing_cr(split[1]);
  const std::string_view comment = detail::drop_trailing_cr(split[2]);
  cursor.reach(4);

  const std::string_view counts = split[3];
  if (counts.size() < 6) return fail(SdfReadError::Counts{});
  if (counts.size() >= 36) {
    if (counts.size() <= 38 || counts[34] != 'V') {
      if (strict_parsing) return fail(parse_error("CTAB version string invalid at line 4"));
    } else {
      const std::string_view version = detail::column_field(counts, 34, 5);
      // Compared in line: the version is five bytes or none.
      const auto is_version = [&](const char(&name)[6]) {
        return version.size() == 5 && std::memcmp(version.data(), name, 5) == 0;
      };
      if (is_version("V3000")) return detail::parse_v3000_mol_block(split, strict_parsing, wedge_bonds_seen, cursor);
      if (!is_version("V2000") && strict_parsing) {
        return fail(parse_error("Unsupported CTAB version: '" + errors::excerpt(version) + "' at line 4"));
      }
    }
  }
  // The usual counts without a call; any other text goes to the reader with its messages.
  const std::optional<std::uint32_t> usual_atom_count = detail::plain_count_columns(counts, 0);
  const std::optional<std::uint32_t> usual_bond_count = detail::plain_count_columns(counts, 3);
  std::uint32_t atom_count = 0;
  std::uint32_t bond_count = 0;
  if (usual_atom_count) {
    atom_count = *usual_atom_count;
  } else {
    QM_TRY(atom_count, detail::read_unsigned_field(counts, 0, 4));
  }
  if (usual_bond_count) {
    bond_count = *usual_bond_count;
  } else {
    QM_TRY(bond_count, detail::read_unsigned_field(counts, 3, 4));
  }
  std::uint32_t chiral_flag = 0;
  if (counts.size() >= 15) {
    // The usual flag ("  0", "  1") is the lenient reader's value of the field.
    const std::optional<std::uint32_t> usual = detail::plain_count_columns(counts, 12);
    chiral_flag = usual ? *usual : detail::parse_unsigned_field_text(detail::column_field(counts, 12, 3)).value_or(0);
  }

  const platform::ThreadScratch<std::vector<MolAtomRow>> kept_atoms(large || atom_count > platform::k_kept_atoms);
  std::vector<MolAtomRow>& atoms = *kept_atoms;
  atoms.clear();
  atoms.reserve(atom_count);
  const platform::ThreadScratch<std::vector<MolBondRow>> kept_bonds(large || bond_count > platform::k_kept_atoms);
  std::vector<MolBondRow>& bonds = *kept_bonds;
  bonds.clear();
  bonds.reserve(bond_count);
  QM_TRY_VOID(
      read_atom_and_bond_lines(split, cursor, atom_count, bond_count, strict_parsing, wedge_bonds_seen, atoms, bonds));
  // Most blocks have no property line but "M  END": nothing to read, and the reader is not set up;
  // the lines after it are not split. Otherwise the reader reads on from the lines split whole.
  const std::size_t first_property_line = 4 + atom_count + bond_count;
  // The usual "M  END" is taken at its length like the atom and bond lines: the comparison shows
  // that it holds no line feed.
  detail::V2000PropertyBlock block;
  constexpr std::string_view k_end_line = "M  END";
  const char* const after_end = split.line_end_after(k_end_line.size());
  if (after_end != nullptr && std::memcmp(split.unsplit(), k_end_line.data(), k_end_line.size()) == 0) {
    split.take(k_end_line.size(), after_end);
    cursor.reach(first_property_line + 1);
  } else if (split.reach(first_property_line) && detail::is_v2000_end_line(split[first_property_line])) {
    cursor.reach(first_property_line + 1);
  } else {
    split.split_rest();
    QM_TRY(block,
           detail::read_v2000_property_lines(split.lines(), cursor, first_property_line, atoms, bonds, strict_parsing));
  }

  model::CoordinateBlock coordinates = detail::block_conformer(atoms, program, wedge_bonds_seen);
  if (auto r = coordinates.validate(atoms.size()); !r) return fail(SdfReadError::Coordinates{std::move(r).error()});

  // Filled where it was made and moved from there into the block once.
  auto properties = detail::header_properties(title, program, comment, chiral_flag, block.needs_query_scan);
  if (!properties) return fail(std::move(properties).error());
  for (auto& [key, value] : block.text_properties) {
    QM_TRY_VOID(detail::set_molecule_text_property(properties->props, key, std::move(value)));
  }
  // Line k (from 0) of the split begins after the k-th line feed. No reader reaches a line it has
  // not split, so past the lines split the rest begins where the split stopped (the text's end when
  // it split them all).
  cursor.rest_offset = cursor.lines_consumed < split.size()
                           ? static_cast<std::size_t>(split[cursor.lines_consumed].data() - text.data())
                           : static_cast<std::size_t>(split.unsplit() - text.data());
  return detail::assemble_mol_block(atoms, bonds, std::move(block.substance_groups), {}, std::move(coordinates),
                                    *std::move(properties));
}

}  // namespace quillmere::io
