// Generic groups: the checks behind generic query-atom labels such as "Alkyl" or "HAR", each
// deciding whether the substituent at a matched target atom is of the labelled kind.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmere/search/substruct_match.hpp"

namespace quillmere::search {

/// The test of one group kind: (target, start atom, mask of the atoms the match uses) -> whether the
/// substituent reached from the start atom, away from the masked atoms, is of that kind.
using GenericGroupCheck = bool (*)(const MatchTarget& target, std::uint64_t start, std::vector<std::uint8_t> mask);

/// One row of the label table. A row that accepts hydrogen is also satisfied by a terminal hydrogen.
struct GenericGroup {
  std::string_view long_label;
  std::string_view short_label;
  bool accepts_hydrogen;
  GenericGroupCheck check;

  [[nodiscard]] bool matches(const MatchTarget& target, std::uint64_t start, std::vector<std::uint8_t> mask) const;
};

/// The row that a long or short label selects (case-sensitive), or null for any other text.
[[nodiscard]] const GenericGroup* find_generic_group(std::string_view label) noexcept;

}  // namespace quillmere::search
