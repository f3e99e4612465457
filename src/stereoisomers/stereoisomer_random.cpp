// Random sources of stereoisomer sampling: integers of any size, the shared provider, MT19937 seeded
// and read as Python's `random` module does, and the default seed from the molecule's atoms.
#include <algorithm>
#include <bit>
#include <exception>
#include <string>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>

#include "quillmere/stereoisomers/stereoisomers.hpp"

namespace quillmere::stereoisomers {

// Only the top digit is non-zero, so the result needs no normalising: n = 0 gives {1}, n = 64
// gives {0, 1}.
BigDigits big_power_of_two(std::uint64_t n) {
  BigDigits out(n / 64 + 1, 0);
  out.back() = std::uint64_t{1} << (n % 64);
  return out;
}

void big_normalize(BigDigits& value) noexcept {
  while (!value.empty() && value.back() == 0) value.pop_back();
}

std::string big_decimal(const BigDigits& value) {
  boost::multiprecision::cpp_int n = 0;
  // The digits are little-endian, so the walk starts at the back: {5, 1} becomes 1 * 2^64 + 5. An
  // empty list leaves n at 0 and prints "0".
  for (auto it = value.rbegin(); it != value.rend(); ++it) {
    n <<= 64;
    n += *it;
  }
  return n.str();
}

std::string big_decimal(const BigInt& value) {
  std::string digits = big_decimal(value.magnitude);
  return value.negative && digits != "0" ? "-" + digits : digits;
}

// ---- Shared provider ----------------------------------------------------------------------------

namespace {

constexpr std::string_view k_poisoned_reason = "poisoned lock: another task failed inside";

// Marks the mutex poisoned when the provider call leaves by an exception.
class PoisonOnUnwind {
 public:
  // Exceptions already in flight are counted on entry, so a draw made during another unwinding
  // does not poison the mutex unless the provider itself throws.
  explicit PoisonOnUnwind(bool& poisoned) noexcept : poisoned_(poisoned), entry_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > entry_) poisoned_ = true;
  }

 private:
  bool& poisoned_;
  int entry_;
};

}  // namespace

Result<BigDigits, StereoisomerError> SharedRandomBits::draw(std::uint64_t bit_count) {
  // Declared outside the locked block, so the error is built and the digits are normalised after
  // the mutex is released.
  std::expected<BigDigits, std::string> value;
  {
    std::lock_guard lock(mutex_);
    if (poisoned_) return fail(StereoisomerError::RandomSourcePoisoned{errors::PoisonError{}});
    // Must come after the lock: locals are destroyed in reverse order, so `poisoned_` is written
    // while the mutex is still held. A returned failure text does not poison.
    PoisonOnUnwind guard(poisoned_);
    value = provider_->random_bits(bit_count);
  }
  if (!value)
    return fail(StereoisomerError::RandomBitsSource{.bit_count = bit_count, .message = std::move(value).error()});
  big_normalize(*value);
  return *std::move(value);
}

