// Entries of canonical ranking: the whole graph, and a masked, optionally labelled part of it.
#include "quillmere/core/ranking/canonical_rank.hpp"

#include <algorithm>
#include <vector>

#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "ranking/rank_records.hpp"

namespace quillmere::core {
namespace {

using detail::RankView;

// How many rings hold each atom, for the entries that find the rings or take a ring state; and
// whether a ring holds it, for the entry that defers the counts.
struct AtomRingCounts {
  // Filled only by the entries that count up front or through the deferred counts; values from an
  // earlier call may remain until then.
  std::vector<std::uint32_t> counts;
  // One byte per atom, 1 when at least one ring bond ends at it.
  std::vector<std::uint8_t> on_ring;
};

// The member-row lengths of a ring state: how many of its rings hold each atom.
void member_counts(const SourceRingInfo& rings, std::vector<std::uint32_t>& counts) {
  // Every entry is overwritten after the resize, so reused storage needs no clearing. An atom
  // shared by two fused rings has a row of length 2 and gets the count 2.
  const auto& members = rings.atom_members();
  counts.resize(members.row_count());
  for (std::uint64_t a = 0; a < members.row_count(); ++a) counts[a] = static_cast<std::uint32_t>(members.row(a).size());
}

// The common tail of all entries: build the records, assign stereo groups, then refine. The order
// matters because refinement compares what the first two steps wrote. Empty masks and a null
// labels pointer stand for an unmasked, unlabelled graph.
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_records(const RankView& view,
                                                                 std::span<const std::uint8_t> atom_mask,
                                                                 std::span<const std::uint8_t> bond_mask,
                                                                 const MaskedRankInput* labels,
                                                                 std::span<const model::StereoGroup> stereo_groups,
                                                                 const RankOptions& options, AtomRanks storage = {}) {
  // The records are kept per thread, as every canonical write ranks.
  const platform::ThreadScratch<detail::RankRecords> kept(view.topology.atom_count() > platform::k_kept_atoms);
  detail::RankRecords& records = *kept;
  QM_TRY_VOID(detail::build_rank_atoms(records, view, atom_mask, bond_mask, options,
                                       labels ? labels->atom_symbols : std::nullopt,
                                       labels ? labels->bond_symbols : std::nullopt));
  // Stereo groups take part only together with chirality; with either option off, the groups
  // passed in are ignored.
  if (options.include_chirality && options.include_stereo_groups) detail::assign_stereo_groups(records, stereo_groups);
  return detail::refine_rank_partitions(view, records, options, std::move(storage));
}

}  // namespace

// For callers with nothing prepared: it counts the rings and assigns valences itself, then hands
// both to the overload that takes ring counts.
Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology, const RankOptions& options,
                                                       std::span<const std::uint32_t> written_keys,
                                                       std::span<const RankBondMark> bond_marks) {
  // An empty graph has no ranks, so it returns before any ring or valence work.
  if (topology.atom_count() == 0) return AtomRanks{};
  const platform::ThreadScratch<AtomRingCounts> rings(topology.atom_count() > platform::k_kept_atoms);
  QM_TRY_VOID(wrap_as<CanonicalRankError::RingFinding>(count_graph_rings(topology, rings->counts)));
  // Kept in a local because the call below only borrows its hydrogen row as a span. A valence
  // failure is reported as a ranking error of its own kind.
  QM_TRY(ValenceRows valence,
         wrap_as<CanonicalRankError::Valence>(assign_valences(ValenceGraph(topology), /*strict=*/false)));
  return rank_graph_atoms(topology, std::span<const std::uint32_t>(rings->counts), valence.implicit_hydrogens, options,
                          written_keys, bond_marks);
}

