// V3000 atom and bond lines: positional tokens, then KEY=VALUE keywords applied in line order.
#include "mol/v3000_ctab.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <string>

#include "mol/mol_assembly.hpp"
#include "mol/mol_fields.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"
#include "mol/mol_query.hpp"
#include "mol/mol_symbols.hpp"
#include "quillmere/io/float_prefix.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::io::detail {

// An ENDPTS list: its count, then that many 1-based atom positions of the table, which the drawing
// marks; a count that does not match, or a position past the atoms, names atoms that are not there.
bool end_points_read(std::string_view value, std::uint64_t atom_count) {
  // The length is tested first because a lone "(" would leave no room for the two brackets that
  // are cut off below. "(2 3 4)" passes in a table of 5 atoms; "(3 3 4)" does not, as its count is
  // wrong.
  if (value.size() < 2 || value.front() != '(' || value.back() != ')') return false;
  std::vector<std::string_view> pieces;
  for (std::string_view rest = value.substr(1, value.size() - 2);;) {
    // Runs of blanks and tabs are skipped as a whole, so extra spacing between the numbers makes
    // no empty pieces.
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = rest.find_first_of(" \t");
    pieces.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // "()" yields no pieces, and the count below is read from the first one.
  if (pieces.empty()) return false;
  const auto number = [](std::string_view piece) -> std::optional<std::uint64_t> {
    // Ten digits at most keep the value far inside 64 bits, so the sum below cannot overflow.
    // Signs are refused because they are not digits.
    if (piece.empty() || piece.size() > 10 || !std::ranges::all_of(piece, is_ascii_digit)) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : piece) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
  };
  const auto count = number(pieces[0]);
  // The first piece counts the others: "(2 1 5)" has three pieces, and 2 equals 3 - 1. A count of
  // 0 is refused even when it matches.
  if (!count || *count == 0 || *count != pieces.size() - 1) return false;
  for (std::size_t k = 1; k < pieces.size(); ++k) {
    const auto atom = number(pieces[k]);
    // Positions run from 1 to the atom count, both included. The same atom named twice is
    // accepted.
    if (!atom || *atom == 0 || *atom > atom_count) return false;
  }
  return true;
}

namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using types::BondDirection;
using types::BondOrder;

// The largest atom-atom mapping number a SMILES reader takes back: a larger one read here would make
// a molecule whose SMILES no reader takes.
constexpr std::int32_t k_largest_smiles_atom_map = 2147483639;

std::string_view trim_c_space(std::string_view s) noexcept {
  while (!s.empty() && is_c_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_c_space(s.back())) s.remove_suffix(1);
  return s;
}

// What the type token of an atom line says.
struct V3000AtomType {
  // Text stored under the dummy label key: an R-group symbol, "Pol", "Mod" or, in lenient reading,
  // a symbol that nothing else took.
  std::optional<std::string> dummy_label;
  // Set for generic group names, which carry a predicate for atomic number 0 beside it.
  std::optional<std::string> atom_label;
  std::optional<AtomPredicateTree> predicate;
  std::optional<std::uint16_t> isotope;
  // Set together with the predicate of a query symbol or of "*", but not for an element list.
  bool no_implicit = false;
  // Stays 0 for dummies, lists and query atoms; a value above 0 comes from the element look-up or
  // from "D" and "T".
  std::uint8_t element = 0;
};

