// Helpers the structure, row and protein binding files share.
#pragma once

#include <vector>

#include "structures/py_bio_values.hpp"
#include "runtime/py_frame.hpp"

namespace quillmere::py {

/// A new list holding `items` (the references move into it).
PyResult<PyRef> list_of(std::vector<PyRef> items);
/// A new BioStructure object on `value`.
PyResult<PyRef> make_bio_structure_object(BioValue value);
/// A new Protein object on `value`.
PyResult<PyRef> make_protein_object(ProteinValue value);
/// A one-character str of a byte taken as a code point.
PyResult<PyRef> byte_char(std::uint8_t byte);

}  // namespace quillmere::py