// For callers that already hold a ring state and hydrogens; it turns the member rows into counts,
// so no ring search runs.
Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology,
                                                       const SourceRingInfo& graph_rings,
                                                       std::span<const std::int32_t> implicit_hydrogens,
                                                       const RankOptions& options,
                                                       std::span<const std::uint32_t> written_keys,
                                                       std::span<const RankBondMark> bond_marks) {
  if (topology.atom_count() == 0) return AtomRanks{};
  const platform::ThreadScratch<AtomRingCounts> rings(topology.atom_count() > platform::k_kept_atoms);
  member_counts(graph_rings, rings->counts);
  return rank_graph_atoms(topology, std::span<const std::uint32_t>(rings->counts), implicit_hydrogens, options,
                          written_keys, bond_marks);
}

// The unmasked entries that have full ring counts meet here. The view only borrows the spans, so
// they must stay alive until the ranks are returned.
Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology,
                                                       std::span<const std::uint32_t> ring_counts,
                                                       std::span<const std::int32_t> implicit_hydrogens,
                                                       const RankOptions& options,
                                                       std::span<const std::uint32_t> written_keys,
                                                       std::span<const RankBondMark> bond_marks) {
  if (topology.atom_count() == 0) return AtomRanks{};
  // Empty masks: every atom and bond in play.
  const RankView view{topology, ring_counts, implicit_hydrogens, written_keys, bond_marks};
  return rank_records(view, {}, {}, nullptr, topology.stereo_groups(), options);
}

// Needs only to know which bonds lie on rings. Full ring counts are left to the deferred object,
// so they can be worked out later if ranking asks for them.
Result<AtomRanks, CanonicalRankError> rank_graph_atoms_on_ring_bonds(
    const model::Topology& topology, std::span<const std::uint8_t> ring_bonds,
    std::span<const std::int32_t> implicit_hydrogens, const RankOptions& options,
    std::span<const std::uint32_t> written_keys, std::span<const RankBondMark> bond_marks, AtomRanks storage) {
  const std::uint64_t n = topology.atom_count();
  if (n == 0) return AtomRanks{};
  // Deferred counting has no error path back through this function, so the graph must be one whose
  // count cannot fail. The flags are indexed by bond, hence one for each.
  QM_ASSERT(ring_bonds.size() == topology.bond_count() && graph_ring_counts_cannot_fail(topology));
  const platform::ThreadScratch<AtomRingCounts> rings(n > platform::k_kept_atoms);
  std::vector<std::uint8_t>& on_ring = rings->on_ring;
  // Resized and filled in place: a byte row's `assign` fills through a call of its own, which
  // costs more than the fill for the few atoms most graphs have.
  on_ring.resize(n);
  std::fill(on_ring.begin(), on_ring.end(), std::uint8_t{0});
  // An atom is on a ring exactly when a ring bond ends at it: a flagged bond between atoms 3 and 4
  // sets bytes 3 and 4, and a chain bond sets nothing.
  for (const model::Bond& b : topology.bonds()) {
    if (ring_bonds[index(b.id)] == 0) continue;
    on_ring[index(b.begin)] = 1;
    on_ring[index(b.end)] = 1;
  }
  // The view keeps a pointer to this local, which therefore has to live until rank_records()
  // returns.
  detail::DeferredRingCounts deferred{topology, rings->counts};
  // ring_counts stays empty here, with on_ring and deferred_counts supplied in its place.
  const RankView view{.topology = topology,
                      .ring_counts = {},
                      .implicit_hydrogens = implicit_hydrogens,
                      .written_keys = written_keys,
                      .bond_marks = bond_marks,
                      .deferred_counts = &deferred,
                      .on_ring = on_ring};
  return rank_records(view, {}, {}, nullptr, topology.stereo_groups(), options, std::move(storage));
}

