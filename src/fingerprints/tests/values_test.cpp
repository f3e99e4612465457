// Fingerprint values: building from set bits, similarity, and the guarded count arithmetic.
#include "quillmere/fingerprints/values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmere::fingerprints {
namespace {

// These two sit at the edges of int32: one step past either overflows, and the least value has no
// positive counterpart, so negating it, taking its absolute value or dividing it by -1 has no
// int32 result.
constexpr std::int32_t k_int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t k_int_min = std::numeric_limits<std::int32_t>::min();

// Uses EXPECT rather than ASSERT because an ASSERT returns without a value, which a function with
// a result cannot do. A failed build is recorded and the test goes on with a default Fingerprint.
Fingerprint bits_of(std::uint32_t n_bits, std::vector<std::uint32_t> on) {
  auto fp = Fingerprint::from_on_bits(n_bits, on);
  EXPECT_TRUE(fp.has_value());
  return fp ? *std::move(fp) : Fingerprint{};
}

TEST(FingerprintValues, FromOnBits) {
  struct FromOnBitsCase {
    std::uint32_t n_bits;
    std::vector<std::uint32_t> on;
    std::vector<std::uint32_t> listed;  // when it builds
    std::optional<std::uint64_t> bad;   // the element reported out of range
    std::size_t words;
  };
  const FromOnBitsCase cases[] = {
      {0, {}, {}, std::nullopt, 0},
      {0, {0}, {}, 0, 0},
      {10, {3, 3, 1}, {1, 3}, std::nullopt, 1},
      {8, {2, 9, 12}, {}, 9, 0},  // the first offending element, not the largest
      {64, {63}, {63}, std::nullopt, 1},
      {65, {64}, {64}, std::nullopt, 2},
      {128, {64, 0, 63}, {0, 63, 64}, std::nullopt, 2},
  };
  // Cases with a value in bad check the error alone and skip the value checks, since there is no
  // fingerprint to look at.
  for (const FromOnBitsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n_bits << " bits, " << c.on.size() << " elements");
    auto fp = Fingerprint::from_on_bits(c.n_bits, c.on);
    if (c.bad) {
      ASSERT_FALSE(fp);
      // The error is compared with its payload, so both the reported index and the length must
      // match: length 8 with {2, 9, 12} has to report 9 and 8.
      EXPECT_EQ(fp.error(), FingerprintError(FingerprintError::SparseIndexOutOfRange{*c.bad, c.n_bits}));
      continue;
    }
    ASSERT_TRUE(fp);
    // The list comes back ascending and without duplicates whatever the input order: {3, 3, 1} is
    // listed as {1, 3}, and the count is then 2, not 3.
    EXPECT_EQ(fp->on_bits(), c.listed);
    EXPECT_EQ(fp->on_bit_count(), c.listed.size());
    // The word count is the length rounded up to whole 64-bit words: 0 bits take no word, 64 take
    // one, 65 take two.
    EXPECT_EQ(fp->words().size(), c.words);
  }
  // Bit 64 of a 65-bit vector is the lowest bit of the second word.
  EXPECT_EQ(bits_of(65, {64}).words()[1], 1u);
}

TEST(FingerprintValues, Tanimoto) {
  struct TanimotoCase {
    Fingerprint left, right;
    double similarity;
  };
  const Fingerprint probe = bits_of(16, {1, 9});
  // Expected values are shared bits over bits set in either vector. {0, 2, 5} and {2, 5, 7} share
  // 2 of 4, hence 0.5. In the 200-bit case bits 130 and 199 lie in different words, so the count
  // has to run across words to reach 2 of 3.
  const TanimotoCase cases[] = {
      {bits_of(8, {0, 2, 5}), bits_of(8, {2, 5, 7}), 0.5},
      {bits_of(2048, {}), bits_of(2048, {}), 0.0},  // two empty vectors are not alike
      {probe, probe, 1.0},
      {bits_of(8, {0}), bits_of(8, {1}), 0.0},
      {bits_of(200, {0, 130, 199}), bits_of(200, {130, 199}), 2.0 / 3.0},
  };
  for (const TanimotoCase& c : cases) {
    auto t = c.left.tanimoto(c.right);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(*t, c.similarity);
  }
  // Lengths must agree even when neither vector has a bit set, and the error names the left length
  // first.
  auto mismatch = bits_of(1024, {}).tanimoto(bits_of(2048, {}));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), FingerprintError(FingerprintError::BitLengthMismatch{1024, 2048}));
}

