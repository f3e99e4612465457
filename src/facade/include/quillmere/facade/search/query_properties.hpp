// The property hand-over between a query graph and a properties block (used by the SMARTS writers).
#pragma once

#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::facade {

/// A block holding a copy of the graph's property store and nothing else (no name, no SD data).
[[nodiscard]] PropertiesBlock query_graph_properties_block(const model::QueryGraph& graph);

/// Replaces the graph's property store with a copy of the block's.
void set_query_props_from_block(model::QueryGraph& graph, const PropertiesBlock& block);

/// The graph's name property (the SMARTS reader's or the SD title's), or null when it has none.
[[nodiscard]] const model::PropertyValue* query_graph_name(const model::QueryGraph& graph);

}  // namespace quillmere::facade
