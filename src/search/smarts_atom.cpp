// SMARTS atoms: atoms outside brackets, bracket expressions with their folds, the primitives, the
// number readers and recursive SMARTS.
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "smarts_parser.hpp"

namespace quillmere::search::detail {
namespace {

using errors::SmartsParseError;
using model::AtomIdentity;
using model::AtomPredicate;
using model::AtomPredicateTree;
using model::AtomRangeBounds;
using model::AtomRangeFunction;
using model::QueryAtom;
using types::ChiralTag;
using types::Element;
using types::Hybridization;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }

// The organic subset: an aliphatic atom type; every other element matches either aromaticity.
bool is_organic(std::uint8_t z) noexcept {
  switch (z) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 15:
    case 16:
    case 17:
    case 35:
    case 53:
      return true;
    default:
      return false;
  }
}

struct AromaticSymbolRow {
  std::string_view symbol;
  std::uint8_t z;
};
constexpr auto k_aromatic_symbols = std::to_array<AromaticSymbolRow>(
    {{"b", 5}, {"c", 6}, {"n", 7}, {"o", 8}, {"p", 15}, {"s", 16}, {"as", 33}, {"se", 34}, {"si", 14}, {"te", 52}});

std::optional<std::uint8_t> aromatic_number(std::string_view symbol) noexcept {
  for (const AromaticSymbolRow& row : k_aromatic_symbols)
    if (row.symbol == symbol) return row.z;
  return std::nullopt;
}

// A connective of the folds.
enum class Join : std::uint8_t { None, And, Or };

// One operand of a bracket expression while it is built.
struct Term {
  // Default-initialised, not value-initialised: every member of the row has its initialiser, and
  // value-initialising would clear the whole row first.
  QueryAtom atom;
  std::size_t depth = 1;
  bool hydrogens_stated = false;
  bool charge_stated = false;
  Join joined = Join::None;  // the connective of the top node, when a fold made it
};

// The operands of one bracket expression while it is folded, kept between brackets so the usual
// pattern's brackets allocate no lists of their own.
struct TermLists {
  std::vector<Term> factors, alternatives, clauses;
};

// This thread's lists of one cursor depth, emptied when the lease ends. A bracket's recursive SMARTS
// reads its brackets at a deeper cursor depth, so the leases in use never share lists.
class TermLease {
 public:
  explicit TermLease(std::size_t depth) {
    thread_local std::vector<std::unique_ptr<TermLists>> pool;
    while (pool.size() <= depth) pool.push_back(std::make_unique<TermLists>());
    lists_ = pool[depth].get();
  }
  TermLease(const TermLease&) = delete;
  TermLease& operator=(const TermLease&) = delete;
  // A long expression's lists are given back rather than kept for the life of the thread.
  ~TermLease() {
    for (std::vector<Term>* list : {&lists_->factors, &lists_->alternatives, &lists_->clauses}) {
      if (list->capacity() > 64) {
        std::vector<Term>().swap(*list);
      } else {
        list->clear();
      }
    }
  }
  TermLists& operator*() const noexcept { return *lists_; }

 private:
  TermLists* lists_;
};

AtomPredicateTree leaf_tree(AtomPredicate leaf) { return AtomPredicateTree(std::move(leaf)); }

// Replaces the tree by one leaf made in place: the row's `Any` ends with nothing done, and no tree
// is made first to be moved in (the variant's `emplace` would end the old leaf through its table).
template <class V>
void set_leaf(QueryAtom& atom, V leaf) {
  static_assert(std::is_nothrow_copy_constructible_v<V>);  // the row always holds a tree
  std::destroy_at(&atom.predicate);
  std::construct_at(&atom.predicate, std::in_place_type<V>, leaf);
}

}  // namespace

void set_element(QueryAtom& atom, std::uint8_t z, bool aromatic) {
  if (aromatic || is_organic(z)) {
    set_leaf(atom, AtomPredicate::AtomType{z, aromatic});
  } else {
    set_leaf(atom, AtomPredicate::AtomicNumber{z});
  }
  atom.identity = AtomIdentity::element(*Element::from_atomic_number(z));
  atom.properties.is_aromatic = aromatic;
}

namespace {

Term element_term(std::uint8_t z, bool aromatic) {
  Term t;
  set_element(t.atom, z, aromatic);
  return t;
}

Term leaf_term(AtomPredicate leaf) {
  Term t;
  t.atom.predicate = leaf_tree(std::move(leaf));
  return t;
}

// `leaf_term` for a fresh term, which every primitive reads into: the leaf goes straight into its row,
// whose other fields keep the defaults `leaf_term` would give them.
template <class V>
void put_leaf(Term& t, V leaf) {
  set_leaf(t.atom, leaf);
}

AtomIdentity identity_of_number(std::uint64_t z) noexcept {
  if (auto e = Element::from_atomic_number(z)) return AtomIdentity::element(*e);
  return AtomIdentity::atomic_number(static_cast<std::uint8_t>(z));
}

SmartsParseError primitive_error(std::uint64_t position, std::string_view detail) {
  return SmartsParseError::InvalidAtomPrimitive{position, std::string(detail)};
}

struct Number {
  std::uint64_t value = 0;
  std::size_t end = 0;
  bool written = false;
};

class BracketParser {
 public:
  BracketParser(ParseCursor& cursor, const Event& event)
      : c_(cursor),
        text_(event.text),
        subs_(cursor.list->sub_tokens.data() + event.sub_begin, event.sub_count),
        origin_(cursor.origin + event.position + 1),
        event_offset_(event.offset) {}

