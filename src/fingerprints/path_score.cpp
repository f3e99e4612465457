// The score of one torsion path: its atom codes, less the path's own branches, packed in the
// canonical direction.
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"

namespace quillmere::fingerprints {

// Checks the path, turns its first size atoms into codes one by one, and hands the list to
// topological_torsion_code. Codes come from the caller's table when given, otherwise from
// atom_pair_atom_code. The first failure ends the call with an error naming its cause.
Result<std::uint64_t, TopologicalTorsionPathScoreError> topological_torsion_path_score(
    const core::MoleculeRef& molecule, std::span<const std::uint64_t> path, std::uint64_t size,
    std::optional<std::span<const std::uint32_t>> atom_codes) {
  const model::Topology& topology = molecule.topology;
  using E = TopologicalTorsionPathScoreError;
  if (size == 0) return fail(E::ZeroSize{});
  // A longer path is accepted; entries past size are never read.
  if (path.size() < size) return fail(E::ShortPath{path.size(), size});
  const std::uint64_t atom_count = topology.atom_count();
  // End atoms give up 1 and inner atoms 2, so size 4 yields 1, 2, 2, 1.
  const auto subtraction = [&](std::uint64_t k) -> std::uint32_t { return k == 0 || k + 1 == size ? 1u : 2u; };
  std::vector<std::uint32_t> codes;
  if (atom_codes) {
    // The table is indexed by atom, not by path position, so it must cover the whole molecule.
    if (atom_codes->size() < atom_count) return fail(E::ShortAtomCodes{atom_codes->size(), atom_count});
    for (std::uint64_t k = 0; k < size; ++k) {
      const std::uint64_t a = path[k];
      if (a >= atom_count) return fail(E::AtomIndexOutOfRange{a, atom_count});
      const std::uint32_t s = subtraction(k);
      const std::uint32_t c = (*atom_codes)[a];
      // Unsigned subtraction would wrap: 1 - 2 becomes 4294967295.
      if (c < s) return fail(E::AtomCodeUnderflow{a, c, s});
      codes.push_back(c - s);
    }
  } else {
    for (std::uint64_t k = 0; k < size; ++k) {
      const std::uint64_t a = path[k];
      if (a >= atom_count) return fail(E::AtomIndexOutOfRange{a, atom_count});
      std::optional<std::int32_t> valence;
      // Without a stored entry, valence stays empty.
      if (molecule.valence && a < molecule.explicit_valence().size()) valence = molecule.explicit_valence()[a];
      // The subtraction goes in as an option here, so nothing is deducted afterwards.
      auto code =
          atom_pair_atom_code(topology, molecule.properties, a, valence, AtomCodeOptions{subtraction(k), false, true});
      if (!code) return fail(E::AtomCode{std::move(code).error()});
      codes.push_back(code->code);
    }
  }
  auto packed = topological_torsion_code(codes, false);
  if (!packed) return fail(E::PackedCode{std::move(packed).error()});
  return *packed;
}

}  // namespace quillmere::fingerprints
