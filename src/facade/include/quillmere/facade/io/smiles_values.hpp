// The SMILES vocabulary of the binding: the reading and writing parameters, the CX field
// selections and the writer of a molecule view, named in the facade. Only names; each is the SMILES
// library's own.
#pragma once

#include "quillmere/smiles/cx_write.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/smiles/write_fragment.hpp"

namespace quillmere::facade {

using smiles::CxCoordinateSelection;
using smiles::CxSmilesWriteParams;
using smiles::FragmentCxSmilesWriteParams;
using smiles::FragmentSmilesWriteParams;
using smiles::RandomSmilesWriteParams;
using smiles::SmilesParseParams;
using smiles::SmilesWriteParams;

using smiles::write_smiles;

namespace cx_fields = smiles::cx_fields;

}  // namespace quillmere::facade
