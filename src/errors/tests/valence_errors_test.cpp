// Messages, debug forms and causes of the radical, explicit-hydrogen and property-cache errors.
#include <gtest/gtest.h>

#include <string_view>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/test_support/golden.hpp"

namespace quillmere::errors {
namespace {

using types::AtomId;

// Pins the exact wording of the error texts and the identity of the causes behind wrapped errors.
// The first test builds errors from fixed field values and hands them to expect_golden with the
// expected message and debug form. The second wraps one valence error that carries a cause and one
// that does not. It compares addresses as well as texts, so a wrapper that reported a copy of its
// cause would fail.
TEST(ValenceErrors, MessagesAndDebugForms) {
  const RadicalError count = RadicalError::RadicalCountOutOfRange{AtomId{4}, -1};
  const RadicalError lookup = RadicalError::PeriodicTableLookup{120, "outer_electrons"};
  const ExplicitHydrogenError overflow = ExplicitHydrogenError::ExplicitHydrogenOverflow{AtomId{0}, 255, -1, 3};
  // The fields are name, actual and expected, in that order: 2 then 5 must read "has 2 rows;
  // expected 5".
  const ExplicitHydrogenError length = ExplicitHydrogenError::ValenceAssignmentLength{"explicit_valence", 2, 5};
  const ExplicitHydrogenError row = ExplicitHydrogenError::InvalidValenceRow{AtomId{1}, "implicit_hydrogens", -7};
  // Two levels of wrapping: the debug form nests the inner variant inside Valence(...), while the
  // message joins both texts with a colon.
  const PropertyCacheError cache =
      PropertyCacheError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{AtomId{1}}};
  // The errors are named locals, so the references made by ErrorRef::of stay valid throughout the
  // comparison.
  test_support::expect_golden({
      {ErrorRef::of(count), "radical electron count out of range at atom 4: -1",
       "RadicalCountOutOfRange { atom: AtomId(4), count: -1 }"},
      {ErrorRef::of(lookup), "periodic-table field outer_electrons is unavailable for atomic number 120",
       R"(PeriodicTableLookup { atomic_number: 120, field: "outer_electrons" })"},
      {ErrorRef::of(overflow),
       "explicit hydrogen adjustment overflows at atom 0: explicit=255, original implicit=-1, recalculated implicit=3",
       "ExplicitHydrogenOverflow { atom: AtomId(0), original_explicit_hydrogens: 255, original_implicit_valence: -1, "
       "recalculated_implicit_valence: 3 }"},
      {ErrorRef::of(length), "valence assignment field explicit_valence has 2 rows; expected 5",
       R"(ValenceAssignmentLength { field: "explicit_valence", actual: 2, expected: 5 })"},
      {ErrorRef::of(row), "invalid valence row for atom 1: implicit_hydrogens=-7",
       R"(InvalidValenceRow { atom: AtomId(1), field: "implicit_hydrogens", value: -7 })"},
      {ErrorRef::of(cache), "property-cache valence assignment failed: implicit valence is not available for atom 1",
       "Valence(ImplicitValenceCacheNotInitialized { atom: AtomId(1) })"},
  });
}

// The Valence variants of the radical and hydrogen errors print the valence error unchanged and
// report its own cause; the property-cache error prefixes it and reports the valence error itself.
TEST(ValenceErrors, WrappedValenceErrors) {
  // AdjacencyMismatch sits two levels below the wrappers built from this value, which lets the
  // checks tell which level source() reports.
  const ValenceError topology = ValenceError::InvalidTopology{TopologyError::AdjacencyMismatch{}};
  // Holds no nested error, so the radical and hydrogen wrappers must report an empty source for
  // it.
  const ValenceError plain = ValenceError::BadBondType{std::nullopt, types::BondOrder::Other};

  const RadicalError radical = RadicalError::Valence{topology};
  EXPECT_EQ(radical.message(), "invalid topology: adjacency does not match topology");
  // The expected address lies inside radical's own storage, reached through inner and then source;
  // the separate topology variable would not match.
  EXPECT_EQ(radical.source().address(),
            &radical.get_if<RadicalError::Valence>()->inner.get_if<ValenceError::InvalidTopology>()->source);
  EXPECT_FALSE(RadicalError(RadicalError::Valence{plain}).source());

  const ExplicitHydrogenError hydrogen = ExplicitHydrogenError::Valence{topology};
  EXPECT_EQ(hydrogen.message(), "invalid topology: adjacency does not match topology");
  EXPECT_TRUE(hydrogen.source().is<TopologyError>());
  EXPECT_FALSE(ExplicitHydrogenError(ExplicitHydrogenError::Valence{plain}).source());

  const PropertyCacheError cache = PropertyCacheError::Valence{topology};
  EXPECT_EQ(cache.message(),
            "property-cache valence assignment failed: invalid topology: adjacency does not match topology");
  // One level higher than for radical: the expected address is inner itself, not the topology
  // error within it.
  EXPECT_EQ(cache.source().address(), &cache.get_if<PropertyCacheError::Valence>()->inner);
}

}  // namespace
}  // namespace quillmere::errors