// Checks every length before anything is indexed, then the valences of the atoms in the mask, then
// picks the source of the ring counts. A null rings pointer is allowed and means they are counted
// here.
Result<AtomRanks, CanonicalRankError> rank_masked_atoms(const model::Topology& topology, const MaskedRankInput& input,
                                                        const RankOptions& options, const ValenceRows& valence,
                                                        const SourceRingInfo* rings) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  if (input.atom_mask.size() != n)
    return fail(CanonicalRankError::AtomMaskLength{.expected = n, .actual = input.atom_mask.size()});
  if (input.bond_mask.size() != m)
    return fail(CanonicalRankError::BondMaskLength{.expected = m, .actual = input.bond_mask.size()});
  // Symbols are optional, but once given they need one entry per atom of the whole graph, not per
  // atom in the mask.
  if (input.atom_symbols && input.atom_symbols->size() != n) {
    return fail(CanonicalRankError::AtomSymbolLength{.expected = n, .actual = input.atom_symbols->size()});
  }
  if (input.bond_symbols && input.bond_symbols->size() != m) {
    return fail(CanonicalRankError::BondSymbolLength{.expected = m, .actual = input.bond_symbols->size()});
  }
  // Comes after the mask and symbol checks, so a mask of length 1 on an empty graph still fails,
  // while the valence rows are not checked for one.
  if (n == 0) return AtomRanks{};
  if (valence.explicit_valence.size() != n || valence.implicit_hydrogens.size() != n) {
    return fail(CanonicalRankError::PreparedValenceLength{.atom_count = n,
                                                          .explicit_len = valence.explicit_valence.size(),
                                                          .implicit_len = valence.implicit_hydrogens.size()});
  }
  // Row entries are read as the signed bytes the valence cache holds, so -1 marks a missing value.
  const auto missing = [](std::int32_t v) { return static_cast<std::int8_t>(v) < 0; };
  // Atoms outside the mask are skipped, so their valence entries may be missing.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!input.atom_mask[i]) continue;
    const auto& atom = topology.atoms()[i];
    const std::uint64_t row = index(atom.id);
    // An atom that takes no implicit hydrogens needs no entry for them; its explicit valence is
    // still required.
    const bool no_implicit = atom.properties.no_implicit;
    // The range test stands first so that the row lookups after it stay in bounds.
    if (row >= n || missing(valence.explicit_valence[row]) ||
        (!no_implicit && missing(valence.implicit_hydrogens[row]))) {
      return fail(CanonicalRankError::PreparedValenceInvalid{.atom_index = i});
    }
  }

  // Stays null unless the given ring state is usable, and null leads to a fresh count below.
  const SourceRingInfo* use = nullptr;
  if (rings != nullptr) {
    const std::uint64_t ra = rings->atom_members().row_count();
    const std::uint64_t rb = rings->bond_members().row_count();
    // Sizes are checked even for a state that is not initialized, so a mismatched one is an error
    // rather than a reason to recount.
    if (ra != n || rb != m) {
      return fail(CanonicalRankError::PreparedRingLength{
          .expected_atoms = n, .actual_atoms = ra, .expected_bonds = m, .actual_bonds = rb});
    }
    // A state that is not initialized, or whose find type is unknown, is passed over without an
    // error.
    if (rings->initialized() && rings->find_type() != RingFindType::Unknown) use = rings;
  }
  const platform::ThreadScratch<AtomRingCounts> ring_counts(n > platform::k_kept_atoms);
  if (use == nullptr) {
    QM_TRY_VOID(wrap_as<CanonicalRankError::RingFinding>(count_graph_rings(topology, ring_counts->counts)));
  } else {
    member_counts(*use, ring_counts->counts);
  }

  // A copy, so the caller's options stay as they were. Stereo groups are off, matching the empty
  // list passed below, and with the gate off ring stereo follows include_chirality alone, even
  // when the chirality pass is disabled.
  RankOptions adjusted = options;
  adjusted.include_stereo_groups = false;
  adjusted.gate_ring_stereo = false;
  const RankView view{topology, ring_counts->counts, valence.implicit_hydrogens, input.written_keys, input.bond_marks};
  // The input doubles as the labels, from which only the optional atom and bond symbols are taken.
  return rank_records(view, input.atom_mask, input.bond_mask, &input, {}, adjusted);
}

// Always computes the ring state anew and returns the ring error as it is, not wrapped in a
// ranking error as the entries above do.
Result<SourceRingInfo, RingError> ring_info_for_validated_graph(const model::Topology& topology) {
  return compute_ring_info_for_graph(RingGraphView::of(topology));
}

}  // namespace quillmere::core
