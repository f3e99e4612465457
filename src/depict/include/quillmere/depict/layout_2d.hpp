// The 2D layout of a molecule: parameters, the driver, and the stages it runs (fragment
// embedding, collision removal, sampling, arrangement) for callers and tests that run them alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "quillmere/depict/embedded_fragment.hpp"

namespace quillmere::model {
class PropertyStore;
struct Conformer2D;
}  // namespace quillmere::model

namespace quillmere::depict {

using errors::Coordinate2DError;

struct Coordinate2DParams {
  std::map<std::uint64_t, Vec2> coordinate_map{};  // prescribed points, ascending by atom
  std::uint32_t flips_per_sample = 0;
  std::uint32_t samples = 0;
  std::int32_t sample_seed = 0;  // above 0: reseed the depiction generator per sampled fragment
  bool canonical_orientation = false;
  bool clear_existing_2d = true;  // read by the caller that stores the conformer
  bool permute_degree_four = false;
  bool force_rdkit = false;  // accepted and ignored: there is one layout
  bool use_ring_templates = false;
  friend bool operator==(const Coordinate2DParams&, const Coordinate2DParams&) = default;
};

/// A layout of the molecule with id 0 and no properties; the inputs are only read.
[[nodiscard]] Result<model::Conformer2D, Coordinate2DError> compute_2d_coordinates(
    const model::Topology& topology, const model::PropertyStore& properties, const Coordinate2DParams& params);

struct RingSystemTemplateLibrary;  // quillmere/depict/ring_templates.hpp

/// One fragment per ring system, each laid out and set up for growth.
[[nodiscard]] Result<std::vector<EmbeddedFragment>, Coordinate2DLayoutError> embed_ring_systems(
    const model::Topology& topology, const core::SourceRingInfo& ring_info, const std::set<std::uint64_t>& fixed_atoms,
    bool use_ring_templates, const RingSystemTemplateLibrary& templates);

/// Seeds and grows fragments until every atom is in exactly one; each comes back done.
[[nodiscard]] Result<std::vector<EmbeddedFragment>, Coordinate2DError> embed_molecule_fragments(
    const model::Topology& topology, const core::SourceRingInfo& ring_info, const Coordinate2DParams& params);

/// Topological distances between atoms, 1e8 for unreachable pairs. A row is found by
/// breadth-first search when asked for, and only the rows of the last few atoms asked about are
/// kept, so the memory stays linear in the atoms: a caller with many atoms to ask from asks them
/// one after another.
class GraphDistances {
 public:
  explicit GraphDistances(const model::Topology& topology) : topology_(&topology) {}
  [[nodiscard]] double at(std::uint64_t a, std::uint64_t b) const;

 private:
  struct Row {
    std::uint64_t source = 0;
    std::vector<std::uint32_t> steps;  // by atom; the largest value for atoms not reached
  };
  const model::Topology* topology_;
  mutable std::vector<Row> rows_;  // the latest asked first
};
[[nodiscard]] GraphDistances graph_distances(const model::Topology& topology);

/// Atom pairs too close (and, with crossings, one pair per crossing bond pair); rewrites densities.
[[nodiscard]] std::vector<std::pair<std::uint64_t, std::uint64_t>> find_collisions(EmbeddedFragment& fragment,
                                                                                   const GraphDistances& d,
                                                                                   bool include_crossings);
/// `start` and every atom reached from it without passing `excluded`, depth first.
[[nodiscard]] std::vector<std::uint64_t> collect_side(const model::Topology& topology, std::uint64_t start,
                                                      std::uint64_t excluded);
/// Mirrors the smaller side of an acyclic bond across it.
[[nodiscard]] Result<void, Coordinate2DLayoutError> flip_about_bond(EmbeddedFragment& fragment, std::uint64_t bond,
                                                                    bool flip_end);
[[nodiscard]] Result<void, Coordinate2DLayoutError> remove_collisions_by_bond_flips(EmbeddedFragment& fragment);
[[nodiscard]] Result<void, Coordinate2DLayoutError> open_collision_angles(EmbeddedFragment& fragment);
[[nodiscard]] Result<void, Coordinate2DLayoutError> shorten_collision_bonds(EmbeddedFragment& fragment);
[[nodiscard]] Result<void, Coordinate2DLayoutError> shorten_terminal_bond(EmbeddedFragment& fragment,
                                                                          std::uint64_t atom);

/// The process-wide generator of the sampling: next = state x 48271 mod (2^31 - 1), state 42 at
/// start. Callers hold `depiction_rng_lock` while drawing.
class DepictionRng {
 public:
  [[nodiscard]] std::uint32_t state() const noexcept { return state_; }
  void seed(std::uint32_t state) noexcept { state_ = state; }
  std::uint32_t draw() noexcept;
  /// An index in [0, count); count = 1 draws nothing.
  std::uint64_t uniform_index(std::uint64_t count) noexcept;
  /// A real in [0, 1).
  double uniform_real() noexcept;

 private:
  std::uint32_t state_ = 42;
};

/// Random flips (and degree-four swaps) per sample; the least crowded layout seen is kept.
[[nodiscard]] Result<void, Coordinate2DLayoutError> sample_flips_and_permutations(EmbeddedFragment& fragment,
                                                                                  std::uint32_t flips_per_sample,
                                                                                  std::uint32_t samples,
                                                                                  std::int32_t sample_seed,
                                                                                  bool permute_degree_four);
/// Sum over atom pairs of 1/d^2 (1000 for coincident atoms).
[[nodiscard]] Result<double, Coordinate2DLayoutError> density_score(const EmbeddedFragment& fragment);
/// The state of the process-wide generator, for tests of its sequence.
[[nodiscard]] std::uint32_t depiction_rng_state();

/// Optional turning along x, then the fragments side by side.
void arrange_fragments(std::vector<EmbeddedFragment>& fragments, bool canonical_orientation, std::uint64_t map_entries);
/// Checks the map's atoms; a one-entry map moves the whole layout onto its point.
[[nodiscard]] Result<void, Coordinate2DLayoutError> apply_coordinate_map(std::uint64_t atom_count,
                                                                         std::vector<EmbeddedFragment>& fragments,
                                                                         const std::map<std::uint64_t, Vec2>& map);

}  // namespace quillmere::depict
