// Tests for the property store: insertion order, key order, computed-key bookkeeping, errors, and
// the blocks that stores holding only a computed rank or a bond type share.
#include "quillmere/model/property_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using quillmere::model::PropertyStore;
using quillmere::model::PropertyText;
using quillmere::model::PropertyValue;
using quillmere::model::PropertyValueKind;
using quillmere::model::TextMap;

PropertyValue text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

PropertyValue names(std::initializer_list<std::string_view> items) {
  std::vector<PropertyText> out;
  for (std::string_view s : items) out.emplace_back(s);
  return PropertyValue::of_string_vector(std::move(out));
}

std::vector<std::string> order_of(const PropertyStore& s) {
  std::vector<std::string> out;
  for (const auto& e : s.entries()) out.emplace_back(e.key.view());
  return out;
}

std::vector<std::string> key_order_of(const PropertyStore& s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size(); ++i) out.emplace_back(s.entry_by_key_order(i).key.view());
  return out;
}

std::vector<std::string> computed_of(const PropertyStore& s) {
  std::vector<std::string> out;
  auto list = s.find_computed_list();
  EXPECT_TRUE(list.has_value());
  if (list && *list) {
    for (const PropertyText& t : **list) out.emplace_back(t.view());
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(PropertyStore, ReinsertKeepsFirstPositionAndReplacesValue) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(2)));
  ASSERT_TRUE(s.insert(PropertyText("a"), text("x")));
  EXPECT_EQ(order_of(s), (Names{"a", "b"}));
  ASSERT_NE(s.get("a"), nullptr);
  EXPECT_EQ(*s.get("a"), text("x"));
  EXPECT_EQ(s.get("c"), nullptr);
}

TEST(PropertyStore, KeysOrderByBytesAndKeepCase) {
  PropertyStore s;
  for (std::string_view k : {"b", "abc", "ab", "B", "\xc3\xa9", "Ab"}) {
    ASSERT_TRUE(s.insert(PropertyText(k), text(k)));
  }
  EXPECT_EQ(key_order_of(s), (Names{"Ab", "B", "ab", "abc", "b", "\xc3\xa9"}));
  EXPECT_EQ(order_of(s), (Names{"b", "abc", "ab", "B", "\xc3\xa9", "Ab"}));
  EXPECT_EQ(*s.get("B"), text("B"));
  EXPECT_EQ(*s.get("b"), text("b"));
}

TEST(PropertyStore, KeysSharingLongPrefixesOrderAndAreFoundAtEverySize) {
  // Keys that share eight bytes or more, or are prefixes of one another, with bytes above 0x7f:
  // stores of a few entries and of many must order and find them as byte strings compare, and
  // take computed entries at those places too.
  const Names keys = {"_MolFileInfo",
                      "_MolFileComments",
                      "_MolFileChiralFlag",
                      "_MolFile",
                      "_MolFil",
                      "_MolFile\x80",
                      "_MolFile\x7f",
                      "abcdefghijklmnop",
                      "abcdefghijklmnoq",
                      "abcdefghijklmnopq",
                      "abcdefgh\xff~",
                      "abcdefgh",
                      "\xff\xff\xff\xff\xff\xff\xff\xff",
                      "z"};
  const Names absent = {
      "_MolFi", "_MolFileInfoX", "abcdefghi", "abcdefghijklmno", "\xff\xff\xff\xff\xff\xff\xff\xff\xff", "y"};
  for (std::size_t held = 1; held <= keys.size(); ++held) {
    SCOPED_TRACE(held);
    PropertyStore s;
    Names inserted(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
    for (const std::string& key : inserted) ASSERT_TRUE(s.insert(PropertyText(key), text(key)));
    // Set again: each keeps its first place.
    for (const std::string& key : inserted) ASSERT_TRUE(s.insert(PropertyText(key), text(key + "2")));
    Names sorted = inserted;
    std::ranges::sort(sorted);
    EXPECT_EQ(order_of(s), inserted);
    EXPECT_EQ(key_order_of(s), sorted);
    for (const std::string& key : inserted) {
      ASSERT_NE(s.get(key), nullptr) << key;
      EXPECT_EQ(*s.get(key), text(key + "2")) << key;
    }
    for (const std::string& key : absent) EXPECT_EQ(s.get(key), nullptr) << key;

    // Computed entries, new and already there, then the rank of an atom's store.
    ASSERT_TRUE(s.set_computed(PropertyText("numArom"), PropertyValue::of_int(1)));
    ASSERT_TRUE(s.set_computed(PropertyText(inserted.front()), PropertyValue::of_int(2)));
    ASSERT_TRUE(s.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
    ASSERT_TRUE(s.set_computed_rank(7));
    inserted.insert(inserted.end(), {"__computedProps", "numArom", "_StereochemDone", "_CIPRank"});
    sorted = inserted;
    std::ranges::sort(sorted);
    EXPECT_EQ(order_of(s), inserted);
    EXPECT_EQ(key_order_of(s), sorted);
    EXPECT_EQ(computed_of(s), (Names{"numArom", keys.front(), "_StereochemDone", "_CIPRank"}));
    EXPECT_EQ(*s.get(keys.front()), PropertyValue::of_int(2));
    EXPECT_EQ(*s.get("_CIPRank"), PropertyValue::of_uint(7));
    ASSERT_TRUE(s.clear_computed());
    EXPECT_EQ(s.size(), held);  // the list emptied in its place, and the reader's entries but the one made computed

    // A store of the user's keys alone ranked, as a parity atom's is: the list, then the rank.
    PropertyStore ranked_store;
    Names ranked_keys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(held));
    for (const std::string& key : ranked_keys) ASSERT_TRUE(ranked_store.insert(PropertyText(key), text(key)));
    ASSERT_TRUE(ranked_store.set_computed_rank(5000));
    ranked_keys.insert(ranked_keys.end(), {"__computedProps", "_CIPRank"});
    sorted = ranked_keys;
    std::ranges::sort(sorted);
    EXPECT_EQ(order_of(ranked_store), ranked_keys);
    EXPECT_EQ(key_order_of(ranked_store), sorted);
    EXPECT_EQ(computed_of(ranked_store), Names{"_CIPRank"});
    EXPECT_EQ(*ranked_store.get("_CIPRank"), PropertyValue::of_uint(5000));
  }
}

TEST(PropertyStore, EmptyKeyIsRefusedAndChangesNothing) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  const PropertyStore before = s;

  auto inserted = s.insert(PropertyText(""), PropertyValue::of_int(2));
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message(), "property key must not be empty");
  auto marked = s.mark_computed("");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind(), "EmptyKey");
  auto stored = s.set_computed(PropertyText(""), PropertyValue::of_int(3));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), "EmptyKey");
  EXPECT_EQ(s, before);
}