// `list` begins with "[", which the caller has tested, and `token` is the whole text for messages.
// "NOT[C,N]" arrives as the list "[C,N]" with `negated` set and becomes AtomicNumberNotIn with 6
// and 7.
Result<V3000AtomType, SdfReadError> parse_atom_list(std::string_view list, std::string_view token, bool negated,
                                                    std::uint64_t line_number) {
  // A lone "[" fails on length before the brackets are cut off.
  if (list.size() < 2 || list.back() != ']') {
    return fail(parse_error("Bad atom token " + quoted(token) + " on line: " + std::to_string(line_number)));
  }
  std::vector<std::uint8_t> numbers;
  std::string_view rest = list.substr(1, list.size() - 2);
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = trim_c_space(rest.substr(0, comma));
    // Empty pieces are passed over, so "[C,,N]" reads like "[C,N]". A list made of nothing else,
    // such as "[,]", is caught after the loop.
    if (!piece.empty()) {
      const auto element = lookup_element(piece);
      if (!element) return fail(parse_error(on_line("Element " + quoted(piece) + " not found", line_number)));
      numbers.push_back(element->atomic_number());
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (numbers.empty()) {
    return fail(parse_error("Empty atom list " + quoted(token) + " on line: " + std::to_string(line_number)));
  }
  V3000AtomType out;
  out.predicate = negated ? AtomPredicateTree(AtomPredicate::AtomicNumberNotIn{std::move(numbers)})
                          : AtomPredicateTree(AtomPredicate::AtomicNumberIn{std::move(numbers)});
  return out;
}

// "R", "R#" and R followed by text that sorts between "R0" and "R99" are R-group labels.
bool is_rgroup_symbol(std::string_view s) noexcept {
  // The comparison is by characters, not by number. "R7" and "R70000" both sort before "R99" and
  // are taken, "R999" sorts after it and is not, and "Ru" falls outside because letters sort after
  // digits.
  return s == "R" || s == "R#" || (s.starts_with('R') && s >= "R0" && s <= "R99");
}

Result<V3000AtomType, SdfReadError> parse_v3000_atom_type(std::string_view raw, std::uint64_t line_number,
                                                          bool strict) {
  // The cases below are tried in order and the first match wins, with the element table near the
  // end. Moving a case changes what a symbol means when two cases could take it.
  const std::string_view token = trim_c_space(raw);
  std::string_view symbol = token;
  bool negated = false;
  // Four characters at least, so a bare "NOT" is treated as a symbol and not as a negation with
  // nothing behind it. The keyword matches in either case.
  if (token.size() >= 4 && ascii_upper(token.substr(0, 3)) == "NOT") {
    negated = true;
    symbol = trim_c_space(token.substr(3));
  }
  if (symbol.starts_with('[')) return parse_atom_list(symbol, token, negated, line_number);
  if (negated)
    return fail(parse_error("NOT tokens only supported for atom lists. line " + std::to_string(line_number)));

  V3000AtomType out;
  // Built on demand, because two separate branches end in this error.
  const auto not_found = [&] { return parse_error("Element " + quoted(symbol) + " not found"); };
  if (symbol.empty()) return fail(not_found());
  if (auto q = query_symbol_predicate(symbol)) {
    out.predicate = std::move(*q);
    out.no_implicit = true;
  } else if (symbol == "*") {
    out.predicate = AtomPredicateTree(AtomPredicate::Any{});
    out.no_implicit = true;
  } else if (symbol == "D" || symbol == "T") {
    // Deuterium and tritium are hydrogen with a mass: "D" gives element 1 with isotope 2, "T"
    // gives isotope 3.
    out.element = 1;
    out.isotope = static_cast<std::uint16_t>(symbol == "D" ? 2 : 3);
  } else if (is_rgroup_symbol(symbol)) {
    // The number of an R-group is kept as the isotope: "R3" gives label "R3" and isotope 3. "R",
    // "R#" and "R0" get the label without an isotope.
    if (const auto n = parse_i32(symbol.substr(1)); n && *n >= 1) {
      // Such numbers do arrive here, since "R70000" passes the character comparison, and the cast
      // below would cut it to 16 bits.
      if (*n > 65535)
        return fail(SdfReadError::Unsupported{"V3000 R-group isotope is outside the detached isotope model"});
      out.isotope = static_cast<std::uint16_t>(*n);
    }
    out.dummy_label = std::string(symbol);
  } else if (symbol == "Pol" || symbol == "Mod") {
    out.dummy_label = std::string(symbol);
  } else if (is_generic_group_name(symbol)) {
    // The atom matches as atomic number 0, and the group's name is kept as a label and not in the
    // query.
    out.predicate = atomic_number_leaf(0);
    out.atom_label = std::string(symbol);
  } else if (const auto element = lookup_element(symbol)) {
    out.element = element->atomic_number();
  } else if (!strict) {
    // In lenient reading an unknown symbol is not lost: the atom keeps element 0 and carries the
    // symbol as its dummy label.
    out.dummy_label = std::string(symbol);
  } else {
    return fail(not_found());
  }
  return out;
}

// Adds a leaf to the atom's query; a plain atom first gets the query of its own fields.
Result<void, SdfReadError> add_atom_leaf(MolAtomRow& row, AtomPredicate leaf) {
  // The item is counted before anything moves, so a refusal leaves the row's query as it was.
  QM_TRY_VOID(count_query_item(row));
  // The old tree is moved out and put back as one side of the AND. For a plain atom the starting
  // tree comes from the fields set so far, which is why the order of keywords on the line matters.
  AtomPredicateTree existing = row.query ? std::move(*row.query) : atom_query_of(row.atom);
  row.query = and_atom_predicates(std::move(existing), AtomPredicateTree(std::move(leaf)));
  return {};
}

// The number of a MASS value: one whole number, floored when it has a fraction; 0 means none. A
// negative, empty or foreign one is refused.
Result<std::optional<std::int32_t>, SdfReadError> read_mass(std::string_view value, std::uint64_t atom_number,
                                                            std::uint64_t line_number) {
  const auto bad = [&] {
    return parse_error(on_line(
        "Bad value for MASS :" + errors::excerpt(value) + " for atom " + std::to_string(atom_number), line_number));
  };
  const std::string_view t = value;
  // The character test comes before any number parsing, so "nan", "inf" and exponent forms such as
  // "1e3" are refused here.
  if (t.find_first_not_of("0123456789 +,-.") != std::string_view::npos) return fail(bad());
  std::int64_t number = 0;
  // Whole numbers are tried first, and one past 32 bits gets a range error of its own. Text that
  // is no whole number goes on to the decimal form.
  if (const std::optional<std::int64_t> integral = whole_integer(t)) {
    number = *integral;
    if (number < -2147483648LL || number > 2147483647LL)
      return fail(out_of_range("V3000 MASS", value, line_number, k_i32_range));
  } else {
    const std::optional<double> real = parse_float_whole(t);
    if (!real) return fail(bad());
    // "13.7" becomes 13 and "0.9" becomes 0, which means no mass. "-0.5" becomes -1 and is refused
    // below as negative.
    const double floored = std::floor(*real);
    // The range is tested on the double, because converting one outside the integer's range is
    // undefined behaviour.
    if (!std::isfinite(floored) || floored < -2147483648.0 || floored > 2147483647.0) {
      return fail(SdfReadError::Unsupported{"V3000 fractional MASS outside the defined source int-conversion range"});
    }
    number = static_cast<std::int64_t>(floored);
  }
  if (number < 0) return fail(bad());
  return std::optional<std::int32_t>{static_cast<std::int32_t>(number)};
}

// Reads a count or neighbour piece of an ATTCHORD list: the keyword-number rules, except that a
// leading "+" and a piece of blanks only are refused.
std::optional<std::int32_t> attach_order_number(std::string_view piece) {
  const std::string_view t = piece;
  if (t.find_first_not_of("0123456789 +-") != std::string_view::npos) return std::nullopt;
  std::size_t i = 0;
  while (i < t.size() && is_c_space(t[i])) ++i;
  // An empty piece gives 0 while a piece of blanks gives nothing. The callers need at least 1, so
  // both end in a refusal.
  if (t.empty()) return 0;
  if (i == t.size() || t[i] == '+') return std::nullopt;
  const bool negative = t[i] == '-';
  if (negative) ++i;
  std::int64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    // Testing after each digit keeps `v` from overflowing however long the run is. 2147483648 is
    // let through here because it is still valid with a minus sign; without one the test after the
    // loop turns it into 0.
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<std::int32_t>(v);
}

// Pieces of a list between single separators: two separators in a row give an empty piece.
std::vector<std::string_view> split_single(std::string_view text, std::string_view separators) {
  // There is at least one piece for any input, the empty text included, so callers may read the
  // first piece without a test.
  std::vector<std::string_view> pieces;
  for (;;) {
    // At the last piece `at` is npos, and `substr` then takes all that is left.
    const std::size_t at = text.find_first_of(separators);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

// The value has three forms. An empty one is stored as the text "0", a plain number as its decimal
// text, and a bracketed list as an attachment order object. Whether the listed atoms are bonded to
// this one is left to `check_attachment_orders`, as no bond has been read yet.
Result<void, SdfReadError> apply_attach_order(MolAtomRow& row, std::string_view value, std::uint64_t atom_number,
                                              std::uint64_t line_number) {
  model::PropertyStore& props = row.atom.properties.props;
  if (value.empty()) return set_atom_text_property(props, model::keys::k_mol_attach_order, "0");
  if (value.front() != '(') {
    QM_TRY(const std::int32_t n, parse_v3000_int_field(value, "V3000 attachment order", line_number));
    return set_atom_text_property(props, model::keys::k_mol_attach_order, decimal_text(n));
  }
  const auto invalid = [&] {
    return parse_error(
        on_line("Invalid ATTCHORD value: " + quoted(value) + " for atom " + std::to_string(atom_number), line_number));
  };
  // With one character, the size minus 2 below would wrap round to a huge length.
  if (value.size() == 1) return fail(invalid());
  const std::vector<std::string_view> pieces = split_single(value.substr(1, value.size() - 2), " \t");
  const auto n = attach_order_number(pieces[0]);
  // The first piece counts the rest, which come in pairs of neighbour and label. "(4 2 Al 3 Br)"
  // has five pieces: the count 4 is even and equals 5 - 1.
  if (!n || *n <= 0 || *n % 2 != 0 || pieces.size() - 1 != static_cast<std::size_t>(*n)) return fail(invalid());
  std::vector<model::TemplateAttachment> entries;
  entries.reserve(pieces.size() / 2);
  // The neighbours stand at pieces 1, 3 and so on, each with its label after it.
  for (std::size_t k = 1; k + 1 < pieces.size(); k += 2) {
    const auto neighbour = attach_order_number(pieces[k]);
    if (!neighbour || *neighbour < 1) return fail(invalid());
    // The list counts atoms from 1 and rows count from 0, so neighbour 2 becomes target row 1. No
    // upper limit is tested here, because later atoms are not in the table yet.
    entries.push_back(
        {.target = AtomId{static_cast<std::uint64_t>(*neighbour - 1)}, .label = std::string(pieces[k + 1])});
  }
  // A repeated neighbour is refused, and so is a repeated label, which no attachment order may hold.
  auto order = model::TemplateAttachmentOrder::create(std::move(entries));
  if (!order) return fail(invalid());
  row.atom.properties.set_template_attachment_order(*std::move(order));
  return {};
}

// "(1 3)" gives the atom label "R3", isotope 3 and a query that matches any atom.
Result<void, SdfReadError> apply_rgroups(MolAtomRow& row, std::string_view value, std::uint64_t line_number) {
  const auto bad = [&](std::string_view why) {
    return parse_error("Bad RGROUPS specification " + quoted(value) + " on line " + std::to_string(line_number) + ". " +
                       std::string(why));
  };
  if (value.size() < 2 || value.front() != '(' || value.back() != ')') return fail(bad("Missing parens."));
  const std::vector<std::string_view> pieces = split_single(value.substr(1, value.size() - 2), " ");
  const auto read = [&](std::string_view piece) -> Result<std::int32_t, SdfReadError> {
    const auto v = parse_i32(piece);
    if (!v)
      return fail(parse_error("Cannot convert " + quoted(piece) + " to int on line" + std::to_string(line_number)));
    return *v;
  };
  QM_TRY(const std::int32_t n, read(pieces[0]));
  // The cast turns a negative count into a huge one, so this one test refuses both a negative
  // count and one larger than the values given. Without it the loop would run past the pieces.
  // Values beyond the count are ignored.
  if (static_cast<std::uint32_t>(n) >= pieces.size()) return fail(bad("Not enough values."));
  model::AtomProperties& p = row.atom.properties;
  // Each value writes over the isotope of the one before, so "(2 1 3)" ends with isotope 3.
  for (std::size_t k = 1; k <= static_cast<std::size_t>(n); ++k) {
    QM_TRY(const std::int32_t r, read(pieces[k]));
    if (r < 0 || r > 65535)
      return fail(SdfReadError::Unsupported{"V3000 R-group labels outside the detached u16 isotope model"});
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_mol_file_r_label, decimal_text(r)));
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_dummy_label, "R" + decimal_text(r)));
    // Group 0 clears the isotope, including one that the type token or an earlier keyword had set.
    if (r == 0) {
      p.isotope.reset();
    } else {
      p.isotope = static_cast<std::uint16_t>(r);
    }
    // This replaces the query instead of adding to it, so leaves from keywords earlier on the line
    // are gone, while those from later keywords are added to the new one.
    row.query = AtomPredicateTree(AtomPredicate::Any{});
  }
  return {};
}

