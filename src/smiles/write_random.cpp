// Random SMILES: the process-wide generator they draw from, shared under a lock.
#include <limits>
#include <mutex>

#include "quillmere/smiles/write.hpp"

namespace quillmere::smiles {

namespace {

struct SharedGenerator {
  // Guards `state`; both functions below hold it for as long as they use the generator.
  std::mutex lock;
  RandomState state;
};

SharedGenerator& shared_generator() {
  static SharedGenerator g;
  return g;
}

}  // namespace

// `f` runs with the lock held, and the mutex is not recursive: a callback that calls this or
// `write_random_smiles` again would lock it twice on one thread.
void with_shared_random_state(void (*f)(RandomState&, void*), void* context) {
  SharedGenerator& g = shared_generator();
  std::lock_guard guard(g.lock);
  f(g.state, context);
}

Result<std::vector<std::string>, errors::SmilesWriteError> write_random_smiles(
    const core::MoleculeRef& view, std::uint32_t count, std::uint32_t seed,
    const RandomSmilesWriteParams& random_params) {
  SharedGenerator& g = shared_generator();
  // Held for the whole batch, so another thread can neither reseed nor draw between two texts.
  std::lock_guard guard(g.lock);
  const auto signed_seed = static_cast<std::int32_t>(seed);
  // Only a positive signed value reseeds: 42 sets 42, 2147483647 sets 1, while 0 or 4294967295
  // (read as -1) carries on from the current state.
  if (signed_seed > 0) g.state.value = signed_seed == std::numeric_limits<std::int32_t>::max() ? 1u : seed;
  const SmilesWriteParams params{.do_isomeric_smiles = random_params.do_isomeric_smiles,
                                 .do_kekule = random_params.do_kekule,
                                 .canonical = false,
                                 .clean_stereo = true,
                                 .rooted_at_atom = std::nullopt,
                                 .all_bonds_explicit = random_params.all_bonds_explicit,
                                 .all_hydrogens_explicit = random_params.all_hydrogens_explicit,
                                 .include_dative_bonds = true,
                                 .ignore_atom_map_numbers = false};
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A failed write returns at once and discards the texts already made; the generator is not
    // rolled back. Repeated texts are kept.
    QM_TRY(SmilesWriterOutput r, write_smiles(view, params, false, &g.state));
    out.push_back(std::move(r.smiles));
  }
  return out;
}

}  // namespace quillmere::smiles