  // Appends the bracket's row to `rows`.
  Result<std::size_t, SmartsParseError> run(std::vector<QueryAtom>& rows) {
    std::optional<std::uint32_t> map;
    QM_TRY_VOID(take_map_number(map));
    if (text_.empty()) return fail(primitive_error(0, "empty atom expression"));
    // The term is read in place, not handed back through results that would move its row each time.
    Term term;
    QM_TRY(const bool hydrogen, hydrogen_shorthand(term));
    if (!hydrogen) QM_TRY_VOID(expression(term));
    rows.emplace_back(std::move(term.atom)).properties.atom_map = map;
    return term.depth;
  }

 private:
  char at(std::size_t i) const noexcept { return i < text_.size() ? text_[i] : '\0'; }

  Result<void, SmartsParseError> take_map_number(std::optional<std::uint32_t>& map) {
    std::size_t j = text_.size();
    while (j > 0 && is_digit(text_[j - 1])) --j;
    if (j == text_.size() || j == 0 || text_[j - 1] != ':') return {};
    std::uint64_t value = 0;
    for (std::size_t i = j; i < text_.size(); ++i) {
      value = value * 10 + static_cast<std::uint64_t>(text_[i] - '0');
      if (value > std::numeric_limits<std::uint32_t>::max())
        return fail(primitive_error(j, "atom map number is out of range"));
    }
    map = static_cast<std::uint32_t>(value);
    text_ = text_.substr(0, j - 1);
    return {};
  }

  Result<Number, SmartsParseError> unsigned_number(std::size_t p) const {
    if (!is_digit(at(p))) return fail(SmartsParseError::UnexpectedEnd{"expected number"});
    if (at(p) == '0') return Number{0, p + 1, true};
    Number n{0, p, true};
    while (is_digit(at(n.end))) {
      if (n.value > 214748363) return fail(primitive_error(p, "number too large"));
      n.value = n.value * 10 + static_cast<std::uint64_t>(at(n.end) - '0');
      ++n.end;
    }
    return n;
  }

  Result<Number, SmartsParseError> optional_number(std::size_t p) const {
    if (!is_digit(at(p))) return Number{0, p, false};
    return unsigned_number(p);
  }

  // "+", "-", "++", "--" or a sign and a number at p; nothing (end == p) otherwise.
  Result<std::pair<std::int64_t, std::size_t>, SmartsParseError> optional_charge(std::size_t p) const {
    const char c = at(p);
    if (c != '+' && c != '-') return std::pair<std::int64_t, std::size_t>{0, p};
    const std::int64_t sign = c == '+' ? 1 : -1;
    if (at(p + 1) == c) return std::pair<std::int64_t, std::size_t>{2 * sign, p + 2};
    if (is_digit(at(p + 1))) {
      QM_TRY(const Number n, unsigned_number(p + 1));
      return std::pair<std::int64_t, std::size_t>{sign * static_cast<std::int64_t>(n.value), n.end};
    }
    return std::pair<std::int64_t, std::size_t>{sign, p + 1};
  }

  // The identity record holds narrower numbers than the predicates; a value it cannot hold is
  // refused rather than cut.
  Result<void, SmartsParseError> set_charge(Term& t, std::int64_t charge, std::size_t p) const {
    if (charge < std::numeric_limits<std::int8_t>::min() || charge > std::numeric_limits<std::int8_t>::max())
      return fail(primitive_error(p, "formal charge is outside the parser carrier's i8 range"));
    t.atom.properties.formal_charge = static_cast<std::int8_t>(charge);
    t.charge_stated = true;
    return {};
  }
  Result<void, SmartsParseError> set_isotope(Term& t, std::uint64_t mass, std::size_t p) const {
    if (mass > std::numeric_limits<std::uint16_t>::max())
      return fail(primitive_error(p, "mass number is outside the parser carrier's u16 range"));
    if (mass != 0) t.atom.properties.isotope = static_cast<std::uint16_t>(mass);
    return {};
  }
  Result<void, SmartsParseError> set_hydrogens(Term& t, std::uint64_t count, std::size_t p) const {
    if (count > std::numeric_limits<std::uint8_t>::max())
      return fail(primitive_error(p, "hydrogen count is outside the parser carrier's u8 range"));
    t.atom.properties.explicit_hydrogens = static_cast<std::uint8_t>(count);
    t.atom.properties.no_implicit = true;
    t.hydrogens_stated = true;
    return {};
  }

