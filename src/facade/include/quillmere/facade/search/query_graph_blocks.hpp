// The molecule as a query graph, for libraries that match a molecule against itself (conformer
// pruning) and know query graphs but not the facade's blocks.
#pragma once

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::facade {

/// A validated query graph mirroring the blocks: atoms match as their elements (no predicate),
/// a bond keeps the query it carries as its predicate, the property map gets "_Name" from the
/// molecule name and its keys in sorted order; conformers, source order and groups are copied and
/// the ring state is left uninitialised. The blocks are only read.
[[nodiscard]] Result<model::QueryGraph, errors::ModelValidationError> query_graph_from_molecule_blocks(
    const Topology& topology, const CoordinateBlock& coordinates, const PropertiesBlock& properties);

}  // namespace quillmere::facade
