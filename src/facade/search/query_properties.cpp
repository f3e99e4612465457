// The property hand-over between a query graph and a properties block.
#include "quillmere/facade/search/query_properties.hpp"

#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

PropertiesBlock query_graph_properties_block(const model::QueryGraph& graph) {
  PropertiesBlock block;
  block.props = graph.props;
  return block;
}

void set_query_props_from_block(model::QueryGraph& graph, const PropertiesBlock& block) { graph.props = block.props; }

const model::PropertyValue* query_graph_name(const model::QueryGraph& graph) { return graph.props.get(model::keys::k_name); }

}  // namespace quillmere::facade
