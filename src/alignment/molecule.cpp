// The probe's query graph, first-match and all-match atom maps, and molecule alignment.
#include "quillmere/alignment/molecule.hpp"

#include <set>
#include <utility>

#include "quillmere/alignment/symmetrize.hpp"

namespace quillmere::alignment {
namespace {

search::SubstructMatchParams first_match_params() {
  // One match is enough here, because `align_molecule` reads only the front of the match list.
  search::SubstructMatchParams p;
  p.max_matches = 1;
  p.uniquify = true;
  p.use_query_query_matches = true;
  p.recursion_possible = true;
  p.max_recursive_matches = 1000;
  p.num_threads = 1;
  return p;
}

search::SubstructMatchParams every_match_params(std::uint32_t max_matches) {
  // Uniqueness is off because two matches covering the same reference atoms in a different order
  // are different atom maps and can give different deviations. `max_matches` is passed on as the
  // caller gave it.
  search::SubstructMatchParams p;
  p.max_matches = max_matches;
  p.uniquify = false;
  p.use_query_query_matches = false;
  p.recursion_possible = true;
  p.max_recursive_matches = 1000;
  p.num_threads = 1;
  return p;
}

}  // namespace

Result<model::QueryGraph, AlignmentError> query_graph_from_topology(const model::Topology& topology) {
  model::QueryGraph graph;
  // Atoms are added in topology order, so query atom i is topology atom i. The match-to-map code
  // and the terminal-group relaxation both depend on this, so no atom may be skipped or reordered
  // here.
  graph.atoms.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    // The empty predicate tree marked `CarrierDerived` leaves matching to the element and charge
    // the atom itself carries.
    graph.atoms.push_back(model::QueryAtom{.id = atom.id,
                                           .identity = model::AtomIdentity::element(atom.element),
                                           .properties = atom.properties,
                                           .predicate = model::AtomPredicateTree{},
                                           .predicate_origin = model::PredicateOrigin::CarrierDerived});
  }
  graph.bonds.reserve(topology.bond_count());
  // A stored bond query becomes the row's own (deep-copied) predicate; other bonds match through
  // their own data.
  for (const model::Bond& bond : topology.bonds()) graph.bonds.push_back(model::QueryBond::from_bond(bond, {}));
  // Built from the finished bond list, so it has to follow the loop above; validation comes last
  // and sees the complete graph.
  graph.adjacency = model::build_query_adjacency(topology.atom_count(), graph.bonds);
  graph.stereo_groups.assign(topology.stereo_groups().begin(), topology.stereo_groups().end());
  auto valid = model::validate_query_graph(graph);
  if (!valid) return fail(AlignmentError::QueryGraph{std::move(valid).error()});
  return graph;
}

Result<AlignmentResult, AlignmentError> align_molecule(const model::Topology& probe,
                                                       std::span<const model::Conformer3D> probe_conformers,
                                                       const search::MatchTarget& reference,
                                                       std::span<const model::Conformer3D> reference_conformers,
                                                       const AlignmentSettings& settings) {
  // Both conformers are settled first, so a bad id or row count is reported without the cost of a
  // substructure search, and also when no match exists.
  QM_TRY(const std::size_t probe_index,
         select_conformer_checked(probe_conformers, settings.probe_conformer_id, probe.atom_count()));
  QM_TRY(const std::size_t reference_index,
         select_conformer_checked(reference_conformers, settings.reference_conformer_id,
                                  reference.topology->atom_count()));
  AtomMap map;
  if (settings.atom_map) {
    // Copied because the result hands the map back. Its indices are not checked here;
    // `align_mapped_points` does that before using them.
    map = *settings.atom_map;
  } else {
    // The query is used as built, without the terminal-group relaxation that `candidate_atom_maps`
    // can apply.
    QM_TRY(model::QueryGraph query, query_graph_from_topology(probe));
    auto matches = search::find_substruct_matches_default(reference, query, first_match_params());
    if (!matches) return fail(AlignmentError::Matching{std::move(matches).error()});
    if (matches->empty()) return fail(AlignmentError::NoSubstructureMatch{});
    const auto& mapping = matches->front().atom_mapping;
    map.reserve(mapping.size());
    // Entry i of the mapping is the reference atom matched by query atom i, which is also probe
    // atom i. A mapping of {4, 2} becomes the pairs (0, 4) and (1, 2), so weights on this path
    // need one entry per probe atom, in probe order.
    for (std::uint64_t i = 0; i < mapping.size(); ++i) map.push_back({i, mapping[i]});
  }
  std::optional<std::span<const double>> weights;
  // Only a view of the vector in `settings`, which outlives the fit.
  if (settings.weights) weights = *settings.weights;
  QM_TRY(MappedAlignment fit,
         align_mapped_points(probe_conformers[probe_index].coords, reference_conformers[reference_index].coords, map,
                             weights, settings.reflect, settings.max_iterations));
  // The map is moved out only now that the fit has read it. The conformers are not changed: the
  // caller receives the transform and has to apply it.
  return AlignmentResult{.atom_map = std::move(map), .rmsd = fit.rmsd, .transform = fit.transform};
}

