// Topological and 3D distance matrices.
#include "quillmere/core/rings/distance_matrix.hpp"
#include "graph/sentinels.hpp"
#include "quillmere/core/graph/valence.hpp"

#include <cmath>
#include <limits>

namespace quillmere::core {
namespace {

using types::BondOrder;
// Stands in where a reciprocal would divide by zero: a bond whose order counts as 0, and an atom
// with atomic number 0.
constexpr double k_inf = std::numeric_limits<double>::infinity();

// Tests by division because n * n itself would wrap. At n = 4294967296 the quotient is 4294967295,
// so that n is refused while 4294967295 passes; zero is let through before the division.
bool square_fits(std::uint64_t n) noexcept { return n == 0 || n <= std::numeric_limits<std::uint64_t>::max() / n; }

// The number an order counts as for the weight 1 / number (its valence); nothing for orders the
// matrix refuses.
std::optional<double> order_number(BondOrder order) noexcept {
  const auto valence = bond_order_valence(order);
  return valence ? std::optional<double>(*valence) : std::nullopt;
}

// Carbon is the unit: z = 6 gives 1.0, z = 8 gives 0.75. Used for the diagonal only, never for a
// distance between two atoms.
double atom_weight(const model::Atom& atom) noexcept {
  const std::uint8_t z = atom.element.atomic_number();
  return z == 0 ? k_inf : 6.0 / static_cast<double>(z);
}

}  // namespace

// Floyd-Warshall in place on a row-major matrix. The caller must supply at least n * n entries,
// since the span's size is not checked here.
Result<void, ActiveSelectionError> relax_all_pairs(std::uint64_t n, std::span<double> m) {
  if (!square_fits(n)) return fail(ActiveSelectionError{ActiveSelectionError::MatrixDimensionOverflow{n}});
  // Row and column k are copied before pass k, so every entry of the pass reads the previous pass's
  // values even where the diagonal is not zero.
  std::vector<double> row_k(n), col_k(n);
  // The intermediate k has to be the outermost loop: after pass k each entry is the shortest path
  // whose inner atoms all lie in 0..k, and the next pass builds on that.
  for (std::uint64_t k = 0; k < n; ++k) {
    for (std::uint64_t i = 0; i < n; ++i) {
      row_k[i] = m[k * n + i];
      col_k[i] = m[i * n + k];
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const double ik = col_k[i];
      double* row = &m[i * n];
      for (std::uint64_t j = 0; j < n; ++j) {
        const double through = ik + row_k[j];
        // Strict comparison, so a sum containing infinity never replaces an entry.
        if (through < row[j]) row[j] = through;
      }
    }
  }
  return {};
}

// Settles which atoms and bonds take part, writes the direct bond weights, extends them to
// shortest paths, and puts atom weights on the diagonal last.
Result<DenseMatrix, ActiveSelectionError> compute_distance_matrix(const model::Topology& topology,
                                                                  const DistanceMatrixOptions& options) {
  if (options.active_bonds && !options.active_atoms) {
    return fail(ActiveSelectionError{ActiveSelectionError::ActiveBondsWithoutAtoms{}});
  }
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();

  // Matrix row of each atom, k_no_index when inactive; the inverse gives the atom of each row.
  std::vector<std::uint64_t> position(atom_count, k_no_index);
  std::vector<std::uint64_t> row_atom;
  // Rows follow the order of the list, not the atom indices: {5, 2} gives position[5] = 0,
  // position[2] = 1 and row_atom = {5, 2}. A list that is present but empty yields a 0 x 0 matrix.
  if (options.active_atoms) {
    const auto& list = *options.active_atoms;
    for (std::uint64_t p = 0; p < list.size(); ++p) {
      const std::uint64_t a = index(list[p]);
      if (a >= atom_count) {
        return fail(ActiveSelectionError{ActiveSelectionError::ActiveAtomOutOfRange{p, list[p], atom_count}});
      }
      // The position table doubles as the record of atoms already seen, so this test must come
      // before the write below; the error then carries both list positions.
      if (position[a] != k_no_index) {
        return fail(ActiveSelectionError{ActiveSelectionError::DuplicateActiveAtom{list[p], position[a], p}});
      }
      position[a] = p;
      row_atom.push_back(a);
    }
  } else {
    for (std::uint64_t a = 0; a < atom_count; ++a) {
      position[a] = a;
      row_atom.push_back(a);
    }
  }
  std::vector<std::uint8_t> bond_selected(bond_count, options.active_bonds ? 0 : 1);
  if (options.active_bonds) {
    std::vector<std::uint64_t> first_seen(bond_count, k_no_index);
    const auto& list = *options.active_bonds;
    for (std::uint64_t p = 0; p < list.size(); ++p) {
      const std::uint64_t b = index(list[p]);
      if (b >= bond_count) {
        return fail(ActiveSelectionError{ActiveSelectionError::ActiveBondOutOfRange{p, list[p], bond_count}});
      }
      if (first_seen[b] != k_no_index) {
        return fail(ActiveSelectionError{ActiveSelectionError::DuplicateActiveBond{list[p], first_seen[b], p}});
      }
      first_seen[b] = p;
      bond_selected[b] = 1;
    }
  }
  for (const model::Bond& bond : topology.bonds()) {
    const std::uint64_t b = index(bond.id);
    if (!bond_selected[b]) continue;
    const bool begin_active = position[index(bond.begin)] != k_no_index;
    const bool end_active = position[index(bond.end)] != k_no_index;
    // A listed bond with an inactive end is an error, while without a bond list such a bond is
    // just dropped. With atoms {0, 1} active in the chain 0-1-2, bond 1-2 is dropped. Either way
    // each bond still selected afterwards has a row for both ends, which the unchecked indexing
    // below depends on.
    if (options.active_bonds) {
      if (!begin_active) {
        return fail(
            ActiveSelectionError{ActiveSelectionError::ActiveBondEndpointMissing{bond.id, "begin", bond.begin}});
      }
      if (!end_active) {
        return fail(ActiveSelectionError{ActiveSelectionError::ActiveBondEndpointMissing{bond.id, "end", bond.end}});
      }
    } else if (!begin_active || !end_active) {
      bond_selected[b] = 0;
    }
  }

  const std::uint64_t n = row_atom.size();
  if (!square_fits(n)) return fail(ActiveSelectionError{ActiveSelectionError::MatrixDimensionOverflow{n}});
  DenseMatrix out{n, std::vector<double>(n * n, k_unreachable_distance)};
  for (std::uint64_t i = 0; i < n; ++i) out.values[i * n + i] = 0.0;
  for (const model::Bond& bond : topology.bonds()) {
    if (!bond_selected[index(bond.id)]) continue;
    double weight = 1.0;
    // The aromatic flag wins over the stored order and gives 2/3. Otherwise an order counting as 2
    // weighs 0.5, and one counting as 0 weighs infinity. A refused order fails the call only if
    // its bond is selected.
    if (options.use_bond_order) {
      if (bond.is_aromatic) {
        weight = 1.0 / 1.5;
      } else {
        const std::optional<double> number = order_number(bond.order);
        if (!number) return fail(ActiveSelectionError{ActiveSelectionError::UnsupportedBondOrder{bond.id, bond.order}});
        weight = *number == 0.0 ? k_inf : 1.0 / *number;
      }
    }
    const std::uint64_t p = position[index(bond.begin)];
    const std::uint64_t q = position[index(bond.end)];
    out.values[p * n + q] = weight;
    out.values[q * n + p] = weight;
  }
  if (options.use_bond_order) {
    QM_TRY_VOID(relax_all_pairs(n, out.values));
  } else {
    // Every bond weighs 1: a breadth-first search from each row gives the same shortest paths as
    // relaxing every pair through every atom, in work that grows with rows times bonds rather than
    // with the cube of the rows (a large molecule's embedding begins with this matrix).
    std::vector<std::uint32_t> first(n + 1, 0), next;
    // Neighbours are packed into one array, with row p's slice running from first[p] to first[p +
    // 1]. Degrees are counted one slot to the right so that the running sum turns them into
    // starts: the chain 0-1-2 counts {0, 1, 2, 1}, sums to {0, 1, 3, 4} and fills next with {1, 0,
    // 2, 1}.
    for (const model::Bond& bond : topology.bonds()) {
      if (!bond_selected[index(bond.id)]) continue;
      ++first[position[index(bond.begin)] + 1];
      ++first[position[index(bond.end)] + 1];
    }
    for (std::uint64_t i = 0; i < n; ++i) first[i + 1] += first[i];
    next.resize(first[n]);
    // Write cursors, advanced as the slices fill, are a separate copy because the search still
    // needs the starts in first.
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const model::Bond& bond : topology.bonds()) {
      if (!bond_selected[index(bond.id)]) continue;
      const std::uint64_t p = position[index(bond.begin)], q = position[index(bond.end)];
      next[fill[p]++] = static_cast<std::uint32_t>(q);
      next[fill[q]++] = static_cast<std::uint32_t>(p);
    }
    // A row enters the queue at most once per source, so n slots are enough.
    std::vector<std::uint32_t> queue(n);
    // Holds the last source that reached each row, so nothing needs clearing between searches;
    // k_no_index marks rows not reached yet.
    std::vector<std::uint64_t> reached_from(n, k_no_index);
    for (std::uint64_t source = 0; source < n; ++source) {
      double* row = &out.values[source * n];
      std::size_t head = 0, tail = 0;
      queue[tail++] = static_cast<std::uint32_t>(source);
      reached_from[source] = source;
      row[source] = 0.0;
      while (head < tail) {
        const std::uint32_t u = queue[head++];
        for (std::uint32_t e = first[u]; e < first[u + 1]; ++e) {
          const std::uint32_t v = next[e];
          if (reached_from[v] == source) continue;
          reached_from[v] = source;
          // First arrival is the shortest, because the queue hands out rows in order of distance.
          // Rows never reached keep k_unreachable_distance.
          row[v] = row[u] + 1.0;
          queue[tail++] = v;
        }
      }
    }
  }
  // Must follow the path step. The search resets the diagonal to zero, and relaxation could lower
  // a weight to a round trip: 6/7 for nitrogen would become 2/3 beside a bond weighing 1/3.
  if (options.use_atom_weights) {
    for (std::uint64_t i = 0; i < n; ++i) out.values[i * n + i] = atom_weight(topology.atom(AtomId{row_atom[i]}));
  }
  return out;
}

