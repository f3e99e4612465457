// The explicit valence and aromaticity of a query graph's atoms, for the writers of query atoms.
#include "graph/valence_steps.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::core {

using namespace valence_steps;  // NOLINT(google-build-using-namespace): the model's own steps

QueryValenceGraph::QueryValenceGraph(const model::QueryGraph& q) noexcept
    : atoms(q.atoms), bonds(q.bonds), adjacency(q.adjacency) {}

namespace {

// The adjacency row check on a query graph's per-atom lists; a missing list is an empty row.
[[nodiscard]] Result<std::span<const model::QueryNeighbor>, ValenceError> checked_query_row(const QueryValenceGraph& g,
                                                                                            AtomId atom) {
  // This check comes first so that a short adjacency list is read as an empty row only for an atom
  // that exists.
  if (index(atom) >= g.atoms.size()) return fail(ValenceError::AtomOutOfRange{atom, g.atoms.size()});
  if (index(atom) >= g.adjacency.size()) return std::span<const model::QueryNeighbor>{};
  const std::span<const model::QueryNeighbor> row = g.adjacency[index(atom)];
  // Every entry is checked before the row is returned, so callers can index `bonds` with its
  // entries without further checks.
  for (const auto& [neighbor, bond] : row) {
    if (neighbor >= g.atoms.size()) {
      return fail(ValenceError::AdjacencyAtomOutOfRange{atom, neighbor, g.atoms.size()});
    }
    if (bond >= g.bonds.size()) return fail(ValenceError::AdjacencyBondOutOfRange{atom, BondId{bond}, g.bonds.size()});
    const Bond& b = g.bonds[bond].bond;
    const AtomId other{neighbor};
    // A bond may be stored in either direction, but its two ends must be exactly this atom and the
    // listed neighbor.
    if (!((b.begin == atom && b.end == other) || (b.begin == other && b.end == atom))) {
      return fail(ValenceError::AdjacencyEndpointMismatch{atom, neighbor, BondId{bond}, b.begin, b.end});
    }
  }
  return row;
}

// The row must come from `checked_query_row`, as its bond numbers are used here unchecked.
[[nodiscard]] bool query_row_is_aromatic(const QueryValenceGraph& g,
                                         std::span<const model::QueryNeighbor> row) noexcept {
  for (const auto& entry : row) {
    const Bond& b = g.bonds[entry.second].bond;
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

}  // namespace

Result<bool, ValenceError> is_query_atom_aromatic_for_valence(const QueryValenceGraph& graph, AtomId atom) {
  if (index(atom) >= graph.atoms.size()) return fail(ValenceError::AtomOutOfRange{atom, graph.atoms.size()});
  // An atom marked aromatic is answered before its row is read, so a broken row is reported only
  // for an atom without the mark.
  if (graph.atoms[index(atom)].properties.is_aromatic) return true;
  QM_TRY(auto row, checked_query_row(graph, atom));
  return query_row_is_aromatic(graph, row);
}

Result<std::int32_t, ValenceError> compute_query_explicit_valence(const QueryValenceGraph& graph, AtomId atom) {
  QM_TRY(auto row, checked_query_row(graph, atom));
  double sum = 0.0;
  for (const auto& entry : row) {
    // A bond whose order counts only at its end adds zero when this atom is its begin.
    QM_TRY(double c, bond_valence_contribution(graph.bonds[entry.second].bond, atom));
    sum += c;
  }
  const model::QueryAtom& a = graph.atoms[index(atom)];
  const PeriodicTable& table = periodic_table();
  const std::uint8_t z = a.identity.atomic_number();
  QM_TRY(auto own, valences_of(table, z));
  int e = z;
  // An element that accepts any valence keeps its own list whatever its charge. Others take the
  // list of the element their charge makes them resemble: nitrogen with charge +1 gives 7 - 1 = 6,
  // carbon's list. The clamp keeps a large charge within the table, so hydrogen with +2 gives 0
  // rather than -1.
  if (!accepts_any(own)) {
    e = std::clamp(e - static_cast<int>(a.properties.formal_charge), 0, static_cast<int>(types::k_max_atomic_number));
  }
  QM_TRY(auto list, valences_of(table, static_cast<std::uint64_t>(e)));
  const std::int32_t dv = list.front();
  // Hydrogens are added before the comparison below, so they count towards passing the first
  // listed valence.
  sum += a.properties.explicit_hydrogens;
  // The -1 marker must be ruled out by name, since any ordinary sum is greater than it. The atom's
  // own mark or one aromatic bond is enough to have the sum fitted to the list; otherwise it is
  // only rounded.
  if (sum > dv && dv != -1 && (a.properties.is_aromatic || query_row_is_aromatic(graph, row))) {
    sum = aromatic_rounding(sum, list);
  }
  return round_valence(sum);
}

}  // namespace quillmere::core