TEST(PropertyStore, MarkComputedCreatesTheListOnceAndListsEachKeyOnce) {
  PropertyStore s;
  ASSERT_TRUE(s.mark_computed("x"));
  ASSERT_TRUE(s.mark_computed("x"));
  EXPECT_EQ(order_of(s), (Names{"__computedProps"}));
  EXPECT_EQ(computed_of(s), (Names{"x"}));
  ASSERT_TRUE(s.mark_computed("w"));
  EXPECT_EQ(computed_of(s), (Names{"x", "w"}));
}

TEST(PropertyStore, SetComputedPutsTheNewListBeforeItsKey) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  ASSERT_TRUE(s.set_computed(PropertyText("y"), PropertyValue::of_double(1.5)));
  ASSERT_TRUE(s.set_computed(PropertyText("z"), PropertyValue::of_bool(true)));
  EXPECT_EQ(order_of(s), (Names{"a", "__computedProps", "y", "z"}));
  EXPECT_EQ(computed_of(s), (Names{"y", "z"}));
}

TEST(PropertyStore, ClearComputedRemovesListedKeysAndKeepsAnEmptyList) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  ASSERT_TRUE(s.set_computed(PropertyText("x"), PropertyValue::of_int(2)));
  ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(3)));
  ASSERT_TRUE(s.mark_computed("y"));  // listed but never stored
  ASSERT_TRUE(s.clear_computed());
  EXPECT_EQ(order_of(s), (Names{"a", "__computedProps", "b"}));
  EXPECT_EQ(key_order_of(s), (Names{"__computedProps", "a", "b"}));
  EXPECT_EQ(*s.get("__computedProps"), names({}));
  EXPECT_EQ(*s.get("b"), PropertyValue::of_int(3));
  EXPECT_EQ(s.get("x"), nullptr);
}

TEST(PropertyStore, ClearComputedWithoutAListCreatesNone) {
  for (bool with_entry : {false, true}) {
    SCOPED_TRACE(with_entry);
    PropertyStore s;
    if (with_entry) {
      ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
    }
    ASSERT_TRUE(s.clear_computed());
    EXPECT_EQ(s.get("__computedProps"), nullptr);
    EXPECT_EQ(s.size(), with_entry ? 1U : 0U);
  }
}

TEST(PropertyStore, RemoveDropsTheKeyFromStoreAndList) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  ASSERT_TRUE(s.set_computed(PropertyText("x"), PropertyValue::of_int(2)));
  ASSERT_TRUE(s.insert(PropertyText("c"), PropertyValue::of_int(3)));
  ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(4)));

  ASSERT_TRUE(s.remove("x"));
  EXPECT_EQ(order_of(s), (Names{"a", "__computedProps", "c", "b"}));
  EXPECT_EQ(computed_of(s), Names{});
  ASSERT_TRUE(s.remove("a"));
  // Every remaining key must still be found after the removals shift the rows.
  EXPECT_EQ(key_order_of(s), (Names{"__computedProps", "b", "c"}));
  EXPECT_EQ(*s.get("b"), PropertyValue::of_int(4));
  EXPECT_EQ(*s.get("c"), PropertyValue::of_int(3));

  const PropertyStore before = s;
  ASSERT_TRUE(s.remove("absent"));
  EXPECT_EQ(s, before);
  PropertyStore empty;
  ASSERT_TRUE(empty.remove("a"));
  EXPECT_TRUE(empty.empty());
}

TEST(PropertyStore, ListOfAnotherKindFailsTheListOperationsOnly) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  // Insert and get do not look at the reserved entry.
  ASSERT_TRUE(s.insert(PropertyText("__computedProps"), text("a")));
  EXPECT_EQ(*s.get("__computedProps"), text("a"));
  const PropertyStore before = s;
  const std::string message =
      "computed property list has the wrong value kind: property value has kind String, expected StringVector";

  auto cleared = s.clear_computed();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), message);
  auto removed = s.remove("a");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), message);
  auto marked = s.mark_computed("a");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().message(), message);
  auto stored = s.set_computed(PropertyText("n"), PropertyValue::of_int(5));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), message);
  auto walked = s.non_computed_keys();
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message(), message);
  auto found = s.find_computed_list();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "property value has kind String, expected StringVector");
  EXPECT_EQ(s, before);
}

TEST(PropertyStore, NonComputedEntriesSkipListedKeysAndTheList) {
  PropertyStore s;
  ASSERT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
  ASSERT_TRUE(s.insert(PropertyText("__computedProps"), names({"b"})));
  ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(2)));
  ASSERT_TRUE(s.insert(PropertyText("c"), PropertyValue::of_int(3)));
  auto walked = s.non_computed_keys();
  ASSERT_TRUE(walked);
  Names seen;
  for (const auto& e : *walked) seen.emplace_back(e.key.view());
  EXPECT_EQ(seen, (Names{"a", "c"}));

  PropertyStore plain;
  ASSERT_TRUE(plain.insert(PropertyText("b"), PropertyValue::of_int(2)));
  ASSERT_TRUE(plain.insert(PropertyText("a"), PropertyValue::of_int(1)));
  auto all = plain.non_computed_keys();
  ASSERT_TRUE(all);
  seen.clear();
  for (const auto& e : *all) seen.emplace_back(e.key.view());
  EXPECT_EQ(seen, (Names{"b", "a"}));
}

TEST(PropertyStore, ManyKeysSurviveGrowthCopiesMovesAndRemovals) {
  // Enough keys to outgrow the first blocks several times, inserted out of key order, with texts
  // long enough to live on the heap so that a bad move or copy shows as a wrong value.
  PropertyStore s;
  Names inserted;
  for (int i = 0; i < 40; ++i) {
    const std::string key = "k" + std::to_string((i * 17) % 40);
    inserted.push_back(key);
    ASSERT_TRUE(s.insert(PropertyText(key), text(key + std::string(40, 'v'))));
  }
  Names sorted = inserted;
  std::ranges::sort(sorted);
  EXPECT_EQ(order_of(s), inserted);
  EXPECT_EQ(key_order_of(s), sorted);

  PropertyStore copy = s;
  EXPECT_EQ(copy, s);
  PropertyStore assigned;
  ASSERT_TRUE(assigned.insert(PropertyText("old"), PropertyValue::of_int(1)));
  assigned = copy;
  EXPECT_EQ(assigned, s);

  // Removing from the copy leaves the source alone; every remaining key is still found.
  for (int i = 0; i < 40; i += 3) ASSERT_TRUE(copy.remove("k" + std::to_string(i)));
  EXPECT_EQ(s.size(), 40U);
  EXPECT_EQ(copy.size(), 26U);
  for (int i = 0; i < 40; ++i) {
    const std::string key = "k" + std::to_string(i);
    const PropertyValue* v = copy.get(key);
    if (i % 3 == 0) {
      EXPECT_EQ(v, nullptr) << key;
    } else {
      ASSERT_NE(v, nullptr) << key;
      EXPECT_EQ(*v, text(key + std::string(40, 'v')));
    }
  }
  Names remaining_sorted = key_order_of(copy);
  EXPECT_TRUE(std::ranges::is_sorted(remaining_sorted));

  PropertyStore moved = std::move(copy);
  EXPECT_EQ(moved.size(), 26U);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from store is empty
  EXPECT_EQ(copy.get("k1"), nullptr);
  ASSERT_TRUE(copy.insert(PropertyText("again"), PropertyValue::of_int(2)));
  EXPECT_EQ(order_of(copy), Names{"again"});
  moved = std::move(copy);
  EXPECT_EQ(order_of(moved), Names{"again"});

  // A store emptied by removals behaves as a new one.
  PropertyStore drained;
  ASSERT_TRUE(drained.set_computed(PropertyText("x"), PropertyValue::of_int(1)));
  ASSERT_TRUE(drained.remove("x"));
  ASSERT_TRUE(drained.remove("__computedProps"));
  EXPECT_TRUE(drained.empty());
  EXPECT_EQ(drained, PropertyStore{});
  ASSERT_TRUE(drained.insert(PropertyText("y"), PropertyValue::of_int(3)));
  EXPECT_EQ(order_of(drained), Names{"y"});
}

