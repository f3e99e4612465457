// V2000 query property lines: each changes the query, element and properties of the atoms it names.
#include "mol/v2000_queries.hpp"

#include <array>
#include <vector>

#include "mol/mol_assembly.hpp"
#include "mol/mol_fields.hpp"
#include "quillmere/model/property_keys.hpp"
#include "mol/mol_query.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::io::detail {

namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;

// The old-style line can name up to five atomic numbers; every one must be an element.
constexpr std::int32_t k_largest_list_number = 200;

SdfReadError list_too_short(std::string_view line) { return parse_error("Atom list line too short: " + quoted(line)); }

SdfReadError bad_modifier(char c, std::uint64_t line_number) {
  return parse_error(on_line("Unrecognized atom-list query modifier: " + quoted(std::string_view(&c, 1)), line_number));
}

// Both atom-list forms and the SMARTS line set this property; R-group and count lines change the
// query without it.
Result<void, SdfReadError> mark_query_atom(MolAtomRow& row) {
  return set_atom_text_property(row.atom.properties.props, model::keys::k_mol_file_atom_query, "1");
}

// Whether a leaf constrains the element (and so gives way to a new atom list).
bool is_element_leaf(const AtomPredicate& leaf) noexcept {
  return leaf.get_if<AtomPredicate::AtomicNumber>() != nullptr ||
         leaf.get_if<AtomPredicate::AtomicNumberIn>() != nullptr ||
         leaf.get_if<AtomPredicate::AtomicNumberNotIn>() != nullptr;
}

// The conjuncts of a query, or false when it is not a plain conjunction: an `Or` or `Xor`, a list
// leaf of two or more elements, and a `Not` over anything but a leaf or another `Not`.
bool collect_query_conjuncts(const AtomPredicateTree& tree, std::vector<const AtomPredicateTree*>& out) {
  if (const AtomPredicate* leaf = tree.leaf()) {
    // A list of one element passes like a single atomic number. With two or more the collection
    // fails, so a second list line on an atom that already has [N,O] replaces its whole query,
    // other conditions included.
    if (const auto* in = leaf->get_if<AtomPredicate::AtomicNumberIn>(); in != nullptr && in->value.size() >= 2)
      return false;
    if (const auto* out_of = leaf->get_if<AtomPredicate::AtomicNumberNotIn>();
        out_of != nullptr && out_of->value.size() >= 2)
      return false;
    out.push_back(&tree);
    return true;
  }
  if (const auto* all = std::get_if<AtomPredicateTree::And>(&tree.node())) {
    for (const AtomPredicateTree& child : all->operands) {
      // The recursion flattens nested conjunctions: (a and b) and c gives a, b, c. After a failure
      // `out` may hold some of them and must not be used.
      if (!collect_query_conjuncts(child, out)) return false;
    }
    return true;
  }
  if (const auto* negated = std::get_if<AtomPredicateTree::Not>(&tree.node())) {
    const AtomPredicateTree& inner = *negated->operand;
    if (inner.leaf() == nullptr && std::get_if<AtomPredicateTree::Not>(&inner.node()) == nullptr) return false;
    // The Not is stored whole. A negated list of several elements is therefore accepted here and
    // dropped later as an element constraint.
    out.push_back(&tree);
    return true;
  }
  return false;
}

// The list leaf, then every conjunct of the earlier query that does not constrain the element; a
// query that is no plain conjunction is dropped for the list.
AtomPredicateTree merge_atom_list_query(const AtomPredicateTree& taken, AtomPredicateTree list) {
  // These point into `taken`, which has to stay unchanged until the loop below is done.
  std::vector<const AtomPredicateTree*> conjuncts;
  if (!collect_query_conjuncts(taken, conjuncts)) return list;
  // For "carbon and two ring bonds" with the new list [N,O], the carbon leaf is skipped and the
  // result is "[N,O] and two ring bonds".
  AtomPredicateTree result = std::move(list);
  for (const AtomPredicateTree* c : conjuncts) {
    const AtomPredicate* leaf = c->leaf();
    if (leaf == nullptr) {
      // Just leaves and Nots are collected, so this std::get finds its type. A Not over another
      // Not leaves `leaf` null and is kept.
      const auto& negated = std::get<AtomPredicateTree::Not>(c->node());
      leaf = negated.operand->leaf();
    }
    if (leaf != nullptr && is_element_leaf(*leaf)) continue;
    result = and_atom_predicates(std::move(result), *c);
  }
  return result;
}

