// SMARTS grammar: chains, branches, components, bond expressions and the resolution of ring closures.
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>

#include "smarts_parser.hpp"

namespace quillmere::search::detail {
namespace {

using errors::SmartsParseError;
using model::BondPredicate;
using model::BondPredicateTree;
using types::BondDirection;
using types::BondOrder;

// Stands in for every event past the end of a list. `event_at` returns a reference, so this needs
// static storage, and it lets the grammar look one or more events ahead without checking the
// list's size first.
const Event k_end_of_text{};

// An offset at or past the end gives 0 instead of reading outside the text, so an error can be
// built for an event that has no byte of its own.
std::uint8_t byte_at(std::string_view source, std::uint64_t offset) noexcept {
  return offset < source.size() ? static_cast<std::uint8_t>(source[offset]) : 0;
}

BondPredicateTree single_or_aromatic() {
  return BondPredicate(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}});
}

// The same slanted bond seen from its other atom: up and down swap, and other values pass through.
// `resolve_rings` uses it when the mark was written at the end whose bond is not the one used.
BondDirection flipped(BondDirection d) noexcept {
  if (d == BondDirection::EndUpRight) return BondDirection::EndDownRight;
  if (d == BondDirection::EndDownRight) return BondDirection::EndUpRight;
  return d;
}

// Constants of the predicate logic: Any is true, Not(Any) is false.
template <class Tree>
int constant_value(const Tree& t) noexcept {
  using Leaf = std::remove_cvref_t<decltype(*t.leaf())>;
  // Returns 1 for a constant true, 0 for a constant false and -1 for a tree whose result depends
  // on the input. Only a bare Any and a Not directly over it are recognised; a double Not over Any
  // gives -1.
  if (const Leaf* leaf = t.leaf()) return leaf->template get_if<typename Leaf::Any>() ? 1 : -1;
  if (const auto* n = std::get_if<typename Tree::Not>(&t.node())) {
    if (const Leaf* leaf = n->operand->leaf(); leaf && leaf->template get_if<typename Leaf::Any>()) return 0;
  }
  return -1;
}

// Both means a new node over the two trees is needed; Left and Right mean that one tree alone is
// the result and the other is dropped.
enum class Kept : std::uint8_t { Both, Left, Right };

// Which side an And (`any` false) or Or of the two trees keeps: a constant side decides the result
// or drops out.
template <class Tree>
Kept kept_side(const Tree& left, const Tree& right, bool any) noexcept {
  const int l = constant_value(left);
  const int r = constant_value(right);
  if (l < 0 && r < 0) return Kept::Both;
  // A constant left side is settled first, even when the right one is constant too. For And with a
  // true left (l = 1) the test l == 0 fails and the right is kept; for Or with the same left, l ==
  // 1 holds and the left alone is the answer.
  if (l >= 0) return (any ? l == 1 : l == 0) ? Kept::Left : Kept::Right;
  // Here only the right side is constant. An Or with a false right keeps the left, since false
  // adds nothing; an And with a false right keeps that right, since it decides the result.
  return (any ? r == 1 : r == 0) ? Kept::Right : Kept::Left;
}

template <class Tree>
Tree combine(Tree left, Tree right, bool any) {
  // The operands stay in written order under a two-operand node. Three joined in turn therefore
  // nest to the left, as ((a, b), c), which `combined_depth` counts as depth 3.
  switch (kept_side(left, right, any)) {
    case Kept::Left:
      return left;
    case Kept::Right:
      return right;
    case Kept::Both:
      break;
  }
  std::vector<Tree> operands;
  operands.reserve(2);
  operands.push_back(std::move(left));
  operands.push_back(std::move(right));
  return any ? Tree::any_of(std::move(operands)) : Tree::all_of(std::move(operands));
}

template <class Tree>
std::size_t combined_depth(const Tree& left, std::size_t left_depth, const Tree& right, std::size_t right_depth,
                           bool any) noexcept {
  // Asks `kept_side` the same question as `combine`, so the depth matches the tree that will be
  // built. It has to be called while both trees are still intact, before `combine` takes them.
  const Kept kept = kept_side(left, right, any);
  if (kept == Kept::Both) return std::max(left_depth, right_depth) + 1;
  return kept == Kept::Left ? left_depth : right_depth;
}

// Up to this many ring bonds, a text's repeated bond is looked for among its bonds one by one.
constexpr std::size_t k_few_ring_bonds = 8;