TEST(PropertyStore, MolHeaderStoresKeepBothOrdersPastTheirFirstBlock) {
  // A Mol block's header store is given room for the whole header and the read's computed entries
  // at once, by a reserve and inserts or by one fill of the header's texts; filled to that room,
  // and past it, it must read as any other store.
  const Names computed = {"numArom", "_StereochemDone", "aLast"};
  // Filled: 0 by inserts, 1 by one fill, 2 by one fill given the keys' order.
  for (const int filled : {0, 1, 2}) {
    for (int extra : {0, 1, 2, 12}) {
      SCOPED_TRACE(testing::Message() << "filled " << filled << ", extra " << extra);
      PropertyStore s;
      Names inserted;
      auto value_of = [](const std::string& key) { return text(key + std::string(30, 'v')); };
      auto put = [&](const std::string& key) {
        inserted.push_back(key);
        ASSERT_TRUE(s.insert(PropertyText(key), value_of(key)));
      };
      const Names header = {"_MolFileInfo", "_MolFileComments", "_MolFileChiralFlag"};
      if (filled) {
        const std::vector<std::string_view> keys(header.begin(), header.end());
        std::vector<std::string> texts;
        for (const std::string& key : header) texts.push_back(key + std::string(30, 'v'));
        const std::vector<std::string_view> views(texts.begin(), texts.end());
        constexpr std::array<std::uint32_t, 3> key_order{2, 1, 0};  // Chiral, Comments, Info
        s.fill_texts(keys, views, 8,
                     filled == 2 ? std::span<const std::uint32_t>(key_order) : std::span<const std::uint32_t>());
        inserted = header;
      } else {
        s.reserve(8);
        for (const std::string& key : header) put(key);
      }
      put("_Name");
      ASSERT_TRUE(s.set_computed(PropertyText("numArom"), PropertyValue::of_int(2)));
      ASSERT_TRUE(s.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
      inserted.insert(inserted.end(), {"__computedProps", "numArom", "_StereochemDone"});
      for (int i = 0; i < extra; ++i) put("u" + std::to_string((i * 7) % 12));
      // A third computed key grows the list past the room it was made with.
      ASSERT_TRUE(s.set_computed(PropertyText("aLast"), PropertyValue::of_int(3)));
      inserted.emplace_back("aLast");

      Names sorted = inserted;
      std::ranges::sort(sorted);
      EXPECT_EQ(order_of(s), inserted);
      EXPECT_EQ(key_order_of(s), sorted);
      EXPECT_EQ(computed_of(s), computed);
      for (const std::string& key : inserted) {
        if (key == "__computedProps" || std::ranges::find(computed, key) != computed.end()) continue;
        ASSERT_NE(s.get(key), nullptr) << key;
        EXPECT_EQ(*s.get(key), value_of(key)) << key;
      }
      ASSERT_NE(s.get("numArom"), nullptr);
      EXPECT_EQ(*s.get("numArom"), PropertyValue::of_int(2));
      PropertyStore copy = s;
      EXPECT_EQ(copy, s);

      // Clearing keeps the list entry in its place and every entry of the reader's.
      ASSERT_TRUE(s.clear_computed());
      Names kept;
      std::ranges::copy_if(inserted, std::back_inserter(kept),
                           [&](const std::string& key) { return std::ranges::find(computed, key) == computed.end(); });
      EXPECT_EQ(order_of(s), kept);
      EXPECT_TRUE(computed_of(s).empty());
      EXPECT_NE(copy, s);
    }
  }
}

TEST(PropertyStore, SetComputedOnFilledStoresIsMarkingThenInserting) {
  // Stores holding a few entries of their own already (a header's, say) take each computed value
  // in one step; what they end up holding must be what marking and then inserting leaves, in both
  // orders, whether the key, the list or the key's mention in it is there already or not.
  struct Step {
    const char* key;
    std::int32_t value;
  };
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"two new keys", {{"numArom", 2}, {"_StereochemDone", 1}}},
      {"a key of the user's made computed", {{"b1", 7}}},
      {"a computed key set again", {{"m", 1}, {"m", 4}}},
      {"keys before and after every other", {{"0first", 1}, {"~last", 2}, {"0first", 3}}},
      {"many keys past the first block", {{"k1", 1}, {"k2", 2}, {"k3", 3}, {"k4", 4}, {"k5", 5}, {"k6", 6}}},
      {"keys beside the list's own", {{"__computedPropsX", 1}, {"__computedProp", 2}, {"_", 3}, {"b0", 4}}},
  };
  // Up to eight entries the two places are found in one walk, past them by two searches.
  for (std::size_t held : {2U, 3U, 5U, 7U, 8U, 9U}) {
    for (const auto& [name, steps] : cases) {
      SCOPED_TRACE(std::string(name) + ", " + std::to_string(held) + " entries held");
      PropertyStore got;
      for (std::size_t i = 0; i < held; ++i) ASSERT_TRUE(got.insert(PropertyText("b" + std::to_string(i)), text("v")));
      PropertyStore want = got;
      for (const Step& step : steps) {
        ASSERT_TRUE(got.set_computed(PropertyText(step.key), PropertyValue::of_int(step.value)));
        ASSERT_TRUE(want.mark_computed(step.key));
        ASSERT_TRUE(want.insert(PropertyText(step.key), PropertyValue::of_int(step.value)));
      }
      EXPECT_EQ(order_of(got), order_of(want));
      EXPECT_EQ(key_order_of(got), key_order_of(want));
      EXPECT_EQ(computed_of(got), computed_of(want));
      EXPECT_EQ(got, want);
    }
  }
  // A list entry of another kind fails the step however many entries the store holds, and leaves
  // the store as it was.
  for (std::size_t held : {1U, 3U, 5U}) {
    SCOPED_TRACE(held);
    PropertyStore s;
    for (std::size_t i = 0; i < held; ++i) ASSERT_TRUE(s.insert(PropertyText("b" + std::to_string(i)), text("v")));
    ASSERT_TRUE(s.insert(PropertyText("__computedProps"), text("a")));
    const PropertyStore before = s;
    auto stored = s.set_computed(PropertyText("numArom"), PropertyValue::of_int(2));
    ASSERT_FALSE(stored);
    EXPECT_TRUE(stored.error().get_if<quillmere::errors::MoleculePropertyError::ComputedListKind>() != nullptr);
    EXPECT_EQ(s, before);
  }
}

