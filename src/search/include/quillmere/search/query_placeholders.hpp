// Counts that a query reader leaves as placeholders ("as drawn") filled in from the query graph.
#pragma once

#include <cstdint>

#include "quillmere/model/query.hpp"

namespace quillmere::search {

/// The value a `NonHydrogenDegree` or `RingBondCount` leaf holds while it stands for the count of
/// the query as drawn (its 32-bit pattern in the signed `RingBondCount`).
inline constexpr std::uint32_t k_drawn_count_placeholder = 0xDEADBEEF;

/// Fills every placeholder leaf of every atom, at any depth under `Not`, `And`, `Or` and `Xor`:
/// `NonHydrogenDegree` takes the number of the atom's neighbours that are not plain hydrogen (a
/// neighbour counts when its atomic number is not 1, or its isotope is above 1), and
/// `RingBondCount` the number of the atom's bonds that lie on a cycle of the graph as drawn. Every
/// atom's predicate origin becomes `Explicit`. Other leaves and values are left alone. Work is linear
/// in the size of the graph and of the predicate trees; nothing fails. The graph must have one
/// adjacency row per atom whose entries name its atoms and bonds, as a validated graph has.
void resolve_query_placeholders(model::QueryGraph& graph);

}  // namespace quillmere::search
