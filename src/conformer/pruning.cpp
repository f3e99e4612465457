// RMS pruning: self matches of the heavy-atom graph (through hydrogen removal, the alignment query
// and the substructure search) and the superposition test of one conformer against the kept ones.
#include "quillmere/conformer/pruning.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "quillmere/alignment/molecule.hpp"
#include "quillmere/alignment/superpose.hpp"
#include "quillmere/alignment/symmetrize.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::conformer {
namespace {

using errors::ConformerPruningError;
using errors::EmbeddingError;

// Lifts a pruning error into the embedding error type, boxed, so every failure in the self-match
// code below leaves by one route.
EmbeddingError pruning(ConformerPruningError e) { return EmbeddingError::Pruning{errors::Box(std::move(e))}; }

std::string atom_text(AtomId id) { return "AtomId(" + std::to_string(types::index(id)) + ")"; }
std::string atom_text(std::uint64_t id) { return "AtomId(" + std::to_string(id) + ")"; }

// The debug form the caller prints for a hydrogen that stayed.
std::string notice_text(const core::HydrogenRemovalWarning& w) {
  using Kind = core::HydrogenRemovalWarningKind;
  // The meaning of this index depends on the kind: the two neighbour notices print it as an atom,
  // the wedged-bond notice as a bond, and the isolated-hydrogen notice ignores it.
  const std::uint64_t other = w.other.value_or(0);
  switch (w.kind) {
    case Kind::NoNeighbors:
      return "IsolatedHydrogen { hydrogen: " + atom_text(w.hydrogen) + " }";
    case Kind::DummyNeighbor:
      return "DummyAtomNeighbor { hydrogen: " + atom_text(w.hydrogen) + ", neighbor: " + atom_text(other) + " }";
    case Kind::NonTetrahedralNeighbor:
      return "NonTetrahedralStereoNeighbor { hydrogen: " + atom_text(w.hydrogen) + ", neighbor: " + atom_text(other) +
             " }";
    case Kind::WedgedBond:
      return "WedgedBond { hydrogen: " + atom_text(w.hydrogen) + ", bond: BondId(" + std::to_string(other) + ") }";
  }
  // Reached only when the kind holds none of the four enumerators, and then the notice is empty
  // text.
  return {};
}

// Matches the hydrogen-stripped molecule against itself and translates each match back to atom
// rows of the full molecule. Each resulting list is one way to pair the atoms of two conformers,
// so symmetric positions can be swapped when the conformers are compared.
Result<SelfMatches, EmbeddingError> symmetric_self_matches(const model::Topology& topology,
                                                           const model::PropertyStore& properties,
                                                           const EmbedParams& params) {
  // The removal works on a copy, so whatever it does to the properties stays out of the caller's
  // store.
  model::PropertyStore scratch = properties;
  core::RemoveHsParams remove;
  remove.sanitize = false;
  auto stripped = core::remove_hydrogens(topology, scratch, remove, std::nullopt);
  if (!stripped) return fail(pruning(ConformerPruningError::Hydrogens{std::move(stripped).error()}));
  SelfMatches out;
  // The notices travel in the result, so a caller sees them only when the matching below also
  // succeeds.
  for (const core::HydrogenRemovalWarning& w : stripped->warnings) out.notices.push_back(notice_text(w));

  // This is a reference into the removal result, which therefore has to stay alive and unmoved
  // until the matching is done.
  const model::Topology& heavy = stripped->topology;
  auto query = alignment::query_graph_from_topology(heavy);
  if (!query) {
    // A failed graph projection is unwrapped to its inner error; other alignment errors are passed
    // on whole as terminal-group errors.
    if (const auto* invalid = query.error().get_if<errors::AlignmentError::QueryGraph>())
      return fail(pruning(ConformerPruningError::Projection{invalid->inner}));
    return fail(pruning(ConformerPruningError::Terminal{std::move(query).error()}));
  }
  const search::MatchTarget target = search::MatchTarget::of(heavy);
  model::QueryGraph graph = *std::move(query);
  // Only the query is rewritten here. The target keeps the stripped molecule as it is, and both
  // still use the stripped atom numbering.
  if (params.symmetrize_conjugated_terminal_groups_for_pruning) {
    auto relaxed = alignment::symmetrize_terminal_groups(std::move(graph), target);
    if (!relaxed) return fail(pruning(ConformerPruningError::Terminal{std::move(relaxed).error()}));
    graph = *std::move(relaxed);
  }
  // The removal's own row table says where each stripped atom sits in the full molecule.
  const model::RowTable& full_row = stripped->remap.atom_new_to_old;
  search::SubstructMatchParams search_params;
  // Highly symmetric molecules can have a huge number of self matches, so the search is capped and
  // the later comparison tries at most 1000 pairings.
  search_params.max_matches = 1000;
  // All self matches cover the same atoms and differ only in their order, so removing duplicates
  // by atom set would discard the very permutations wanted here.
  search_params.uniquify = false;
  auto matches = search::find_substruct_matches_default(target, graph, search_params);
  if (!matches) return fail(pruning(ConformerPruningError::Match{std::move(matches).error()}));
  for (const search::MatchResult& match : *matches) {
    std::vector<std::uint64_t> list;
    list.reserve(match.atom_mapping.size());
    for (std::uint64_t stripped_atom : match.atom_mapping) {
      // A row is usable only if it exists in the table and has an old index. With full_row[2]
      // equal to 5, stripped atom 2 enters the list as 5.
      if (stripped_atom >= full_row.size() || !full_row[stripped_atom])
        return fail(pruning(ConformerPruningError::Input{"stripped match atom out of range"}));
      list.push_back(*full_row[stripped_atom]);
    }
    out.lists.push_back(std::move(list));
  }
  // A molecule should at least match itself, so an empty result is an error;
  // is_far_from_kept_conformers also refuses an empty set.
  if (out.lists.empty()) return fail(pruning(ConformerPruningError::Input{"expected match not found"}));
  return out;
}

// Picks the listed points in list order. The output is cleared first so one buffer can serve many
// calls, and after an error it may hold only part of the points.
Result<void, EmbeddingError> gather(std::span<const model::Point3D> points, const std::vector<std::uint64_t>& list,
                                    std::vector<model::Point3D>& out) {
  out.clear();
  for (std::uint64_t atom : list) {
    if (atom >= points.size()) return fail(EmbeddingError::Input{"atom index out of range"});
    out.push_back(points[atom]);
  }
  return {};
}

}  // namespace

