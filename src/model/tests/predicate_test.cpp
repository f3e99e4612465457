// Tests of the order list of an `OrderIn` bond leaf: lists held in place and lists on the heap keep
// their orders, duplicates and length through copies and moves, and compare by content; trees made
// in place from a leaf's arguments are the trees made from the leaf.
#include "quillmere/model/predicate.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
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

}  // namespace
}  // namespace quillmere::model
