// Writing a Molecule as SMILES through the writer's read-only view of its blocks.
#include "quillmere/facade/smiles_write.hpp"

namespace quillmere::facade {
namespace {

// The ring pointer leads into the molecule's own cache, so the molecule must outlive the view and
// the cache must stay unchanged while a writer runs. The entries below build the view inside the
// writer call for that reason.
smiles::SmilesWriterView writer_view(const Molecule& molecule) {
  const DerivedCache& cache = molecule.derived_cache();
  // Cached rings and valence rows are used only while the cache vouches for them; otherwise the
  // writer finds its own.
  const core::SourceRingInfo* rings =
      cache.validity_bit.contains(k_state_rings) && cache.rings ? &*cache.rings : nullptr;
  smiles::SmilesWriterView view{molecule.topology(), molecule.properties().props, rings};
  // The bit and the held value are both tested, because a value may remain after its bit is
  // cleared and a set bit alone does not protect the dereference. The two valence columns are set
  // together or not at all.
  if (cache.validity_bit.contains(k_state_valence) && cache.valence) {
    view.explicit_valence = cache.valence->explicit_valence();
    view.implicit_hydrogens = cache.valence->implicit_hydrogens();
  }
  return view;
}

// Gives the rows as an optional that the caller must keep in a local, since the fragment writers
// take a pointer into it.
std::optional<core::ValenceRows> cached_valence(const Molecule& molecule) {
  const DerivedCache& cache = molecule.derived_cache();
  if (cache.validity_bit.contains(k_state_valence) && cache.valence) {
    return cache.valence->rows();
  }
  return std::nullopt;
}

}  // namespace

Result<std::string, errors::SmilesSerializationError> molecule_to_smiles(const Molecule& molecule,
                                                                        const smiles::SmilesWriteParams& params) {
  QM_TRY(smiles::SmilesWriterOutput out,
         wrap_as<errors::SmilesSerializationError::Write>(smiles::write_smiles(writer_view(molecule), params)));
  // Only the text leaves this function; the rest of the writer's output is dropped with the local.
  return std::move(out.smiles);
}

Result<std::vector<std::string>, errors::SmilesSerializationError> molecule_to_random_smiles(
    const Molecule& molecule, std::uint32_t count, std::uint32_t seed, const smiles::RandomSmilesWriteParams& params) {
  return wrap_as<errors::SmilesSerializationError::Write>(
      smiles::write_random_smiles(writer_view(molecule), count, seed, params));
}

Result<smiles::FragmentSmilesOutput, errors::SmilesSerializationError> molecule_to_fragment_smiles(
    const Molecule& molecule, const smiles::FragmentSmilesWriteParams& params) {
  // The local keeps the rows alive until the writer returns. Without valid cached valence the
  // writer gets a null pointer.
  const std::optional<core::ValenceRows> rows = cached_valence(molecule);
  return wrap_as<errors::SmilesSerializationError::Fragment>(
      smiles::write_fragment_smiles(writer_view(molecule), params, rows ? &*rows : nullptr));
}

Result<std::string, errors::SmilesSerializationError> molecule_to_cx_smiles(const Molecule& molecule,
                                                                           const smiles::CxSmilesWriteParams& params) {
  // Coordinates travel as a separate argument because writer_view carries only topology,
  // properties, rings and valence.
  return wrap_as<errors::SmilesSerializationError::Write>(
      smiles::write_cx_smiles(writer_view(molecule), molecule.coordinates(), params));
}

Result<std::string, errors::SmilesSerializationError> molecule_to_fragment_cx_smiles(
    const Molecule& molecule, const smiles::FragmentCxSmilesWriteParams& params) {
  const std::optional<core::ValenceRows> rows = cached_valence(molecule);
  return wrap_as<errors::SmilesSerializationError::Fragment>(smiles::write_fragment_cx_smiles(
      writer_view(molecule), molecule.coordinates(), params, rows ? &*rows : nullptr));
}

}  // namespace quillmere::facade
