// Tests of coordinate blocks (source order, validation, row selection, equality) and coordinate input.
#include "quillmere/model/coordinates.hpp"
#include "support/rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::model {
namespace {

using test::k_2d;
using test::k_3d;
using Order = std::vector<CoordinateDimension>;
// Serves both as a refused input value and as a coordinate that makes equal-looking blocks differ.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// Point i is (i, id), so an expected row shows both the source row and the conformer it came from.
Conformer2D conf2(std::uint64_t id, std::size_t points) {
  Conformer2D c{.id = id, .coords = {}, .props = {}};
  for (std::size_t i = 0; i < points; ++i) c.coords.push_back({double(i), double(id)});
  return c;
}
// Here z is 1.0 throughout, so a lost or zeroed z would show in the selected rows.
Conformer3D conf3(std::uint64_t id, std::size_t points) {
  Conformer3D c{.id = id, .coords = {}, .is_3d = true, .props = {}};
  for (std::size_t i = 0; i < points; ++i) c.coords.push_back({double(i), double(id), 1.0});
  return c;
}
// Both kinds count their ids from 0, so a 2D and a 3D conformer may share an id, and messages tell
// them apart by dimension. The order is absent unless given, and it is not checked against the
// counts.
CoordinateBlock block(std::size_t n2, std::size_t n3, std::optional<Order> order = std::nullopt,
                      std::size_t points = 3) {
  CoordinateBlock b;
  for (std::size_t i = 0; i < n2; ++i) b.conformers_2d.push_back(conf2(i, points));
  for (std::size_t i = 0; i < n3; ++i) b.conformers_3d.push_back(conf3(i, points));
  b.source_conformer_order = std::move(order);
  return b;
}

// One pushed marker, with the order before it inside the block and the order expected after it. A
// nullopt in `after` means that the order is still unknown.
struct PushCase {
  const char* name;
  CoordinateBlock before;
  CoordinateDimension pushed;
  std::optional<Order> after;
};

// An absent order is first filled in from the conformers present if they are of one kind: two 2D
// conformers give {2D, 2D}, and the pushed 3D marker follows. With both kinds present, their
// interleaving cannot be recovered, so the push leaves the order absent instead of recording a
// partial one.
TEST(CoordinateBlock, PushSourceOrderKeepsTheSourceOrder) {
  const std::vector<PushCase> cases = {
      {"empty block", block(0, 0), k_3d, Order{k_3d}},
      {"only 2D conformers", block(2, 0), k_3d, Order{k_2d, k_2d, k_3d}},
      {"only 3D conformers", block(0, 2), k_2d, Order{k_3d, k_3d, k_2d}},
      {"both kinds, order unknown", block(1, 1), k_3d, std::nullopt},
      {"present order", block(1, 1, Order{k_3d, k_2d}), k_2d, Order{k_3d, k_2d, k_2d}},
      {"present empty order", block(0, 0, Order{}), k_2d, Order{k_2d}},
  };
  for (const PushCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateBlock b = c.before;
    b.push_source_order(c.pushed);
    EXPECT_EQ(b.source_conformer_order, c.after);
  }
}

TEST(CoordinateBlock, AddingConformersRecordsTheirInterleaving) {
  // The calling order when a conformer is added: push the marker, append, validate.
  CoordinateBlock b;
  const std::vector<CoordinateDimension> arrivals = {k_3d, k_2d, k_3d, k_2d, k_2d};
  std::uint64_t next2 = 0, next3 = 0;
  for (CoordinateDimension d : arrivals) {
    // The marker goes in before the conformer. For the first arrival, appending first would make
    // the push derive {3D} from that conformer and then add a second 3D marker for it, and the
    // counts would no longer match.
    b.push_source_order(d);
    if (d == k_2d) {
      b.conformers_2d.push_back(conf2(next2++, 2));
    } else {
      b.conformers_3d.push_back(conf3(next3++, 2));
    }
    // Each conformer has two points, hence the atom count of 2. Checking inside the loop shows
    // that markers and conformers agree after each arrival and not just at the end.
    ASSERT_TRUE(b.validate(2));
  }
  EXPECT_EQ(b.source_conformer_order, Order(arrivals));

  // Clearing removes the 2D markers along with the conformers; the two 3D markers that remain
  // still match the 3D conformers, so the block stays valid.
  b.clear_2d();
  EXPECT_TRUE(b.conformers_2d.empty());
  EXPECT_EQ(b.source_conformer_order, (Order{k_3d, k_3d}));
  EXPECT_TRUE(b.validate(2));
}

// A present order stays present even when its last marker goes, and an absent one is not created.
// Block equality treats the two as the same here, so the optional itself is checked.
TEST(CoordinateBlock, ClearTwoDKeepsAPresentOrder) {
  CoordinateBlock b = block(1, 0, Order{k_2d});
  b.clear_2d();
  ASSERT_TRUE(b.source_conformer_order);
  EXPECT_TRUE(b.source_conformer_order->empty());

  CoordinateBlock absent = block(2, 0);
  absent.clear_2d();
  EXPECT_FALSE(absent.source_conformer_order);
}

// One block checked against an atom count, with the full message expected or an empty string for a
// valid block.
struct ValidateCase {
  const char* name;
  CoordinateBlock b;
  std::uint64_t atom_count;
  std::string message;  // empty: valid
};

// Point counts are checked before the order, 2D conformers before 3D ones. The order is then
// compared per kind: {2D, 2D, 3D} has the right length for one 2D and two 3D conformers but still
// fails with 2 and 1 against 1 and 2. A block without conformers passes for an atom count of 17,
// since there are no rows to compare.
TEST(CoordinateBlock, ValidateReportsTheFirstMismatch) {
  CoordinateBlock short2 = block(2, 1, std::nullopt, 4);
  // The id 7 differs from the position 1, so the message is shown to name the conformer by id and
  // not by index.
  short2.conformers_2d[1] = conf2(7, 3);
  short2.conformers_3d[0] = conf3(0, 2);  // also wrong, but every 2D conformer comes first
  const std::vector<ValidateCase> cases = {
      {"no conformers, no order", block(0, 0), 17, ""},
      {"absent order with both kinds", block(1, 2), 3, ""},
      {"2D before 3D", short2, 4, "2D conformer 7 has 3 coordinate rows, expected 4"},
      {"3D rows", block(0, 1, std::nullopt, 5), 4, "3D conformer 0 has 5 coordinate rows, expected 4"},
      {"order counts", block(1, 2, Order{k_2d, k_2d, k_3d}), 3,
       "source conformer order contains 2 2D and 1 3D entries; expected 1 and 2"},
      {"rows before order", block(1, 0, Order{}, 2), 3, "2D conformer 0 has 2 coordinate rows, expected 3"},
      {"order on an empty block", block(0, 0, Order{k_3d}), 0,
       "source conformer order contains 0 2D and 1 3D entries; expected 0 and 0"},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.b.validate(c.atom_count);
    if (c.message.empty()) {
      // The streamed message is evaluated only if the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(CoordinateBlock, SelectAtomsKeepsListedRowsInListOrder) {
  CoordinateBlock b = block(1, 1, Order{k_3d, k_2d});
  b.conformers_2d[0].props.emplace(PropertyText("k"), PropertyText("v"));
  b.source_coordinate_dim = k_3d;
  // The list is both a selection and a new order: row 2 comes first, then row 0, and row 1 is
  // dropped. Properties, the 3D flag, the source order and the source dimension do not depend on
  // atoms and stay.
  const std::uint64_t rows[] = {2, 0};
  b.select_atoms(rows);
  EXPECT_EQ(b.conformers_2d[0].coords, (std::vector<Point2D>{{2, 0}, {0, 0}}));
  EXPECT_EQ(b.conformers_3d[0].coords, (std::vector<Point3D>{{2, 0, 1}, {0, 0, 1}}));
  EXPECT_EQ(b.conformers_2d[0].props.size(), 1u);
  EXPECT_TRUE(b.conformers_3d[0].is_3d);
  EXPECT_EQ(b.source_conformer_order, (Order{k_3d, k_2d}));
  EXPECT_EQ(b.source_coordinate_dim, k_3d);

  // An empty list empties the points but keeps the conformers themselves.
  b.select_atoms({});
  EXPECT_TRUE(b.conformers_2d[0].coords.empty());
  EXPECT_EQ(b.conformers_3d.size(), 1u);
}

// With two points the valid rows are 0 and 1, so row 2 is one past the end. A bad row ends the
// process instead of returning an error, so callers must check their rows first.
TEST(CoordinateBlockDeathTest, SelectingAMissingRowStops) {
  CoordinateBlock b = block(1, 0, std::nullopt, 2);
  const std::uint64_t rows[] = {0, 2};
  EXPECT_DEATH(b.select_atoms(rows), "r < coords.size");
}

TEST(CoordinateBlock, Equality) {
  EXPECT_EQ(block(1, 1, Order{k_2d, k_3d}), block(1, 1, Order{k_2d, k_3d}));
  EXPECT_NE(block(1, 1, Order{k_2d, k_3d}), block(1, 1, Order{k_3d, k_2d}));
  // An absent order stands for the one it implies, when that is known.
  EXPECT_EQ(block(0, 2), block(0, 2, Order{k_3d, k_3d}));
  EXPECT_EQ(block(2, 0, Order{k_2d, k_2d}), block(2, 0));
  EXPECT_NE(block(0, 2), block(0, 2, Order{k_3d}));
  EXPECT_EQ(block(0, 0), block(0, 0, Order{}));
  // With both kinds present an absent order implies nothing, so it does not equal a present one,
  // even one whose counts fit.
  EXPECT_NE(block(1, 1), block(1, 1, Order{k_2d, k_3d}));
  EXPECT_NE(block(1, 0), block(0, 1));

  CoordinateBlock a = block(1, 1);
  // The copy is made afresh before each change below, so each inequality has a single cause.
  CoordinateBlock b = a;
  b.source_coordinate_dim = k_2d;
  EXPECT_NE(a, b);
  b = a;
  b.conformers_3d[0].is_3d = false;
  EXPECT_NE(a, b);
  b = a;
  b.conformers_2d[0].props.emplace(PropertyText("p"), PropertyText(""));
  EXPECT_NE(a, b);

  // Coordinates compare as IEEE values: 0.0 equals -0.0, a NaN equals nothing, not even itself.
  a.conformers_3d[0].coords[0].z = 0.0;
  b = a;
  b.conformers_3d[0].coords[0].z = -0.0;
  EXPECT_EQ(a, b);
  a.conformers_3d[0].coords[0].z = b.conformers_3d[0].coords[0].z = k_nan;
  EXPECT_NE(a, b);
}

// Letter case is ignored, but the name is not trimmed: "Ignore " with its trailing space is
// refused, and the message quotes the text as it was given.
TEST(CoordinateZPolicy, FromName) {
  EXPECT_EQ(coordinate_z_policy_from_name("ignore"), CoordinateZPolicy::Ignore);
  EXPECT_EQ(coordinate_z_policy_from_name("Require_Zero"), CoordinateZPolicy::RequireZero);
  EXPECT_EQ(coordinate_z_policy_from_name("ERROR"), CoordinateZPolicy::Error);
  auto bad = coordinate_z_policy_from_name("none");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unsupported z_policy 'none', expected one of: ignore, require_zero, error");
  EXPECT_EQ(coordinate_z_policy_from_name("Ignore ").error().message(),
            "unsupported z_policy 'Ignore ', expected one of: ignore, require_zero, error");
}

using Rows = std::vector<std::vector<double>>;

// Input rows that must be refused for the given atom count, with the exact message.
struct InputCase {
  const char* name;
  Rows rows;
  std::uint64_t atom_count;
  std::string message;
};

// The row count is checked first, then the width of the rows, and finiteness last. A NaN in row 0
// is therefore passed over in favour of the four columns of row 1. Rows and columns in messages
// count from 0.
TEST(CoordinateInput, ThreeDRefusals) {
  const std::vector<InputCase> cases = {
      {"row count",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       5,
       "3D coordinates row count mismatch: expected 5, got 4"},
      {"short row", {{0, 0, 0}, {1, 2}}, 2, "3D coordinates must have shape (num_atoms, 3); row 1 has 2 columns"},
      {"shape before an earlier NaN",
       {{k_nan, 0, 0}, {1, 2, 3, 4}},
       2,
       "3D coordinates must have shape (num_atoms, 3); row 1 has 4 columns"},
      {"non-finite",
       {{0, 0, 0}, {1, std::numeric_limits<double>::infinity(), 3}},
       2,
       "3D coordinates contains a non-finite value at row 1, column 1"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_coordinate_input(c.rows, c.atom_count);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  auto ok = read_coordinate_input({{1, 2, 3}, {4, 5, 6}}, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<Point3D>{{1, 2, 3}, {4, 5, 6}}));
  // No rows for no atoms is valid input and not a missing argument.
  EXPECT_TRUE(read_coordinate_input({}, 0));
}

TEST(CoordinateInput, TwoDRefusalsAndTheZPolicy) {
  const std::vector<InputCase> cases = {
      {"row count", {{0, 0}}, 2, "2D coordinates row count mismatch: expected 2, got 1"},
      {"row of one", {{0, 0}, {1}}, 2, "2D coordinates must have shape (num_atoms, 2 or 3); row 1 has 1 columns"},
      {"NaN", {{0, k_nan, 0}}, 1, "2D coordinates contains a non-finite value at row 0, column 1"},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ignore is the mildest policy for a third column, so these refusals come from the checks made
    // whatever the policy is.
    auto r = read_coordinate_input_2d(c.rows, c.atom_count, CoordinateZPolicy::Ignore);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }

  // Rows of two and three columns may be mixed. RequireZero takes 1e-12 with either sign, so it
  // allows a small tolerance around zero, while 0.5 is refused below with its row and value.
  const Rows mixed = {{1, 2}, {3, 4, 1e-12}, {5, 6, -1e-12}};
  auto ignored = read_coordinate_input_2d(mixed, 3, CoordinateZPolicy::Ignore);
  ASSERT_TRUE(ignored);
  EXPECT_EQ(*ignored, (std::vector<Point2D>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_TRUE(read_coordinate_input_2d(mixed, 3, CoordinateZPolicy::RequireZero));

  auto nonzero = read_coordinate_input_2d({{1, 2, 0.5}}, 1, CoordinateZPolicy::RequireZero);
  ASSERT_FALSE(nonzero);
  EXPECT_EQ(nonzero.error().message(), "2D coordinates require zero z values but row 0 has z=0.5");

  // Error refuses the third column itself, whatever its value, so rows that pass RequireZero fail
  // here. Input with two columns throughout is accepted.
  auto forbidden = read_coordinate_input_2d(mixed, 3, CoordinateZPolicy::Error);
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().message(), "2D coordinates received 3 columns while z_policy='error'");
  EXPECT_TRUE(read_coordinate_input_2d({{1, 2}}, 1, CoordinateZPolicy::Error));
}

TEST(CoordinateInput, InvalidCoordinatesIsTransparent) {
  using errors::CoordinateInputError;
  using errors::CoordinatesError;
  // The wrapped error holds the dimension, conformer id 2, the 1 row found and the 4 expected. The
  // wrapper passes its message on unchanged and reports no source, so the text appears once when a
  // chain of errors is printed.
  const CoordinateInputError e = CoordinateInputError::InvalidCoordinates{CoordinatesError::RowCount{"3D", 2, 1, 4}};
  EXPECT_EQ(e.message(), "3D conformer 2 has 1 coordinate rows, expected 4");
  EXPECT_FALSE(e.source());
}

}  // namespace
}  // namespace quillmere::model