// A set of unordered atom pairs in one open-addressing table: one allocation however many pairs.
class BondedPairs {
 public:
  // `slots` is the caller's buffer, reused between texts.
  BondedPairs(std::size_t expected, std::vector<std::uint64_t>& slots) : slots_(slots) {
    // The size stays a power of two so that `mask_` can wrap an index, and it exceeds twice the
    // expected count so that at least half of the slots stay empty. With 20 pairs expected the
    // loop passes 16 and 32 (both below 41) and stops at 64.
    std::size_t size = 16;
    while (size < 2 * expected + 1) size *= 2;
    // Overwrites whatever an earlier text left in the buffer; memory is allocated only when the
    // table is larger than the buffer's capacity.
    slots_.assign(size, k_empty);
    mask_ = size - 1;
  }
  // False when the pair was there already.
  bool insert(std::uint64_t a, std::uint64_t b) {
    // The smaller atom goes in the high half and the larger in the low half, so (5, 2) and (2, 5)
    // give one key. This needs atom positions that fit in 32 bits.
    const std::uint64_t key = (std::min(a, b) << 32) | std::max(a, b);
    // Linear probing with no bound of its own: it ends at the key or at an empty slot. The caller
    // must not insert more pairs than it announced to the constructor, or the free slots that stop
    // the loop could run out.
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask_;; i = (i + 1) & mask_) {
      if (slots_[i] == key) return false;
      if (slots_[i] == k_empty) {
        slots_[i] = key;
        return true;
      }
    }
  }

 private:
  static constexpr std::uint64_t k_empty = ~std::uint64_t{0};  // no atom pair reaches it
  std::vector<std::uint64_t>& slots_;
  std::size_t mask_ = 0;
};

// What a written bond expression yields, before it is known whether an atom or a ring number
// follows. `order` is that of the first primitive, while `predicate` holds the whole expression,
// so the two can differ: "-,=" has order Single and a predicate accepting single or double.
struct ParsedBond {
  std::optional<BondPredicateTree> predicate{};  // none for a bond written without a symbol
  BondOrder order = BondOrder::Unspecified;
  BondDirection direction = BondDirection::None;
  bool unspecified = false;
  std::size_t depth = 1;
};

// A recursive-descent parser over the event list, used for one parse. A bond is a row across six
// parallel lists of the state (predicate, order, direction, CX number, unspecified flag,
// endpoints), so each place that adds a bond must push to all six or later rows shift against each
// other.
class Grammar {
 public:
  // `state` is emptied first; the lists keep their capacity.
  Grammar(ParseCursor& cursor, SmartsParseState& state) : c_(cursor), st_(state) {}

  Result<void, SmartsParseError> run() {
    clear_state();
    // At most one atom per atom event and one bond per atom or ring number, so no list regrows.
    const std::size_t atom_events = c_.list->atom_events, ring_events = c_.list->ring_events;
    st_.atoms.reserve(atom_events);
    st_.start_atoms.reserve(atom_events);
    reserve_bonds(atom_events + ring_events);
    st_.ring_closures.reserve(ring_events);
    c_.ring_ends.reserve(ring_events);

    QM_TRY_VOID(new_atom(true));
    // `chain` needs an existing atom to hang its first bond on, which is why the atom at position
    // 0 is read before it.
    QM_TRY_VOID(chain(0));
    const Event& e = c_.event();
    if (e.kind == EventKind::BadByte)
      return fail(SmartsParseError::UnexpectedCharacter{e.position, e.byte, "unexpected character in SMARTS string"});
    // `chain` also stops at a closing parenthesis, leaving it for the branch that opened it. At
    // this level no branch is open, so the last one in "CC)" is refused here.
    if (e.kind != EventKind::EndOfText)
      return fail(SmartsParseError::UnexpectedCharacter{e.position, byte_at(c_.source, e.offset),
                                                        "unexpected trailing token in molecule SMARTS"});
    // Ring bonds are made only after all the text is read, so they follow every chain bond in the
    // lists. For "C1CC1C" with the counter at 0, the rows are the chain bonds with CX numbers 0, 1
    // and 3, then the ring bond with number 2: row position and CX number are different things.
    return resolve_rings();
  }

 private:
  void clear_state() {
    st_.atoms.clear();
    st_.bond_predicates.clear();
    st_.bond_orders.clear();
    st_.bond_directions.clear();
    st_.cx_bond_indices.clear();
    st_.unspecified_order_flags.clear();
    st_.bond_endpoints.clear();
    st_.ring_closures.clear();
    st_.start_atoms.clear();
    st_.depth = 0;
    // The ring ends live in the cursor, not in the state, but belong to the same parse. The
    // cursor's ring parity is not reset here, so each parse needs a new cursor, as
    // `parse_smarts_text_into` makes.
    c_.ring_ends.clear();
  }

  void reserve_bonds(std::size_t n) {
    st_.bond_predicates.reserve(n);
    st_.bond_orders.reserve(n);
    st_.bond_directions.reserve(n);
    st_.cx_bond_indices.reserve(n);
    st_.unspecified_order_flags.reserve(n);
    st_.bond_endpoints.reserve(n);
  }

  // Reads the atom at the cursor into a new row; returns its position.
  Result<std::uint64_t, SmartsParseError> new_atom(bool start) {
    // Taken before the row is appended, so it is the index of the new row on either path below.
    // `start_atoms` gets one entry per atom and stays parallel to `atoms`.
    const std::uint64_t position = st_.atoms.size();
    const Event& e = c_.event();
    std::size_t depth = 1;
    if ((e.kind == EventKind::ElementSymbol || e.kind == EventKind::AromaticSymbol) && e.atomic_number != 0) {
      // The atom outside brackets `parse_smarts_atom` would read, without the call.
      set_element(st_.atoms.emplace_back(DefaultInitialized{}), e.atomic_number, e.kind == EventKind::AromaticSymbol);
      ++c_.index;
    } else {
      // A bracket's row is moved in as it was read rather than moved over a new one.
      QM_TRY(depth, parse_smarts_atom(c_, st_.atoms));
    }
    st_.atoms[position].id = AtomId{position};
    // The state's depth is the greatest found over all atoms and bonds, so it is only ever raised
    // during a parse.
    st_.depth = std::max(st_.depth, depth);
    st_.start_atoms.push_back(start ? 1 : 0);
    return position;
  }

