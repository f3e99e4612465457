// The value of a Python SdfGraph: the molecule or the query graph of an SD record.
#pragma once

#include <variant>

#include "quillmere/facade/molecule.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::py {

using SdfGraphValue = std::variant<facade::Molecule, model::QueryGraph>;

}  // namespace quillmere::py
