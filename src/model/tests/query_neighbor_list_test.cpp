// Tests of a query atom's neighbour list: each edit, on lists held in place, on the heap and across
// the boundary between them, leaves the same entries as the same edit of a std::vector; copies and
// moves keep the entries and leave the source usable; the list prints like a vector.
#include "quillmere/model/query_neighbor_list.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/errors/debug.hpp"
#include "quillmere/model/debug_forms.hpp"

namespace quillmere::model {
namespace {

using errors::debug_string;
using NeighborVector = std::vector<QueryNeighbor>;

constexpr std::size_t k_room_in_place = QueryNeighborList::k_inline;

NeighborVector neighbor_entries(std::size_t n) {
  NeighborVector v;
  for (std::size_t i = 0; i < n; ++i) v.emplace_back(100 + i, i);
  return v;
}

QueryNeighborList neighbor_list_of(const NeighborVector& v) {
  QueryNeighborList l;
  for (const QueryNeighbor& e : v) l.push_back(e);
  return l;
}

NeighborVector vector_of_list(const QueryNeighborList& l) { return {l.begin(), l.end()}; }

// One edit applied alike to the list and to its reference vector.
struct NeighborEdit {
  const char* name;
  std::function<void(QueryNeighborList&)> on_list;
  std::function<void(NeighborVector&)> on_vector;
};

TEST(QueryNeighborList, EditsMatchAVectorOnBothSidesOfTheRoomInPlace) {
  const std::vector<NeighborEdit> edits = {
      {"push_back", [](auto& l) { l.push_back({7, 70}); }, [](auto& v) { v.push_back({7, 70}); }},
      {"emplace_back", [](auto& l) { l.emplace_back(8, 80); }, [](auto& v) { v.emplace_back(8, 80); }},
      {"insert at the front", [](auto& l) { l.insert(l.begin(), {9, 90}); },
       [](auto& v) { v.insert(v.begin(), {9, 90}); }},
      {"insert at the end", [](auto& l) { l.insert(l.end(), {9, 90}); }, [](auto& v) { v.insert(v.end(), {9, 90}); }},
      // The inserted entry is one of the list's own, read before the entries shift or move.
      {"insert a copy of the first entry", [](auto& l) { l.insert(l.end(), l.front()); },
       [](auto& v) { v.insert(v.end(), QueryNeighbor(v.front())); }},
      {"erase the first", [](auto& l) { l.erase(l.begin()); }, [](auto& v) { v.erase(v.begin()); }},
      {"erase the last", [](auto& l) { l.erase(l.end() - 1); }, [](auto& v) { v.erase(v.end() - 1); }},
      {"erase all but the ends", [](auto& l) { l.erase(l.begin() + 1, l.end() - 1); },
       [](auto& v) { v.erase(v.begin() + 1, v.end() - 1); }},
      {"erase nothing", [](auto& l) { l.erase(l.begin() + 1, l.begin() + 1); },
       [](auto& v) { v.erase(v.begin() + 1, v.begin() + 1); }},
      {"pop_back", [](auto& l) { l.pop_back(); }, [](auto& v) { v.pop_back(); }},
      {"resize longer", [](auto& l) { l.resize(l.size() + 3); }, [](auto& v) { v.resize(v.size() + 3); }},
      {"resize shorter", [](auto& l) { l.resize(1); }, [](auto& v) { v.resize(1); }},
      {"reserve beyond the room", [](auto& l) { l.reserve(3 * k_room_in_place); }, [](auto&) {}},
      {"clear then push_back", [](auto& l) { l.clear(), l.emplace_back(5, 6); },
       [](auto& v) { v.clear(), v.emplace_back(5, 6); }},
      {"assign a braced list", [](auto& l) { l = {{1, 2}, {3, 4}}; }, [](auto& v) { v = {{1, 2}, {3, 4}}; }},
      {"write through operator[]", [](auto& l) { l[1] = {11, 12}; }, [](auto& v) { v[1] = {11, 12}; }},
  };
  // Sizes below, at and above the room in place; every edit here needs at least two entries.
  for (const std::size_t n :
       {std::size_t{2}, k_room_in_place - 1, k_room_in_place, k_room_in_place + 1, 3 * k_room_in_place}) {
    for (const NeighborEdit& e : edits) {
      SCOPED_TRACE(std::string(e.name) + " on " + std::to_string(n));
      NeighborVector want = neighbor_entries(n);
      QueryNeighborList got = neighbor_list_of(want);
      e.on_list(got);
      e.on_vector(want);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_EQ(got.empty(), want.empty());
      EXPECT_GE(got.capacity(), got.size());
      EXPECT_EQ(vector_of_list(got), want);
      if (!want.empty()) {
        EXPECT_EQ(got.back(), want.back());
      }
      const std::span<const QueryNeighbor> view = got;  // iterators are pointers
      EXPECT_EQ(view.size(), want.size());
    }
  }
}

TEST(QueryNeighborList, CopiesAndMovesKeepTheEntriesAndLeaveTheSourceUsable) {
  for (const std::size_t n :
       {std::size_t{0}, std::size_t{1}, k_room_in_place, k_room_in_place + 1, 4 * k_room_in_place}) {
    for (const std::size_t m : {std::size_t{0}, k_room_in_place, 2 * k_room_in_place}) {  // the destination's own size
      SCOPED_TRACE(std::to_string(n) + " into " + std::to_string(m));
      const NeighborVector want = neighbor_entries(n);
      const QueryNeighborList source = neighbor_list_of(want);

      QueryNeighborList copied(source);
      EXPECT_EQ(copied, source);
      QueryNeighborList assigned = neighbor_list_of(neighbor_entries(m));
      assigned = source;
      EXPECT_EQ(vector_of_list(assigned), want);

      QueryNeighborList from = source;
      QueryNeighborList moved(std::move(from));
      EXPECT_EQ(vector_of_list(moved), want);
      EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
      from.emplace_back(1, 2);
      EXPECT_EQ(vector_of_list(from), (NeighborVector{{1, 2}}));

      QueryNeighborList move_assigned = neighbor_list_of(neighbor_entries(m));
      QueryNeighborList again = source;
      move_assigned = std::move(again);
      EXPECT_EQ(vector_of_list(move_assigned), want);
      EXPECT_TRUE(again.empty());  // NOLINT(bugprone-use-after-move)

      QueryNeighborList self = source;
      const QueryNeighborList& alias = self;
      self = alias;
      EXPECT_EQ(self, source);

      // The lists of a graph grow and move inside their vector.
      std::vector<QueryNeighborList> rows(3, source);
      rows.resize(40);
      EXPECT_EQ(vector_of_list(rows[2]), want);
      EXPECT_TRUE(rows[39].empty());
    }
  }
}

TEST(QueryNeighborList, ComparesByContentAndPrintsAsAVector) {
  const QueryNeighborList a{{1, 0}, {2, 1}};
  EXPECT_EQ(a, (QueryNeighborList{{1, 0}, {2, 1}}));
  EXPECT_NE(a, (QueryNeighborList{{2, 1}, {1, 0}}));
  EXPECT_NE(a, (QueryNeighborList{{1, 0}}));
  EXPECT_NE(a, QueryNeighborList{});
  // A list on the heap against an equal one built in place then spilled.
  const NeighborVector longer = neighbor_entries(k_room_in_place + 2);
  QueryNeighborList spilled = neighbor_list_of(neighbor_entries(k_room_in_place));
  spilled.emplace_back(100 + k_room_in_place, k_room_in_place);
  spilled.emplace_back(101 + k_room_in_place, k_room_in_place + 1);
  EXPECT_EQ(spilled, neighbor_list_of(longer));

  for (const std::size_t n : {std::size_t{0}, std::size_t{2}, k_room_in_place + 2}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(debug_string(neighbor_list_of(neighbor_entries(n))), debug_string(neighbor_entries(n)));
  }
  EXPECT_EQ(debug_string(a), "[(1, 0), (2, 1)]");
}

}  // namespace
}  // namespace quillmere::model