// The contents a store may hold without a block of its own: the computed list, perhaps a rank, and
// after the rank perhaps the flag that its atom may be a stereo centre.
struct RankForm {
  std::optional<std::uint32_t> rank;
  bool possible = false;
};

std::string name_of(RankForm f) {
  return (f.rank ? "rank " + std::to_string(*f.rank) : std::string("no rank")) + (f.possible ? " and flag" : "");
}

// A store of that content made as the perception makes it, and the same content in a block of its
// own (the road passes through other content, and removals keep the block).
PropertyStore ranked(RankForm f) {
  PropertyStore s;
  EXPECT_TRUE(s.mark_computed("_CIPRank"));
  if (f.rank) {
    EXPECT_TRUE(s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(*f.rank)));
  }
  if (f.possible) {
    EXPECT_TRUE(s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_int(1)));
  }
  return s;
}

PropertyStore ranked(std::optional<std::uint32_t> rank) { return ranked(RankForm{rank}); }

PropertyStore ranked_the_long_way(RankForm f) {
  PropertyStore s;
  EXPECT_TRUE(s.insert(PropertyText("tmp"), PropertyValue::of_int(0)));
  EXPECT_TRUE(s.mark_computed("_CIPRank"));
  if (f.rank) {
    EXPECT_TRUE(s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(*f.rank)));
  }
  if (f.possible) {
    EXPECT_TRUE(s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_int(1)));
  }
  EXPECT_TRUE(s.remove("tmp"));
  return s;
}

PropertyStore ranked_the_long_way(std::optional<std::uint32_t> rank) { return ranked_the_long_way(RankForm{rank}); }

std::vector<std::pair<std::string, PropertyValue>> user_entries_of(const PropertyStore& s) {
  std::vector<std::pair<std::string, PropertyValue>> out;
  auto view = s.non_computed_keys();
  EXPECT_TRUE(view.has_value());
  if (view) {
    for (const auto& e : *view) out.emplace_back(std::string(e.key.view()), e.value);
  }
  return out;
}

void expect_same_reading(const PropertyStore& got, const PropertyStore& want) {
  // Asked before anything else, as readers that need no entries ask a store not yet read; the
  // rank's own value, which needs them, last.
  if (got.holds_shared_rank_form()) {
    // Its readers skip such a store for every other key, so no other key may be there.
    for (const auto& e : want.entries()) {
      EXPECT_TRUE(e.key == "__computedProps" || e.key == "_CIPRank" || e.key == "_ChiralityPossible") << e.key.view();
    }
  }
  EXPECT_EQ(user_entries_of(got), user_entries_of(want));
  EXPECT_EQ(got.size(), want.size());
  for (const char* absent : {"_CIPCode", "_ChiralityPossible", "zz"}) {
    if (want.get(absent) == nullptr) {
      EXPECT_EQ(got.get(absent), nullptr) << absent;
    }
  }
  for (bool rank_pass : {false, true}) {
    for (const auto& e : want.entries()) {
      if ((e.key == "_CIPRank") != rank_pass) continue;
      ASSERT_NE(got.get(e.key.view()), nullptr) << e.key.view();
      EXPECT_EQ(*got.get(e.key.view()), e.value) << e.key.view();
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(order_of(got), order_of(want));
  EXPECT_EQ(key_order_of(got), key_order_of(want));
  EXPECT_EQ(computed_of(got), computed_of(want));
}

// Stores that hold only a computed rank (and perhaps the flag) may share what they hold; every
// change to one of them must read exactly as the same change to a store of the same content that
// shares nothing, and must leave the other stores of that content as they were.
TEST(PropertyStore, RankOnlyStoresChangeAsOrdinaryStoresAndAlone) {
  using Op = quillmere::Result<void, quillmere::errors::MoleculePropertyError> (*)(PropertyStore&);
  struct Case {
    const char* what;
    Op op;
  };
  const Case cases[] = {
      {"rerank", [](PropertyStore& s) { return s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(9)); }},
      {"rank at the sharing bound",
       [](PropertyStore& s) { return s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(4096)); }},
      {"largest rank",
       [](PropertyStore& s) { return s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(4'294'967'295U)); }},
      {"rank of another kind",
       [](PropertyStore& s) { return s.insert(PropertyText("_CIPRank"), PropertyValue::of_int(3)); }},
      {"rank set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("_CIPRank"), PropertyValue::of_uint(2)); }},
      {"rank set computed in one step", [](PropertyStore& s) { return s.set_computed_rank(2); }},
      {"large rank set computed in one step", [](PropertyStore& s) { return s.set_computed_rank(70000); }},
      {"user key", [](PropertyStore& s) { return s.insert(PropertyText("a"), text("x")); }},
      {"list replaced", [](PropertyStore& s) { return s.insert(PropertyText("__computedProps"), names({"q"})); }},
      {"rank marked again", [](PropertyStore& s) { return s.mark_computed("_CIPRank"); }},
      {"other key marked", [](PropertyStore& s) { return s.mark_computed("y"); }},
      {"other key set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("w"), PropertyValue::of_int(5)); }},
      {"rank removed", [](PropertyStore& s) { return s.remove("_CIPRank"); }},
      {"list removed", [](PropertyStore& s) { return s.remove("__computedProps"); }},
      {"absent key removed", [](PropertyStore& s) { return s.remove("zz"); }},
      {"computed cleared", [](PropertyStore& s) { return s.clear_computed(); }},
      {"empty key", [](PropertyStore& s) { return s.insert(PropertyText(""), PropertyValue::of_int(1)); }},
      {"flag stored",
       [](PropertyStore& s) { return s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_int(1)); }},
      {"flag of another value",
       [](PropertyStore& s) { return s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_int(2)); }},
      {"flag of another kind",
       [](PropertyStore& s) { return s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_bool(true)); }},
      {"flag set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("_ChiralityPossible"), PropertyValue::of_int(1)); }},
      {"flag removed", [](PropertyStore& s) { return s.remove("_ChiralityPossible"); }},
      {"room reserved",
       [](PropertyStore& s) -> quillmere::Result<void, quillmere::errors::MoleculePropertyError> {
         s.reserve(16);
         return {};
       }},
  };
  const RankForm starts[] = {{std::nullopt},        {0},       {9},       {4095},       {4096},
                             {4'294'967'295U},      {0, true}, {9, true}, {4095, true}, {4096, true},
                             {4'294'967'295U, true}};
  for (RankForm start : starts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " from " + name_of(start));
      const PropertyStore ordinary_before = ranked_the_long_way(start);
      const PropertyStore neighbour = ranked(start);
      // The same change to a store that no one has read yet, and to a copy of it.
      PropertyStore unread = ranked(start);
      const PropertyStore unread_copy = unread;
      PropertyStore unread_changed_copy = unread;
      const auto got_unread = c.op(unread);
      const auto got_unread_copy = c.op(unread_changed_copy);
      PropertyStore s = ranked(start);
      EXPECT_NE(s.entries().data(), ordinary_before.entries().data());
      expect_same_reading(s, ordinary_before);
      const PropertyStore copy = s;
      PropertyStore ordinary = ordinary_before;
      const auto got = c.op(s);
      const auto want = c.op(ordinary);
      ASSERT_EQ(got.has_value(), want.has_value());
      ASSERT_EQ(got_unread.has_value(), want.has_value());
      ASSERT_EQ(got_unread_copy.has_value(), want.has_value());
      expect_same_reading(s, ordinary);
      expect_same_reading(unread, ordinary);
      expect_same_reading(unread_changed_copy, ordinary);
      expect_same_reading(unread_copy, ordinary_before);
      expect_same_reading(copy, ordinary_before);
      expect_same_reading(neighbour, ordinary_before);
      // A second change reads the same too (a shared block must not come back half-changed).
      ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(1)));
      ASSERT_TRUE(ordinary.insert(PropertyText("b"), PropertyValue::of_int(1)));
      expect_same_reading(s, ordinary);
      expect_same_reading(neighbour, ordinary_before);
    }
  }
}

TEST(PropertyStore, SetComputedRankIsSetComputedOfTheRank) {
  using Make = PropertyStore (*)();
  struct Case {
    const char* what;
    Make make;
  };
  const Case cases[] = {
      {"empty", [] { return PropertyStore(); }},
      {"emptied block",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert(PropertyText("a"), PropertyValue::of_int(1)));
         EXPECT_TRUE(s.remove("a"));
         return s;
       }},
      {"user key",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert(PropertyText("a"), text("x")));
         return s;
       }},
      {"rank of another kind",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert(PropertyText("_CIPRank"), PropertyValue::of_int(3)));
         return s;
       }},
      {"list of another kind",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert(PropertyText("__computedProps"), PropertyValue::of_int(3)));
         return s;
       }},
      {"flag alone",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert(PropertyText("_ChiralityPossible"), PropertyValue::of_int(1)));
         return s;
       }},
      {"a Mol file atom's parity",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert("molParity", text("3")));
         return s;
       }},
      {"user keys before, between and after the list's and the rank's",
       [] {
         PropertyStore s;
         for (const char* key : {"~", "_A", "_D", "A"}) EXPECT_TRUE(s.insert(PropertyText(key), text("x")));
         return s;
       }},
      {"user key and a list of another kind",
       [] {
         PropertyStore s;
         EXPECT_TRUE(s.insert("molParity", text("1")));
         EXPECT_TRUE(s.insert(PropertyText("__computedProps"), PropertyValue::of_int(3)));
         return s;
       }},
  };
  for (const Case& c : cases) {
    for (std::uint32_t rank : {0U, 4095U, 4096U, 4'294'967'295U}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(rank));
      PropertyStore got = c.make();
      PropertyStore want = c.make();
      const auto r = got.set_computed_rank(rank);
      const auto w = want.set_computed(PropertyText("_CIPRank"), PropertyValue::of_uint(rank));
      ASSERT_EQ(r.has_value(), w.has_value());
      if (!r) {
        EXPECT_EQ(r.error().message(), w.error().message());
        continue;
      }
      expect_same_reading(got, want);
      // The perception's next steps on a ranked atom: the possible-centre flag, a code, a clearing.
      ASSERT_TRUE(got.insert("_ChiralityPossible", PropertyValue::of_int(1)));
      ASSERT_TRUE(want.insert("_ChiralityPossible", PropertyValue::of_int(1)));
      ASSERT_TRUE(got.insert(PropertyText("_CIPCode"), text("R")));
      ASSERT_TRUE(want.insert(PropertyText("_CIPCode"), text("R")));
      expect_same_reading(got, want);
      ASSERT_EQ(got.clear_computed().has_value(), want.clear_computed().has_value());
      expect_same_reading(got, want);
    }
  }
}