  // The counter belongs to the caller and is reached through a pointer, so numbering carries on
  // between texts that share it. Numbers follow the order of these calls, which makes that order
  // part of the result.
  std::uint32_t next_cx_index() { return (*c_.bond_counter)++; }

  bool aromatic(std::uint64_t atom) const noexcept { return st_.atoms[atom].properties.is_aromatic; }

  void add_bond(std::uint64_t begin, std::uint64_t end, ParsedBond&& bond, std::uint32_t cx_index) {
    st_.depth = std::max(st_.depth, bond.depth);
    if (bond.predicate) {
      st_.bond_predicates.push_back(std::move(*bond.predicate));
    } else {
      push_unwritten_predicate();
    }
    st_.bond_orders.push_back(bond.order);
    st_.bond_directions.push_back(bond.direction);
    st_.cx_bond_indices.push_back(cx_index);
    st_.unspecified_order_flags.push_back(bond.unspecified ? 1 : 0);
    st_.bond_endpoints.emplace_back(begin, end);
  }

  // A chain bond written without a symbol: no direction, depth 1.
  void add_unwritten_bond(std::uint64_t begin, std::uint64_t end, BondOrder order, std::uint32_t cx_index) {
    st_.depth = std::max<std::size_t>(st_.depth, 1);
    push_unwritten_predicate();
    st_.bond_orders.push_back(order);
    st_.bond_directions.push_back(BondDirection::None);
    st_.cx_bond_indices.push_back(cx_index);
    st_.unspecified_order_flags.push_back(1);
    st_.bond_endpoints.emplace_back(begin, end);
  }

  // Made in place, the list of orders straight into the leaf: a leaf built first and moved in passes
  // through temporaries on the stack, each read back just after it was written in parts.
  void push_unwritten_predicate() {
    const std::initializer_list<BondOrder> orders{BondOrder::Single, BondOrder::Aromatic};
    st_.bond_predicates.emplace_back(std::in_place_type<BondPredicate::OrderIn>, orders);
  }

  // Reads bonds and atoms until a closing parenthesis or the end of the text, and consumes
  // neither. `current` is the atom that the next bond starts from; being local, it gives each
  // branch its own copy.
  Result<void, SmartsParseError> chain(std::uint64_t anchor) {
    std::uint64_t current = anchor;
    while (true) {
      const Event& e = c_.event();
      switch (e.kind) {
        case EventKind::ElementSymbol:
        case EventKind::AromaticSymbol:
        case EventKind::SimpleAtom:
        // A bad byte or a stray comma cannot start a bond here, so it takes the path of an
        // unwritten bond and `parse_smarts_atom` decides what to report.
        case EventKind::BadByte:
        case EventKind::BracketAtom:
        case EventKind::OrOperator: {
          QM_TRY(const std::uint64_t next, new_atom(false));
          // The stored order depends on both atoms: "cc" gives Aromatic, while "cC" and "CC" give
          // Single. The predicate accepts single or aromatic in each case. The CX number is taken
          // after the atom has been read, so a failed atom uses none here.
          add_unwritten_bond(current, next,
                             aromatic(current) && aromatic(next) ? BondOrder::Aromatic : BondOrder::Single,
                             next_cx_index());
          current = next;
          break;
        }
        case EventKind::BondSymbol:
          // One symbol between two atoms, as nearly every written bond is: straight to the state.
          if (e.form == BondForm::Symbol && single_symbol_bond(c_.event_at(c_.index + 1).kind)) {
            ++c_.index;
            QM_TRY(const std::uint64_t next, new_atom(false));
            add_symbol_bond(current, next, e.byte);
            current = next;
            break;
          }
          [[fallthrough]];
        // A lone symbol also arrives here when a ring number follows, as in "C=1", or when the
        // expression goes on, as in "C-,=C". A leading operator that is not a bond primitive is
        // left for `bond_primitive` to refuse.
        case EventKind::NotOperator:
        case EventKind::AndOperator:
        case EventKind::SemicolonOperator: {
          QM_TRY(ParsedBond bond, bond_expression());
          const Event& after = c_.event();
          // The bond belongs to this ring end instead of a new atom, so `current` does not move.
          // `record_ring_end` takes the predicate out of `bond`, which must not be used
          // afterwards.
          if (after.kind == EventKind::RingDigit || after.kind == EventKind::RingNumber) {
            const std::uint32_t ring = after.kind == EventKind::RingDigit ? after.byte : after.ring;
            ++c_.index;
            record_ring_end(ring, current, &bond);
            break;
          }
          QM_TRY(const std::uint64_t next, new_atom(false));
          std::uint64_t begin = current, end = next;
          // Both arrows are stored as the one order Dative, with the direction carried by the
          // endpoints: between atoms 0 and 1, a right arrow gives (0, 1) and a left arrow gives
          // (1, 0). `current` still moves to `next`, whichever way the ends were swapped.
          if (bond.order == BondOrder::DativeRight || bond.order == BondOrder::DativeLeft) {
            if (bond.order == BondOrder::DativeLeft) std::swap(begin, end);
            bond.order = BondOrder::Dative;
            bond.predicate = BondPredicate(BondPredicate::Order{BondOrder::Dative});
            bond.depth = 1;
          }
          add_bond(begin, end, std::move(bond), next_cx_index());
          current = next;
          break;
        }
        case EventKind::BranchOpen: {
          const std::uint64_t position = e.position;
          ++c_.index;
          // A branch has to begin with a bond or an atom, so "()", "((" and "(1" are refused
          // before any recursion.
          switch (c_.event().kind) {
            case EventKind::BranchOpen:
            case EventKind::BranchClose:
            case EventKind::RingDigit:
            case EventKind::RingNumber:
            case EventKind::ComponentSeparator:
            case EventKind::EndOfText:
              return fail(expected_token_error(c_, "expected atom expression"));
            default:
              break;
          }
          // Counted before the recursive call, so the limit also bounds the call stack. The count
          // starts from the depth the caller gave the cursor, so enclosing levels are included,
          // and `origin` turns the local position into one in the enclosing text.
          if (++c_.depth > k_smarts_nesting_limit) return fail(nesting_error(c_.origin + position));
          // The branch moves only its own `current`, so the chain resumes from the atom before the
          // parenthesis. "CC(O)N" gives the bonds 0-1, 1-2 and 1-3.
          QM_TRY_VOID(chain(current));
          --c_.depth;
          // The inner chain can also stop because the text ran out, which means that the
          // parenthesis was never closed.
          if (c_.event().kind != EventKind::BranchClose)
            return fail(expected_token_error(c_, "expected close parenthesis"));
          ++c_.index;
          break;
        }
        case EventKind::RingDigit:
        case EventKind::RingNumber: {
          const std::uint32_t ring = e.kind == EventKind::RingDigit ? e.byte : e.ring;
          ++c_.index;
          record_ring_end(ring, current, nullptr);
          break;
        }
        // The next atom starts a new component and no bond is added: "C.O" gives two atoms, both
        // flagged as start atoms. Later bonds in this chain hang on the new atom.
        case EventKind::ComponentSeparator: {
          ++c_.index;
          QM_TRY(current, new_atom(true));
          break;
        }
        case EventKind::BranchClose:
        case EventKind::EndOfText:
          return {};
      }
    }
  }

