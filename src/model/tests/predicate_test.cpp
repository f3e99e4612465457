// Tests of the order list of an `OrderIn` bond leaf: lists held in place and lists on the heap keep
// their orders, duplicates and length through copies and moves, and compare by content; trees made
// in place from a leaf's arguments are the trees made from the leaf; leaves and trees of every kind
// keep their value through moves and move-assignments between kinds, and from inside themselves.
#include "quillmere/model/predicate.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/model/debug_forms.hpp"

namespace quillmere::model {
namespace {

using errors::debug_string;
using types::BondOrder;

// Lengths on both sides of the in-place capacity, each a cycle of distinct orders.
std::vector<BondOrder> orders_of_length(std::size_t n) {
  constexpr BondOrder cycle[] = {BondOrder::Single, BondOrder::Aromatic, BondOrder::Double, BondOrder::Triple,
                                 BondOrder::Dative};
  std::vector<BondOrder> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(cycle[i % 5]);
  return v;
}

TEST(BondOrderList, KeepsOrdersAndLengthInPlaceAndOnTheHeap) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, BondOrderList::k_inline,
                              BondOrderList::k_inline + 1, std::size_t{40}}) {
    SCOPED_TRACE(n);
    const std::vector<BondOrder> want = orders_of_length(n);
    const BondOrderList list(want);
    ASSERT_EQ(list.size(), n);
    EXPECT_EQ(list.empty(), n == 0);
    EXPECT_EQ(std::vector<BondOrder>(list.begin(), list.end()), want);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(list[i], want[i]);

    BondOrderList copy = list;
    EXPECT_EQ(copy, list);
    const BondOrderList moved = std::move(copy);
    EXPECT_EQ(std::vector<BondOrder>(moved.begin(), moved.end()), want);
    BondOrderList assigned{BondOrder::Zero};
    assigned = moved;
    EXPECT_EQ(assigned, list);
  }
}

TEST(BondOrderList, ComparesOrderedContentWithDuplicates) {
  const BondOrderList single_aromatic{BondOrder::Single, BondOrder::Aromatic};
  EXPECT_EQ(single_aromatic, (BondOrderList{BondOrder::Single, BondOrder::Aromatic}));
  EXPECT_NE(single_aromatic, (BondOrderList{BondOrder::Aromatic, BondOrder::Single}));  // order is kept
  EXPECT_NE(single_aromatic, (BondOrderList{BondOrder::Single, BondOrder::Aromatic, BondOrder::Aromatic}));
  EXPECT_NE(single_aromatic, BondOrderList{});
  // A list beyond the in-place capacity against one that differs only in its last order.
  std::vector<BondOrder> longer = orders_of_length(BondOrderList::k_inline + 3);
  const BondOrderList a(longer);
  longer.back() = BondOrder::Zero;
  EXPECT_NE(a, BondOrderList(longer));
  EXPECT_EQ(a, BondOrderList(orders_of_length(BondOrderList::k_inline + 3)));
}

TEST(BondOrderList, LeavesCompareAndPrintAsLists) {
  const BondPredicate in(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}});
  EXPECT_EQ(in, BondPredicate(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}));
  EXPECT_NE(in, BondPredicate(BondPredicate::OrderIn{{BondOrder::Single}}));
  EXPECT_EQ(debug_string(in), "OrderIn([Single, Aromatic])");
  const BondPredicate spilled(BondPredicate::OrderIn{BondOrderList(orders_of_length(BondOrderList::k_inline + 1))});
  EXPECT_EQ(debug_string(spilled),
            "OrderIn([Single, Aromatic, Double, Triple, Dative, Single, Aromatic, Double, Triple, Dative, Single, "
            "Aromatic, Double])");
  EXPECT_EQ(debug_string(BondPredicate(BondPredicate::OrderIn{})), "OrderIn([])");
}

// A tree made in place from a leaf's arguments is the tree made from the leaf, whether its list of
// orders stays in place or spills to the heap; default trees and leaves are `Any`.
TEST(BondOrderList, TreesMadeInPlaceEqualTreesMadeFromTheirLeaf) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{2}, BondOrderList::k_inline + 1}) {
    SCOPED_TRACE(n);
    const std::vector<BondOrder> orders = orders_of_length(n);
    const BondPredicateTree in_place(std::in_place_type<BondPredicate::OrderIn>, BondOrderList(orders));
    EXPECT_EQ(in_place, BondPredicateTree(BondPredicate(BondPredicate::OrderIn{BondOrderList(orders)})));
    EXPECT_EQ(debug_string(in_place), debug_string(BondPredicateTree(BondPredicate::OrderIn{BondOrderList(orders)})));
  }
  const std::initializer_list<BondOrder> two{BondOrder::Single, BondOrder::Aromatic};
  EXPECT_EQ(BondPredicateTree(std::in_place_type<BondPredicate::OrderIn>, two),
            BondPredicateTree(BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}}));
  EXPECT_EQ(BondPredicateTree(std::in_place_type<BondPredicate::Order>, BondOrder::Double),
            BondPredicateTree(BondPredicate::Order{BondOrder::Double}));
  EXPECT_NE(BondPredicateTree(std::in_place_type<BondPredicate::Order>, BondOrder::Double),
            BondPredicateTree(BondPredicate::Order{BondOrder::Single}));
  EXPECT_EQ(BondPredicateTree{}, BondPredicateTree(BondPredicate::Any{}));
  EXPECT_EQ(AtomPredicateTree{}, AtomPredicateTree(AtomPredicate::Any{}));
  EXPECT_NE(BondPredicateTree{}, BondPredicateTree(BondPredicate::IsInRing{true}));
}