TEST(PropertyStore, SmallRanksCostNoBlockOfTheirOwn) {
  // The held-molecule figure depends on this: stores of one small rank hold the same entries.
  const PropertyStore a = ranked(7);
  PropertyStore b;
  ASSERT_TRUE(b.set_computed(PropertyText("_CIPRank"), PropertyValue::of_uint(7)));
  EXPECT_EQ(a.entries().data(), b.entries().data());
  // Entry by entry, as an archive is read, reaches the same block.
  PropertyStore read;
  ASSERT_TRUE(read.insert(PropertyText("__computedProps"), names({"_CIPRank"})));
  ASSERT_TRUE(read.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(7)));
  EXPECT_EQ(read.entries().data(), a.entries().data());
  EXPECT_NE(a.entries().data(), ranked(8).entries().data());
  EXPECT_NE(ranked(5000).entries().data(), ranked(5000).entries().data());
  // Assignment over a shared store and destruction of the last store of a rank leave it usable.
  {
    PropertyStore c = ranked(7);
    c = ranked(8);
    c = PropertyStore(a);
  }
  expect_same_reading(ranked(7), ranked_the_long_way(7));
}

// The contents a read leaves on its molecule's store, which may be shared by every molecule: the
// computed list, perhaps the aromatic ring count, perhaps "_StereochemDone" = 1 after it, or the
// list alone and emptied.
struct ReadStoreForm {
  const char* what;
  std::optional<std::int32_t> count;
  bool done = false;
  bool emptied = false;
};

