// The SGROUP and COLLECTION blocks of a V3000 connection table, and the KEY=VALUE items of a group
// line that fill one substance group.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "mol/v3000_ctab.hpp"
#include "mol/v3000_lines.hpp"

namespace quillmere::io::detail {

/// No limit on the number of groups a block may hold.
inline constexpr std::uint64_t k_unlimited_sgroups = std::numeric_limits<std::uint64_t>::max();

/// What the items of one group line (and of the DEFAULT line applied to it) work with.
struct SGroupItemContext {
  model::SubstanceGroup& group;
  std::optional<std::uint32_t>& parent_link;  // the sequence ID a PARENT item names
  const V3000Tables& tables;
  bool strict;
  // Rows already in the group's atom and bond lists, so membership tests cost the same at any size.
  std::unordered_set<std::uint64_t> member_atoms{};
  std::unordered_set<std::uint64_t> member_bonds{};
};

/// Applies the items of `text` (which begins with the blank before the first item) to the group.
/// Strict reading fails on the first bad item; lenient reading returns false (the group is invalid).
/// On a group line (`is_default` false) the keys applied are added to `parsed_keys`; DEFAULT items
/// (`is_default` true) whose key is in it are skipped.
[[nodiscard]] Result<bool, SdfReadError> parse_sgroup_labels(std::string_view text, std::uint64_t line_number,
                                                             SGroupItemContext& context, bool is_default,
                                                             std::set<std::string, std::less<>>& parsed_keys);

/// Reads the lines after "BEGIN SGROUP" up to "END SGROUP": the groups with compact ids in
/// ascending sequence ID and their parents resolved. Lenient reading drops invalid groups and those
/// whose parent is missing (with their descendants), and leaves a missing END line to the caller.
[[nodiscard]] Result<std::vector<model::SubstanceGroup>, SdfReadError> read_v3000_sgroup_block(
    V3000LineSource& source, std::uint64_t expected_count, const V3000Tables& tables, bool strict_parsing);

/// Reads the lines after "BEGIN COLLECTION" up to a line beginning with "END": the enhanced stereo
/// groups ("MDLV30/STEABS", "STEREL{n}", "STERAC{n}"); other collections are skipped.
[[nodiscard]] Result<std::vector<model::StereoGroup>, SdfReadError> read_v3000_collection_block(
    V3000LineSource& source, std::uint64_t atom_count, bool strict_parsing);

}  // namespace quillmere::io::detail
