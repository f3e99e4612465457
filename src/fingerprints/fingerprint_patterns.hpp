// The built-in SMARTS tables of the fingerprints that search (generated from
// data/fingerprint_patterns.toml), and the process-wide cells that hold them compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillmere::fingerprints::detail {

inline constexpr std::size_t k_feature_pattern_count = 6;
inline constexpr std::size_t k_maccs_key_row_count = 136;
inline constexpr std::size_t k_pattern_fingerprint_query_count = 13;

/// A MACCS key set once the match count of a row reaches `count`.
struct MaccsKeyThreshold {
  std::uint32_t count;
  std::uint32_t key;
};

/// One matched MACCS key. Without thresholds (`threshold_count` 0) one match sets `key`; otherwise
/// the rows `first_threshold ..` of `k_maccs_thresholds` say which counts set which keys.
struct MaccsKeyRow {
  std::uint32_t key;
  std::string_view smarts;
  std::uint32_t first_threshold;
  std::uint32_t threshold_count;
};

extern const std::array<std::string_view, k_feature_pattern_count> k_feature_pattern_smarts;
extern const std::array<MaccsKeyThreshold, 21> k_maccs_thresholds;
extern const std::array<MaccsKeyRow, k_maccs_key_row_count> k_maccs_key_rows;
/// Per atomic number, up to two keys its presence sets (0: none).
extern const std::array<std::array<std::uint8_t, 2>, 256> k_maccs_element_keys;
extern const std::array<std::string_view, k_pattern_fingerprint_query_count> k_pattern_fingerprint_smarts;

}  // namespace quillmere::fingerprints::detail