  // [mass]H[charge] as the whole text: a hydrogen atom rather than a hydrogen count, read into `t`,
  // a fresh term left as it is when the text is not one.
  Result<bool, SmartsParseError> hydrogen_shorthand(Term& t) const {
    std::size_t p = 0;
    std::optional<std::uint64_t> mass;
    if (is_digit(at(0))) {
      auto n = unsigned_number(0);
      if (!n) return false;
      mass = n->value;
      p = n->end;
    }
    if (at(p) != 'H' || is_digit(at(p + 1))) return false;
    ++p;
    auto charge = optional_charge(p);
    if (!charge || charge->second != text_.size()) return false;
    const bool has_charge = charge->second != p;

    put_leaf(t, AtomPredicate::AtomicNumber{1});
    t.atom.identity = AtomIdentity::element(*Element::from_atomic_number(1));
    if (mass) {
      QM_TRY_VOID(set_isotope(t, *mass, 0));
      t.atom.predicate = combine_atom_predicates(
          std::move(t.atom.predicate), leaf_tree(AtomPredicate::Isotope{static_cast<std::int32_t>(*mass)}), false);
      ++t.depth;
    }
    if (has_charge) {
      QM_TRY_VOID(set_charge(t, charge->first, p));
      t.atom.predicate = combine_atom_predicates(
          std::move(t.atom.predicate), leaf_tree(AtomPredicate::FormalCharge{static_cast<std::int32_t>(charge->first)}),
          false);
      ++t.depth;
    }
    return true;
  }

  // The whole expression into `t`, a fresh term.
  Result<void, SmartsParseError> expression(Term& t) {
    std::size_t p = 0;
    if (!is_operator(text_[0])) {
      // The usual bracket of one primitive, negated or not, is that term: the folds below would
      // leave a lone factor as it is.
      QM_TRY(p, factor(0, t));
      if (p == text_.size()) return {};
      const TermLease lease(c_.depth);
      (*lease).factors.push_back(std::move(t));
      return expression_from(p, *lease, t);
    }
    const TermLease lease(c_.depth);
    return expression_from(p, *lease, t);
  }

  static bool is_operator(char c) noexcept { return c == '&' || c == ',' || c == ';'; }

  // The expression from p on into `out`, the factors before p already in `lists`.
  Result<void, SmartsParseError> expression_from(std::size_t p, TermLists& lists, Term& out) {
    std::vector<Term>& factors = lists.factors;
    std::vector<Term>& alternatives = lists.alternatives;
    std::vector<Term>& clauses = lists.clauses;
    bool operand_expected = factors.empty();
    while (p < text_.size()) {
      const char c = text_[p];
      if (is_operator(c)) {
        if (operand_expected) return fail(primitive_error(p, std::string("operator '") + c + "' has no left operand"));
        if (c == ',') {
          QM_TRY_VOID(fold_factors(factors, alternatives.emplace_back(DefaultInitialized{})));
        } else if (c == ';') {
          QM_TRY_VOID(fold_alternatives(factors, alternatives, clauses.emplace_back(DefaultInitialized{})));
        }
        ++p;
        operand_expected = true;
        if (p == text_.size())
          return fail(primitive_error(text_.size() - 1, "atom expression ends without an operand"));
        continue;
      }
      // Read in its place in the list: a nested bracket's lists are those of a deeper cursor, so
      // the list does not move while the factor is read.
      QM_TRY(p, factor(p, factors.emplace_back(DefaultInitialized{})));
      operand_expected = false;
    }
    // Without a ";" the alternatives are the whole expression, folded straight into `out`.
    if (clauses.empty()) return fold_alternatives(factors, alternatives, out);
    QM_TRY_VOID(fold_alternatives(factors, alternatives, clauses.emplace_back(DefaultInitialized{})));
    Term& acc = out;
    acc = std::move(clauses.front());
    for (std::size_t i = 1; i < clauses.size(); ++i) {
      take_tag(acc, clauses[i], false);
      QM_TRY_VOID(join(acc, std::move(clauses[i]), false));
      acc.atom.properties.isotope.reset();
      acc.atom.properties.formal_charge = 0;
      acc.atom.properties.explicit_hydrogens = 0;
    }
    return {};
  }

  // One primitive at p with its leading "!"s into `t`, a fresh term; returns the position after it.
  Result<std::size_t, SmartsParseError> factor(std::size_t p, Term& t) {
    const std::size_t bang = p;
    std::size_t nots = 0;
    while (at(p) == '!') {
      ++nots;
      ++p;
    }
    if (p == text_.size()) return fail(primitive_error(bang, "NOT has no point query"));
    QM_TRY(p, primitive(p, t));
    if (nots % 2 == 1) {
      if (auto* n = std::get_if<AtomPredicateTree::Not>(&t.atom.predicate.node())) {
        AtomPredicateTree inner = std::move(*n->operand);
        t.atom.predicate = std::move(inner);
      } else {
        t.atom.predicate = AtomPredicateTree::negate(std::move(t.atom.predicate));
        QM_TRY_VOID(deepen(t, bang));
      }
    }
    if (nots != 0) {
      t.atom.identity = AtomIdentity();
      t.atom.properties.isotope.reset();
      t.atom.properties.formal_charge = 0;
      t.atom.properties.explicit_hydrogens = 0;
    }
    return p;
  }