using Counts32 = SparseCountFingerprint32;
using CountEntries = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// Entries go in through set_value, which stores nothing for a count of 0, so a case cannot start
// from a vector holding an explicit zero. Such zeros can appear only in results.
Counts32 counts_of(std::uint32_t length, const CountEntries& entries) {
  Counts32 v(length);
  for (const auto& [i, c] : entries) EXPECT_TRUE(v.set_value(i, c));
  return v;
}

// Copies the stored entries, explicit zeros included, into a plain vector. The comparison with the
// expected list is therefore sensitive to order, and the lists in the cases are written by
// ascending index.
CountEntries entries_of(const Counts32& v) { return {v.counts().begin(), v.counts().end()}; }

TEST(FingerprintValues, CountOperations) {
  enum class CountOp { And, Or, Add, Subtract, AddScalar, SubtractScalar, MultiplyScalar, DivideScalar };
  struct CountCase {
    std::string_view what;
    CountOp op;
    CountEntries left;
    CountEntries right;  // the other vector's entries
    // Read only by the scalar operations; the two-vector ones ignore it, just as the scalar ones
    // ignore right.
    std::int32_t scalar;
    CountEntries expected;
    std::string_view site;  // non-empty: the operation fails with this site
  };
  // Or is not a plain maximum against 0 for a missing index: -3 facing nothing stays -3, while And
  // drops it. Of the overflow cases, 65536 * 65536 is 2^32, and the least count divided by -1
  // would be 2^31.
  const CountCase cases[] = {
      {"and keeps the common indices, smaller count",
       CountOp::And,
       {{1, 3}, {2, 5}},
       {{2, 4}, {7, 1}},
       0,
       {{2, 4}},
       ""},
      {"or merges, larger count", CountOp::Or, {{1, 3}, {2, 5}}, {{2, 4}, {7, 1}}, 0, {{1, 3}, {2, 5}, {7, 1}}, ""},
      {"and drops negative counts of its own", CountOp::And, {{1, -3}}, {}, 0, {}, ""},
      {"or keeps them", CountOp::Or, {{1, -3}}, {}, 0, {{1, -3}}, ""},
      {"add drops sums of zero", CountOp::Add, {{1, 3}, {2, 5}}, {{1, -3}, {7, 2}}, 0, {{2, 5}, {7, 2}}, ""},
      {"subtract negates the other's own entries", CountOp::Subtract, {{1, 3}}, {{1, 3}, {4, 2}}, 0, {{4, -2}}, ""},
      {"add overflows", CountOp::Add, {{1, k_int_max}}, {{1, 1}}, 0, {}, "SparseIntVect::operator+= accumulation"},
      {"subtract overflows",
       CountOp::Subtract,
       {{1, k_int_min}},
       {{1, 1}},
       0,
       {},
       "SparseIntVect::operator-= accumulation"},
      {"subtract cannot negate the least count",
       CountOp::Subtract,
       {},
       {{5, k_int_min}},
       0,
       {},
       "SparseIntVect::operator-= negation"},
      // A scalar operation changes every stored count and keeps one that becomes 0.
      {"scalar add keeps a zero", CountOp::AddScalar, {{1, 3}, {2, 5}}, {}, -3, {{1, 0}, {2, 2}}, ""},
      {"scalar add overflows", CountOp::AddScalar, {{1, k_int_max}}, {}, 1, {}, "SparseIntVect::operator+=(int)"},
      {"scalar subtract", CountOp::SubtractScalar, {{1, 3}}, {}, 1, {{1, 2}}, ""},
      {"scalar subtract overflows",
       CountOp::SubtractScalar,
       {{1, k_int_min}},
       {},
       1,
       {},
       "SparseIntVect::operator-=(int)"},
      {"multiply by zero keeps every entry", CountOp::MultiplyScalar, {{1, 3}, {2, 5}}, {}, 0, {{1, 0}, {2, 0}}, ""},
      {"multiply overflows", CountOp::MultiplyScalar, {{1, 65536}}, {}, 65536, {}, "SparseIntVect::operator*=(int)"},
      {"divide truncates toward zero",
       CountOp::DivideScalar,
       {{1, -7}, {2, 7}, {3, 1}},
       {},
       2,
       {{1, -3}, {2, 3}, {3, 0}},
       ""},
      {"divide an empty vector by zero", CountOp::DivideScalar, {}, {}, 0, {}, ""},
      {"divide by zero", CountOp::DivideScalar, {{1, 4}}, {}, 0, {}, "SparseIntVect::operator/=(int)"},
      {"negate the least count", CountOp::DivideScalar, {{1, k_int_min}}, {}, -1, {}, "SparseIntVect::operator/=(int)"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both vectors get length 100, so no case can fail on a length mismatch and a failure must
    // come from the arithmetic.
    const Counts32 left = counts_of(100, c.left);
    const Counts32 right = counts_of(100, c.right);
    // The lambda declares no return type, so each return inside must have exactly the same type,
    // the one after the switch included.
    Result<Counts32, FingerprintError> r = [&] {
      switch (c.op) {
        case CountOp::And:
          return left.fuzzy_and(right);
        case CountOp::Or:
          return left.fuzzy_or(right);
        case CountOp::Add:
          return left.with_added(right);
        case CountOp::Subtract:
          return left.with_subtracted(right);
        case CountOp::AddScalar:
          return left.with_added_scalar(c.scalar);
        case CountOp::SubtractScalar:
          return left.with_subtracted_scalar(c.scalar);
        case CountOp::MultiplyScalar:
          return left.with_multiplied_scalar(c.scalar);
        case CountOp::DivideScalar:
          return left.with_divided_scalar(c.scalar);
      }
      return Result<Counts32, FingerprintError>{};
    }();
    if (!c.site.empty()) {
      ASSERT_FALSE(r);
      // The site text is part of the error's value, so changing a message in the arithmetic breaks
      // these cases.
      EXPECT_EQ(r.error(), FingerprintError(FingerprintError::UndefinedArithmetic{c.site}));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(entries_of(*r), c.expected);
    EXPECT_EQ(r->length(), 100u);
  }
}

TEST(FingerprintValues, CountLengthsAndTotals) {
  const Counts32 ten(10);
  // Index 9 is the last one of length 10, and reading it unset gives 0 rather than an error. Index
  // 10 is already outside.
  EXPECT_EQ(ten.value(9), 0);
  EXPECT_EQ(ten.value(10).error(), FingerprintError(FingerprintError::SparseIndexOutOfRange{10, 10}));
  const Counts32 other(11);
  // The length check comes before any work on entries: both vectors are empty and the four
  // operations still fail, left length first.
  for (auto r : {ten.fuzzy_and(other), ten.fuzzy_or(other), ten.with_added(other), ten.with_subtracted(other)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), FingerprintError(FingerprintError::BitLengthMismatch{10, 11}));
  }

  // The largest length stands for the whole index range, its largest index included.
  Counts32 whole(Counts32::k_unbounded);
  EXPECT_TRUE(whole.set_value(Counts32::k_unbounded, 4));
  EXPECT_EQ(whole.value(Counts32::k_unbounded), 4);
  SparseCountFingerprint wide(SparseCountFingerprint::k_unbounded);
  EXPECT_TRUE(wide.set_value(SparseCountFingerprint::k_unbounded, 1));

  Counts32 v(10);
  EXPECT_TRUE(v.set_value(3, 5));
  // Writing 0 removes the entry instead of storing it, unlike a scalar operation whose result is
  // 0.
  EXPECT_TRUE(v.set_value(3, 0));
  EXPECT_TRUE(v.counts().empty());
  EXPECT_TRUE(v.set_value(3, -2));
  // The flag picks absolute values: the single count -2 totals -2 without it and 2 with it.
  EXPECT_EQ(v.total_value(false), -2);
  EXPECT_EQ(v.total_value(true), 2);

  // The running sum is checked entry by entry, so it fails although the whole sum would fit.
  const Counts32 partial = counts_of(10, {{1, k_int_max}, {2, 1}, {3, -10}});
  // Index 1 brings the sum to 2147483647 and the 1 at index 2 overflows it before the -10 is
  // reached, although the total would be 2147483638.
  EXPECT_EQ(partial.total_value(false).error(),
            FingerprintError(FingerprintError::UndefinedArithmetic{"SparseIntVect::getTotalVal accumulation"}));
  EXPECT_EQ(counts_of(10, {{1, k_int_min}}).total_value(true).error(),
            FingerprintError(FingerprintError::UndefinedArithmetic{"SparseIntVect::getTotalVal abs"}));
}

}  // namespace
}  // namespace quillmere::fingerprints
