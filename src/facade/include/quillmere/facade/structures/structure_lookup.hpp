// Looking things up in a structure, names and space groups, and reading mmCIF text, named in the
// facade for the binding; apart from the structure vocabulary, which every binding file sees.
#pragma once

#include "quillmere/facade/structures/structures.hpp"
#include "quillmere/bio/lookup.hpp"
#include "quillmere/bio/mmcif_read.hpp"
#include "quillmere/bio/names.hpp"
#include "quillmere/bio/space_group.hpp"

namespace quillmere::facade {

using bio::debug_form;
using bio::find_entity_of_subchain;
using bio::find_space_group;
using bio::name;
using bio::ncs_oper_identity_id;
using bio::read_mmcif_text;
using bio::residue_identity_of_row;

}  // namespace quillmere::facade