Result<std::vector<AtomMap>, AlignmentError> matched_atom_maps(const model::QueryGraph& probe_query,
                                                               const model::Topology& probe,
                                                               const search::MatchTarget& reference,
                                                               std::uint32_t max_matches, bool ignore_hydrogens) {
  auto matches = search::find_substruct_matches_default(reference, probe_query, every_match_params(max_matches));
  if (!matches) return fail(AlignmentError::Matching{std::move(matches).error()});
  if (matches->empty()) return fail(AlignmentError::NoSubstructureMatch{});
  std::vector<AtomMap> maps;
  maps.reserve(matches->size());
  // A repeated map would give a bit-identical fit, and the first of equal deviations wins anyway,
  // so dropping repeats changes no result; it keeps hydrogen permutations from multiplying the work.
  std::set<AtomMap> seen;
  for (const search::MatchResult& match : *matches) {
    AtomMap map;
    map.reserve(match.atom_mapping.size());
    bool dropped = false;
    // The same i indexes the mapping and the probe's atoms, which holds only for a query that
    // mirrors `probe` row for row. Skipping hydrogens leaves gaps in the probe indices: for atoms
    // C, H, C the pairs kept are those of 0 and 2.
    for (std::uint64_t i = 0; i < match.atom_mapping.size(); ++i) {
      // Hydrogens take part in the match but not in the fit.
      if (ignore_hydrogens && i < probe.atom_count() && probe.atoms()[i].element.atomic_number() == 1) {
        dropped = true;
        continue;
      }
      map.push_back({i, match.atom_mapping[i]});
    }
    // The three hydrogens of a methyl group can be permuted in 6 ways, giving 6 matches but one
    // map. `max_matches` was applied in the search, before this step, so such repeats count
    // towards the limit. `insert` stores a copy, which leaves `map` intact for the move below.
    if (dropped && !seen.insert(map).second) continue;
    maps.push_back(std::move(map));
  }
  return maps;
}

Result<std::span<const AtomMap>, AlignmentError> candidate_atom_maps(
    const search::MatchTarget& probe, const search::MatchTarget& reference, std::span<const AtomMap> caller_maps,
    std::uint32_t max_matches, bool symmetrize, bool ignore_hydrogens, std::vector<AtomMap>& owned) {
  // Caller maps skip matching altogether, so `symmetrize`, `ignore_hydrogens` and `max_matches`
  // have no effect on them, and `owned` stays untouched.
  if (!caller_maps.empty()) return caller_maps;
  QM_TRY(model::QueryGraph query, query_graph_from_topology(*probe.topology));
  if (symmetrize) {
    QM_TRY(model::QueryGraph relaxed, symmetrize_terminal_groups(std::move(query), probe));
    // `query` was moved from in the call above and is usable again only after this assignment.
    query = std::move(relaxed);
  }
  QM_TRY(owned, matched_atom_maps(query, *probe.topology, reference, max_matches, ignore_hydrogens));
  // The span points into `owned`, so the caller must keep that vector alive and unmodified while
  // it uses the maps.
  return std::span<const AtomMap>(owned);
}

Result<AlignmentResult, AlignmentError> best_alignment(const search::MatchTarget& probe,
                                                       std::span<const model::Conformer3D> probe_conformers,
                                                       const search::MatchTarget& reference,
                                                       std::span<const model::Conformer3D> reference_conformers,
                                                       const BestAlignmentSettings& settings) {
  // Declared before `maps`, which may view it, and kept until the last call returns.
  std::vector<AtomMap> owned;
  QM_TRY(const std::span<const AtomMap> maps,
         candidate_atom_maps(probe, reference, settings.atom_maps, settings.max_matches,
                             settings.symmetrize_conjugated_terminal_groups, settings.ignore_hydrogens, owned));
  QM_TRY(const std::size_t p,
         select_conformer_checked(probe_conformers, settings.probe_conformer_id, probe.topology->atom_count()));
  QM_TRY(const std::size_t r, select_conformer_checked(reference_conformers, settings.reference_conformer_id,
                                                       reference.topology->atom_count()));
  std::optional<std::span<const double>> weights;
  // Weights go by pair position, so their count must match the maps after hydrogens are dropped: a
  // matched methane with `ignore_hydrogens` leaves one pair and needs one weight, not five.
  if (settings.weights) weights = *settings.weights;
  return best_alignment_over_atom_maps(probe_conformers[p].coords, reference_conformers[r].coords, maps, weights,
                                       settings.reflect, settings.max_iterations, settings.num_threads);
}

Result<double, AlignmentError> coordinate_rmsd(const search::MatchTarget& probe,
                                               std::span<const model::Conformer3D> probe_conformers,
                                               const search::MatchTarget& reference,
                                               std::span<const model::Conformer3D> reference_conformers,
                                               const BestAlignmentSettings& settings) {
  std::vector<AtomMap> owned;
  // The literal `false` replaces `settings.ignore_hydrogens`. With maps from matching, the same
  // settings can therefore give longer maps here than in `best_alignment`, and weights that fit
  // one may be refused by the other: methane has five pairs here.
  QM_TRY(const std::span<const AtomMap> maps,
         candidate_atom_maps(probe, reference, settings.atom_maps, settings.max_matches,
                             settings.symmetrize_conjugated_terminal_groups, false, owned));
  QM_TRY(const std::size_t p,
         select_conformer_checked(probe_conformers, settings.probe_conformer_id, probe.topology->atom_count()));
  QM_TRY(const std::size_t r, select_conformer_checked(reference_conformers, settings.reference_conformer_id,
                                                       reference.topology->atom_count()));
  std::optional<std::span<const double>> weights;
  if (settings.weights) weights = *settings.weights;
  return coordinate_rmsd_over_atom_maps(probe_conformers[p].coords, reference_conformers[r].coords, maps, weights);
}

}  // namespace quillmere::alignment