  Result<void, SmartsParseError> deepen(Term& t, std::size_t p) const {
    if (++t.depth > k_smarts_nesting_limit) return fail(nesting_error(origin_ + p));
    return {};
  }

  static std::vector<AtomPredicateTree>& operands_of(AtomPredicateTree& t, bool any) {
    return any ? std::get<AtomPredicateTree::Or>(t.node()).operands
               : std::get<AtomPredicateTree::And>(t.node()).operands;
  }

  // Joins `right`'s predicate into `acc`'s; the identity fields are the caller's business. The folds
  // join operands two at a time, left to right, so a flat list of them makes a chain as deep as the
  // list is long. Past the depth limit an operand joins the top node of the chain a fold made with
  // the same connective on the other side instead: the same logic, no deeper tree, where the chain
  // would be refused. Trees within the limit keep their pairwise joins.
  Result<void, SmartsParseError> join(Term& acc, Term&& right, bool any) {
    const Join connective = any ? Join::Or : Join::And;
    const std::size_t depth =
        combined_atom_depth(acc.atom.predicate, acc.depth, right.atom.predicate, right.depth, any);
    if (depth > k_smarts_nesting_limit && acc.joined == connective) {
      std::vector<AtomPredicateTree>& operands = operands_of(acc.atom.predicate, any);
      if (right.joined == connective) {  // two long lists: one node of both
        std::vector<AtomPredicateTree>& more = operands_of(right.atom.predicate, any);
        operands.insert(operands.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        acc.depth = std::max(acc.depth, right.depth);
        return {};
      }
      if (right.depth < k_smarts_nesting_limit) {
        operands.push_back(std::move(right.atom.predicate));
        acc.depth = std::max(acc.depth, right.depth + 1);
        return {};
      }
    }
    if (depth > k_smarts_nesting_limit && right.joined == connective && acc.depth < k_smarts_nesting_limit) {
      // A long list on the right: the left operand leads its node.
      std::vector<AtomPredicateTree>& operands = operands_of(right.atom.predicate, any);
      operands.insert(operands.begin(), std::move(acc.atom.predicate));
      acc.atom.predicate = std::move(right.atom.predicate);
      acc.depth = std::max(right.depth, acc.depth + 1);
      acc.joined = connective;
      return {};
    }
    if (depth > k_smarts_nesting_limit) return fail(nesting_error(origin_));
    // Above both operands' depths exactly when both sides are kept, as a node of two.
    if (depth > std::max(acc.depth, right.depth)) {
      acc.joined = connective;
    } else if (atom_join_keeps_right_alone(acc.atom.predicate, right.atom.predicate, any)) {
      acc.joined = right.joined;
    }
    acc.depth = depth;
    acc.atom.predicate = combine_atom_predicates(std::move(acc.atom.predicate), std::move(right.atom.predicate), any);
    return {};
  }

  static void take_tag(Term& acc, const Term& from, bool with_permutation) {
    if (acc.atom.properties.chiral_tag != ChiralTag::Unspecified) return;
    acc.atom.properties.chiral_tag = from.atom.properties.chiral_tag;
    if (with_permutation) acc.atom.properties.set_chiral_permutation(from.atom.properties.chiral_permutation());
  }

  // The factors joined into `acc` (a term of another list, or the caller's), the list emptied.
  Result<void, SmartsParseError> fold_factors(std::vector<Term>& factors, Term& acc) {
    QM_ASSERT(!factors.empty());
    acc = std::move(factors.front());
    for (std::size_t i = 1; i < factors.size(); ++i) {
      Term& f = factors[i];
      model::AtomProperties& a = acc.atom.properties;
      const model::AtomProperties& b = f.atom.properties;
      take_tag(acc, f, true);
      if (f.hydrogens_stated) {
        if (!acc.hydrogens_stated) {
          a.explicit_hydrogens = b.explicit_hydrogens;
          a.no_implicit = true;
          acc.hydrogens_stated = true;
        } else if (a.explicit_hydrogens != b.explicit_hydrogens) {
          a.explicit_hydrogens = 0;
        }
      }
      if (f.charge_stated) {
        if (!acc.charge_stated) {
          a.formal_charge = b.formal_charge;
          acc.charge_stated = true;
        } else if (a.formal_charge != b.formal_charge) {
          a.formal_charge = 0;
        }
      }
      QM_TRY_VOID(join(acc, std::move(f), false));
    }
    factors.clear();
    return {};
  }

  Result<void, SmartsParseError> fold_alternatives(std::vector<Term>& factors, std::vector<Term>& alternatives,
                                                   Term& acc) {
    if (alternatives.empty()) return fold_factors(factors, acc);  // no "," before: the factors alone
    QM_TRY_VOID(fold_factors(factors, alternatives.emplace_back(DefaultInitialized{})));
    acc = std::move(alternatives.front());
    for (std::size_t i = 1; i < alternatives.size(); ++i) {
      take_tag(acc, alternatives[i], false);
      QM_TRY_VOID(join(acc, std::move(alternatives[i]), true));
      acc.atom.properties.isotope.reset();
      acc.atom.properties.formal_charge = 0;
      acc.atom.identity = AtomIdentity();
    }
    alternatives.clear();
    return {};
  }

  // The kept scanner token that starts at p, if any.
  const BracketSubToken* sub_token_at(std::size_t p) noexcept {
    while (next_sub_ < subs_.size() && subs_[next_sub_].offset < p) ++next_sub_;
    if (next_sub_ < subs_.size() && subs_[next_sub_].offset == p) return &subs_[next_sub_];
    return nullptr;
  }

  static bool is_range_letter(char c) noexcept {
    switch (c) {
      case 'D':
      case 'd':
      case 'X':
      case 'v':
      case 'R':
      case 'z':
      case 'Z':
      case 'r':
      case 'x':
      case 'h':
      case '+':
      case '-':
      case 'k':
        return true;
      default:
        return false;
    }
  }

  // An element symbol at p, three and two letters before one; its length, or 0.
  std::pair<std::optional<Element>, std::size_t> element_at(std::size_t p, bool allow_hydrogen) const {
    const std::string_view rest = text_.substr(p);
    if (rest.starts_with("Uut") || rest.starts_with("Uup")) return {Element::from_symbol(rest.substr(0, 3)), 3};
    if (is_lower(at(p + 1)))
      if (auto e = Element::from_symbol(rest.substr(0, 2))) return {e, 2};
    if (at(p) == 'H' && !allow_hydrogen) return {std::nullopt, 0};
    if (auto e = Element::from_symbol(rest.substr(0, 1)); e && !e->is_dummy()) return {e, 1};
    return {std::nullopt, 0};
  }

  // Reads one primitive at p into `t`, a fresh term; returns the position after it.
  Result<std::size_t, SmartsParseError> primitive(std::size_t p, Term& t) {
    if (const BracketSubToken* sub = sub_token_at(p)) {
      if (sub->kind == SmartsTokenKind::AromaticElement) {
        const auto z = aromatic_number(sub->text);
        if (!z) return fail(primitive_error(p, "invalid aromatic element token '" + std::string(sub->text) + "'"));
        set_element(t.atom, *z, true);
        return p + sub->text.size();
      }
      if (sub->payload == 'a' || sub->payload == 'A') {
        put_leaf(t, AtomPredicate::IsAromatic{sub->payload == 'a'});
        t.atom.properties.is_aromatic = sub->payload == 'a';
        return p + 1;
      }
    }
    const char c = at(p);
    if (is_range_letter(c) && at(p + 1) == '{') return range(p, t);
    switch (c) {
      case '#': {
        QM_TRY(const Number n, unsigned_number(p + 1));
        if (n.value > 255) return fail(primitive_error(p, "atomic number is outside the parser carrier's u8 range"));
        put_leaf(t, AtomPredicate::AtomicNumber{static_cast<std::uint8_t>(n.value)});
        t.atom.identity = identity_of_number(n.value);
        return n.end;
      }
      case '$':
        return recursive(p, t);
      case '+':
      case '-': {
        QM_TRY(const auto charge, optional_charge(p));
        put_leaf(t, AtomPredicate::FormalCharge{static_cast<std::int32_t>(charge.first)});
        QM_TRY_VOID(set_charge(t, charge.first, p));
        return charge.second;
      }
      case '@':
        return chirality(p, t);
      default:
        break;
    }
    if (is_upper(c)) {
      const auto [element, length] = element_at(p, false);
      if (element) {
        set_element(t.atom, element->atomic_number(), false);
        return p + length;
      }
      if (c == 'H') {
        QM_TRY(const Number n, optional_number(p + 1));
        put_leaf(t, AtomPredicate::HydrogenCount{static_cast<std::int32_t>(n.written ? n.value : 1)});
        QM_TRY_VOID(set_hydrogens(t, n.written ? n.value : 1, p));
        return n.end;
      }
    }
    switch (c) {
      case 'D':
      case 'R':
      case 'X':
      case 'Z':
      case 'd':
      case 'h':
      case 'k':
      case 'r':
      case 'v':
      case 'x':
      case 'z':
        return counted(p, t);
      case 'u':
        put_leaf(t, AtomPredicate::IsUnsaturated{});
        return p + 1;
      case '^': {
        QM_TRY(const Number n, unsigned_number(p + 1));
        constexpr std::array<Hybridization, 6> k_levels = {Hybridization::S,    Hybridization::Sp,
                                                           Hybridization::Sp2,  Hybridization::Sp3,
                                                           Hybridization::Sp3d, Hybridization::Sp3d2};
        if (n.value >= k_levels.size()) return fail(primitive_error(p, "hybridization must be in ^0..^5"));
        put_leaf(t, AtomPredicate::HybridizationMatch{k_levels[n.value]});
        return n.end;
      }
      case '*':
        put_leaf(t, AtomPredicate::Any{});
        return p + 1;
      default:
        break;
    }
    if (is_digit(c)) return mass(p, t);
    return fail(primitive_error(p, std::string("unexpected character '") + c + "'"));
  }

  // The letters with an optional count.
  Result<std::size_t, SmartsParseError> counted(std::size_t p, Term& t) {
    const char c = at(p);
    QM_TRY(const Number n, optional_number(p + 1));
    const auto v = static_cast<std::int32_t>(n.value);
    switch (c) {
      case 'D':
        put_leaf(t, AtomPredicate::ExplicitDegree{n.written ? v : 1});
        break;
      case 'd':
        put_leaf(t, AtomPredicate::NonHydrogenDegree{n.written ? static_cast<std::uint32_t>(v) : 1u});
        break;
      case 'X':
        put_leaf(t, AtomPredicate::TotalDegree{n.written ? v : 1});
        break;
      case 'v':
        put_leaf(t, AtomPredicate::TotalValence{n.written ? v : 1});
        break;
      case 'h':
        if (n.written) {
          put_leaf(t, AtomPredicate::ImplicitHydrogenCount{v});
        } else {
          put_leaf(t, AtomPredicate::HasImplicitHydrogen{});
        }
        break;
      case 'R':
        put_leaf(t, AtomPredicate::NumAtomRings{n.written ? v : -1});
        break;
      case 'r':
        if (n.written) {
          put_leaf(t, AtomPredicate::SmallestRingSize{v});
        } else {
          put_leaf(t, AtomPredicate::InRing{});
        }
        break;
      case 'k':
        if (n.written) {
          put_leaf(t, AtomPredicate::InRingOfSize{v});
        } else {
          put_leaf(t, AtomPredicate::InRing{});
        }
        break;
      case 'x':
        if (n.written) {
          put_leaf(t, AtomPredicate::RingBondCount{v});
        } else {
          put_leaf(t, AtomPredicate::HasRingBond{});
        }
        break;
      case 'z':
        if (n.written) {
          put_leaf(t, AtomPredicate::NumHeteroatomNeighbors{v});
        } else {
          put_leaf(t, AtomPredicate::HasHeteroatomNeighbors{});
        }
        break;
      default:  // 'Z'
        if (n.written) {
          put_leaf(t, AtomPredicate::NumAliphaticHeteroatomNeighbors{v});
        } else {
          put_leaf(t, AtomPredicate::HasAliphaticHeteroatomNeighbors{});
        }
        break;
    }
    return n.end;
  }

  Result<std::size_t, SmartsParseError> chirality(std::size_t p, Term& t) {
    ChiralTag tag = ChiralTag::TetrahedralCcw;
    if (at(p + 1) == '@') {
      put_leaf(t, AtomPredicate::ChiralTagMatch{ChiralTag::TetrahedralCw});
      t.atom.properties.chiral_tag = ChiralTag::TetrahedralCw;
      return p + 2;
    }
    const std::string_view letters = text_.substr(std::min(p + 1, text_.size()), 2);
    if (letters == "TH")
      tag = ChiralTag::Tetrahedral;
    else if (letters == "AL")
      tag = ChiralTag::Allene;
    else if (letters == "SP")
      tag = ChiralTag::SquarePlanar;
    else if (letters == "TB")
      tag = ChiralTag::TrigonalBipyramidal;
    else if (letters == "OH")
      tag = ChiralTag::Octahedral;
    if (tag == ChiralTag::TetrahedralCcw) {
      put_leaf(t, AtomPredicate::ChiralTagMatch{tag});
      t.atom.properties.chiral_tag = tag;
      return p + 1;
    }
    QM_TRY(const Number n, optional_number(p + 3));
    if (n.written && n.value == 0) return fail(primitive_error(p, "chiral permutation cannot be zero"));
    const auto permutation = static_cast<std::uint32_t>(n.value);
    std::vector<AtomPredicateTree> both;
    both.reserve(2);
    both.push_back(leaf_tree(AtomPredicate::ChiralTagMatch{tag}));
    both.push_back(leaf_tree(AtomPredicate::ChiralPermutationMatch{permutation}));
    t = Term{};
    t.atom.predicate = AtomPredicateTree::all_of(std::move(both));
    t.depth = 2;
    t.atom.properties.chiral_tag = tag;
    t.atom.properties.set_chiral_permutation(permutation);
    return n.end;
  }

  // A leading mass number and what it may carry with it.
  Result<std::size_t, SmartsParseError> mass(std::size_t p, Term& t) {
    QM_TRY(const Number m, unsigned_number(p));
    auto isotope = leaf_tree(AtomPredicate::Isotope{static_cast<std::int32_t>(m.value)});
    std::size_t q = m.end;
    std::optional<Term> carried;
    if (const BracketSubToken* sub = sub_token_at(q); sub && sub->kind == SmartsTokenKind::AromaticElement) {
      if (const auto z = aromatic_number(sub->text)) {
        carried = element_term(*z, true);
        q += sub->text.size();
      }
    } else if (const auto [element, length] = element_at(q, false); element) {
      carried = element_term(element->atomic_number(), false);
      q += length;
    } else if (at(q) == 'H') {
      QM_TRY(const Number n, optional_number(q + 1));
      carried = leaf_term(AtomPredicate::HydrogenCount{static_cast<std::int32_t>(n.written ? n.value : 1)});
      QM_TRY_VOID(set_hydrogens(*carried, n.written ? n.value : 1, p));
      q = n.end;
    } else if (at(q) == '#') {
      QM_TRY(const Number n, unsigned_number(q + 1));
      if (n.value > 255) return fail(primitive_error(p, "atomic number is out of range"));
      carried = leaf_term(AtomPredicate::AtomicNumber{static_cast<std::uint8_t>(n.value)});
      carried->atom.identity = identity_of_number(n.value);
      q = n.end;
    }
    if (!carried) {
      t = Term{};
      t.atom.predicate = std::move(isotope);
    } else {
      t = std::move(*carried);
      t.atom.predicate = combine_atom_predicates(std::move(isotope), std::move(t.atom.predicate), false);
      t.depth = 2;
    }
    QM_TRY_VOID(set_isotope(t, m.value, p));
    return q;
  }

  Result<std::size_t, SmartsParseError> range(std::size_t p, Term& t) {
    const char letter = at(p);
    std::size_t q = p + 2;
    const auto bound = [&](std::optional<std::int32_t>& out) -> Result<void, SmartsParseError> {
      if (!is_digit(at(q))) return {};
      std::uint64_t v = 0;
      while (is_digit(at(q))) {
        v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(at(q) - '0'), std::uint64_t{1} << 40);
        ++q;
      }
      if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(primitive_error(p, "atom range bound is out of range"));
      out = static_cast<std::int32_t>(v);
      return {};
    };
    std::optional<std::int32_t> lower, upper;
    QM_TRY_VOID(bound(lower));
    if (at(q) != '-') return fail(primitive_error(p, "expected '-' in atom range"));
    ++q;
    QM_TRY_VOID(bound(upper));
    if (at(q) != '}') return fail(primitive_error(p, "expected '}' to close atom range"));
    ++q;
    if (!lower && !upper) return fail(primitive_error(p, "empty atom range"));

    model::AtomRangeQuery query;
    if (lower && upper) {
      query.bounds.value = AtomRangeBounds::Inclusive{*lower, *upper, false, false};
    } else if (lower) {
      query.bounds.value = AtomRangeBounds::GreaterEqual{*lower};
    } else {
      query.bounds.value = AtomRangeBounds::LessEqual{*upper};
    }
    switch (letter) {
      case 'D':
        query.data_function.value = AtomRangeFunction::ExplicitDegree{};
        break;
      case 'd':
        query.data_function.value = AtomRangeFunction::NonHydrogenDegree{};
        break;
      case 'X':
        query.data_function.value = AtomRangeFunction::TotalDegree{};
        break;
      case 'v':
        query.data_function.value = AtomRangeFunction::TotalValence{};
        break;
      case 'R':
        query.data_function.value = AtomRangeFunction::NumAtomRings{};
        break;
      case 'z':
        query.data_function.value = AtomRangeFunction::NumHeteroatomNeighbors{};
        break;
      case 'Z':
        query.data_function.value = AtomRangeFunction::NumAliphaticHeteroatomNeighbors{};
        break;
      case 'r':
        query.data_function.value = AtomRangeFunction::MinRingSize{};
        break;
      case 'x':
        query.data_function.value = AtomRangeFunction::RingBondCount{};
        break;
      case 'h':
        query.data_function.value = AtomRangeFunction::ImplicitHydrogenCount{};
        break;
      case '+':
        query.data_function.value = AtomRangeFunction::FormalCharge{};
        break;
      case '-':
        query.data_function.value = AtomRangeFunction::NegativeFormalCharge{};
        break;
      default:  // 'k': an unwritten bound is -1 and open
        query.data_function.value =
            AtomRangeFunction::AtomRingSize{lower.value_or(-1), upper.value_or(-1), !lower, !upper};
        break;
    }
    t = leaf_term(AtomPredicate::Range{std::move(query)});
    return q;
  }

