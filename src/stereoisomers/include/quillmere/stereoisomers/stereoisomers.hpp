// Stereoisomer counting and lazy enumeration: the stereo flippers of a molecule, the bit patterns
// that set them, the random sources that sample patterns, and the seeded generator that draws
// exactly what Python's `random` module draws.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/stereoisomers.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::stereoisomers {

using errors::StereoisomerError;

// ---- Integers of any size -----------------------------------------------------------------------

/// A non-negative integer of any size: little-endian 64-bit digits without a leading zero digit, so
/// 0 is the empty list and equal values have equal digit lists.
using BigDigits = std::vector<std::uint64_t>;

/// A signed integer of any size; zero is never negative.
struct BigInt {
  bool negative = false;
  BigDigits magnitude{};

  friend bool operator==(const BigInt&, const BigInt&) = default;
};

/// 2^n.
[[nodiscard]] BigDigits big_power_of_two(std::uint64_t n);
/// Removes leading zero digits.
void big_normalize(BigDigits& value) noexcept;
/// Decimal text, with a leading "-" for a negative value.
[[nodiscard]] std::string big_decimal(const BigDigits& value);
[[nodiscard]] std::string big_decimal(const BigInt& value);

// ---- Random sources -------------------------------------------------------------------------------

/// Supplies random patterns to a sampling enumeration (the Python binding wraps a callable).
class RandomBitsProvider {
 public:
  virtual ~RandomBitsProvider() = default;
  /// A value meant to lie below 2^bit_count (the enumeration does not check it), or a failure text.
  [[nodiscard]] virtual std::expected<BigDigits, std::string> random_bits(std::uint64_t bit_count) = 0;
};

/// A provider shared by options and enumerations: calls are serialised by a mutex that is poisoned
/// when a call leaves by an exception, and stays poisoned.
class SharedRandomBits {
 public:
  explicit SharedRandomBits(std::unique_ptr<RandomBitsProvider> provider) noexcept : provider_(std::move(provider)) {}

  /// Calls the provider under the mutex. A failure text becomes `RandomBitsSource`; a poisoned
  /// mutex gives `RandomSourcePoisoned` without calling.
  [[nodiscard]] Result<BigDigits, StereoisomerError> draw(std::uint64_t bit_count);
  [[nodiscard]] bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::unique_ptr<RandomBitsProvider> provider_;
};

/// Where sampled patterns come from: a shared provider or an integer seed of the built-in generator.
struct StereoisomerRandomSource {
  std::variant<std::shared_ptr<SharedRandomBits>, BigInt> value;

  [[nodiscard]] static StereoisomerRandomSource random_bits(std::unique_ptr<RandomBitsProvider> provider);
  [[nodiscard]] static StereoisomerRandomSource integer_seed(BigInt seed) { return {std::move(seed)}; }
  /// "RandomBits(..)" or "IntegerSeed(" + the seed in decimal + ")".
  [[nodiscard]] std::string debug_text() const;
};

/// What an enumeration varies, how many isomers it hands out and how it samples.
struct StereoisomerOptions {
  std::optional<StereoisomerRandomSource> random_source{};
  std::uint64_t max_isomers = 1024;  // 0: no cap; above it patterns are sampled
  bool try_embedding = false;
  bool only_unassigned = true;
  bool only_stereo_groups = false;
  bool unique = true;
};

// ---- The generator of Python's `random` module ----------------------------------------------------

struct Mt19937 {
  std::array<std::uint32_t, 624> state{};
  std::uint32_t index = 624;  // 624: regenerate before the next output

  [[nodiscard]] std::uint32_t next_u32() noexcept;
};

/// The state Python's `random.seed(n)` gives for an int n (only its magnitude counts).
[[nodiscard]] Mt19937 mt19937_seed_from_integer(const BigDigits& magnitude);
/// `random.getrandbits(n)`.
[[nodiscard]] BigDigits getrandbits(Mt19937& generator, std::uint64_t bit_count);
/// Python's hash of the tuple of sorted (degree, atomic number) pairs of the atoms: the seed used
/// when no random source is given, independent of atom order.
[[nodiscard]] std::int64_t molecule_seed_hash(const model::Topology& topology);