// The form as a read makes it, or (`long_way`) in a block of its own: a user key first, removed at
// the end, keeps the store off every shared form.
PropertyStore read_store(const ReadStoreForm& f, bool long_way) {
  PropertyStore s;
  if (long_way) {
    EXPECT_TRUE(s.insert(PropertyText("tmp"), PropertyValue::of_int(0)));
  }
  if (f.emptied) {
    EXPECT_TRUE(s.set_computed(PropertyText("numArom"), PropertyValue::of_int(3)));
    EXPECT_TRUE(s.clear_computed());
  }
  if (f.count) {
    EXPECT_TRUE(s.set_computed(PropertyText("numArom"), PropertyValue::of_int(*f.count)));
  }
  if (f.done) {
    EXPECT_TRUE(s.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
  }
  if (long_way) {
    EXPECT_TRUE(s.remove("tmp"));
  }
  return s;
}

// Readers that ask every atom for keys a ranked atom's store never holds skip the shared forms by
// an inline test, which must know them and nothing else.
TEST(PropertyStore, SharedRankFormsAreToldInline) {
  const RankForm forms[] = {{std::nullopt}, {0}, {4095}, {4096}, {4'294'967'295U}, {9, true}, {4096, true}};
  for (RankForm form : forms) {
    SCOPED_TRACE(name_of(form));
    const PropertyStore s = ranked(form);
    EXPECT_TRUE(s.holds_shared_rank_form());
    EXPECT_TRUE(PropertyStore(s).holds_shared_rank_form());
    // The same content in a block of its own, and a shared form given one by a change.
    EXPECT_FALSE(ranked_the_long_way(form).holds_shared_rank_form());
    PropertyStore changed = ranked(form);
    ASSERT_TRUE(changed.insert(PropertyText("smilesSymbol"), text("R")));
    EXPECT_FALSE(changed.holds_shared_rank_form());
    PropertyStore first_own;
    ASSERT_TRUE(first_own.insert(PropertyText("_supplementalSmilesLabel"), text("x")));
    ASSERT_TRUE(first_own.set_computed_rank(form.rank.value_or(0)));
    EXPECT_FALSE(first_own.holds_shared_rank_form());
  }
  EXPECT_FALSE(PropertyStore().holds_shared_rank_form());
  // The read's shared molecule forms hold other keys.
  EXPECT_FALSE(read_store(ReadStoreForm{"count and flag", 2, true}, false).holds_shared_rank_form());
}

// Every change to such a store must read as the same change to a store of that content with a
// block of its own, and leave every other store of that content as it was.
TEST(PropertyStore, ReadStoresChangeAsOrdinaryStoresAndAlone) {
  using Op = quillmere::Result<void, quillmere::errors::MoleculePropertyError> (*)(PropertyStore&);
  struct Case {
    const char* what;
    Op op;
  };
  const Case cases[] = {
      {"flag set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(1)); }},
      {"flag of another value",
       [](PropertyStore& s) { return s.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(0)); }},
      {"flag of another kind",
       [](PropertyStore& s) { return s.insert(PropertyText("_StereochemDone"), PropertyValue::of_bool(true)); }},
      {"count set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("numArom"), PropertyValue::of_int(5)); }},
      {"count at the sharing bound",
       [](PropertyStore& s) { return s.set_computed(PropertyText("numArom"), PropertyValue::of_int(64)); }},
      {"negative count",
       [](PropertyStore& s) { return s.set_computed(PropertyText("numArom"), PropertyValue::of_int(-1)); }},
      {"count of another kind",
       [](PropertyStore& s) { return s.set_computed(PropertyText("numArom"), PropertyValue::of_uint(2)); }},
      {"count stored", [](PropertyStore& s) { return s.insert(PropertyText("numArom"), PropertyValue::of_int(4)); }},
      {"user key", [](PropertyStore& s) { return s.insert(PropertyText("a"), text("x")); }},
      {"list replaced", [](PropertyStore& s) { return s.insert(PropertyText("__computedProps"), names({"q"})); }},
      {"list emptied", [](PropertyStore& s) { return s.insert(PropertyText("__computedProps"), names({})); }},
      {"flag marked", [](PropertyStore& s) { return s.mark_computed("_StereochemDone"); }},
      {"count marked", [](PropertyStore& s) { return s.mark_computed("numArom"); }},
      {"other key marked", [](PropertyStore& s) { return s.mark_computed("y"); }},
      {"rank marked", [](PropertyStore& s) { return s.mark_computed("_CIPRank"); }},
      {"rank set computed in one step", [](PropertyStore& s) { return s.set_computed_rank(2); }},
      {"rank stored", [](PropertyStore& s) { return s.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(9)); }},
      {"other key set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("w"), PropertyValue::of_int(5)); }},
      {"flag removed", [](PropertyStore& s) { return s.remove("_StereochemDone"); }},
      {"count removed", [](PropertyStore& s) { return s.remove("numArom"); }},
      {"list removed", [](PropertyStore& s) { return s.remove("__computedProps"); }},
      {"absent key removed", [](PropertyStore& s) { return s.remove("zz"); }},
      {"computed cleared", [](PropertyStore& s) { return s.clear_computed(); }},
      {"empty key", [](PropertyStore& s) { return s.insert(PropertyText(""), PropertyValue::of_int(1)); }},
      {"room reserved",
       [](PropertyStore& s) -> quillmere::Result<void, quillmere::errors::MoleculePropertyError> {
         s.reserve(16);
         return {};
       }},
  };
  const ReadStoreForm starts[] = {
      {"flag alone", std::nullopt, true},
      {"count 0", 0},
      {"count 7", 7},
      {"count 63", 63},
      {"count 64", 64},
      {"count 0 and flag", 0, true},
      {"count 63 and flag", 63, true},
      {"emptied list", std::nullopt, false, true},
  };
  for (const ReadStoreForm& start : starts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " from " + start.what);
      const PropertyStore ordinary_before = read_store(start, true);
      const PropertyStore neighbour = read_store(start, false);
      PropertyStore s = read_store(start, false);
      EXPECT_NE(s.entries().data(), ordinary_before.entries().data());
      expect_same_reading(s, ordinary_before);
      const PropertyStore copy = s;
      PropertyStore ordinary = ordinary_before;
      const auto got = c.op(s);
      const auto want = c.op(ordinary);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) {
        EXPECT_EQ(got.error().message(), want.error().message());
      }
      expect_same_reading(s, ordinary);
      expect_same_reading(copy, ordinary_before);
      expect_same_reading(neighbour, ordinary_before);
      expect_same_reading(read_store(start, false), ordinary_before);
      // A second change reads the same too (a shared block must not come back half-changed).
      ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(1)));
      ASSERT_TRUE(ordinary.insert(PropertyText("b"), PropertyValue::of_int(1)));
      expect_same_reading(s, ordinary);
      expect_same_reading(neighbour, ordinary_before);
    }
  }
}