  Result<std::size_t, SmartsParseError> recursive(std::size_t p, Term& t) {
    if (at(p + 1) != '(') return fail(primitive_error(p, "expected '(' after '$'"));
    std::size_t close = 0;
    std::size_t open = 0;
    for (std::size_t q = p + 1; q < text_.size(); ++q) {
      if (text_[q] == '(') {
        ++open;
      } else if (text_[q] == ')' && --open == 0) {
        close = q;
        break;
      }
    }
    if (close == 0) return fail(SmartsParseError::UnclosedParenthesis{p + 1});
    if (close == p + 2) return fail(primitive_error(p, "recursive SMARTS requires a molecule"));
    std::size_t end = close + 1;
    std::uint32_t serial = 0;
    if (at(end) == '_') {
      if (at(end + 1) < '1' || at(end + 1) > '9')
        return fail(primitive_error(end + 1, "recursive SMARTS serial number must be nonzero"));
      QM_TRY(const Number n, unsigned_number(end + 1));
      serial = static_cast<std::uint32_t>(n.value);
      end = n.end;
    }
    std::string_view inner = text_.substr(p + 2, close - p - 2);
    std::size_t lead = 0;
    while (lead < inner.size() && static_cast<unsigned char>(inner[lead]) <= 0x20) ++lead;
    inner.remove_prefix(lead);
    while (!inner.empty() && static_cast<unsigned char>(inner.back()) <= 0x20) inner.remove_suffix(1);

    const std::uint64_t inner_origin = origin_ + p + 2 + lead;
    if (c_.depth + 1 > k_smarts_nesting_limit) return fail(nesting_error(origin_ + p));
    const auto wrapped = [&](SmartsParseError e) {
      return is_nesting_error(e) ? std::move(e) : primitive_error(p, e.message());
    };
    const ScratchLease lease(c_.depth + 1);
    TextScratch& scratch = *lease;
    if (auto parsed = parse_smarts_text_into(inner, SmartsScanRange{0, inner.size()}, *c_.bond_counter, c_.depth + 1,
                                             inner_origin, scratch, read_part(p, lead, inner.size()));
        !parsed)
      return fail(wrapped(std::move(parsed).error()));
    const std::size_t depth = scratch.state.depth + 1;
    if (depth > k_smarts_nesting_limit) return fail(nesting_error(origin_ + p));
    // The graph is assembled in its box and the query made in the fresh term's tree, each in place.
    auto query = model::RecursiveStructureQuery::create(model::QueryGraph{}, serial);
    if (auto assembled = assemble_query_graph(scratch.state, true, StateOrigin::Grammar, *query.query_graph);
        !assembled)
      return fail(wrapped(std::move(assembled).error()));
    query.source_smarts = types::PropertyText(text_.substr(p, close - p + 1));
    t.atom.predicate = leaf_tree(AtomPredicate::RecursiveSmarts{std::move(query)});
    t.depth = depth;
    return end;
  }

