// Tetrahedral stereo listing in canonical ligand order.
#include "quillmere/stereo/tetrahedral_stereo.hpp"

#include <algorithm>

namespace quillmere::stereo {
namespace {

// Atoms before hydrogens, atoms by id; hydrogens are equal.
bool ligand_less(const TetrahedralLigand& a, const TetrahedralLigand& b) {
  if (a && b) return *a < *b;
  return a.has_value() && !b.has_value();
}

// Passing ligand_less is what puts hydrogens last: 2 5 9 H comes before 2 5 H 9.
bool sequence_less(const std::array<TetrahedralLigand, 4>& a, const std::array<TetrahedralLigand, 4>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), ligand_less);
}

}  // namespace

Result<std::vector<TetrahedralStereoRecord>, errors::StereoReadError> list_tetrahedral_stereo(
    const model::Topology& topology, std::optional<std::span<const std::int32_t>> implicit_hydrogens) {
  std::vector<TetrahedralStereoRecord> out;
  for (const model::Atom& atom : topology.atoms()) {
    const types::ChiralTag tag = atom.properties.chiral_tag;
    if (tag != types::ChiralTag::TetrahedralCw && tag != types::ChiralTag::TetrahedralCcw) continue;
    const auto neighbours = topology.neighbors(atom.id);
    const std::uint64_t id = index(atom.id);
    std::int64_t implicit = 0;
    // Atoms beyond the end of the span count as having no implicit hydrogens, so a short span is
    // accepted.
    if (implicit_hydrogens && id < implicit_hydrogens->size()) implicit = (*implicit_hydrogens)[id];
    const std::int64_t total =
        static_cast<std::int64_t>(neighbours.size()) + implicit + atom.properties.explicit_hydrogens;
    // The second test is not redundant: a negative implicit count could bring five neighbours to a
    // total of 4, and the copy below would then write past the array.
    if (total != 4 || neighbours.size() > 4) continue;

    // Slots left empty after the neighbours stand for the hydrogens, which therefore come last in
    // the starting order.
    std::array<TetrahedralLigand, 4> ligands{};
    for (std::size_t i = 0; i < neighbours.size(); ++i) ligands[i] = index(neighbours[i].neighbor);
    const bool odd = atom.properties.chiral_permutation() && (*atom.properties.chiral_permutation() % 2) == 1;
    // An odd permutation number reverses the tag, so clockwise with permutation 1 is handled as
    // counterclockwise.
    const bool clockwise = (tag == types::ChiralTag::TetrahedralCw) != odd;
    // One swap inverts the sense, so from here on the ligands are in counterclockwise order
    // whatever the tag was, and the records need no separate sense.
    if (clockwise) std::swap(ligands[0], ligands[1]);

    // The twelve even permutations: any first position, the rest rotated.
    std::array<TetrahedralLigand, 4> best = ligands;
    for (std::size_t first = 0; first < 4; ++first) {
      std::array<std::size_t, 3> rest{};
      // The remaining positions in the cyclic order that keeps the permutation even.
      static constexpr std::size_t k_rest[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
      for (std::size_t i = 0; i < 3; ++i) rest[i] = k_rest[first][i];
      for (std::size_t turn = 0; turn < 3; ++turn) {
        // Rotating three entries is an even permutation, so the sense survives. For 5 2 9 H,
        // `first` = 1 and `turn` = 0 pick positions 1, 0, 2-from-last and give 2 5 H 9.
        const std::array<TetrahedralLigand, 4> candidate = {
            ligands[first], ligands[rest[turn % 3]], ligands[rest[(turn + 1) % 3]], ligands[rest[(turn + 2) % 3]]};
        if (sequence_less(candidate, best)) best = candidate;
      }
    }
    out.push_back({id, best});
  }
  return out;
}

}  // namespace quillmere::stereo