bool SharedRandomBits::poisoned() const {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

// Copies of the returned source share one provider, one mutex and one poisoned flag.
StereoisomerRandomSource StereoisomerRandomSource::random_bits(std::unique_ptr<RandomBitsProvider> provider) {
  return {std::make_shared<SharedRandomBits>(std::move(provider))};
}

std::string StereoisomerRandomSource::debug_text() const {
  if (const auto* seed = std::get_if<BigInt>(&value)) return "IntegerSeed(" + big_decimal(*seed) + ")";
  return "RandomBits(..)";
}

// ---- MT19937 as Python runs it ------------------------------------------------------------------

std::uint32_t Mt19937::next_u32() noexcept {
  constexpr std::uint32_t upper = 0x80000000u, lower = 0x7fffffffu, matrix = 0x9908b0dfu;
  if (index >= 624) {
    // Regenerates in place, so the rising order of k matters: from k = 227 on, (k + 397) % 624
    // reads words this pass has already replaced.
    for (std::size_t k = 0; k < 624; ++k) {
      const std::uint32_t y = (state[k] & upper) | (state[(k + 1) % 624] & lower);
      state[k] = state[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) != 0 ? matrix : 0u);
    }
    index = 0;
  }
  // The mixing from here on changes only the output; the stored word stays as it is for the next
  // regeneration.
  std::uint32_t y = state[index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

Mt19937 mt19937_seed_from_integer(const BigDigits& magnitude) {
  std::vector<std::uint32_t> key;
  for (std::uint64_t d : magnitude) {
    key.push_back(static_cast<std::uint32_t>(d));
    key.push_back(static_cast<std::uint32_t>(d >> 32));
  }
  while (!key.empty() && key.back() == 0) key.pop_back();
  // Zero top words are dropped because the key length steers the mixing below: 5 gives the key
  // {5}, not {5, 0}. Seed 0 still needs one word, as key[j] is read in every round.
  if (key.empty()) key.push_back(0);

  Mt19937 g;
  std::array<std::uint32_t, 624>& s = g.state;
  s[0] = 19650218u;
  for (std::uint32_t i = 1; i < 624; ++i) s[i] = 1812433253u * (s[i - 1] ^ (s[i - 1] >> 30)) + i;
  std::size_t i = 1, j = 0;
  // Enough rounds to use every key word, with j wrapping round a shorter key. Each step reads s[i
  // - 1], so i wraps to 1, never 0, after s[623] is carried into s[0].
  for (std::size_t k = std::max<std::size_t>(624, key.size()); k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= 624) {
      s[0] = s[623];
      i = 1;
    }
    if (j >= key.size()) j = 0;
  }
  // i goes on from where the first loop left it, which is 2 after 624 rounds; resetting it would
  // give another stream.
  for (std::size_t k = 623; k > 0; --k) {
    s[i] = (s[i] ^ ((s[i - 1] ^ (s[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
    ++i;
    if (i >= 624) {
      s[0] = s[623];
      i = 1;
    }
  }
  // Guarantees a state that is not all zero, from which the generator would only ever output
  // zeros.
  s[0] = 0x80000000u;
  g.index = 624;
  return g;
}

BigDigits getrandbits(Mt19937& generator, std::uint64_t bit_count) {
  // Returns without advancing the generator, and keeps a shift by 32 out of the branch below.
  if (bit_count == 0) return {};
  if (bit_count <= 32) {
    // Keeps the high bits of the output: 5 bits shift by 27 and give 0 to 31.
    BigDigits out{generator.next_u32() >> (32 - bit_count)};
    big_normalize(out);
    return out;
  }
  // Words are filled lowest first and only the last is cut: 70 bits take 3 words in 2 digits, the
  // last shifted right by 26.
  const std::uint64_t words = (bit_count - 1) / 32 + 1;
  BigDigits out((words + 1) / 2, 0);
  for (std::uint64_t w = 0; w < words; ++w) {
    std::uint32_t r = generator.next_u32();
    if (w == words - 1 && bit_count % 32 != 0) r >>= 32 - bit_count % 32;
    out[w / 2] |= std::uint64_t{r} << (32 * (w % 2));
  }
  big_normalize(out);
  return out;
}

// ---- Default seed -------------------------------------------------------------------------------

namespace {

// CPython's tuple hash (xxHash64 lanes) over lane values that are already hashes.
std::uint64_t tuple_hash(std::span<const std::uint64_t> lanes) noexcept {
  constexpr std::uint64_t p1 = 11400714785074694791ull, p2 = 14029467366897019727ull, p5 = 2870177450012600261ull;
  std::uint64_t acc = p5;
  for (std::uint64_t lane : lanes) {
    acc += lane * p2;
    acc = std::rotl(acc, 31);
    acc *= p1;
  }
  acc += static_cast<std::uint64_t>(lanes.size()) ^ 0x27d4eb2f1663b4b6ull;
  // CPython reserves -1, all bits set here, as the error value of a hash, so that result is
  // replaced.
  return acc == ~std::uint64_t{0} ? 1546275796u : acc;
}

}  // namespace

std::int64_t molecule_seed_hash(const model::Topology& topology) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  pairs.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    pairs.emplace_back(topology.neighbors(atom.id).size(), static_cast<std::uint64_t>(atom.element.atomic_number()));
  }
  // The tuple hash depends on lane order, so sorting is what makes the seed independent of atom
  // order.
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::uint64_t> lanes;
  lanes.reserve(pairs.size());
  for (const auto& [degree, z] : pairs) {
    const std::array<std::uint64_t, 2> pair{degree, z};  // small ints hash to themselves
    lanes.push_back(tuple_hash(pair));
  }
  return std::bit_cast<std::int64_t>(tuple_hash(lanes));
}

// 3 bits allow 64 * 8 = 512 repeats; from 16 bits on the limit stays at 4194304, which also keeps
// the shift in range.
std::uint64_t repeated_draw_limit(std::uint64_t bit_count) noexcept {
  // 64 times the pattern count (capped at 2^16 patterns): drawing the last unseen pattern of a
  // fair source fails this with probability about e^-64.
  return std::uint64_t{64} << std::min<std::uint64_t>(bit_count, 16);
}

}  // namespace quillmere::stereoisomers
