// Chiral-tag inversion: tetrahedral tags, permutation tables and the two stored permutation places.
#include "quillmere/core/stereo/chiral_inversion.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "quillmere/core/stereo/stereo_classes.hpp"

namespace quillmere::core {
namespace {

using model::PropertyText;
using model::PropertyValue;
using types::ChiralTag;

// Starting state of one atom: its tag and the two places a permutation number can sit, the typed
// field and the property. Either place may be empty, so a case can fill one, both or neither.
struct Row {
  ChiralTag tag;
  std::optional<std::uint32_t> typed;
  std::optional<PropertyValue> property;
};

// Builds the atom on the heap-free path the tests share: the property is inserted only when the
// row has one, so an empty entry leaves the key absent and a later lookup can tell absent from
// zero. The id 7 is part of the conflict message expected in the Errors test.
model::Atom atom_of(const Row& r) {
  model::Atom a;
  a.id = AtomId{7};
  a.properties.chiral_tag = r.tag;
  a.properties.set_chiral_permutation(r.typed);
  if (r.property) {
    // EXPECT rather than ASSERT, because a fatal assertion returns void and this function returns
    // an atom.
    EXPECT_TRUE(a.properties.props.insert(PropertyText("_chiralPermutation"), *r.property));
  }
  return a;
}

TEST(ChiralInversion, Tags) {
  struct Case {
    Row in;
    bool changed;
    ChiralTag tag;
    std::optional<std::uint32_t> typed;
    // Empty means the property must still be absent afterwards: inversion updates the places that
    // held a number and creates no new one.
    std::optional<std::uint32_t> property;
  };
  // An unchanged result does not promise an untouched number: typed 25 comes back as 0 with
  // `changed` false, while square planar 2 stays 2. Clockwise and counterclockwise tags swap and
  // leave a typed 3 alone, whereas the plain tetrahedral tag stays and its number goes from 1 to
  // 2.
  const Case k_cases[] = {
      {{ChiralTag::TetrahedralCw, std::nullopt, std::nullopt}, true, ChiralTag::TetrahedralCcw, std::nullopt, {}},
      {{ChiralTag::TetrahedralCcw, 3, std::nullopt}, true, ChiralTag::TetrahedralCw, 3, {}},
      {{ChiralTag::Tetrahedral, 1, std::nullopt}, true, ChiralTag::Tetrahedral, 2, {}},
      {{ChiralTag::TrigonalBipyramidal, 9, std::nullopt}, true, ChiralTag::TrigonalBipyramidal, 11, {}},
      {{ChiralTag::TrigonalBipyramidal, 15, std::nullopt}, true, ChiralTag::TrigonalBipyramidal, 20, {}},
      {{ChiralTag::Octahedral, 3, std::nullopt}, true, ChiralTag::Octahedral, 16, {}},
      // Beyond the 21-entry table: no mirror, reported as unchanged.
      {{ChiralTag::TrigonalBipyramidal, 25, std::nullopt}, false, ChiralTag::TrigonalBipyramidal, 0, {}},
      {{ChiralTag::SquarePlanar, 2, std::nullopt}, false, ChiralTag::SquarePlanar, 2, {}},
      {{ChiralTag::Unspecified, std::nullopt, std::nullopt}, false, ChiralTag::Unspecified, std::nullopt, {}},
      {{ChiralTag::Octahedral, std::nullopt, std::nullopt}, false, ChiralTag::Octahedral, std::nullopt, {}},
      // The property alone, both places agreeing, and a decimal text property.
      {{ChiralTag::TrigonalBipyramidal, std::nullopt, PropertyValue::of_uint(9)},
       true,
       ChiralTag::TrigonalBipyramidal,
       std::nullopt,
       11},
      {{ChiralTag::Octahedral, 4, PropertyValue::of_int(4)}, true, ChiralTag::Octahedral, 14, 14},
      {{ChiralTag::Octahedral, std::nullopt, PropertyValue::of_string(PropertyText("5"))},
       true,
       ChiralTag::Octahedral,
       std::nullopt,
       15},
  };
  for (const Case& c : k_cases) {
    // 999 in the trace marks a row without a typed number.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.in.tag) << " " << c.in.typed.value_or(999));
    model::Atom a = atom_of(c.in);
    auto r = invert_chiral_tag(a);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.changed);
    EXPECT_EQ(a.properties.chiral_tag, c.tag);
    EXPECT_EQ(a.properties.chiral_permutation(), c.typed);
    const PropertyValue* stored = a.properties.props.get("_chiralPermutation");
    if (c.property) {
      ASSERT_NE(stored, nullptr);
      // The expected value is unsigned whatever kind went in: int 4 gives unsigned 14 and text "5"
      // gives unsigned 15.
      EXPECT_EQ(*stored, PropertyValue::of_uint(*c.property));
    } else {
      EXPECT_EQ(stored, nullptr);
    }
  }
}

TEST(ChiralInversion, Errors) {
  struct Case {
    Row in;
    std::string_view message;
  };
  // Typed 5 against property 6 is refused, whereas two equal numbers are accepted in the Tags
  // test. A double is refused even when whole, as 2.0 is, and so is a negative integer.
  const Case k_cases[] = {
      {{ChiralTag::TrigonalBipyramidal, 5, PropertyValue::of_uint(6)},
       "atom 7 has conflicting typed (5) and raw (6) chiral permutation projections"},
      {{ChiralTag::Octahedral, std::nullopt, PropertyValue::of_double(2.0)}, ""},
      {{ChiralTag::Octahedral, std::nullopt, PropertyValue::of_int(-2)}, ""},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.message);
    model::Atom a = atom_of(c.in);
    auto r = invert_chiral_tag(a);
    ASSERT_FALSE(r);
    // An empty message means that only the error kind is compared.
    if (c.message.empty()) {
      EXPECT_EQ(r.error().kind(), "ChiralPermutationRead");
    } else {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(ChiralInversion, MirrorImagesCommuteWithPositionExchanges) {
  // Exchanging two neighbours and then mirroring is the same as mirroring first: a table entry
  // naming the wrong class breaks this for some exchange.
  struct Family {
    std::span<const std::uint32_t> table;
    std::uint32_t size;
    // Takes a class and two positions and returns the class after their exchange; the result
    // indexes `table`, so it must stay below the table's size.
    std::uint32_t (*swap)(std::uint32_t, std::uint32_t, std::uint32_t) noexcept;
  };
  const Family k_families[] = {
      {trigonal_bipyramidal_inversion_table(), 5, swap_tb_positions},
      {octahedral_inversion_table(), 6, swap_oh_positions},
  };
  for (const Family& f : k_families)
    for (std::uint32_t p = 1; p < f.table.size(); ++p) {
      // No class from 1 up may be its own mirror image.
      EXPECT_NE(f.table[p], p);
      // Starting `j` above `i` visits each unordered pair once: 10 pairs for five positions, 15
      // for six.
      for (std::uint32_t i = 0; i < f.size; ++i)
        for (std::uint32_t j = i + 1; j < f.size; ++j) {
          SCOPED_TRACE(::testing::Message() << "size " << f.size << " class " << p << " " << i << "," << j);
          EXPECT_EQ(f.table[f.swap(p, i, j)], f.swap(f.table[p], i, j));
        }
    }
}

}  // namespace
}  // namespace quillmere::core
