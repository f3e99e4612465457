// mmCIF writing from Python: BioMmcifWriteParams and the to_mmcif and write_mmcif writers of
// BioStructure.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "runtime/py_paths.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Writes a structure as mmCIF, either into a Python str through `mmcif_text` or into a file
// through `mmcif_file`. The four BioStructure bodies choose between the two and supply default or
// given parameters. Those parameters are built by `BioMmcifWriteParams_tp_new`, which resolves the
// switches left open before a writer sees them. A library error becomes the Python error on both
// routes, and a finished file write returns None.
PyResult<PyRef> mmcif_text(const BioValue& self, const facade::BioMmcifWriteParams& params) {
  auto text = facade::write_mmcif_structure(*self, params);
  if (!text) return fail_with(text.error());
  return to_python(std::string_view(*text));
}

PyResult<PyRef> mmcif_file(const BioValue& self, std::string path, const facade::BioMmcifWriteParams& params) {
  // The path is expanded before the writer is called, so a failure in Python's expansion returns
  // with no file touched.
  QM_PY_TRY(const std::string full, expanded_user_path(std::move(path)));
  auto written = facade::write_mmcif_file(*self, params, full);
  if (!written) return fail_with(written.error());
  return none();
}

}  // namespace

namespace bodies {

PyResult<facade::BioMmcifWriteParams> BioMmcifWriteParams_tp_new(
    bool all_groups, std::optional<bool> atoms, std::optional<bool> block_name, std::optional<bool> entry,
    std::optional<bool> database_status, std::optional<bool> author, std::optional<bool> cell,
    std::optional<bool> symmetry, std::optional<bool> entity, std::optional<bool> entity_poly,
    std::optional<bool> struct_ref, std::optional<bool> chem_comp, std::optional<bool> exptl,
    std::optional<bool> diffrn, std::optional<bool> reflns, std::optional<bool> refine,
    std::optional<bool> title_keywords, std::optional<bool> ncs, std::optional<bool> struct_asym,
    std::optional<bool> origx, std::optional<bool> struct_conf, std::optional<bool> struct_sheet,
    std::optional<bool> struct_biol, std::optional<bool> assembly, std::optional<bool> conn, std::optional<bool> cis,
    std::optional<bool> modres, std::optional<bool> scale, std::optional<bool> atom_type,
    std::optional<bool> entity_poly_seq, std::optional<bool> tls, std::optional<bool> software,
    std::optional<bool> group_pdb, std::optional<bool> auth_all, bool prefer_pairs, bool compact, bool misuse_hash,
    std::uint16_t align_pairs, std::uint16_t align_loops) {
  // A switch not given takes all_groups; auth_all is off unless asked for.
  const std::optional<bool> given[32] = {
      atoms,       block_name,  entry,     database_status, author,          cell,        symmetry, entity,
      entity_poly, struct_ref,  chem_comp, exptl,           diffrn,          reflns,      refine,   title_keywords,
      ncs,         struct_asym, origx,     struct_conf,     struct_sheet,    struct_biol, assembly, conn,
      cis,         modres,      scale,     atom_type,       entity_poly_seq, tls,         software, group_pdb};
  facade::BioMmcifWriteParams p;
  // `given[i]` is matched to a member only by position, so its order must be that of
  // `k_group_flags`; a swap would compile and set the wrong switches. With `all_groups` false and
  // `atoms` true, only `atoms` ends up on among the 32. With `all_groups` true and `cell` false,
  // all but `cell` are on.
  for (std::size_t i = 0; i < 32; ++i) p.*facade::BioMmcifWriteParams::k_group_flags[i] = given[i].value_or(all_groups);
  // Kept out of the table so that `all_groups` cannot turn it on: with `all_groups` true and
  // `auth_all` not given it stays false.
  p.auth_all = auth_all.value_or(false);
  p.prefer_pairs = prefer_pairs;
  p.compact = compact;
  p.misuse_hash = misuse_hash;
  p.align_pairs = align_pairs;
  p.align_loops = align_loops;
  return p;
}

// The empty braces make the library's default parameters directly, without passing through
// `BioMmcifWriteParams_tp_new`.
PyResult<PyRef> BioStructure_to_mmcif(const BioValue& self) { return mmcif_text(self, {}); }
PyResult<PyRef> BioStructure_to_mmcif_with_params(const BioValue& self, ClassArg<cls::BioMmcifWriteParams> params) {
  return mmcif_text(self, *params);
}
PyResult<PyRef> BioStructure_write_mmcif(const BioValue& self, std::string path) {
  return mmcif_file(self, std::move(path), {});
}
PyResult<PyRef> BioStructure_write_mmcif_with_params(const BioValue& self, std::string path,
                                                     ClassArg<cls::BioMmcifWriteParams> params) {
  return mmcif_file(self, std::move(path), *params);
}

}  // namespace bodies

}  // namespace quillmere::py
