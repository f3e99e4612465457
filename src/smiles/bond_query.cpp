// The query "~" stores on its bonds: the bond predicate that matches every bond.
#include "quillmere/model/predicate.hpp"
#include "ring_closures.hpp"

namespace quillmere::smiles::detail {

void attach_any_bond_query(model::Bond& bond) { bond.set_query(model::BondQuery{}); }

}  // namespace quillmere::smiles::detail
