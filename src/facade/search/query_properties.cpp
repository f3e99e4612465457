// The property hand-over between a query graph and a properties block.
#include "quillmere/facade/search/query_properties.hpp"

namespace quillmere::facade {

PropertiesBlock query_graph_properties_block(const model::QueryGraph& graph) {
  PropertiesBlock block;
  block.props = graph.props;
  return block;
}

void set_query_props_from_block(model::QueryGraph& graph, const PropertiesBlock& block) { graph.props = block.props; }

}  // namespace quillmere::facade
