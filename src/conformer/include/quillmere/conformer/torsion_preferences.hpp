// Experimental torsion preferences and basic-knowledge records: the published SMARTS tables,
// compiled once per process, matched against a fragment to give at most one torsion per bond,
// and the improper and flat-ring records of trigonal centres and sp2 rings.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/conformer/run_records.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer {

using errors::TorsionPreferenceError;

/// One line of a table: its query (or the reader's message when the SMARTS does not read), the
/// coefficients, its position among the table's patterns and the query atoms mapped 1 to 4.
struct TorsionPattern {
  std::optional<model::QueryGraph> query;
  std::string query_error;
  std::string smarts;
  std::array<double, 6> force_constants{};
  std::array<std::int32_t, 6> signs{};
  std::uint64_t index = 0;
  std::array<std::uint64_t, 4> mapped_atoms{};
};
using TorsionPatternTable = std::vector<TorsionPattern>;

/// Reads a table text (lines at LF, a CR before it dropped, lines starting with "#" skipped).
[[nodiscard]] Result<TorsionPatternTable, TorsionPreferenceError> compile_torsion_table(std::string_view text);

/// The compiled table of a combination of texts, shared by every caller of the process.
[[nodiscard]] Result<std::shared_ptr<const TorsionPatternTable>, TorsionPreferenceError> torsion_table_for(
    std::uint32_t et_version, bool small_rings, bool macrocycles);

struct TorsionPreferenceOptions {
  bool use_exp_torsion_angle_prefs = false;
  bool use_small_ring_torsions = false;
  bool use_macrocycle_torsions = false;
  bool use_basic_knowledge = false;
  std::uint32_t et_version = 2;
};

/// One accepted experimental torsion: its atoms, central bond and the pattern that gave it.
struct TorsionMatchDetail {
  std::array<std::uint64_t, 4> atoms{};
  std::uint64_t bond_index = 0;
  model::QueryGraph query;
  std::string smarts;
  std::array<double, 6> force_constants{};
  std::array<std::int32_t, 6> signs{};
  std::uint64_t index = 0;
  std::array<std::uint64_t, 4> mapped_atoms{};
};

/// Fills the workspace's torsion and improper lists (emptied first) from the hybridisation stored
/// on the atoms; atoms flagged fixed in the workspace keep a torsion whose four atoms are all
/// fixed from being set. When `details` is given it is emptied and receives one entry per
/// accepted experimental torsion, in the order they were accepted.
[[nodiscard]] Result<void, TorsionPreferenceError> match_torsion_preferences(
    const model::Topology& topology, const core::SourceRingInfo& rings, const core::ValenceRows& valence,
    EmbedWorkspace& workspace, const TorsionPreferenceOptions& options,
    std::vector<TorsionMatchDetail>* details = nullptr);

}  // namespace quillmere::conformer