// Applies the keywords (tokens 7 on) to the row; returns whether the atom asks for a query scan.
Result<bool, SdfReadError> apply_v3000_atom_keywords(MolAtomRow& row, std::span<const std::string_view> tokens,
                                                     std::uint64_t atom_number, std::uint64_t line_number,
                                                     bool strict) {
  model::AtomProperties& p = row.atom.properties;
  bool query_scan = false;
  bool attach_point_seen = false;
  const auto number = [&](std::string_view value, std::string_view name) {
    return parse_v3000_int_field(value, name, line_number);
  };
  const auto store = [&](std::string_view key, std::int32_t v) {
    return set_atom_text_property(p.props, key, decimal_text(v));
  };
  const auto for_atom = [&](std::string text) {
    return parse_error(on_line(std::move(text) + " for atom " + std::to_string(atom_number), line_number));
  };
  // Line order has effects. "CHG=1 HCOUNT=2" sets the charge on the atom and then builds a query
  // from the atom's fields; "HCOUNT=2 CHG=1" finds a query in place and adds the charge to it as a
  // leaf. A keyword that no branch knows is passed over.
  for (const std::string_view token : tokens) {
    const auto kv = split_keyword_value(token);
    if (!kv) return fail(for_atom("Invalid atom property: " + quoted(token)));
    const std::string& key = kv->first;
    const std::string_view value = kv->second;
    // These keys treat the exact value "0" as absent.
    static constexpr std::string_view k_skip_zero[] = {"VAL",     "HCOUNT", "INVRET", "EXACHG", "STBOX",
                                                       "ATTCHPT", "RBCNT",  "SUBST",  "SEQID"};
    // The test is on the text, so "0" is skipped while "00" is read as a number. For HCOUNT this
    // means that "0" adds no leaf at all.
    if (value == "0" && std::ranges::find(k_skip_zero, key) != std::end(k_skip_zero)) continue;
    if (key == "CHG") {
      QM_TRY(const std::int32_t v, number(value, "V3000 atom charge"));
      // Once the atom has a query, the charge goes there and the atom's own field is left alone.
      // The 8-bit limit applies just to that field.
      if (row.query) {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::FormalCharge{v}));
      } else {
        if (v < -128 || v > 127)
          return fail(SdfReadError::Unsupported{"V3000 atom charges outside the detached i8 charge model"});
        p.formal_charge = static_cast<std::int8_t>(v);
      }
    } else if (key == "RAD") {
      QM_TRY(const std::int32_t v, number(value, "V3000 radical"));
      if (v < 0 || v > 3) return fail(for_atom("Unrecognized RAD value " + std::string(value)));
      // Indexed by the RAD value, which the range test above keeps within 0 to 3: RAD=2 gives 1
      // unpaired electron, RAD=1 and RAD=3 give 2. RAD=0 leaves the atom as it is.
      constexpr std::uint8_t k_electrons[] = {0, 2, 1, 2};
      if (v != 0) p.radical_electrons = k_electrons[v];
    } else if (key == "MASS") {
      QM_TRY(const std::optional<std::int32_t> mass, read_mass(value, atom_number, line_number));
      if (row.query) {
        // A mass of 0 still adds a leaf on a query atom, whereas on a plain atom it clears the
        // isotope, even the 2 that a "D" symbol set.
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::Isotope{mass.value_or(0)}));
      } else if (mass.value_or(0) == 0) {
        p.isotope.reset();
      } else {
        if (*mass > 65535)
          return fail(SdfReadError::Unsupported{"V3000 isotope mass outside the detached u16 isotope model"});
        p.isotope = static_cast<std::uint16_t>(*mass);
      }
    } else if (key == "VAL") {
      QM_TRY(const std::int32_t v, number(value, "V3000 total valence"));
      QM_TRY_VOID(store(model::keys::k_mol_tot_valence, v));
    } else if (key == "HCOUNT") {
      QM_TRY(const std::int32_t v, number(value, "V3000 HCOUNT"));
      if (v > 255) {
        return fail(SdfReadError::Unsupported{
            "V3000 HCOUNT values above 255 are outside the detached implicit-hydrogen-count query model"});
      }
      // The plain "0" was skipped above, so this branch sees negative values and other spellings
      // of zero, and asks for exactly no implicit hydrogens.
      if (v <= 0) {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::ImplicitHydrogenCount{0}));
      } else {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::ImplicitHydrogenCountLessEqual{static_cast<std::uint8_t>(v)}));
      }
    } else if (key == "CFG") {
      QM_TRY(const std::int32_t v, number(value, "V3000 atom CFG"));
      if (v < 0 || v > 3) return fail(for_atom("Unrecognized CFG value : " + std::string(value)));
      if (v != 0) {
        // The parity is kept twice, as a typed field and as a text property, and the two have to
        // stay in step.
        p.set_mol_parity(v);
        QM_TRY_VOID(store(model::keys::k_mol_parity, v));
      }
    } else if (key == "INVRET") {
      QM_TRY(const std::int32_t inversion, number(value, "V3000 inversion flag"));
      p.set_mol_inversion_flag(inversion);
    } else if (key == "EXACHG") {
      QM_TRY(const std::int32_t v, number(value, "V3000 exact-change flag"));
      QM_TRY_VOID(store(model::keys::k_mol_rxn_exachg, v));
    } else if (key == "STBOX") {
      QM_TRY(const std::int32_t v, number(value, "V3000 stereo care"));
      QM_TRY_VOID(store(model::keys::k_mol_stereo_care, v));
    } else if (key == "ATTCHPT") {
      QM_TRY(const std::int32_t v, number(value, "V3000 attachment point"));
      // Strict reading refuses a second value, and lenient reading keeps the first. An "ATTCHPT=0"
      // was skipped above and does not count as seen.
      if (attach_point_seen) {
        if (strict) return fail(for_atom("Multiple ATTCHPT values"));
        continue;
      }
      attach_point_seen = true;
      QM_TRY_VOID(store(model::keys::k_mol_attach_point, v));
    } else if (key == "ATTCHORD") {
      QM_TRY_VOID(apply_attach_order(row, value, atom_number, line_number));
    } else if (key == "RBCNT") {
      QM_TRY(const std::int32_t v, number(value, "V3000 RBCNT"));
      // The number is stored as written before it is turned into a leaf, so the text keeps -1 and
      // -2 apart from the counts they lead to.
      QM_TRY_VOID(store(model::keys::k_mol_ring_bond_count, v));
      if (v == -1) {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::RingBondCount{0}));
      } else if (v == -2) {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::RingBondCount{static_cast<std::int32_t>(0xDEADBEEFu)}));
        // The flag travels up through the table's `needs_query_scan` to the header properties
        // step, once the whole block is read.
        query_scan = true;
      } else if (v < 4) {
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::RingBondCount{v}));
      } else {
        // "4" means four or more ring bonds, as the V2000 ring-bond-count line reads it.
        QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::RingBondCountLessEqual{4}));
      }
    } else if (key == "SUBST") {
      QM_TRY(const std::int32_t v, number(value, "V3000 substitution count"));
      QM_TRY_VOID(store(model::keys::k_mol_subst_count, v));
    } else if (key == "UNSAT") {
      // 0 and 1 as "M  UNS" takes them; any other value is no flag, and is refused as that line's is.
      QM_TRY(const std::int32_t v, number(value, "V3000 unsaturation flag"));
      if (v != 0 && v != 1) {
        return fail(parse_error("Value " + std::to_string(v) +
                                " is not supported as an unsaturation query (only 0 and 1 are allowed). line: " +
                                std::to_string(line_number)));
      }
      // A flag of 0 is valid but asks nothing, so no leaf is added and a plain atom stays plain.
      if (v == 1) QM_TRY_VOID(add_atom_leaf(row, AtomPredicate::IsUnsaturated{}));
    } else if (key == "RGROUPS") {
      QM_TRY_VOID(apply_rgroups(row, value, line_number));
    } else if (key == "SEQID") {
      QM_TRY(const std::int32_t v, number(value, "V3000 sequence id"));
      QM_TRY_VOID(store(model::keys::k_mol_atom_seq_id, v));
    } else if (key == "SEQNAME") {
      // An empty name stores no property, while CLASS below stores its value even when it is
      // empty.
      if (!value.empty())
        QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_mol_atom_seq_name, std::string(value)));
    } else if (key == "CLASS") {
      QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_mol_atom_class, std::string(value)));
    }
  }
  return query_scan;
}

