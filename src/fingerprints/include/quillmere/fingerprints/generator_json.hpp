// The JSON form of fingerprint settings: a document tree that keeps every scalar's literal text,
// the typed member reads, and the JSON and info-string forms of the parameter records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/atom_pair.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"

namespace quillmere::fingerprints {

using errors::FingerprintJsonError;

/// Documents nested deeper than this many arrays and objects are refused as `Parse`, so the tree,
/// which is built by recursion, stays within the stack.
inline constexpr std::uint32_t k_json_max_depth = 256;

struct JsonMember;

/// One JSON value: a string's unescaped text or a number's or literal's text as written (empty for
/// objects and arrays), and its children in document order (object members with their keys,
/// array elements with empty keys). A repeated key keeps its place but lookups find the first.
struct JsonNode {
  std::string value;
  std::vector<JsonMember> children;
  std::map<std::string, std::size_t, std::less<>> key_index;
  bool is_object = false;
  bool is_array = false;

  /// The first member called `key`, or nullptr.
  [[nodiscard]] const JsonNode* find(std::string_view key) const;
};

/// One child of a node: its key (empty for array elements) and its value.
struct JsonMember {
  std::string key;
  JsonNode value;
};

/// The whole text as one JSON value with only white space around it; any fault is `Parse` with its
/// line and column (from 1).
[[nodiscard]] Result<JsonNode, FingerprintJsonError> read_generator_json(std::string_view text);

/// The member `key` of `node` as an unsigned 32-bit number ("+" allowed, "-0" read as 0),
/// `fallback` when absent; anything else, a negative count included, is `Invalid` "{key} must be a
/// 32-bit integer".
[[nodiscard]] Result<std::uint32_t, FingerprintJsonError> read_json_u32(const JsonNode& node, std::string_view key,
                                                                        std::uint32_t fallback);
/// The member `key` as a boolean: 0, 1 (as numbers), "true" or "false"; `fallback` when absent;
/// anything else is `Invalid` "{key} must be a boolean".
[[nodiscard]] Result<bool, FingerprintJsonError> read_json_bool(const JsonNode& node, std::string_view key,
                                                                bool fallback);

/// The common arguments as one object text: countSimulation, fpSize, numBitsPerFeature,
/// includeChirality and countBounds, every scalar a JSON string, no white space.
[[nodiscard]] std::string write_generator_arguments_json(bool count_simulation, std::uint32_t fp_size,
                                                         std::uint32_t bits_per_feature, bool include_chirality,
                                                         const std::vector<std::uint32_t>& count_bounds);

/// A text as a JSON string body: quote, backslash and "/" escaped, control bytes as short escapes
/// or upper-case "\u00XX", every other byte unchanged.
void write_json_string(std::string& out, std::string_view text);

[[nodiscard]] std::string morgan_params_json(const MorganParams& params);
[[nodiscard]] std::string morgan_params_info(const MorganParams& params);
[[nodiscard]] std::string atom_pair_params_json(const AtomPairParams& params);
[[nodiscard]] std::string atom_pair_params_info(const AtomPairParams& params);
[[nodiscard]] std::string torsion_params_json(const TopologicalTorsionParams& params);
[[nodiscard]] std::string torsion_params_info(const TopologicalTorsionParams& params);
[[nodiscard]] std::string atom_pair_invariants_json(const AtomPairAtomInvariants& invariants);
[[nodiscard]] std::string atom_pair_invariants_info(const AtomPairAtomInvariants& invariants);

/// A new record read from `text` with `receiver`'s values as defaults: blank text (Unicode white
/// space) gives a copy of the receiver; otherwise the root object's members are read (the bound
/// list starts empty; a root that is no object has none) and a member that cannot be read as its
/// type fails with `Invalid`.
[[nodiscard]] Result<MorganParams, FingerprintJsonError> morgan_params_with_json(const MorganParams& receiver,
                                                                                 std::string_view text);
[[nodiscard]] Result<AtomPairParams, FingerprintJsonError> atom_pair_params_with_json(const AtomPairParams& receiver,
                                                                                      std::string_view text);
[[nodiscard]] Result<TopologicalTorsionParams, FingerprintJsonError> torsion_params_with_json(
    const TopologicalTorsionParams& receiver, std::string_view text);

/// The generator document of a Morgan generator: its arguments, environment and invariant choices.
/// Explicit feature patterns are written as SMARTS (a writer failure is `SmartsWrite`).
[[nodiscard]] Result<std::string, MorganGeneratorError> morgan_generator_json(const FingerprintGenerator& generator);
/// A Morgan generator read from its document, without the construction checks. Document faults are
/// `Json`; a feature pattern that does not read is `SmartsParse`.
[[nodiscard]] Result<FingerprintGenerator, MorganGeneratorError> morgan_generator_from_json(std::string_view text);
/// The generator document of a torsion generator (never a bond-invariants member).
[[nodiscard]] std::string torsion_generator_json(const FingerprintGenerator& generator);
[[nodiscard]] Result<FingerprintGenerator, FingerprintJsonError> torsion_generator_from_json(std::string_view text);

}  // namespace quillmere::fingerprints