  // Whether a bond symbol followed by an event of `next` is the whole bond and an atom follows it.
  static bool single_symbol_bond(EventKind next) noexcept {
    return !continues_bond_expression(next) && next != EventKind::RingDigit && next != EventKind::RingNumber;
  }

  // The bond `bond_expression` reads from one symbol (not a dative arrow) and `chain` adds.
  void add_symbol_bond(std::uint64_t begin, std::uint64_t end, std::uint8_t symbol) {
    BondOrder order = BondOrder::Unspecified;
    BondDirection direction = BondDirection::None;
    switch (symbol) {
      case '-':
        order = BondOrder::Single;
        break;
      case '=':
        order = BondOrder::Double;
        break;
      case '#':
        order = BondOrder::Triple;
        break;
      case '$':
        order = BondOrder::Quadruple;
        break;
      case ':':
        order = BondOrder::Aromatic;
        break;
      case '/':
      case '\\':
        order = BondOrder::Single;
        direction = symbol == '/' ? BondDirection::EndUpRight : BondDirection::EndDownRight;
        break;
      // The order stays Unspecified, and the tests below tell the ring test "@" from the remaining
      // symbols, which accept any bond.
      default:
        break;
    }
    if (direction != BondDirection::None) {
      push_unwritten_predicate();  // the same single-or-aromatic test
    } else if (order != BondOrder::Unspecified) {
      st_.bond_predicates.emplace_back(BondPredicate(BondPredicate::Order{order}));
    } else if (symbol == '@') {
      st_.bond_predicates.emplace_back(BondPredicate(BondPredicate::IsInRing{true}));
    } else {
      st_.bond_predicates.emplace_back(BondPredicate(BondPredicate::Any{}));
    }
    st_.depth = std::max<std::size_t>(st_.depth, 1);
    st_.bond_orders.push_back(order);
    st_.bond_directions.push_back(direction);
    st_.cx_bond_indices.push_back(next_cx_index());
    st_.unspecified_order_flags.push_back(0);
    st_.bond_endpoints.emplace_back(begin, end);
  }

