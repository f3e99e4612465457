// The chemistry problems of a molecule listed as data, named in the facade for the binding. Only
// names; each is the core library's own.
#pragma once

#include "quillmere/core/sanitize/chemistry_problems.hpp"

namespace quillmere::facade {

using core::ChemistryProblem;

using core::detect_chemistry_problems;

}  // namespace quillmere::facade