// Straight-line distances between all atoms; bonds play no part, and the topology supplies only
// the atom count and the elements.
Result<DenseMatrix, ActiveSelectionError> compute_distance_matrix_3d(const model::Topology& topology,
                                                                     const model::CoordinateBlock& coordinates,
                                                                     const DistanceMatrix3dParams& params) {
  const std::uint64_t n = topology.atom_count();
  // The loops below index coords up to n - 1 without a check of their own, so validation against
  // the atom count comes first.
  if (auto valid = coordinates.validate(n); !valid) {
    return fail(ActiveSelectionError{ActiveSelectionError::InvalidCoordinates{std::move(valid).error()}});
  }
  const model::Conformer3D* conformer = nullptr;
  for (const model::Conformer3D& c : coordinates.conformers_3d) {
    // Without a requested id the first 3D conformer is taken; with one, the first whose id
    // matches.
    if (!params.conformer_id || c.id == *params.conformer_id) {
      conformer = &c;
      break;
    }
  }
  if (conformer == nullptr) {
    if (params.conformer_id) {
      return fail(ActiveSelectionError{ActiveSelectionError::ConformerNotFound{*params.conformer_id}});
    }
    return fail(ActiveSelectionError{ActiveSelectionError::No3dConformer{}});
  }
  if (!square_fits(n)) return fail(ActiveSelectionError{ActiveSelectionError::MatrixDimensionOverflow{n}});
  DenseMatrix out{n, std::vector<double>(n * n, 0.0)};
  for (std::uint64_t i = 0; i < n; ++i) {
    out.values[i * n + i] = params.use_atom_weights ? atom_weight(topology.atom(AtomId{i})) : 0.0;
    const model::Point3D& a = conformer->coords[i];
    // Each pair is computed once and mirrored, which keeps the matrix exactly symmetric and leaves
    // the diagonal set above untouched.
    for (std::uint64_t j = i + 1; j < n; ++j) {
      const model::Point3D& b = conformer->coords[j];
      const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const double d = std::sqrt((dx * dx + dy * dy) + dz * dz);
      out.values[i * n + j] = d;
      out.values[j * n + i] = d;
    }
  }
  return out;
}

}  // namespace quillmere::core
