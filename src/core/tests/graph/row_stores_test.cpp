// Tests of the clearing passes' test for stores they leave alone: where it answers yes, clearing
// the computed keys and removing the keys asked about must change nothing.
#include "../../graph/row_stores.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string_view>
#include <vector>

namespace quillmere::core::detail {
namespace {

using model::PropertyStore;
using model::PropertyValue;
using types::PropertyText;

// Holds clearing_leaves_store to its promise by doing the clearing. For each case that expects
// yes, a second store of the same content has its computed keys cleared and the asked keys
// removed, and must still equal the first. The other test pins down holds_shared_bond_type: stores
// with nothing but a one-digit bond type answer yes, copies included, until a change is made.
PropertyValue text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

TEST(ClearingLeavesStore, AnswersYesOnlyWhereClearingChangesNothing) {
  struct Case {
    std::string_view name;
    std::function<PropertyStore()> make;
    std::vector<std::string_view> keys;
    bool leaves;
  };
  const auto bond_type = [](std::string_view type) {
    PropertyStore s;
    EXPECT_TRUE(s.insert(std::string_view(model::keys::k_mol_file_bond_type), text(type)));
    return s;
  };
  // The same content in a block of the store's own.
  const auto own_bond_type = [](std::string_view type) {
    // The temporary key makes the store differ from a lone bond type before the type goes in.
    // Removing it leaves equal content without going back to the shared block, so the cases can
    // tell content from storage.
    PropertyStore s;
    EXPECT_TRUE(s.insert(PropertyText("tmp"), PropertyValue::of_int(0)));
    EXPECT_TRUE(s.insert(std::string_view(model::keys::k_mol_file_bond_type), text(type)));
    EXPECT_TRUE(s.remove("tmp"));
    return s;
  };
  const auto parity = [] {
    PropertyStore s;
    EXPECT_TRUE(s.insert(PropertyText(model::keys::k_mol_parity), PropertyValue::of_int(3)));
    return s;
  };
  const auto ranked = [] {
    PropertyStore s;
    EXPECT_TRUE(s.set_computed_rank(7));
    return s;
  };
  // Holds an ordinary key beside a computed one. Clearing would drop the computed one, so the
  // answer has to be no.
  const auto computed = [] {
    PropertyStore s;
    EXPECT_TRUE(s.insert(PropertyText(model::keys::k_mol_parity), PropertyValue::of_int(1)));
    EXPECT_TRUE(s.set_computed(PropertyText("w"), PropertyValue::of_int(5)));
    return s;
  };
  const std::vector<std::string_view> cip{model::keys::k_cip_code};
  const std::vector<std::string_view> type{model::keys::k_mol_file_bond_type};
  // A yes is a promise and a no is not: the empty store expects false although clearing it would
  // change nothing. The bond type cases answer yes until the type itself is among the keys to
  // remove, whether the block is shared or not.
  const Case cases[] = {
      {"empty", [] { return PropertyStore(); }, {}, false},
      {"shared bond type", [&] { return bond_type("1"); }, {}, true},
      {"shared bond type, another key removed", [&] { return bond_type("2"); }, cip, true},
      {"shared bond type, the type removed", [&] { return bond_type("2"); }, type, false},
      {"bond type of two digits", [&] { return bond_type("12"); }, cip, true},
      {"bond type in a block of its own", [&] { return own_bond_type("1"); }, cip, true},
      {"bond type in a block of its own, the type removed", [&] { return own_bond_type("1"); }, type, false},
      {"bond type and stereo",
       [&] {
         PropertyStore s = bond_type("1");
         EXPECT_TRUE(s.insert(std::string_view(model::keys::k_mol_file_bond_stereo), text("1")));
         return s;
       },
       cip, true},
      {"parity", parity, cip, true},
      {"rank", ranked, {}, false},
      {"computed list", computed, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is made twice so that clearing one cannot touch the one it is compared with.
    const PropertyStore before = c.make();
    EXPECT_EQ(clearing_leaves_store(before, c.keys), c.leaves);
    PropertyStore cleared = c.make();
    if (!c.leaves) continue;
    ASSERT_TRUE(cleared.clear_computed());
    // In the cases that get here the key to remove is not in the store, so remove has to succeed
    // on an absent key as well.
    for (std::string_view k : c.keys) ASSERT_TRUE(cleared.remove(k));
    EXPECT_TRUE(cleared == before);
  }
}

TEST(ClearingLeavesStore, SharedBondTypesAreToldByTheirBlock) {
  for (std::string_view digit : {"0", "1", "4", "9"}) {
    SCOPED_TRACE(digit);
    PropertyStore s;
    ASSERT_TRUE(s.insert(std::string_view(model::keys::k_mol_file_bond_type), text(digit)));
    EXPECT_TRUE(s.holds_shared_bond_type());
    // A copy must still be recognised, since it has the same content and nothing has changed it.
    EXPECT_TRUE(PropertyStore(s).holds_shared_bond_type());
    // Any change gives the store a block of its own.
    ASSERT_TRUE(s.insert(PropertyText("b"), PropertyValue::of_int(1)));
    EXPECT_FALSE(s.holds_shared_bond_type());
  }
  // The shared blocks are for one-digit types: "10" is a bond type alone in its store and still
  // answers no.
  PropertyStore two_digits;
  ASSERT_TRUE(two_digits.insert(std::string_view(model::keys::k_mol_file_bond_type), text("10")));
  EXPECT_FALSE(two_digits.holds_shared_bond_type());
  PropertyStore ranked;
  ASSERT_TRUE(ranked.set_computed_rank(3));
  EXPECT_FALSE(ranked.holds_shared_bond_type());
  EXPECT_FALSE(PropertyStore().holds_shared_bond_type());
}

}  // namespace
}  // namespace quillmere::core::detail
