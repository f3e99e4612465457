// What the binding reads of a query graph's properties.
#pragma once

#include "quillmere/model/query.hpp"

namespace quillmere::facade {

/// The graph's name property (the SMARTS reader's or the SD title's), or null when it has none.
[[nodiscard]] const model::PropertyValue* query_graph_name(const model::QueryGraph& graph);

}  // namespace quillmere::facade