TEST(PropertyStore, ReadStoresWithSmallCountsCostNoBlockOfTheirOwn) {
  // The held-molecule figure depends on this. The steps of a read: a clear, the count, a clear and
  // the count again (the hydrogen step), then the stereo flag.
  PropertyStore road;
  ASSERT_TRUE(road.clear_computed());
  ASSERT_TRUE(road.set_computed(PropertyText("numArom"), PropertyValue::of_int(2)));
  ASSERT_TRUE(road.clear_computed());
  ASSERT_TRUE(road.set_computed(PropertyText("numArom"), PropertyValue::of_int(2)));
  ASSERT_TRUE(road.set_computed(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
  const PropertyStore counted = read_store({"count 2 and flag", 2, true}, false);
  EXPECT_EQ(road.entries().data(), counted.entries().data());
  expect_same_reading(road, read_store({"count 2 and flag", 2, true}, true));
  EXPECT_EQ(order_of(road), (Names{"__computedProps", "numArom", "_StereochemDone"}));
  EXPECT_EQ(computed_of(road), (Names{"numArom", "_StereochemDone"}));
  EXPECT_NE(road.entries().data(), read_store({"count 3 and flag", 3, true}, false).entries().data());
  EXPECT_NE(read_store({"count 64", 64}, false).entries().data(), read_store({"count 64", 64}, false).entries().data());
  // Entry by entry, as an archive is read, reaches the same block.
  PropertyStore read;
  ASSERT_TRUE(read.insert(PropertyText("__computedProps"), names({"numArom", "_StereochemDone"})));
  ASSERT_TRUE(read.insert(PropertyText("numArom"), PropertyValue::of_int(2)));
  ASSERT_TRUE(read.insert(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
  EXPECT_EQ(read.entries().data(), road.entries().data());
  // The list naming its keys in the other order is other content.
  PropertyStore swapped;
  ASSERT_TRUE(swapped.insert(PropertyText("__computedProps"), names({"_StereochemDone", "numArom"})));
  ASSERT_TRUE(swapped.insert(PropertyText("numArom"), PropertyValue::of_int(2)));
  ASSERT_TRUE(swapped.insert(PropertyText("_StereochemDone"), PropertyValue::of_int(1)));
  EXPECT_NE(swapped.entries().data(), road.entries().data());
  EXPECT_FALSE(swapped == road);
  // Assignment over a shared store and destruction leave it usable.
  {
    PropertyStore c = road;
    c = PropertyStore(read);
    c = read_store({"flag alone", std::nullopt, true}, false);
  }
  expect_same_reading(road, read_store({"count 2 and flag", 2, true}, true));
}

// A bond's store as a Mol block read leaves it: the file's bond type alone, given by its borrowed
// key, or (`long_way`) the same content in a block of its own.
PropertyStore bond_typed(std::string_view type, bool long_way) {
  PropertyStore s;
  if (long_way) {
    EXPECT_TRUE(s.insert(PropertyText("tmp"), PropertyValue::of_int(0)));
  }
  EXPECT_TRUE(s.insert(std::string_view("_MolFileBondType"), text(type)));
  if (long_way) {
    EXPECT_TRUE(s.remove("tmp"));
  }
  return s;
}

// The one-digit types share a block; every change to such a store must read as the same change to
// a store of that content with a block of its own, and leave every other store of the type alone.
TEST(PropertyStore, BondTypeStoresChangeAsOrdinaryStoresAndAlone) {
  using Op = quillmere::Result<void, quillmere::errors::MoleculePropertyError> (*)(PropertyStore&);
  struct Case {
    const char* what;
    Op op;
  };
  const Case cases[] = {
      {"same type again", [](PropertyStore& s) { return s.insert(std::string_view("_MolFileBondType"), text("1")); }},
      {"another digit", [](PropertyStore& s) { return s.insert(std::string_view("_MolFileBondType"), text("8")); }},
      {"two digits", [](PropertyStore& s) { return s.insert(PropertyText("_MolFileBondType"), text("10")); }},
      {"type of another kind",
       [](PropertyStore& s) { return s.insert(std::string_view("_MolFileBondType"), PropertyValue::of_int(1)); }},
      {"stereo after it", [](PropertyStore& s) { return s.insert(std::string_view("_MolFileBondStereo"), text("1")); }},
      {"key sorting first", [](PropertyStore& s) { return s.insert(PropertyText("A"), text("x")); }},
      {"type removed", [](PropertyStore& s) { return s.remove("_MolFileBondType"); }},
      {"absent key removed", [](PropertyStore& s) { return s.remove("_MolFileBondStereo"); }},
      {"type marked", [](PropertyStore& s) { return s.mark_computed("_MolFileBondType"); }},
      {"other key set computed",
       [](PropertyStore& s) { return s.set_computed(PropertyText("w"), PropertyValue::of_int(5)); }},
      {"rank set computed", [](PropertyStore& s) { return s.set_computed_rank(3); }},
      {"computed cleared", [](PropertyStore& s) { return s.clear_computed(); }},
      {"empty key", [](PropertyStore& s) { return s.insert(std::string_view(""), PropertyValue::of_int(1)); }},
      {"room reserved",
       [](PropertyStore& s) -> quillmere::Result<void, quillmere::errors::MoleculePropertyError> {
         s.reserve(16);
         return {};
       }},
  };
  for (const char* start : {"0", "1", "9", "10", ":"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " from type " + start);
      const PropertyStore ordinary_before = bond_typed(start, true);
      const PropertyStore neighbour = bond_typed(start, false);
      PropertyStore s = bond_typed(start, false);
      expect_same_reading(s, ordinary_before);
      const PropertyStore copy = s;
      PropertyStore ordinary = ordinary_before;
      const auto got = c.op(s);
      const auto want = c.op(ordinary);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (!got) {
        EXPECT_EQ(got.error().message(), want.error().message());
      }
      expect_same_reading(s, ordinary);
      expect_same_reading(copy, ordinary_before);
      expect_same_reading(neighbour, ordinary_before);
      expect_same_reading(bond_typed(start, false), ordinary_before);
      ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(1)));
      ASSERT_TRUE(ordinary.insert(PropertyText("b"), PropertyValue::of_int(1)));
      expect_same_reading(s, ordinary);
      expect_same_reading(neighbour, ordinary_before);
    }
  }
}

TEST(PropertyStore, OneDigitBondTypesCostNoBlockOfTheirOwn) {
  // The Mol block read's figure depends on this.
  EXPECT_EQ(bond_typed("2", false).entries().data(), bond_typed("2", false).entries().data());
  EXPECT_NE(bond_typed("2", false).entries().data(), bond_typed("3", false).entries().data());
  EXPECT_NE(bond_typed("12", false).entries().data(), bond_typed("12", false).entries().data());
  // Only into an empty store: after another key the type takes its place in insertion order.
  PropertyStore after;
  ASSERT_TRUE(after.insert(std::string_view("_MolFileBondStereo"), text("6")));
  ASSERT_TRUE(after.insert(std::string_view("_MolFileBondType"), text("1")));
  EXPECT_EQ(order_of(after), (Names{"_MolFileBondStereo", "_MolFileBondType"}));
  EXPECT_EQ(key_order_of(after), (Names{"_MolFileBondStereo", "_MolFileBondType"}));
  // Assignment over a shared store and destruction leave it usable.
  const PropertyStore kept = bond_typed("4", false);
  {
    PropertyStore c = kept;
    c = PropertyStore(after);
    c = bond_typed("4", false);
  }
  expect_same_reading(kept, bond_typed("4", true));
  ASSERT_NE(kept.get("_MolFileBondType"), nullptr);
  EXPECT_EQ(*kept.get("_MolFileBondType"), text("4"));
  EXPECT_EQ(kept.get("_MolFileBondStereo"), nullptr);
}
TEST(PropertyStore, RankOnlyStoresCompareByContentBeforeAndAfterReading) {
  struct Case {
    RankForm a, b;
    bool equal;
  };
  const Case cases[] = {{{5000}, {5000}, true},
                        {{5000}, {5001}, false},
                        {{4095}, {4096}, false},
                        {{std::nullopt}, {5000}, false},
                        {{7}, {7}, true},
                        {{4'294'967'295U}, {4'294'967'295U}, true},
                        {{5000, true}, {5000, true}, true},
                        {{5000, true}, {5001, true}, false},
                        {{5000, true}, {5000}, false},
                        {{7, true}, {7}, false},
                        {{0, true}, {0, true}, true},
                        {{4'294'967'295U, true}, {4'294'967'295U, true}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.a) + " against " + name_of(c.b));
    EXPECT_EQ(ranked(c.a) == ranked(c.b), c.equal);
    EXPECT_EQ(ranked(c.a) == ranked_the_long_way(c.b), c.equal);
    const PropertyStore read = ranked(c.a);
    static_cast<void>(read.entries());
    EXPECT_EQ(read == ranked(c.b), c.equal);
    // Reading the entries of a store does not change what it holds or how it changes.
    expect_same_reading(read, ranked_the_long_way(c.a));
    PropertyStore copy = read;
    ASSERT_TRUE(copy.insert(PropertyText("_CIPRank"), PropertyValue::of_uint(12)));
    expect_same_reading(copy, ranked_the_long_way(RankForm{12, c.a.possible}));
  }
}