  // One primitive with its leading "!": an odd count negates it.
  Result<ParsedBond, SmartsParseError> bond_primitive() {
    std::size_t nots = 0;
    while (c_.event().kind == EventKind::NotOperator) {
      ++nots;
      ++c_.index;
    }
    const Event& e = c_.event();
    // Also reached after a run of "!" with nothing to negate, and after an operator with no right
    // operand.
    if (e.kind != EventKind::BondSymbol) return fail(expected_token_error(c_, "expected bond query primitive"));
    ++c_.index;
    ParsedBond b;
    if (e.form == BondForm::DativeRight) {
      b.predicate = BondPredicate(BondPredicate::Order{BondOrder::DativeRight});
      b.order = BondOrder::DativeRight;
    } else if (e.form == BondForm::DativeLeft) {
      b.predicate = BondPredicate(BondPredicate::Order{BondOrder::DativeLeft});
      b.order = BondOrder::DativeLeft;
    } else {
      const auto order = [&](BondOrder o) {
        b.predicate = BondPredicate(BondPredicate::Order{o});
        b.order = o;
      };
      switch (e.byte) {
        case '-':
          order(BondOrder::Single);
          break;
        case '=':
          order(BondOrder::Double);
          break;
        case '#':
          order(BondOrder::Triple);
          break;
        case '$':
          order(BondOrder::Quadruple);
          break;
        case ':':
          order(BondOrder::Aromatic);
          break;
        case '/':
        case '\\':
          // The slant itself is not recorded here: `bond_expression` finds the direction by its
          // own look ahead and sets it once the expression is complete.
          b.predicate = single_or_aromatic();
          b.order = BondOrder::Single;
          break;
        case '@':
          b.predicate = BondPredicate(BondPredicate::IsInRing{true});
          break;
        default:
          b.predicate = BondPredicate(BondPredicate::Any{});
          break;
      }
    }
    // Only the predicate is negated; the order stays that of the symbol. "!-" has order Single and
    // the predicate Not(Single) at depth 2, while "!!-" is the same as "-".
    if (nots % 2 == 1) {
      b.predicate = BondPredicateTree::negate(std::move(*b.predicate));
      b.depth = 2;
    }
    return b;
  }

  // Joins `right` into `left`, keeping the order of the first primitive read.
  Result<void, SmartsParseError> join(ParsedBond& left, ParsedBond right, bool any, std::uint64_t position) {
    // Comes first because the next steps need it: the limit is checked before a deeper tree is
    // built, and the trees are moved from when they are joined. For "-,=" the depths 1 and 1 give
    // 2, and a further ",#" gives 3, so a long flat list also uses up the limit.
    left.depth = combined_depth(*left.predicate, left.depth, *right.predicate, right.depth, any);
    if (left.depth > k_smarts_nesting_limit) return fail(nesting_error(c_.origin + position));
    left.predicate = combine_bond_predicates(std::move(*left.predicate), std::move(*right.predicate), any);
    return {};
  }

  static bool continues_bond_expression(EventKind kind) noexcept {
    return kind == EventKind::BondSymbol || kind == EventKind::NotOperator || kind == EventKind::AndOperator ||
           kind == EventKind::OrOperator || kind == EventKind::SemicolonOperator;
  }

  // Five levels, tightest first: primitive, juxtaposition, "&", ",", ";".
  Result<ParsedBond, SmartsParseError> bond_expression() {
    // Looks ahead without moving the cursor, past any "!", to the first primitive, which alone
    // sets the direction: an expression starting with "/" keeps that slant whatever follows. Past
    // the last event `event_at` gives the end of the text, so the loop stops.
    BondDirection direction = BondDirection::None;
    for (std::size_t i = c_.index;; ++i) {
      const Event& e = c_.event_at(i);
      if (e.kind == EventKind::NotOperator) continue;
      if (e.kind == EventKind::BondSymbol && e.form == BondForm::Symbol) {
        if (e.byte == '/') direction = BondDirection::EndUpRight;
        if (e.byte == '\\') direction = BondDirection::EndDownRight;
      }
      break;
    }
    // Nearly every written bond is one symbol: the levels below would hand its primitive up as it is.
    if (c_.event().kind == EventKind::BondSymbol && !continues_bond_expression(c_.event_at(c_.index + 1).kind)) {
      QM_TRY(ParsedBond bond, bond_primitive());
      bond.direction = direction;
      bond.unspecified = false;
      return bond;
    }
    // Primitives written side by side are joined by And and bind tighter than "&": "-!@" means
    // single and not in a ring.
    const auto juxtaposed = [&]() -> Result<ParsedBond, SmartsParseError> {
      QM_TRY(ParsedBond b, bond_primitive());
      while (c_.event().kind == EventKind::BondSymbol || c_.event().kind == EventKind::NotOperator) {
        const std::uint64_t position = c_.event().position;
        QM_TRY(ParsedBond more, bond_primitive());
        QM_TRY_VOID(join(b, std::move(more), false, position));
      }
      return b;
    };
    // One left-associative level: it reads an operand through `tighter`, then joins more while its
    // own operator follows. "-,=;@" becomes (single or double) and in a ring, whereas "-,=&@"
    // becomes single or (double and in a ring); both have depth 3.
    const auto level = [&](EventKind op, bool any, auto&& tighter) -> Result<ParsedBond, SmartsParseError> {
      QM_TRY(ParsedBond b, tighter());
      while (c_.event().kind == op) {
        const std::uint64_t position = c_.event().position;
        ++c_.index;
        QM_TRY(ParsedBond more, tighter());
        QM_TRY_VOID(join(b, std::move(more), any, position));
      }
      return b;
    };
    const auto conjunction = [&] { return level(EventKind::AndOperator, false, juxtaposed); };
    const auto disjunction = [&] { return level(EventKind::OrOperator, true, conjunction); };
    QM_TRY(ParsedBond bond, level(EventKind::SemicolonOperator, false, disjunction));
    bond.direction = direction;
    bond.unspecified = false;
    return bond;
  }