// `order` and `aromatic` go straight into the bond. `predicate` is set for types that a single
// order cannot express, and makes the bond a query bond.
struct V3000BondType {
  BondOrder order = BondOrder::Unspecified;
  bool aromatic = false;
  std::optional<BondPredicateTree> predicate;
};

V3000BondType v3000_bond_type(std::uint32_t t) {
  const auto either = [](BondOrder a, BondOrder b) { return BondPredicateTree(BondPredicate::OrderIn{{a, b}}); };
  switch (t) {
    // Type 0 gives an unspecified order without a predicate, so it stays an ordinary bond, unlike
    // type 8.
    case 0:
      return {};
    case 1:
      return {BondOrder::Single, false, std::nullopt};
    case 2:
      return {BondOrder::Double, false, std::nullopt};
    case 3:
      return {BondOrder::Triple, false, std::nullopt};
    case 4:
      // Aromatic bonds need the order and the flag together, because the caller copies both to the
      // bond.
      return {BondOrder::Aromatic, true, std::nullopt};
    case 5:
      // Types 5 to 7 each allow two orders. The bond's own order stays unspecified and the choice
      // is held in the predicate.
      return {BondOrder::Unspecified, false, either(BondOrder::Single, BondOrder::Double)};
    case 6:
      return {BondOrder::Unspecified, false, either(BondOrder::Single, BondOrder::Aromatic)};
    case 7:
      return {BondOrder::Unspecified, false, either(BondOrder::Double, BondOrder::Aromatic)};
    case 9:
      return {BondOrder::Dative, false, std::nullopt};
    case 10:
      return {BondOrder::Hydrogen, false, std::nullopt};
    default:
      return {BondOrder::Unspecified, false, BondPredicateTree(BondPredicate::Any{})};  // 8, 11 and above
  }
}

// Applies the keywords (tokens 5 on) to the bond; returns whether it is a wedge or a hash.
Result<void, SdfReadError> check_end_points(std::string_view value, std::uint64_t atom_count,
                                            std::uint64_t line_number) {
  // The message repeats the value and names the atom count, so a reader of the error sees which
  // range applied.
  if (end_points_read(value, atom_count)) return {};
  return fail(parse_error(on_line("Invalid ENDPTS value " + quoted(value) +
                                      ": it must give its count of atoms, each from 1 to " + std::to_string(atom_count),
                                  line_number)));
}