  // The events of the recursive SMARTS at p that the text's reading kept, if it kept them and the
  // part is the same (no blanks trimmed from it).
  EventList* read_part(std::size_t p, std::size_t lead, std::size_t length) noexcept {
    RecursiveParts* parts = c_.parts;
    if (parts == nullptr || lead != 0) return nullptr;
    const std::uint64_t offset = event_offset_ + 1 + p;
    for (std::size_t i = c_.next_part; i < parts->count; ++i) {
      RecursivePartEvents& part = parts->parts[i];
      if (part.offset > offset) break;
      if (part.offset == offset) {
        c_.next_part = i + 1;
        return part.length == length ? &part.events : nullptr;
      }
    }
    return nullptr;
  }

  ParseCursor& c_;
  std::string_view text_;
  std::span<const BracketSubToken> subs_;
  std::size_t next_sub_ = 0;
  std::uint64_t origin_;        // where the bracket text starts in the outermost text
  std::uint64_t event_offset_;  // where its "[" stands in this text
};

Result<void, SmartsParseError> simple_atom(const Event& e, QueryAtom& atom) {
  if (e.kind == EventKind::SimpleAtom) {
    switch (e.byte) {
      case '*':
        return {};  // a new row is the dummy with the match-anything predicate
      case 'A':
      case 'a':
        set_leaf(atom, AtomPredicate::IsAromatic{e.byte == 'a'});
        atom.properties.is_aromatic = e.byte == 'a';
        return {};
      default:
        return fail(primitive_error(e.position, "invalid simple atom query [" + std::to_string(e.byte) + "]"));
    }
  }
  if (e.atomic_number != 0) {
    set_element(atom, e.atomic_number, e.kind == EventKind::AromaticSymbol);
    return {};
  }
  return fail(primitive_error(e.position, "invalid simple atom \"" + std::string(e.text) + "\""));
}

}  // namespace