  // The ring end at `atom`; `bond` is the bond written before the number, if any. Each second end
  // of a number, and every end with a written bond, takes the next CX number.
  void record_ring_end(std::uint32_t ring, std::uint64_t atom, ParsedBond* bond) {
    // Must run exactly once per ring end, in text order, since the result depends on how many ends
    // of this number came before.
    const bool closes = c_.ring_end_parity.flip(ring);
    RingEnd& end = c_.ring_ends.emplace_back();  // an unwritten bond's end as it is
    end.ring = ring;
    if (bond) {
      end.direction = bond->direction;
      end.order = bond->order;
      end.unspecified = bond->unspecified;
      end.depth = bond->depth;
      end.predicate = std::move(bond->predicate);
    }
    end.atom = atom;
    // Remembers which row of `ring_closures` this end is about to get, so that `resolve_rings` can
    // fill in the bond later even though it visits the ends in another order.
    end.closure = st_.ring_closures.size();
    // With the counter at 0, "C=1CC=1" gives 0 to the first end, 1 and 2 to the chain bonds and 3
    // to the second end. The ring bond takes 3, and 0 is left without a bond.
    if (bond || closes) {
      end.has_cx_index = true;
      end.cx_index = next_cx_index();
    }
    // Until the ring is resolved the row holds a negative placeholder, -1 for ring 0 and -2 for
    // ring 1. The extra 1 keeps ring 0 apart from bond position 0.
    st_.ring_closures.push_back({atom, -static_cast<std::int64_t>(ring) - 1});
  }

  // Pairs the ends of each ring number, numbers in increasing order and each number's ends in the
  // order they were written, so one number can close several rings in turn.
  Result<void, SmartsParseError> resolve_rings() {
    std::vector<RingEnd>& ends = c_.ring_ends;
    if (ends.empty()) return {};
    // Each end's number above its place in the text: the keys are distinct, so any sort puts them in
    // the one stable order, and the few ends of a usual text are sorted by insertion.
    std::vector<std::uint64_t>& keys = c_.ring_order;
    keys.resize(ends.size());
    // Ends with the numbers 2, 1, 2, 1 sort to places 1, 3, 0, 2: both ends of ring 1, then both
    // of ring 2, each in written order. The low 32 bits give the place back in `end_at`, so the
    // count of ends must fit in them.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = std::uint64_t{ends[i].ring} << 32 | i;
    if (keys.size() <= 32) {
      for (std::size_t i = 1; i < keys.size(); ++i) {
        const std::uint64_t key = keys[i];
        std::size_t j = i;
        for (; j > 0 && key < keys[j - 1]; --j) keys[j] = keys[j - 1];
        keys[j] = key;
      }
    } else {
      std::sort(keys.begin(), keys.end());
    }
    const auto end_at = [&](std::size_t k) -> RingEnd& { return ends[keys[k] & 0xffffffffu]; };
    // Bonded pairs, so a ring closure that repeats a bond is caught; chain bonds are never checked.
    // A text with a few ring bonds looks each one up among the bonds made so far, which is cheaper
    // than filling the table.
    const bool few = ends.size() <= 2 * k_few_ring_bonds;
    std::optional<BondedPairs> bonded;
    if (!few) {
      // Room for every chain bond and one bond for each pair of ends, the most that can be
      // inserted, as the probing in `BondedPairs` requires.
      bonded.emplace(st_.bond_endpoints.size() + ends.size() / 2, c_.pair_slots);
      for (const auto& [b, e] : st_.bond_endpoints) bonded->insert(b, e);
    }
    const auto newly_bonded = [&](std::uint64_t x, std::uint64_t y) {
      if (!few) return bonded->insert(x, y);
      // Scans the chain bonds and the ring bonds already added by earlier passes of the loop
      // below. Either order of the two atoms counts as the same bond.
      return std::none_of(st_.bond_endpoints.begin(), st_.bond_endpoints.end(), [&](const auto& bond) {
        return (bond.first == x && bond.second == y) || (bond.first == y && bond.second == x);
      });
    };
    for (std::size_t k = 0; k < keys.size(); k += 2) {
      RingEnd& a = end_at(k);
      // Ends are taken two by two, so a number used three times fails at its third end, either
      // because the keys ran out or because the next one has another number.
      if (k + 1 == keys.size() || end_at(k + 1).ring != a.ring) return fail(SmartsParseError::Parse{"unclosed ring"});
      RingEnd& b = end_at(k + 1);
      const std::uint32_t ring = a.ring;
      // Both ends on one atom, as in "C11".
      if (a.atom == b.atom) return fail(SmartsParseError::SelfRingClosure{ring, a.atom});
      // In "C1C1" the chain already bonds atoms 0 and 1, so ring 1 would repeat that bond and is
      // refused.
      if (!newly_bonded(a.atom, b.atom)) return fail(SmartsParseError::DuplicateRingBond{ring, a.atom, b.atom});
      if (!a.has_cx_index && !b.has_cx_index)
        return fail(SmartsParseError::Parse{"closed SMARTS ring has no source bond index"});
      // The second end's number is preferred, so a ring bond is normally numbered at the place
      // where it closes.
      const std::uint32_t cx_index = b.has_cx_index ? b.cx_index : a.cx_index;
      // The first end supplies the bond unless it is unspecified, in which case the second does,
      // so when both are written the first wins. The bond begins at the end used: in "C1CC=1" the
      // ring bond runs from atom 2 to atom 0.
      RingEnd& used = a.unspecified ? b : a;
      RingEnd& other = a.unspecified ? a : b;
      // A slant written only at the other end is seen from the opposite atom, so it is flipped to
      // fit a bond that begins at `used`.
      const BondDirection direction = used.direction != BondDirection::None ? used.direction : flipped(other.direction);
      BondOrder order = used.order;
      std::uint64_t begin = used.atom, end = other.atom;
      if (order == BondOrder::DativeRight) {
        order = BondOrder::Dative;
      } else if (order == BondOrder::DativeLeft) {
        order = BondOrder::Dative;
        std::swap(begin, end);
      } else if (used.unspecified) {
        order = aromatic(begin) && aromatic(end) ? BondOrder::Aromatic : BondOrder::Single;
      }
      // Positions are stored in 64 bits, but none above 2147483647 is accepted.
      if (st_.bond_endpoints.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return fail(SmartsParseError::Parse{"ring bond index exceeds the source signed carrier"});
      const auto position = static_cast<std::int64_t>(st_.bond_endpoints.size());
      // As `add_bond` would add it, the end's predicate moved straight into the state.
      st_.depth = std::max(st_.depth, used.depth);
      if (used.predicate) {
        st_.bond_predicates.push_back(std::move(*used.predicate));
      } else {
        push_unwritten_predicate();
      }
      st_.bond_orders.push_back(order);
      st_.bond_directions.push_back(direction);
      st_.cx_bond_indices.push_back(cx_index);
      st_.unspecified_order_flags.push_back(used.unspecified ? 1 : 0);
      st_.bond_endpoints.emplace_back(begin, end);
      // Both ends now refer to the same bond, replacing their negative placeholders.
      st_.ring_closures[a.closure].bond = position;
      st_.ring_closures[b.closure].bond = position;
    }
    return {};
  }

  ParseCursor& c_;
  SmartsParseState& st_;
};

}  // namespace