// The result is true when a CFG of 1 or 3 was seen, and the caller merges it into the table's
// wedge flag. `type` is the number from the file, needed because a CFG of 2 depends on it.
Result<bool, SdfReadError> apply_v3000_bond_keywords(model::Bond& bond, std::span<const std::string_view> tokens,
                                                     std::uint32_t type, std::uint64_t atom_count,
                                                     std::uint64_t line_number) {
  bool wedge = false;
  for (const std::string_view token : tokens) {
    const auto kv = split_keyword_value(token);
    if (!kv) return fail(parse_error(on_line("bad bond property " + quoted(token), line_number)));
    const std::string& key = kv->first;
    const std::string_view value = kv->second;
    if (key == "CFG") {
      QM_TRY(const std::uint32_t cfg, parse_v3000_unsigned_field(value, "V3000 bond CFG", line_number));
      if (cfg >= 4) return fail(parse_error(on_line("bad bond CFG " + std::string(value) + "'", line_number)));
      if (cfg == 1) bond.direction = BondDirection::BeginWedge;
      if (cfg == 3) bond.direction = BondDirection::BeginDash;
      // CFG=2 depends on the bond type: a single bond gets an unknown direction, a double bond
      // becomes an either bond with stereo Any, and other types get no direction.
      if (cfg == 2 && type == 1) bond.direction = BondDirection::Unknown;
      if (cfg == 2 && type == 2) {
        bond.direction = BondDirection::EitherDouble;
        bond.stereo = types::BondStereo::Any;
      }
      wedge = wedge || cfg == 1 || cfg == 3;
      // The value is stored for any valid CFG, 0 included, so a written CFG=0 can be told from
      // none.
      QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_cfg, decimal_text(cfg)));
    } else if (key == "TOPO") {
      if (value.size() != 1 || value[0] < '0' || value[0] > '2') {
        return fail(parse_error(on_line("bad bond TOPO " + std::string(value) + "'", line_number)));
      }
      // TOPO=0 sets no condition. The `continue` comes before the query is taken from the bond, so
      // nothing has to be put back.
      if (value == "0") continue;
      // "1" asks for a ring bond and "2" for a bond outside a ring.
      BondPredicateTree ring(BondPredicate::IsInRing{value == "1"});
      // The query is moved out of the bond, changed and handed back at the end of this branch.
      // Leaving the branch in between would lose it.
      model::Box<model::BondQuery> query = bond.take_query();
      if (!query) {
        // A plain bond first turns its order into a predicate: type 1 with TOPO=1 becomes single
        // and in a ring.
        query = model::BondQuery{
            BondPredicateTree::all_of({BondPredicateTree(BondPredicate::Order{bond.order}), std::move(ring)})};
      } else if (const BondPredicate* leaf = query->predicate.leaf();
                 leaf != nullptr && leaf->get_if<BondPredicate::Any>() != nullptr) {
        // Any together with a ring condition is just the ring condition, so type 8 with TOPO=1
        // ends with that single leaf.
        query->predicate = std::move(ring);
      } else {
        query->predicate = BondPredicateTree::all_of({std::move(query->predicate), std::move(ring)});
      }
      bond.set_query(std::move(query));
    } else if (key == "RXCTR") {
      QM_TRY(const std::int32_t v, parse_v3000_int_field(value, "V3000 bond reaction status", line_number));
      QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_react_status, decimal_text(v)));
    } else if (key == "STBOX") {
      QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_stereo_care, std::string(value)));
    } else if (key == "ENDPTS") {
      // Bond lines come after the atom lines, so the atom count that limits the positions is
      // already final. The value is stored as written once it passes.
      QM_TRY_VOID(check_end_points(value, atom_count, line_number));
      QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_end_points, std::string(value)));
    } else if (key == "ATTACH") {
      QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_attach, std::string(value)));
    }
  }
  return wedge;
}

}  // namespace

void V3000IndexMap::reserve(std::size_t count) {
  // The slot count must stay a power of two, since the probing wraps with a mask. 16 slots hold 12
  // keys; a request for 13 doubles them to 32.
  std::size_t slots = 16;
  while (slots / 4 * 3 < count) slots *= 2;
  // The table grows but does not shrink, so a small request after a large one changes nothing.
  if (slots > slots_.size()) rehash(slots);
}

// With 16 slots the shift is 60, which leaves the top four bits and thus a slot from 0 to 15. The
// table must have slots before this is called.
std::size_t V3000IndexMap::home(std::uint64_t key) const noexcept {
  // Fibonacci hashing: the high bits of the product mix every bit of the key, so that rows in
  // sequence and pairs of neighbouring rows spread over the slots.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
}

std::uint64_t V3000IndexMap::find(std::uint64_t key) const noexcept {
  // A new map has no slots at all, and the mask below would then be wrong.
  if (size_ == 0) return k_no_position;
  const std::size_t mask = slots_.size() - 1;
  // The search steps from slot to slot and wraps at the end. It is sure to stop because part of
  // the table stays empty. `k_empty` marks a free slot and so can be no key.
  for (std::size_t s = home(key);; s = (s + 1) & mask) {
    if (slots_[s].key == key) return slots_[s].position;
    if (slots_[s].key == k_empty) return k_no_position;
  }
}

// A key already held keeps its first position, which is returned with false, and the new position
// is dropped.
std::pair<std::uint64_t, bool> V3000IndexMap::try_emplace(std::uint64_t key, std::uint64_t position) {
  // At most three quarters full, so that a search meets an empty slot soon.
  if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : slots_.size() * 2);
  // Taken after the possible rehash above, since that changes the number of slots.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = home(key);; s = (s + 1) & mask) {
    if (slots_[s].key == key) return {slots_[s].position, false};
    if (slots_[s].key == k_empty) {
      slots_[s] = Slot{.key = key, .position = position};
      ++size_;
      return {position, true};
    }
  }
}

void V3000IndexMap::rehash(std::size_t slot_count) {
  // The old slots are swapped out first, so that the held entries can be put into a clean table;
  // `size_` stays right because no key is gained or lost.
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slot_count, Slot{.key = k_empty, .position = 0}));
  // 16 slots have four trailing zero bits, which gives 60. This must be set before the loop, where
  // `home` uses it.
  shift_ = 64 - std::countr_zero(slot_count);
  const std::size_t mask = slot_count - 1;
  for (const Slot& held : old) {
    if (held.key == k_empty) continue;
    // Places depend on the shift, so entries cannot keep their old slots. Keys are distinct
    // already, and a search for a free slot is enough.
    std::size_t s = home(held.key);
    while (slots_[s].key != k_empty) s = (s + 1) & mask;
    slots_[s] = held;
  }
}

void V3000BondPairs::reserve(std::size_t atom_count, std::size_t bond_count) {
  // `add` indexes this by atom row without a test, so it must have an entry for each row before
  // the first bond is added.
  first_.assign(atom_count, First{});
  // Nearly every bond is its smaller row's first; the map is sized for a few in eight to be later ones.
  others_.reserve(bond_count / 8);
}

