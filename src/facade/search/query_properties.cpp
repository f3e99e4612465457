// What the binding reads of a query graph's properties.
#include "quillmere/facade/search/query_properties.hpp"

#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

const model::PropertyValue* query_graph_name(const model::QueryGraph& graph) {
  return graph.props.get(model::keys::k_name);
}

}  // namespace quillmere::facade