std::uint8_t simple_atom_number(EventKind kind, std::string_view text) noexcept {
  if (kind == EventKind::AromaticSymbol) {
    if (const auto z = aromatic_number(text); z && text.size() == 1) return *z;
  } else if (kind == EventKind::ElementSymbol) {
    if (const auto element = Element::from_symbol(text); element && is_organic(element->atomic_number()))
      return element->atomic_number();
  }
  return 0;
}

Result<std::size_t, SmartsParseError> parse_smarts_atom(ParseCursor& cursor, std::vector<QueryAtom>& rows) {
  const Event& e = cursor.event();
  switch (e.kind) {
    case EventKind::ElementSymbol:
    case EventKind::AromaticSymbol:
    case EventKind::SimpleAtom: {
      QM_TRY_VOID(simple_atom(e, rows.emplace_back(DefaultInitialized{})));
      ++cursor.index;
      return std::size_t{1};
    }
    case EventKind::BracketAtom: {
      QM_TRY(const std::size_t depth, BracketParser(cursor, e).run(rows));
      ++cursor.index;
      return depth;
    }
    case EventKind::BadByte:
      return fail(SmartsParseError::UnexpectedCharacter{e.position, e.byte, "unexpected character in SMARTS string"});
    case EventKind::EndOfText:
      return fail(SmartsParseError::UnexpectedEnd{"expected atom but reached end"});
    default:
      return fail(expected_token_error(cursor, "expected atom expression"));
  }
}

}  // namespace quillmere::search::detail
