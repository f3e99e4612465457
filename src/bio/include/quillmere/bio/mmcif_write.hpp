// Writing a structure as mmCIF: the writer's category switches and layout settings, and its two
// entries.
#pragma once

#include <cstdint>
#include <string>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// One switch per category group (in the order the groups are written), then the layout settings
/// of the CIF text writer. A default record writes every group with the plain layout.
struct BioMmcifWriteParams {
  bool atoms = true;
  bool block_name = true;
  bool entry = true;
  bool database_status = true;
  bool author = true;
  bool cell = true;
  bool symmetry = true;
  bool entity = true;
  bool entity_poly = true;
  bool struct_ref = true;
  bool chem_comp = true;
  bool exptl = true;
  bool diffrn = true;
  bool reflns = true;
  bool refine = true;
  bool title_keywords = true;
  bool ncs = true;
  bool struct_asym = true;
  bool origx = true;
  bool struct_conf = true;
  bool struct_sheet = true;
  bool struct_biol = true;
  bool assembly = true;
  bool conn = true;
  bool cis = true;
  bool modres = true;
  bool scale = true;
  bool atom_type = true;
  bool entity_poly_seq = true;
  bool tls = true;
  bool software = true;
  bool group_pdb = true;
  /// Also write auth_atom_id and auth_comp_id in _atom_site.
  bool auth_all = false;
  bool prefer_pairs = false;
  bool compact = false;
  bool misuse_hash = false;
  std::uint16_t align_pairs = 0;
  std::uint16_t align_loops = 0;

  /// Every category switch set to `on`; the other settings at their defaults.
  [[nodiscard]] static constexpr BioMmcifWriteParams all(bool on) noexcept {
    BioMmcifWriteParams p;
    for (bool BioMmcifWriteParams::* flag : k_group_flags) p.*flag = on;
    return p;
  }

  /// The 32 category switches in record order.
  static constexpr bool BioMmcifWriteParams::* k_group_flags[32] = {&BioMmcifWriteParams::atoms,
                                                                    &BioMmcifWriteParams::block_name,
                                                                    &BioMmcifWriteParams::entry,
                                                                    &BioMmcifWriteParams::database_status,
                                                                    &BioMmcifWriteParams::author,
                                                                    &BioMmcifWriteParams::cell,
                                                                    &BioMmcifWriteParams::symmetry,
                                                                    &BioMmcifWriteParams::entity,
                                                                    &BioMmcifWriteParams::entity_poly,
                                                                    &BioMmcifWriteParams::struct_ref,
                                                                    &BioMmcifWriteParams::chem_comp,
                                                                    &BioMmcifWriteParams::exptl,
                                                                    &BioMmcifWriteParams::diffrn,
                                                                    &BioMmcifWriteParams::reflns,
                                                                    &BioMmcifWriteParams::refine,
                                                                    &BioMmcifWriteParams::title_keywords,
                                                                    &BioMmcifWriteParams::ncs,
                                                                    &BioMmcifWriteParams::struct_asym,
                                                                    &BioMmcifWriteParams::origx,
                                                                    &BioMmcifWriteParams::struct_conf,
                                                                    &BioMmcifWriteParams::struct_sheet,
                                                                    &BioMmcifWriteParams::struct_biol,
                                                                    &BioMmcifWriteParams::assembly,
                                                                    &BioMmcifWriteParams::conn,
                                                                    &BioMmcifWriteParams::cis,
                                                                    &BioMmcifWriteParams::modres,
                                                                    &BioMmcifWriteParams::scale,
                                                                    &BioMmcifWriteParams::atom_type,
                                                                    &BioMmcifWriteParams::entity_poly_seq,
                                                                    &BioMmcifWriteParams::tls,
                                                                    &BioMmcifWriteParams::software,
                                                                    &BioMmcifWriteParams::group_pdb};

  friend bool operator==(const BioMmcifWriteParams&, const BioMmcifWriteParams&) = default;
};

/// The structure as one mmCIF data block, categories in a fixed order, each written when its switch
/// is on and the structure holds data for it. A structure without models gives the bare block header.
[[nodiscard]] Result<std::string, errors::BioMmcifWriteError> write_mmcif_structure(const BioStructure& s,
                                                                                    const BioMmcifWriteParams& params);

/// Writes the text of `write_mmcif_structure` to `path`. The text is built first; the file is then
/// written beside `path` and renamed over it, so a failure leaves an earlier file whole.
[[nodiscard]] Result<void, errors::BioMmcifWriteError> write_mmcif_file(const BioStructure& s,
                                                                        const BioMmcifWriteParams& params,
                                                                        const std::string& path);

}  // namespace quillmere::bio