// Returns the position of an earlier bond between the same two rows, or `k_no_position` when the
// pair is new. The caller puts the smaller row first. For bonds 0-1, 0-2 and 0-1 again, the first
// fills the entry of row 0, the second goes to the map, and the third finds the first.
std::uint64_t V3000BondPairs::add(std::uint64_t low, std::uint64_t high, std::uint64_t position) {
  First& first = first_[low];
  // A position with all bits set marks a row that has no bond as its smaller end yet.
  if (first.position == ~std::uint32_t{0}) {
    first = First{.high = static_cast<std::uint32_t>(high), .position = static_cast<std::uint32_t>(position)};
    return k_no_position;
  }
  if (first.high == high) return first.position;
  // The two rows share one key, the smaller in the upper half: rows 3 and 7 give 3 * 2^32 + 7.
  // Rows below 2^32 therefore cannot clash.
  const auto [earlier, fresh] = others_.try_emplace(low << 32 | high, position);
  return fresh ? k_no_position : earlier;
}

std::pair<std::uint64_t, bool> V3000Numbering::add_elsewhere(std::uint64_t index) {
  const std::uint64_t position = in_place_.size();
  // The look-up comes before the row is entered, so a repeated index finds its first holder. The
  // row still gets a 0 entry, which keeps `in_place_` in step with the table's rows.
  if (const std::uint64_t first = find(index); first != k_no_position) {
    in_place_.push_back(0);
    return {first, false};
  }
  // An index that equals its row number plus one is recorded by the 1 and needs no map entry.
  // Index 2 at row 1 is such a case; index 10 at row 0 goes into the map.
  const bool own_position = index == position + 1;
  in_place_.push_back(own_position ? 1 : 0);
  if (!own_position) others_.try_emplace(index, position);
  // Counts distinct indices, so it falls behind the number of rows once an index repeats.
  ++size_;
  return {position, true};
}

// True when the token, written as an atom type, comes back as exactly this dummy label with no
// element, query or atom label. An isotope is not looked at, so "R3" passes for the label "R3".
bool v3000_token_reads_as_dummy_label(std::string_view token, std::string_view label, bool strict) {
  // Read as in an atom line, so that a quote or a bracket that would swallow the coordinates after
  // it shows.
  const std::string line = std::string(token) + " 0 0 0 0";
  const std::vector<std::string_view> tokens = tokenize_v3000_line(line);
  // The token and four zeros make five pieces. More means the token was split, fewer that it took
  // in some of the zeros.
  if (tokens.size() != 5) return false;
  auto type = parse_v3000_atom_type(tokens[0], 0, strict);
  // The line number 0 given above could appear just in an error text, and the error is dropped
  // here.
  return type && !type->predicate && type->element == 0 && !type->atom_label && type->dummy_label == label;
}

// A weaker test than the one above: the tokenizer must return the token unchanged, whatever it
// would mean as an atom type.
bool v3000_token_stays_whole(std::string_view token) {
  const std::string line = std::string(token) + " 0 0 0 0";
  const std::vector<std::string_view> tokens = tokenize_v3000_line(line);
  return tokens.size() == 5 && tokens[0] == token;
}

namespace {

// The blank-separated fields at the start of an atom or bond line, read in the forms nearly every
// writer gives them. A field of digits, of an element's letters or of a plain decimal holds no tab,
// quote or parenthesis, so up to the last such field the tokenizer would cut the line into the same
// tokens; what follows is cut by the tokenizer, whose state there is its state at a text's start.
class UsualFields {
 public:
  // Holds bare pointers into the text, which must outlive the object and any view taken from it.
  // Leading blanks are skipped so that the first reader starts on a field.
  explicit UsualFields(std::string_view text) noexcept : p_(text.data()), end_(text.data() + text.size()) {
    skip_blanks();
  }
  // Each reader takes the next field whole, up to a blank or the text's end, and the blanks after it.
  std::optional<std::uint32_t> digits() noexcept { return ends(digit_run_at(p_, end_)); }
  std::optional<double> decimal() noexcept { return ends(plain_decimal_at(p_, end_)); }
  std::string_view word() noexcept {
    const char* const from = p_;
    while (p_ != end_ && *p_ != ' ') ++p_;
    const std::string_view w(from, static_cast<std::size_t>(p_ - from));
    skip_blanks();
    return w;
  }
  // Blanks after the last field are already skipped, so an empty rest means that the line has no
  // keywords.
  [[nodiscard]] std::string_view rest() const noexcept { return {p_, static_cast<std::size_t>(end_ - p_)}; }

 private:
  void skip_blanks() noexcept {
    while (p_ != end_ && *p_ == ' ') ++p_;
  }
  template <class T>
  std::optional<T> ends(std::optional<T> value) noexcept {
    // A number has to end at a blank or at the end of the text. "12x" therefore gives nothing, and
    // the caller turns to the general reader instead of taking 12.
    if (!value || (p_ != end_ && *p_ != ' ')) return std::nullopt;
    skip_blanks();
    return value;
  }

