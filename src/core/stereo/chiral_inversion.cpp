// Chiral-tag inversion over the tag and the two places a permutation number is kept.
#include "quillmere/core/stereo/chiral_inversion.hpp"

#include <array>

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

using errors::TetrahedralStereoError;
using types::ChiralTag;

// Both the read and the write in invert_chiral_permutation go through this key, so the number is
// put back where it was found.
constexpr std::string_view k_permutation_key = model::keys::k_chiral_permutation;

// Each table is indexed by the current permutation number and yields the mirrored one. Entry 0
// must stay 0, because invert_chiral_permutation reports a result of 0 as nothing inverted.
constexpr std::array<std::uint32_t, 3> k_th_inversion = {0, 2, 1};
constexpr std::array<std::uint32_t, 21> k_tb_inversion = {0, 2,  1,  4,  3,  6,  5,  8,  7,  11, 12,
                                                          9, 10, 14, 13, 20, 19, 18, 17, 16, 15};
constexpr std::array<std::uint32_t, 31> k_oh_inversion = {0, 2, 1, 16, 14, 15, 18, 17, 10, 11, 8,  9,  13, 12, 4, 5,
                                                          3, 7, 6, 24, 23, 22, 21, 20, 19, 30, 29, 28, 27, 26, 25};

// A mirror image mirrored again is the original arrangement.
template <std::size_t N>
constexpr bool is_involution(const std::array<std::uint32_t, N>& t) {
  // The range test has to come first, since it guards the nested lookup t[t[p]]. For example, 9
  // maps to 11 in k_tb_inversion and 11 maps back to 9.
  for (std::size_t p = 0; p < N; ++p)
    if (t[p] >= N || t[t[p]] != p) return false;
  return true;
}
static_assert(is_involution(k_th_inversion) && is_involution(k_tb_inversion) && is_involution(k_oh_inversion));

}  // namespace

std::span<const std::uint32_t> trigonal_bipyramidal_inversion_table() noexcept { return k_tb_inversion; }
std::span<const std::uint32_t> octahedral_inversion_table() noexcept { return k_oh_inversion; }

// The explicit clockwise and counter-clockwise tags carry the handedness themselves, so only the
// tag flips. The other handled tags stay as they are and their permutation number is swapped
// instead. False means that nothing was inverted.
Result<bool, TetrahedralStereoError> invert_chiral_tag(model::Atom& atom) {
  ChiralTag& tag = atom.properties.chiral_tag;
  switch (tag) {
    case ChiralTag::TetrahedralCw:
      tag = ChiralTag::TetrahedralCcw;
      return true;
    case ChiralTag::TetrahedralCcw:
      tag = ChiralTag::TetrahedralCw;
      return true;
    case ChiralTag::Tetrahedral:
      return invert_chiral_permutation(atom, k_th_inversion);
    case ChiralTag::TrigonalBipyramidal:
      return invert_chiral_permutation(atom, k_tb_inversion);
    case ChiralTag::Octahedral:
      return invert_chiral_permutation(atom, k_oh_inversion);
    default:
      return false;
  }
}

Result<bool, TetrahedralStereoError> invert_chiral_permutation(model::Atom& atom,
                                                               std::span<const std::uint32_t> table) {
  model::AtomProperties& p = atom.properties;
  const model::PropertyValue* stored = p.props.get(k_permutation_key);
  std::uint32_t old = 0;
  if (stored) {
    auto raw = property_value_to_u32(*stored);
    if (!raw) return fail(TetrahedralStereoError::ChiralPermutationRead{std::move(raw).error()});
    // The keyed property and the typed field may both hold the number. If they disagree, neither
    // can be preferred, so the call fails before changing the atom.
    if (p.chiral_permutation() && *p.chiral_permutation() != *raw)
      return fail(TetrahedralStereoError::ConflictingChiralPermutation{
          .atom = atom.id, .typed = *p.chiral_permutation(), .raw = *raw});
    old = *raw;
  } else if (p.chiral_permutation()) {
    old = *p.chiral_permutation();
  } else {
    return false;
  }
  // A number beyond the table becomes 0. With the octahedral table, 4 gives 14, while 31 gives 0;
  // that 0 is still stored, and the call returns false.
  const std::uint32_t mirrored = old < table.size() ? table[old] : 0;
  if (stored) {
    // The fallible insert runs before the typed field is set, so a failed write leaves that field
    // at its old value.
    auto written = p.props.insert(model::PropertyText(k_permutation_key), model::PropertyValue::of_uint(mirrored));
    if (!written)
      return fail(
          TetrahedralStereoError::ChiralPermutationWrite{model::to_atom_property_error(std::move(written).error())});
    // The typed field is refreshed only if it was already set. Both copies then stay equal, and an
    // atom that kept the number in one place still does.
    if (p.chiral_permutation()) p.set_chiral_permutation(mirrored);
  } else {
    p.set_chiral_permutation(mirrored);
  }
  return mirrored != 0;
}

}  // namespace quillmere::core