const Event& ParseCursor::event() const noexcept { return event_at(index); }
const Event& ParseCursor::event_at(std::size_t i) const noexcept {
  return i < list->events.size() ? list->events[i] : k_end_of_text;
}

// Separates a text that ended too early from a wrong character, because only the latter has a
// position and a byte to report.
SmartsParseError expected_token_error(const ParseCursor& cursor, std::string_view context) {
  const Event& e = cursor.event();
  if (e.kind == EventKind::EndOfText) return SmartsParseError::UnexpectedEnd{std::string(context)};
  return SmartsParseError::UnexpectedCharacter{e.position, byte_at(cursor.source, e.offset), std::string(context)};
}

SmartsParseError nesting_error(std::optional<std::uint64_t> position) {
  std::string text = "query nests deeper than " + std::to_string(k_smarts_nesting_limit) + " levels";
  if (position) text += " at position " + std::to_string(*position);
  return SmartsParseError::Parse{std::move(text)};
}

bool is_nesting_error(const SmartsParseError& e) {
  const auto* p = e.get_if<SmartsParseError::Parse>();
  // Recognises the error by its message, so this prefix and the text built in `nesting_error` have
  // to change together.
  return p && p->inner.starts_with("query nests deeper than ");
}

model::AtomPredicateTree combine_atom_predicates(model::AtomPredicateTree left, model::AtomPredicateTree right,
                                                 bool any) {
  return combine(std::move(left), std::move(right), any);
}

BondPredicateTree combine_bond_predicates(BondPredicateTree left, BondPredicateTree right, bool any) {
  return combine(std::move(left), std::move(right), any);
}

std::size_t combined_atom_depth(const model::AtomPredicateTree& left, std::size_t left_depth,
                                const model::AtomPredicateTree& right, std::size_t right_depth, bool any) noexcept {
  return combined_depth(left, left_depth, right, right_depth, any);
}

// Lets a caller learn the outcome of a join without doing it. It has to be asked before the trees
// are moved into `combine_atom_predicates`.
bool atom_join_keeps_right_alone(const model::AtomPredicateTree& left, const model::AtomPredicateTree& right,
                                 bool any) noexcept {
  return kept_side(left, right, any) == Kept::Right;
}

// The cursor's `list` and `bond_counter` must be set beforehand, since both are dereferenced
// without a null test. After a failure the state holds whatever had been read up to then.
Result<void, SmartsParseError> parse_smarts_graph(ParseCursor& cursor, SmartsParseState& state) {
  return Grammar(cursor, state).run();
}