// Without symmetry there is a single list in topology order, so each atom is compared only with
// itself. With symmetry the hydrogen removal decides which atoms take part, and
// only_heavy_atoms_for_rms is not consulted.
Result<SelfMatches, EmbeddingError> compute_self_matches(const model::Topology& topology,
                                                         const model::PropertyStore& properties,
                                                         const EmbedParams& params) {
  if (params.use_symmetry_for_pruning) return symmetric_self_matches(topology, properties, params);
  SelfMatches out;
  std::vector<std::uint64_t> list;
  for (const model::Atom& atom : topology.atoms()) {
    if (!params.only_heavy_atoms_for_rms || atom.element.atomic_number() != 1) list.push_back(types::index(atom.id));
  }
  out.lists.push_back(std::move(list));
  return out;
}

// Superposes the new points on each kept conformer under every self match and returns false at the
// first one that is too close. With no kept conformers in either span the answer is true.
Result<bool, EmbeddingError> is_far_from_kept_conformers(std::span<const model::Conformer3D> first,
                                                         std::span<const model::Conformer3D> second,
                                                         std::span<const model::Point3D> points, double threshold,
                                                         const std::vector<std::vector<std::uint64_t>>& matches) {
  if (matches.empty()) return fail(EmbeddingError::Input{"self matches must not be empty"});
  const std::size_t n = matches.front().size();
  std::vector<model::Point3D> reference;
  // The new points stay in the order of the first list and only the kept conformer is permuted,
  // since just the relative pairing matters.
  QM_TRY_VOID(gather(points, matches.front(), reference));
  // Comparing summed squared deviations with n times the squared threshold avoids a division and a
  // root per fit. For 10 atoms and a threshold of 0.5 the limit is 2.5, so a residual of 2.0, an
  // RMS of about 0.45, counts as too close.
  const double limit = static_cast<double>(n) * threshold * threshold;
  std::vector<model::Point3D> probe;
  for (const std::vector<std::uint64_t>& list : matches) {
    // Position i in the reference is paired with position i in the probe, so all lists must have
    // the same length.
    if (list.size() != n) return fail(EmbeddingError::Input{"bad pts size"});
    for (std::span<const model::Conformer3D> kept : {first, second}) {
      for (const model::Conformer3D& conformer : kept) {
        QM_TRY_VOID(gather(conformer.coords, list, probe));
        auto fit = alignment::superpose_points(reference, probe, std::nullopt, false, 50);
        if (!fit) return fail(EmbeddingError::Input{fit.error()});
        // The comparison is strict: a conformer exactly at the threshold still counts as far.
        if (limit > fit->residual) return false;
      }
    }
  }
  return true;
}

}  // namespace quillmere::conformer
