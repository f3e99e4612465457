// Default conformers: the first flat and first three-dimensional conformer by id.
#include "quillmere/smiles/default_conformers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::smiles {
namespace {

using types::CoordinateDimension;
// Checks find_default_conformers against small coordinate blocks built from compact conformer
// lists. block_of sorts each list into the 2D and 3D collections and can also record how the two
// kinds were interleaved. The table test compares both returned references, or the exact error
// text. The second test overwrites the recorded order so that it contradicts the collections and
// expects a "Coordinates" error.
constexpr CoordinateDimension k2 = CoordinateDimension::TwoD;
constexpr CoordinateDimension k3 = CoordinateDimension::ThreeD;

struct Conf {
  CoordinateDimension dim;
  std::uint64_t id;
  // Separate from dim: a conformer may sit in the 3D collection and still be flat. block_of
  // ignores this flag for 2D entries.
  bool is_3d = true;
};

model::CoordinateBlock block_of(const std::vector<Conf>& confs, bool with_order) {
  model::CoordinateBlock b;
  std::vector<CoordinateDimension> order;
  for (const Conf& c : confs) {
    if (c.dim == k2) {
      b.conformers_2d.push_back({.id = c.id, .coords = {}, .props = {}});
    } else {
      b.conformers_3d.push_back({.id = c.id, .coords = {}, .is_3d = c.is_3d, .props = {}});
    }
    order.push_back(c.dim);
  }
  // Without with_order the field stays unset, which the lookup accepts for one kind of conformer
  // but rejects for a mixed block.
  if (with_order) b.source_conformer_order = order;
  return b;
}

struct ConformerCase {
  std::string_view name;
  std::vector<Conf> confs;
  bool with_order;
  // A ConformerRef holds the dimension, the position within that dimension's own collection, and
  // the id. With 2D ids 1 then 0, the expected reference is position 1, id 0.
  std::optional<ConformerRef> flat;
  std::optional<ConformerRef> three_d;
  std::string_view error;  // the message when the lookup fails
};

TEST(DefaultConformers, FirstFlatAndFirstThreeDimensionalById) {
  // The expectations follow a walk by ascending id from 0 that stops at the first
  // three-dimensional conformer. In "3D ends the walk" id 0 is three-dimensional, so the flat
  // conformer with id 1 is not reported. A missing id fails the whole lookup: ids 0 and 2 give an
  // error for id 1, although id 0 is flat.
  const ConformerCase k_cases[] = {
      {"empty", {}, false, std::nullopt, std::nullopt, ""},
      {"one 2D", {{k2, 0}}, false, ConformerRef{k2, 0, 0}, std::nullopt, ""},
      {"2D ids out of order", {{k2, 1}, {k2, 0}}, false, ConformerRef{k2, 1, 0}, std::nullopt, ""},
      {"flat then 3D", {{k3, 0, false}, {k3, 1, true}}, false, ConformerRef{k3, 0, 0}, ConformerRef{k3, 1, 1}, ""},
      {"3D ends the walk", {{k3, 1, false}, {k3, 0, true}}, false, std::nullopt, ConformerRef{k3, 1, 0}, ""},
      {"2D gap",
       {{k2, 0}, {k2, 2}},
       false,
       std::nullopt,
       std::nullopt,
       "invalid detached model: Can't find conformation with ID: 1"},
      {"3D gap",
       {{k3, 1, false}},
       false,
       std::nullopt,
       std::nullopt,
       "invalid detached model: Can't find conformation with ID: 0"},
      {"mixed without order",
       {{k2, 0}, {k3, 1}},
       false,
       std::nullopt,
       std::nullopt,
       "invalid CX coordinate state: mixed coordinate collections lack their source conformer order"},
      {"mixed with order", {{k2, 0}, {k3, 1}}, true, ConformerRef{k2, 0, 0}, ConformerRef{k3, 0, 1}, ""},
      {"order: 3D first", {{k3, 0}, {k2, 1}}, true, std::nullopt, ConformerRef{k3, 0, 0}, ""},
      {"order: gap",
       {{k2, 0}, {k3, 2}},
       true,
       std::nullopt,
       std::nullopt,
       "invalid detached model: Can't find conformation with ID: 1"},
  };
  for (const ConformerCase& c : k_cases) {
    SCOPED_TRACE(c.name);
    auto r = find_default_conformers(block_of(c.confs, c.with_order));
    // An empty error marks a case that must succeed; for failing cases the two expected references
    // are not compared.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->flat, c.flat);
    EXPECT_EQ(r->three_d, c.three_d);
  }
}

TEST(DefaultConformers, SourceOrderThatDoesNotMatchTheCollections) {
  // One conformer of each kind, so a matching order needs exactly one marker for each.
  model::CoordinateBlock b = block_of({{k2, 1}, {k3, 0}}, false);
  b.source_conformer_order = std::vector<CoordinateDimension>{k2, k2};  // a 2D marker past the end
  auto r = find_default_conformers(b);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Coordinates");
  b.source_conformer_order = std::vector<CoordinateDimension>{k2};  // runs out before the 3D one
  auto short_order = find_default_conformers(b);
  ASSERT_FALSE(short_order);
  EXPECT_EQ(short_order.error().kind(), "Coordinates");
}

}  // namespace
}  // namespace quillmere::smiles