// The atom number is in columns 7-9, the count in 10-12, the modifier in 14 and the symbols from
// 16 on, four columns apart. The whole line is read before the row is touched, so a malformed line
// leaves the atom as it was.
Result<void, SdfReadError> read_atom_list_line(std::span<MolAtomRow> atoms, std::string_view line,
                                               std::uint64_t line_number) {
  if (line.size() < 15) return fail(list_too_short(line));
  QM_TRY(const std::int32_t atom, read_strict_int_column(line, 7, 3, line_number));
  QM_TRY(const std::int32_t count, read_signed_field(line, 10, 3, line_number));
  // An empty list changes nothing, and the atom number is then not checked against the rows.
  if (count == 0) return {};
  if (count < 0) {
    return fail(
        parse_error("negative length atom list: " + quoted(line) + " on line " + std::to_string(line_number) + "."));
  }
  std::vector<std::uint8_t> numbers;
  for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
    // Entry k fills columns 16 + 4k to 19 + 4k, so the third symbol needs a line of at least 28
    // bytes, padding included.
    if (line.size() < 20 + 4 * k)
      return fail(parse_error(on_line("Atom list line too short: " + quoted(line), line_number)));
    std::string_view symbol = column_field(line, 16 + 4 * k, 4);
    symbol = symbol.substr(0, symbol.find(' '));
    const auto element = lookup_element(symbol);
    if (!element)
      return fail(parse_error(on_line("Element " + quoted(symbol) + " not found in atom list", line_number)));
    numbers.push_back(element->atomic_number());
  }
  const char modifier = line[14];
  if (modifier != 'F' && modifier != 'T') return fail(bad_modifier(modifier, line_number));
  QM_TRY(MolAtomRow * row, atom_row_for_number(atoms, atom, line_number));
  QM_TRY_VOID(count_query_item(*row));
  // The earlier query is taken before the next line overwrites the element, because atom_query_of
  // builds it from the atom's current fields.
  const AtomPredicateTree taken = row->query ? std::move(*row->query) : atom_query_of(row->atom);
  // One listed element becomes the atom's element; with several, no single one fits and the
  // default Element is set.
  row->atom.element = numbers.size() == 1 ? *types::Element::from_atomic_number(numbers[0]) : types::Element();
  QM_TRY_VOID(mark_query_atom(*row));
  AtomPredicateTree merged = merge_atom_list_query(taken, AtomPredicateTree(AtomPredicate::AtomicNumberIn{numbers}));
  if (modifier == 'T') {
    const AtomPredicate* leaf = merged.leaf();
    // The merged tree is still a bare list when the earlier query added no conjunct. It then turns
    // into the matching "not in" leaf instead of a Not around a list.
    if (leaf != nullptr && leaf->get_if<AtomPredicate::AtomicNumberIn>() != nullptr) {
      merged = AtomPredicateTree(AtomPredicate::AtomicNumberNotIn{std::move(numbers)});
    } else {
      merged = AtomPredicateTree::negate(std::move(merged));
    }
  }
  row->query = std::move(merged);
  return {};
}

// Entry e has its atom number at column 10 + 8e and its label at 14 + 8e, so the second entry
// reads columns 18 and 22. Entries are applied one by one: a bad one leaves those before it in
// place.
Result<void, SdfReadError> read_rgroup_line(std::span<MolAtomRow> atoms, std::string_view line,
                                            std::uint64_t line_number) {
  QM_TRY(const std::int32_t count, read_signed_field(line, 6, 3, line_number));
  for (std::size_t e = 0; count > 0 && e < static_cast<std::size_t>(count); ++e) {
    QM_TRY(const std::int32_t atom, read_strict_int_column(line, 10 + 8 * e, 3, line_number));
    QM_TRY(const std::int32_t label_field, read_strict_int_column(line, 14 + 8 * e, 3, line_number));
    QM_TRY(MolAtomRow * row, atom_row_for_number(atoms, atom, line_number));
    const auto label = static_cast<std::uint32_t>(label_field);
    model::AtomProperties& p = row->atom.properties;
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_mol_file_r_label, std::to_string(label)));
    QM_TRY_VOID(set_atom_text_property(p.props, model::keys::k_dummy_label, "R" + std::to_string(label)));
    // The isotope carries the label just for 1 to 998. Label 0 still writes the texts "0" and "R0"
    // but leaves the isotope alone.
    if (label >= 1 && label <= 998) p.isotope = static_cast<std::uint16_t>(label);
    // Unlike the list and count lines, this replaces the atom's query and keeps no earlier
    // condition.
    row->query = AtomPredicateTree(AtomPredicate::Any{});
  }
  return {};
}

struct AtomValuePair {
  std::int32_t atom;
  std::int32_t value;
};