  const char* p_;
  const char* end_;
};

// What an atom line gives before its keywords, its row made at the end of the table.
struct AtomLineStart {
  // The index as written in the file, which need not match the row; bonds are resolved through it.
  std::uint32_t file_index = 0;
  std::int32_t map = 0;
  // A view into the caller's token vector, valid until that vector is cleared or filled again.
  std::span<const std::string_view> keywords;
};

// The usual atom line: an index of digits, an element symbol, three plain decimal coordinates and a
// map number of digits, then perhaps keywords. Any other line is left to the general reader, with
// nothing changed and false returned.
bool read_usual_atom_start(V3000Tables& tables, std::string_view text, std::vector<std::string_view>& tokens,
                           AtomLineStart& out) {
  // The table and `tokens` are left untouched until all six fields have been read, so a false
  // return lets the general reader start from a clean state.
  UsualFields fields(text);
  const std::optional<std::uint32_t> file_index = fields.digits();
  if (!file_index) return false;
  const std::string_view symbol = fields.word();
  // No symbol that the type reader's other cases take reads as an element but "*".
  const std::optional<types::Element> element = symbol != "*" ? lookup_element(symbol) : std::nullopt;
  if (!element) return false;
  // A plain decimal has at most 15 digits, so it lies within the coordinate limit: no range check
  // waits on the division that gives its value.
  static_assert(999'999'999'999'999.0 <= model::k_coordinate_limit);
  std::array<double, 3> xyz{};
  for (double& v : xyz) {
    const std::optional<double> c = fields.decimal();
    if (!c) return false;
    v = *c;
  }
  // Nine digits at most, within the map numbers SMILES holds.
  const std::optional<std::uint32_t> map = fields.digits();
  if (!map) return false;
  // From here on nothing fails, so the new row cannot be left behind by a false return.
  MolAtomRow& row = tables.atoms.emplace_back();
  row.atom.id = AtomId{tables.atoms.size() - 1};
  row.atom.element = *element;
  row.x = xyz[0];
  row.y = xyz[1];
  row.z = xyz[2];
  // Just the text after the map number is tokenized, so the whole vector is keywords. The clear is
  // needed even with none, as the vector may still hold tokens from an earlier line.
  tokens.clear();
  if (!fields.rest().empty()) tokenize_v3000_line(fields.rest(), tokens);
  out = AtomLineStart{.file_index = *file_index, .map = static_cast<std::int32_t>(*map), .keywords = tokens};
  return true;
}

// Any atom line, as the tokenizer cuts it. The row is made in place: a line that fails fails the
// block, whose rows are dropped with it.
Result<AtomLineStart, SdfReadError> read_atom_start(V3000Tables& tables, V3000LineView line, bool strict_parsing,
                                                    std::vector<std::string_view>& tokens) {
  tokenize_v3000_line(line.text, tokens);
  const std::uint64_t position = tables.atoms.size();
  const auto bad_line = [&] { return parse_error(on_line("Bad atom line : " + quoted(line.text), line.line)); };
  // Two tokens are enough to read the index and the type. The test for all six comes after them,
  // so a short line with an unknown element is reported for the element.
  if (tokens.size() < 2) return fail(bad_line());
  QM_TRY(const std::uint32_t file_index, parse_v3000_unsigned_field(tokens[0], "V3000 atom index", line.line));
  QM_TRY(V3000AtomType type, parse_v3000_atom_type(tokens[1], line.line, strict_parsing));

  MolAtomRow& row = tables.atoms.emplace_back();
  // `position` was taken before the row was added, which makes it the index of the new row.
  row.atom.id = AtomId{position};
  row.atom.element = *types::Element::from_atomic_number(type.element);  // the type reader gives elements only
  model::AtomProperties& p = row.atom.properties;
  p.isotope = type.isotope;
  p.no_implicit = type.no_implicit;
  if (type.predicate) row.query = std::move(*type.predicate);
  if (type.dummy_label)
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_dummy_label, std::move(*type.dummy_label)));
  if (type.atom_label)
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_atom_label, std::move(*type.atom_label)));
  if (tokens.size() < 6) return fail(bad_line());
  // Each coordinate is one whole number: "2.6x6" is no 2.6. "nan" and "inf" are numbers too, and no
  // coordinate may be either, as in V2000.
  double* const axes[] = {&row.x, &row.y, &row.z};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::optional<double> v = parse_float_whole(tokens[2 + k]);
    if (!v || !std::isfinite(*v))
      return fail(parse_error("Cannot process coordinates on line " + std::to_string(line.line)));
    if (!model::coordinate_in_range(*v)) return fail(coordinate_out_of_range(line.line));
    *axes[k] = *v;
  }
  QM_TRY(const std::int32_t map, parse_v3000_int_field(tokens[5], "V3000 atom-atom mapping number", line.line));
  if (map > k_largest_smiles_atom_map) {
    return fail(parse_error("V3000 atom-atom mapping number " + quoted(tokens[5]) + " on line " +
                            std::to_string(line.line) + " is outside 0.." + std::to_string(k_largest_smiles_atom_map) +
                            ", the map numbers SMILES holds"));
  }
  // The first six tokens are index, type, three coordinates and map number; the keywords follow.
  return AtomLineStart{.file_index = file_index, .map = map, .keywords = std::span(tokens).subspan(6)};
}

}  // namespace

Result<void, SdfReadError> read_v3000_atom_line(V3000Tables& tables, V3000LineView line, bool strict_parsing,
                                                std::vector<std::string_view>& tokens) {
  const std::uint64_t position = tables.atoms.size();
  AtomLineStart start;
  // The quick reader goes first, and a false from it is no error: the same line is then read in
  // full, and messages about its fixed fields come from there.
  if (!read_usual_atom_start(tables, line.text, tokens, start)) {
    QM_TRY(start, read_atom_start(tables, line, strict_parsing, tokens));
  }
  MolAtomRow& row = tables.atoms.back();
  model::AtomProperties& p = row.atom.properties;
  // A map number of 0 or less stands for no mapping and sets nothing. A positive one is stored
  // both as a number and as text.
  if (start.map > 0) {
    p.atom_map = static_cast<std::uint32_t>(start.map);
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_mol_atom_map_number, decimal_text(start.map)));
  }
  if (!start.keywords.empty()) {
    // The atom number passed for messages is the row counted from 1, not the index written in the
    // file.
    QM_TRY(const bool query_scan,
           apply_v3000_atom_keywords(row, start.keywords, position + 1, line.line, strict_parsing));
    tables.needs_query_scan = tables.needs_query_scan || query_scan;
  }
  // Taken after the keywords, which add most properties. The bond reader relies on it to skip its
  // look at the atoms.
  tables.atoms_with_properties = tables.atoms_with_properties || !p.props.empty();
  // A repeated index makes a row all the same; bonds and groups that name the index reach the first.
  tables.atom_ids.add(start.file_index);
  if (row.atom.properties.template_attachment_order()) {
    // The vector is made as long as this row needs and the gap is filled with 0. It stays empty
    // when no atom has an attachment list, which the later check uses to return at once.
    tables.attach_order_lines.resize(position + 1, 0);
    tables.attach_order_lines[position] = line.line;
  }
  return {};
}

Result<void, SdfReadError> check_attachment_orders(const V3000Tables& tables) {
  if (tables.attach_order_lines.empty()) return {};
  std::set<std::pair<std::uint64_t, std::uint64_t>> bonded;
  for (const MolBondRow& b : tables.bonds) {
    // Both directions are entered, because a listed neighbour may be either end of the bond.
    bonded.emplace(index(b.bond.begin), index(b.bond.end));
    bonded.emplace(index(b.bond.end), index(b.bond.begin));
  }
  for (std::uint64_t a = 0; a < tables.attach_order_lines.size(); ++a) {
    const model::TemplateAttachmentOrder* order = tables.atoms[a].atom.properties.template_attachment_order();
    // The vector also covers atoms without a list that lie before one with a list.
    if (order == nullptr) continue;
    for (const model::TemplateAttachment& e : order->entries()) {
      // Targets had no upper limit when they were read. One past the last atom is in no bond, so
      // it is refused here too.
      if (bonded.contains({a, index(e.target)})) continue;
      return fail(parse_error(on_line("Invalid ATTCHORD value for atom " + std::to_string(a + 1) + ": atom " +
                                          std::to_string(index(e.target) + 1) + " is not bonded to it",
                                      tables.attach_order_lines[a])));
    }
  }
  return {};
}

