// Owned copies of pattern queries and the stored CX text of a pattern.
#include "quillmere/search/pattern_query.hpp"

#include "quillmere/model/property_keys.hpp"

namespace quillmere::search {

model::AtomPredicateTree pattern_query_to_owned(const model::AtomPredicateTree& predicate) { return predicate.clone(); }

Result<void, errors::MoleculePropertyError> set_cxsmiles_data_property(model::QueryGraph& graph,
                                                                       std::string_view cx_text) {
  return graph.props.insert(types::PropertyText(model::keys::k_cxsmiles_data),
                            model::PropertyValue::of_string(types::PropertyText(cx_text)));
}

}  // namespace quillmere::search