// The entries of "M  RBC", "M  SUB" and "M  UNS", all read before any is applied. A count larger
// than the entries (or a negative one) fails at the first missing entry.
Result<std::vector<AtomValuePair>, SdfReadError> read_atom_value_pairs(std::string_view line,
                                                                       std::uint64_t line_number) {
  QM_TRY(const std::int32_t count, read_strict_int_column(line, 6, 3, line_number));
  std::vector<AtomValuePair> pairs;
  for (std::int64_t left = count; left != 0; --left) {
    // The offset follows from the pairs read so far: the second pair has p = 8, its atom number in
    // columns 17-20 and its value in 21-24.
    const std::size_t p = 8 * pairs.size();
    QM_TRY(const std::int32_t atom, read_strict_int_column(line, 9 + p, 4, line_number));
    std::int32_t value = 0;
    // A blank value, or one whose four columns are not all there, stays 0, which
    // read_count_query_line takes as no condition.
    if (line.size() >= 17 + p && line.substr(13 + p, 4) != "    ") {
      QM_TRY(value, read_signed_field(line, 13 + p, 4, line_number));
    }
    pairs.push_back({atom, value});
  }
  return pairs;
}

// Adds a leaf to the atom's query; a plain atom first gets the query of its own fields.
Result<void, SdfReadError> and_into_atom_query(MolAtomRow& row, AtomPredicate leaf) {
  // This can fail, so it comes before the query is moved out of the row.
  QM_TRY_VOID(count_query_item(row));
  AtomPredicateTree existing = row.query ? std::move(*row.query) : atom_query_of(row.atom);
  row.query = and_atom_predicates(std::move(existing), AtomPredicateTree(std::move(leaf)));
  return {};
}

Result<void, SdfReadError> read_count_query_line(V2000QueryRows& rows, std::string_view tag, std::string_view line,
                                                 std::uint64_t line_number) {
  QM_TRY(const std::vector<AtomValuePair> pairs, read_atom_value_pairs(line, line_number));
  const auto unsupported = [&](std::int32_t v, std::string_view what) {
    return fail(parse_error("Value " + std::to_string(v) + " is not supported as " + std::string(what) +
                            " line: " + std::to_string(line_number)));
  };
  for (const AtomValuePair& pair : pairs) {
    QM_TRY(MolAtomRow * row, atom_row_for_number(rows.atoms, pair.atom, line_number));
    const std::int32_t v = pair.value;
    // The atom number has been checked by now, even for an entry that adds no condition.
    if (v == 0) continue;
    std::optional<AtomPredicate> leaf;
    if (tag == "M  RBC") {
      // Since 0 means no condition, a required count of zero is written as -1; "M  SUB" below does
      // the same.
      if (v == -1) {
        leaf = AtomPredicate::RingBondCount{0};
      } else if (v == -2) {
        // No ring-bond count is worked out here. The marker goes in as the count and the flag
        // tells the caller that a value as drawn was asked for, so the two lines belong together.
        leaf = AtomPredicate::RingBondCount{static_cast<std::int32_t>(0xDEADBEEFu)};
        rows.needs_query_scan = true;
      } else if (v >= 1 && v <= 3) {
        leaf = AtomPredicate::RingBondCount{v};
      } else if (v == 4) {
        leaf = AtomPredicate::RingBondCountLessEqual{4};
      } else {
        return unsupported(v, "a ring-bond count query.");
      }
    } else if (tag == "M  SUB") {
      if (v == -1) {
        leaf = AtomPredicate::ExplicitDegree{0};
      } else if (v == -2) {
        // The degree as drawn is at hand, so "M  SUB" needs no later scan. The atom number was
        // checked above and is at least 1, so the subtraction cannot wrap.
        const std::size_t at = static_cast<std::size_t>(pair.atom - 1);
        leaf = AtomPredicate::ExplicitDegree{at < rows.drawn_degree.size() ? rows.drawn_degree[at] : 0};
      } else if (v >= 1 && v <= 6) {
        leaf = AtomPredicate::ExplicitDegree{v};
      } else {
        return unsupported(v, "a degree query.");
      }
    } else {
      // This branch takes every tag other than "M  RBC" and "M  SUB", and relies on the caller
      // having checked the tag.
      if (v != 1) return unsupported(v, "an unsaturation query (only 0 and 1 are allowed).");
      leaf = AtomPredicate::IsUnsaturated{};
    }
    QM_TRY_VOID(and_into_atom_query(*row, std::move(*leaf)));
  }
  return {};
}

}  // namespace

Result<MolAtomRow*, SdfReadError> atom_row_for_number(std::span<MolAtomRow> atoms, std::int32_t n,
                                                      std::uint64_t line_number) {
  // Zero has to be refused here: it would pass the upper test, and n - 1 would then index outside
  // the rows.
  if (n < 1 || static_cast<std::uint64_t>(n) > atoms.size())
    return fail(parse_error(on_line("Atom index " + std::to_string(n) + " out of range", line_number)));
  return &atoms[static_cast<std::size_t>(n - 1)];
}