// Moves and move-assignments between values of every kind keep the value moved, and a moved-from
// value takes a new one. The leaves a reader makes for nearly every row are moved and ended in place,
// the rest through the variant, so the kinds cover both ways; under the sanitizers a leaf ended twice
// or never fails here too.
template <class T>
void expect_moves_keep_values(const std::vector<T>& kinds) {
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(i);
    T source = kinds[i];
    T moved = std::move(source);
    EXPECT_EQ(moved, kinds[i]);
    source = kinds[i];  // NOLINT(bugprone-use-after-move): a moved-from value is assigned anew
    EXPECT_EQ(source, kinds[i]);
    for (std::size_t j = 0; j < kinds.size(); ++j) {
      T target = kinds[j];
      T from = kinds[i];
      target = std::move(from);
      EXPECT_EQ(target, kinds[i]) << "onto kind " << j;
      from = kinds[j];  // NOLINT(bugprone-use-after-move)
      EXPECT_EQ(from, kinds[j]) << "onto kind " << j;
    }
    T& same = moved;
    moved = std::move(same);
    EXPECT_EQ(moved, kinds[i]);
  }
}

TEST(PredicateMoves, KeepEveryKindOfLeafAndTree) {
  const std::vector<AtomPredicate> atom_leaves = {
      AtomPredicate::Any{},
      AtomPredicate::AtomicNumber{7},
      AtomPredicate::AtomType{6, true},
      AtomPredicate::AtomicNumberIn{{6, 7, 8}},
      AtomPredicate::HasProperty{std::string(40, 'p')},
      AtomPredicate::PropertyValue{"name", std::string(40, 'v')},
      AtomPredicate::FormalCharge{-1},
  };
  expect_moves_keep_values(atom_leaves);
  std::vector<AtomPredicateTree> atom_trees(atom_leaves.begin(), atom_leaves.end());
  atom_trees.push_back(AtomPredicateTree::all_of({AtomPredicate::AtomicNumber{6}, AtomPredicate::IsAromatic{true}}));
  atom_trees.push_back(AtomPredicateTree::any_of({AtomPredicate::AtomicNumberIn{{5, 9}}, AtomPredicate::Any{}}));
  atom_trees.push_back(AtomPredicateTree::negate(AtomPredicate::HasProperty{std::string(40, 'q')}));
  atom_trees.push_back(AtomPredicateTree(std::in_place_type<AtomPredicate::AtomType>, std::uint8_t{7}, false));
  expect_moves_keep_values(atom_trees);

  const std::vector<BondPredicate> bond_leaves = {
      BondPredicate::Any{},
      BondPredicate::Order{BondOrder::Double},
      BondPredicate::OrderIn{{BondOrder::Single, BondOrder::Aromatic}},
      BondPredicate::OrderIn{BondOrderList(orders_of_length(BondOrderList::k_inline + 1))},
      BondPredicate::IsInRing{true},
      BondPredicate::HasProperty{std::string(40, 'b')},
      BondPredicate::NumRingBonds{2},
  };
  expect_moves_keep_values(bond_leaves);
  std::vector<BondPredicateTree> bond_trees(bond_leaves.begin(), bond_leaves.end());
  bond_trees.push_back(
      BondPredicateTree::one_of({BondPredicate::Order{BondOrder::Single}, BondPredicate::IsInRing{true}}));
  bond_trees.push_back(BondPredicateTree::negate(BondPredicate::OrderIn{{BondOrder::Double}}));
  expect_moves_keep_values(bond_trees);
}

// A tree assigned one of its own operands (an And or Or node taking its first child's place)
// keeps that child: the old operand list ends only after the child's own list has moved out of it,
// as with the variant's assignment. Under the sanitizers a list ended first fails here.
TEST(PredicateMoves, TreeTakesOneOfItsOwnOperands) {
  const AtomPredicateTree child =
      AtomPredicateTree::all_of({AtomPredicate::AtomicNumber{6}, AtomPredicate::HasProperty{std::string(40, 'c')}});
  AtomPredicateTree tree = AtomPredicateTree::all_of({child, AtomPredicate::IsAromatic{true}});
  tree = std::move(std::get<AtomPredicateTree::And>(tree.node()).operands[0]);
  EXPECT_EQ(tree, child);

  const BondPredicateTree bond_child =
      BondPredicateTree::any_of({BondPredicate::Order{BondOrder::Double}, BondPredicate::IsInRing{true}});
  BondPredicateTree bond_tree = BondPredicateTree::any_of({bond_child, BondPredicate::Any{}});
  bond_tree = std::move(std::get<BondPredicateTree::Or>(bond_tree.node()).operands[0]);
  EXPECT_EQ(bond_tree, bond_child);
}

// The in-place leaf of an atom tree is the leaf made first and converted.
TEST(PredicateMoves, AtomTreesMadeInPlaceEqualTreesMadeFromTheirLeaf) {
  EXPECT_EQ(AtomPredicateTree(std::in_place_type<AtomPredicate::AtomType>, std::uint8_t{8}, true),
            AtomPredicateTree(AtomPredicate::AtomType{8, true}));
  EXPECT_EQ(AtomPredicateTree(std::in_place_type<AtomPredicate::AtomicNumberIn>, std::vector<std::uint8_t>{6, 7}),
            AtomPredicateTree(AtomPredicate::AtomicNumberIn{{6, 7}}));
  EXPECT_NE(AtomPredicateTree(std::in_place_type<AtomPredicate::AtomicNumber>, std::uint8_t{6}),
            AtomPredicateTree(AtomPredicate::AtomicNumber{7}));
}

}  // namespace
}  // namespace quillmere::model