namespace {

// What a bond line gives before its keywords.
struct BondLineStart {
  std::uint32_t file_index = 0;
  std::uint32_t type = 0;
  // `begin` and `end` are rows of the atom table, already resolved from the indices in the file.
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::span<const std::string_view> keywords;
};

// The usual bond line: index, type and the two atoms as digits, the atoms in the table, then
// perhaps keywords. Any other line is left to the general reader, with false returned.
bool read_usual_bond_start(const V3000Tables& tables, std::string_view text, std::vector<std::string_view>& tokens,
                           BondLineStart& out) {
  UsualFields fields(text);
  const std::optional<std::uint32_t> file_index = fields.digits();
  const std::optional<std::uint32_t> type = fields.digits();
  const std::optional<std::uint32_t> begin_index = fields.digits();
  const std::optional<std::uint32_t> end_index = fields.digits();
  // The four results are tested together; if one is missing, the others are dropped and the line
  // is read again from its start.
  if (!file_index || !type || !begin_index || !end_index) return false;
  const std::uint64_t begin = tables.atom_ids.find(*begin_index);
  const std::uint64_t end = tables.atom_ids.find(*end_index);
  // An index that names no atom is left to the general reader, which looks it up again and reports
  // which end was wrong.
  if (begin == k_no_position || end == k_no_position) return false;
  tokens.clear();
  if (!fields.rest().empty()) tokenize_v3000_line(fields.rest(), tokens);
  out = BondLineStart{.file_index = *file_index, .type = *type, .begin = begin, .end = end, .keywords = tokens};
  return true;
}

// Any bond line, as the tokenizer cuts it.
Result<BondLineStart, SdfReadError> read_bond_start(const V3000Tables& tables, V3000LineView line,
                                                    std::vector<std::string_view>& tokens) {
  tokenize_v3000_line(line.text, tokens);
  if (tokens.size() < 4) return fail(parse_error("bond line " + std::to_string(line.line) + " is too short"));
  QM_TRY(const std::uint32_t file_index, parse_v3000_unsigned_field(tokens[0], "V3000 bond index", line.line));
  QM_TRY(const std::uint32_t type, parse_v3000_unsigned_field(tokens[1], "V3000 bond type", line.line));
  // `kind` names the end of the bond and is used both for a malformed number and for an index that
  // no atom has.
  const auto atom_of = [&](std::string_view token, std::string_view kind) -> Result<std::uint64_t, SdfReadError> {
    QM_TRY(const std::uint32_t atom_index, parse_v3000_unsigned_field(token, kind, line.line));
    const std::uint64_t row = tables.atom_ids.find(atom_index);
    if (row == k_no_position)
      return fail(SdfReadError::Field{.kind = kind, .line = line.line, .value = std::string(token)});
    return row;
  };
  QM_TRY(const std::uint64_t begin, atom_of(tokens[2], "bond begin atom bookmark"));
  QM_TRY(const std::uint64_t end, atom_of(tokens[3], "bond end atom bookmark"));
  return BondLineStart{
      .file_index = file_index, .type = type, .begin = begin, .end = end, .keywords = std::span(tokens).subspan(4)};
}

}  // namespace

Result<void, SdfReadError> read_v3000_bond_line(V3000Tables& tables, V3000LineView line,
                                                std::vector<std::string_view>& tokens) {
  BondLineStart start;
  // As for atoms, false sends the line to the general reader, which then gives any error.
  if (!read_usual_bond_start(tables, line.text, tokens, start)) {
    QM_TRY(start, read_bond_start(tables, line, tokens));
  }
  const std::uint32_t file_index = start.file_index;
  const std::uint32_t type = start.type;
  const std::uint64_t begin = start.begin;
  const std::uint64_t end = start.end;

  const std::uint64_t position = tables.bonds.size();
  // In place, as the atom rows are.
  model::Bond& bond = tables.bonds.emplace_back().bond;
  bond.id = BondId{position};
  bond.begin = AtomId{begin};
  bond.end = AtomId{end};
  V3000BondType kind = v3000_bond_type(type);
  bond.order = kind.order;
  bond.is_aromatic = kind.aromatic;
  // The file's type number is kept in all three branches. A type with a predicate also gets a
  // query; a plain type that has a ready set of fields shares that set.
  if (kind.predicate) {
    bond.set_query(model::BondQuery{std::move(*kind.predicate)});
    QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_type, decimal_text(type)));
  } else if (const model::BondRareFields* typed = one_digit_bond_type_fields(type)) {
    // The fields the type's store insert would make, shared: the fresh bond holds nothing else yet.
    bond.rare_fields = model::BondRareFieldsBox::shared(*typed);
  } else {
    QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_type, decimal_text(type)));
  }
  // Types 5 to 7, the ones with a choice of two orders, carry this mark as well; type 8 and those
  // above do not.
  if (type >= 5 && type <= 7) QM_TRY_VOID(set_bond_text_property(bond, model::keys::k_mol_file_bond_query, "1"));
  if (!start.keywords.empty()) {
    // This has to follow the type's query, since TOPO adds its condition to whatever query the
    // bond holds by then.
    QM_TRY(const bool wedge, apply_v3000_bond_keywords(bond, start.keywords, type, tables.atoms.size(), line.line));
    tables.wedge_bonds_seen = tables.wedge_bonds_seen || wedge;
  }

  // The atoms are asked only when some atom has a property: most blocks give none, and the rows,
  // read long before, are no longer in the cache of a large block.
  const model::PropertyValue* a = nullptr;
  const model::PropertyValue* b = nullptr;
  if (tables.atoms_with_properties) {
    a = tables.atoms[begin].atom.properties.props.get(model::keys::k_mol_stereo_care);
    // The second atom is looked up only if the first has the property, so a non-null `b` below
    // means that both have it.
    if (a != nullptr) b = tables.atoms[end].atom.properties.props.get(model::keys::k_mol_stereo_care);
  }
  // The bond's own STBOX goes first, which is why this follows the keywords. Without one, the bond
  // takes the atoms' value when both agree: "1" and "1" give "1", while "1" and "2" give nothing.
  if (b != nullptr && bond.properties().get(model::keys::k_mol_stereo_care) == nullptr) {
    if (*a == *b) {
      auto r = bond.edit_properties([&](model::PropertyStore& props) {
        return props.insert(types::PropertyText(model::keys::k_mol_stereo_care), *a);
      });
      if (!r) return fail(SdfReadError::BondValue{model::to_bond_property_error(r.error())});
    }
  }
  // Refused before the pair is recorded, as the pair table expects two different rows.
  if (begin == end) return fail(parse_error(on_line("attempt to add self-bond", line.line)));
  // With the rows in order, a bond written 3-1 and one written 1-3 count as the same pair.
  const std::uint64_t low = std::min(begin, end);
  const std::uint64_t high = std::max(begin, end);
  if (const std::uint64_t first_bond = tables.bond_pairs.add(low, high, position); first_bond != k_no_position) {
    return fail(parse_error("bond already exists between atom rows " + std::to_string(low) + " and " +
                            std::to_string(high) + " (first bond " + std::to_string(first_bond) + ", line " +
                            std::to_string(line.line) + ")"));
  }
  // The second member is false when the index was used before. Repeated bond indices are refused,
  // unlike repeated atom indices.
  if (!tables.bond_ids.add(file_index).second) {
    return fail(parse_error(on_line("duplicate V3000 bond index " + std::to_string(file_index), line.line)));
  }
  return {};
}

}  // namespace quillmere::io::detail