Result<void, SdfReadError> read_old_style_atom_list(std::span<MolAtomRow> atoms, std::string_view line,
                                                    std::uint64_t line_number) {
  QM_TRY(const std::int32_t atom, read_strict_int_column(line, 0, 3, line_number));
  if (line.size() <= 4) return fail(list_too_short(line));
  const char modifier = line[4];
  if (modifier != 'F' && modifier != 'T') return fail(bad_modifier(modifier, line_number));
  // The count is a single column, so the test below refuses 6 to 9. A count of 0 goes on with an
  // empty list.
  QM_TRY(const std::int32_t count, read_signed_field(line, 9, 1, line_number));
  if (count >= 6) {
    return fail(parse_error(on_line("atom-list query count " + std::to_string(count) + " out of range", line_number)));
  }
  std::vector<std::uint8_t> numbers;
  for (std::size_t k = 0; count > 0 && k < static_cast<std::size_t>(count); ++k) {
    QM_TRY(const std::int32_t z, read_signed_field(line, 11 + 4 * k, 3, line_number));
    // The range is tested before the cast to one byte, where 256 would turn into 0.
    if (z < 0 || z > k_largest_list_number) {
      return fail(parse_error(on_line("atom-list atomic number " + std::to_string(z) + " out of range", line_number)));
    }
    numbers.push_back(static_cast<std::uint8_t>(z));
  }
  // Every atomic number must name an element, not only the first, so that no later lookup by
  // atomic number can run past the periodic table.
  for (const std::uint8_t z : numbers) {
    if (!types::Element::from_atomic_number(z)) {
      return fail(SdfReadError::Unsupported{"old-style V2000 atom-list element outside the detached periodic table"});
    }
  }
  QM_TRY(MolAtomRow * row, atom_row_for_number(atoms, atom, line_number));
  QM_TRY_VOID(count_query_item(*row));
  if (!numbers.empty()) row->atom.element = *types::Element::from_atomic_number(numbers[0]);
  row->atom.properties.no_implicit = true;
  QM_TRY_VOID(mark_query_atom(*row));
  // The earlier query is discarded here, whereas "M  ALS" merges it into the new list.
  row->query = modifier == 'F' ? AtomPredicateTree(AtomPredicate::AtomicNumberIn{std::move(numbers)})
                               : AtomPredicateTree(AtomPredicate::AtomicNumberNotIn{std::move(numbers)});
  return {};
}

Result<void, SdfReadError> read_marvin_smarts_line(std::span<MolAtomRow> atoms, std::string_view line,
                                                   std::uint64_t line_number) {
  QM_TRY(const std::int32_t atom, read_strict_int_column(line, 10, 5, line_number));
  QM_TRY(MolAtomRow * row, atom_row_for_number(atoms, atom, line_number));
  const std::string_view smarts = line.size() > 15 ? line.substr(15) : std::string_view{};
  // Parsing comes before any change to the row, so refused text leaves the atom as it was. A line
  // of 15 bytes or fewer hands the parser an empty text.
  auto graph = search::parse_smarts(smarts);
  if (!graph) return fail(parse_error(on_line("Cannot parse smarts: " + quoted(smarts), line_number)));
  model::RecursiveStructureQuery query = model::RecursiveStructureQuery::create(*std::move(graph), 0);
  query.source_smarts = types::PropertyText(smarts);
  QM_TRY_VOID(set_atom_text_property(row->atom.properties.props, "MRV SMA", std::string(smarts)));
  QM_TRY_VOID(mark_query_atom(*row));
  return and_into_atom_query(*row, AtomPredicate::RecursiveSmarts{std::move(query)});
}

bool is_v2000_query_tag(std::string_view tag) noexcept {
  static constexpr std::array<std::string_view, 5> k_tags{"M  ALS", "M  RGP", "M  RBC", "M  SUB", "M  UNS"};
  return std::ranges::find(k_tags, tag) != k_tags.end();
}

// The tag must have passed is_v2000_query_tag: whatever is neither "M  ALS" nor "M  RGP" is read
// as a count line.
Result<void, SdfReadError> read_v2000_query_line(V2000QueryRows& rows, std::string_view line,
                                                 std::uint64_t line_number) {
  const std::string_view tag = line.substr(0, 6);
  if (tag == "M  ALS") return read_atom_list_line(rows.atoms, line, line_number);
  if (tag == "M  RGP") return read_rgroup_line(rows.atoms, line, line_number);
  return read_count_query_line(rows, tag, line, line_number);
}

}  // namespace quillmere::io::detail