// Threads reading one store at once, as threads reading one molecule do: a store kept in its handle
// gets its entries made by one of them, and every thread reads that one block.
TEST(PropertyStore, ThreadsReadingOneRankOnlyStoreAtOnceReadOneBlock) {
  constexpr int k_threads = 8;
  for (RankForm form :
       {RankForm{4096U}, RankForm{70'000U}, RankForm{7U}, RankForm{7U, true}, RankForm{70'000U, true}}) {
    SCOPED_TRACE(name_of(form));
    const std::uint32_t rank = *form.rank;
    const std::size_t size = form.possible ? 3 : 2;
    const PropertyStore shared = ranked(form);
    const PropertyStore want = ranked_the_long_way(form);
    std::vector<const void*> seen(k_threads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&, t] {
        const PropertyStore copy_before = shared;  // copied before or after another thread's read
        const PropertyValue* r = t % 2 == 0 ? shared.get("_CIPRank") : nullptr;
        if ((shared.get("_ChiralityPossible") != nullptr) != form.possible) ++failures;
        seen[static_cast<std::size_t>(t)] = shared.entries().data();
        if (t % 2 == 0 && (r == nullptr || *r != PropertyValue::of_uint(rank))) ++failures;
        if (!(shared == want) || !(copy_before == want) || shared.size() != size) ++failures;
        if (shared.entry_by_key_order(0).key.view() != "_CIPRank") ++failures;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(std::ranges::all_of(seen, [&](const void* p) { return p == seen[0]; }));
    expect_same_reading(shared, want);
  }
}

// Threads ranking, copying and changing stores at once, the first ranks of the process among them.
TEST(PropertyStore, ThreadsRankingAtOnceSeeTheirOwnStores) {
  constexpr std::uint32_t k_stores = 3000;
  constexpr int k_threads = 8;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&failures, t] {
      std::vector<PropertyStore> stores(k_stores);
      for (std::uint32_t i = 0; i < k_stores; ++i) {
        // Ranks from the top down on odd threads, so threads meet on ranks not yet made.
        const std::uint32_t rank = (t % 2 == 0 ? i : k_stores - 1 - i) * 2;
        if (!stores[i].set_computed(PropertyText("_CIPRank"), PropertyValue::of_uint(rank))) ++failures;
      }
      std::vector<PropertyStore> changed = stores;
      for (PropertyStore& s : changed) {
        if (!s.insert(PropertyText("t"), PropertyValue::of_int(t))) ++failures;
      }
      for (std::uint32_t i = 0; i < k_stores; ++i) {
        const std::uint32_t rank = (t % 2 == 0 ? i : k_stores - 1 - i) * 2;
        const PropertyValue* r = stores[i].get("_CIPRank");
        const PropertyValue* c = changed[i].get("_CIPRank");
        if (r == nullptr || *r != PropertyValue::of_uint(rank) || stores[i].size() != 2) ++failures;
        if (c == nullptr || *c != PropertyValue::of_uint(rank) || changed[i].get("t") == nullptr ||
            *changed[i].get("t") != PropertyValue::of_int(t))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(PropertyStore, StoreErrorsMapToAtomErrors) {
  PropertyStore s;
  auto empty = s.insert(PropertyText(""), PropertyValue::of_int(1));
  ASSERT_FALSE(empty);
  EXPECT_EQ(quillmere::model::to_atom_property_error(empty.error()).message(), "atom property key cannot be empty");
  ASSERT_TRUE(s.insert(PropertyText("__computedProps"), PropertyValue::of_int(1)));
  auto wrong = s.clear_computed();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(quillmere::model::to_atom_property_error(wrong.error()).message(),
            "computed property list has the wrong value kind: property value has kind Int, expected StringVector");
}

TEST(PropertyValue, EqualityComparesKindsAndDoubleBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(PropertyValue::of_double(nan), PropertyValue::of_double(nan));
  EXPECT_NE(PropertyValue::of_double(nan), PropertyValue::of_double(-nan));
  EXPECT_NE(PropertyValue::of_double(0.0), PropertyValue::of_double(-0.0));
  EXPECT_NE(PropertyValue::of_int(1), PropertyValue::of_uint(1));
  EXPECT_NE(PropertyValue::of_int_vector({1, 2}), PropertyValue::of_int_vector({1, 2, 3}));
  EXPECT_EQ(names({"a", "b"}), names({"a", "b"}));
  EXPECT_NE(text("a"), names({"a"}));
}

TEST(PropertyValue, KindsFollowTheCodeOrder) {
  const PropertyValue values[] = {
      text("t"), PropertyValue::of_int(-1),     PropertyValue::of_uint(1),    PropertyValue::of_int_vector({}),
      names({}), PropertyValue::of_double(1.0), PropertyValue::of_bool(false)};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(values[i].kind()), i);
  }
  auto list = names({"p", "q"}).to_string_list();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2U);
  auto wrong = PropertyValue::of_bool(true).to_string_list();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "property value has kind Bool, expected StringVector");
}

TEST(TextMapEq, ComparesPairsInKeyOrder) {
  TextMap a;
  a.emplace(PropertyText("x"), PropertyText("1"));
  a.emplace(PropertyText("y"), PropertyText("2"));
  TextMap b;
  b.emplace(PropertyText("y"), PropertyText("2"));
  b.emplace(PropertyText("x"), PropertyText("1"));
  EXPECT_TRUE(quillmere::model::text_map_eq(a, b));
  b[PropertyText("y")] = PropertyText("3");
  EXPECT_FALSE(quillmere::model::text_map_eq(a, b));
  b.erase(PropertyText("y"));
  EXPECT_FALSE(quillmere::model::text_map_eq(a, b));
}

}  // namespace