ScratchLease::ScratchLease(std::size_t depth) {
  // Each thread has one scratch per depth, so a parse nested at a greater depth leaves the buffers
  // of the enclosing one alone. Two live leases of the same depth on one thread would share a
  // scratch. The pool holds pointers so that its growth does not move scratches already lent out.
  thread_local std::vector<std::unique_ptr<TextScratch>> pool;
  while (pool.size() <= depth) pool.push_back(std::make_unique<TextScratch>());
  scratch_ = pool[depth].get();
}

namespace {

template <class T>
void clear_list(std::vector<T>& list, std::size_t kept) {
  // Clearing a vector keeps its memory, so a large one is swapped with an empty temporary that
  // frees it. With `kept` at 0 the memory is released whenever there is some.
  if (list.capacity() > kept) {
    std::vector<T>().swap(list);
  } else {
    list.clear();
  }
}

}  // namespace

// A huge text's buffers are given back rather than kept for the life of the thread; what the
// state's rows still hold (after a failure) goes at once.
ScratchLease::~ScratchLease() {
  // A number of elements, not bytes, and applied to each list separately.
  constexpr std::size_t k_kept = 4096;
  clear_list(scratch_->tokens, k_kept);
  clear_list(scratch_->stack, k_kept);
  clear_list(scratch_->events.events, k_kept);
  clear_list(scratch_->events.sub_tokens, k_kept);
  SmartsParseState& st = scratch_->state;
  clear_list(st.atoms, 0);
  clear_list(st.bond_predicates, k_kept);
  clear_list(st.bond_orders, k_kept);
  clear_list(st.bond_directions, k_kept);
  clear_list(st.cx_bond_indices, k_kept);
  clear_list(st.unspecified_order_flags, k_kept);
  clear_list(st.bond_endpoints, k_kept);
  clear_list(st.ring_closures, k_kept);
  clear_list(st.start_atoms, k_kept);
  st.depth = 0;
  clear_list(scratch_->ring_ends, k_kept);
  clear_list(scratch_->ring_order, k_kept);
  clear_list(scratch_->pair_slots, k_kept);
  RecursiveParts& parts = scratch_->parts;
  parts.count = 0;
  // Up to 64 parts stay in place with their lists emptied, so that later texts reuse the capacity;
  // a longer list is dropped whole.
  if (parts.parts.size() > 64) {
    std::vector<RecursivePartEvents>().swap(parts.parts);
  } else {
    for (RecursivePartEvents& part : parts.parts) {
      clear_list(part.events.events, k_kept);
      clear_list(part.events.sub_tokens, k_kept);
    }
  }
}

Result<void, SmartsParseError> parse_smarts_text_into(std::string_view text, SmartsScanRange range,
                                                      std::uint32_t& bond_counter, std::size_t depth,
                                                      std::uint64_t origin, TextScratch& scratch, EventList* read) {
  // The caller has already read the events, so the text is not read again here. The lists are
  // swapped, not copied, which leaves `read` holding the scratch's former lists.
  if (read != nullptr) {
    scratch.events.events.swap(read->events);
    scratch.events.sub_tokens.swap(read->sub_tokens);
    scratch.events.atom_events = read->atom_events;
    scratch.events.ring_events = read->ring_events;
    scratch.parts.count = 0;
  } else if (!read_smarts_events_direct(text, range, scratch.events, &scratch.parts)) {
    // The direct reader did not take this text, so the parts it may have counted are dropped
    // before the token scanner starts again from the beginning of the range.
    scratch.parts.count = 0;
    QM_TRY_VOID(scan_smarts_tokens_into(text, range, scratch.tokens, scratch.stack));
    QM_TRY_VOID(parse_smarts_token_stream(text, scratch.tokens, scratch.events));
  }
  ParseCursor cursor;
  cursor.parts = &scratch.parts;
  cursor.list = &scratch.events;
  cursor.source = text;
  cursor.bond_counter = &bond_counter;
  cursor.depth = depth;
  cursor.origin = origin;
  // The buffers are lent to the cursor to keep their capacity between texts. There is no early
  // return before they are swapped back, so the scratch regains them after a failed parse as well.
  cursor.ring_ends.swap(scratch.ring_ends);
  cursor.ring_order.swap(scratch.ring_order);
  cursor.pair_slots.swap(scratch.pair_slots);
  auto parsed = parse_smarts_graph(cursor, scratch.state);
  cursor.ring_ends.swap(scratch.ring_ends);
  cursor.ring_order.swap(scratch.ring_order);
  cursor.pair_slots.swap(scratch.pair_slots);
  return parsed;
}

Result<SmartsParseState, SmartsParseError> parse_smarts_text(std::string_view text, SmartsScanRange range,
                                                             std::uint32_t& bond_counter, std::size_t depth,
                                                             std::uint64_t origin) {
  const ScratchLease lease(depth);
  QM_TRY_VOID(parse_smarts_text_into(text, range, bond_counter, depth, origin, *lease));
  // The result is built before `lease` is destroyed, so the state is moved out first and the
  // destructor then clears only what is left in the scratch.
  return std::move((*lease).state);
}

}  // namespace quillmere::search::detail