// ---- Flippers, count and enumeration ------------------------------------------------------------

/// A molecule as the enumeration takes and hands it out.
struct StereoisomerRecord {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::PropertyStore props;  // the molecule-level store
};

/// One element an enumeration varies, driven by one bit of a pattern.
struct StereoFlipper {
  enum class Kind : std::uint8_t { Atom, Bond, Group };
  Kind kind = Kind::Atom;
  std::uint64_t index = 0;                                            // atom or bond row; unused for a group
  std::vector<std::pair<std::uint64_t, types::ChiralTag>> members{};  // a group's atoms and their tags
};

/// The flippers of `topology`: potential tetrahedral centres (with the ring atoms the search ties
/// whose mark the perception keeps) and double bonds (unspecified ones only, with
/// `only_unassigned`), then, with `only_unassigned`, one per OR or AND stereo group that has
/// members. May give a double bond found without stereo atoms its controlling atoms.
[[nodiscard]] Result<std::vector<StereoFlipper>, StereoisomerError> collect_stereo_flippers(model::Topology& topology,
                                                                                            bool only_unassigned,
                                                                                            bool only_stereo_groups);

/// 2^(number of flippers) of a copy of `topology`; the input is not changed.
[[nodiscard]] Result<BigDigits, StereoisomerError> stereoisomer_count(const model::Topology& topology,
                                                                      bool only_unassigned, bool only_stereo_groups);

class EnumerationState;

/// The lazy state of one enumeration. Each `next` hands out one isomer, an error (once; the
/// enumeration then ends) or the end (nothing).
class StereoisomerEnumeration {
 public:
  explicit StereoisomerEnumeration(std::unique_ptr<EnumerationState> state) noexcept;
  StereoisomerEnumeration(StereoisomerEnumeration&&) noexcept;
  StereoisomerEnumeration& operator=(StereoisomerEnumeration&&) noexcept;
  ~StereoisomerEnumeration();

  [[nodiscard]] Result<std::optional<StereoisomerRecord>, StereoisomerError> next();
  [[nodiscard]] std::uint64_t yielded() const noexcept;
  /// Whether the enumeration ended because the embedding check had spent its budget (below)
  /// before the patterns or `max_isomers` ran out.
  [[nodiscard]] bool embedding_budget_spent() const noexcept;

 private:
  std::unique_ptr<EnumerationState> state_;
};

/// The embedding check's budget over one enumeration, counted in attempts times atoms of the
/// embedded candidates it rejected (a rejected candidate used all of its attempts, ten per atom):
/// two rejected embeddings of the molecule, and at least this floor, so that small molecules may
/// reject many isomers while a large one, where each rejection costs minutes, ends after two.
inline constexpr std::uint64_t k_embedding_budget_floor = 20'000'000;

/// Prepares the enumeration on copies of the topology, coordinates and properties of `input` (which
/// is only read): "_CIPCode" removed from the
/// atoms, wavy and either-double directions cleared, flippers collected. `external` (when given)
/// samples in place of the options' random source. With `try_embedding` an isomer is handed out
/// only when one conformer of it with hydrogens can be embedded; it then gains that conformer's
/// rows of its own atoms as a new 3D conformer.
/// `embedding_budget_floor` is the least budget of the embedding check (see below); tests lower it.
[[nodiscard]] Result<StereoisomerEnumeration, StereoisomerError> enumerate_stereoisomers(
    const core::MoleculeRef& input, const StereoisomerOptions& options,
    std::unique_ptr<RandomBitsProvider> external = nullptr,
    std::uint64_t embedding_budget_floor = k_embedding_budget_floor);

/// How many times in a row a sampler may draw patterns it has drawn before until it gives up with
/// `RandomBitsSource`: generous enough that a fair source almost never reaches it.
[[nodiscard]] std::uint64_t repeated_draw_limit(std::uint64_t bit_count) noexcept;

/// How many sampled candidates in a row may turn out duplicates (with `unique`) before a sampling
/// enumeration ends: the sample then holds what a fair source finds.
[[nodiscard]] constexpr std::uint64_t sampled_duplicate_limit() noexcept { return 4096; }

}  // namespace quillmere::stereoisomers
