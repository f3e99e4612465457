// Stereo-centre counts: perception runs on a private copy, so a molecule never gains stereo marks
// from being asked about them.
#include "quillmere/descriptors/stereo_centers.hpp"

#include <limits>

#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::descriptors {
namespace {

constexpr std::string_view k_chirality_possible = model::keys::k_chirality_possible;

// Only the presence of the property is tested; its value is never read. With three marked atoms,
// one of which has a chiral tag, Any gives 3 and Unspecified gives 2.
std::uint64_t marked_centers(const model::Topology& topology, StereoCenterKind kind) {
  std::uint64_t count = 0;
  for (const model::Atom& atom : topology.atoms()) {
    if (atom.properties.props.get(k_chirality_possible) == nullptr) continue;
    if (kind == StereoCenterKind::Unspecified && atom.properties.chiral_tag != types::ChiralTag::Unspecified) continue;
    ++count;
  }
  return count;
}

}  // namespace

Result<std::uint32_t, DescriptorError> count_atom_stereo_centers(const model::Topology& topology, bool stereo_perceived,
                                                                 ValenceRowsView valence,
                                                                 const core::SourceRingInfo& rings,
                                                                 StereoCenterKind kind) {
  const bool any = kind == StereoCenterKind::Any;
  const std::string_view function = any ? "num_atom_stereo_centers" : "num_unspecified_atom_stereo_centers";
  std::uint64_t count = 0;
  // On this path the marks already on the topology are taken as complete: `valence` and `rings`
  // are not used, and a topology without marks counts as 0.
  if (stereo_perceived) {
    count = marked_centers(topology, kind);
  } else {
    // Perception takes rows that own their data, so the two borrowed views are copied into new
    // containers.
    const core::ValenceRows rows{{valence.explicit_valence.begin(), valence.explicit_valence.end()},
                                 {valence.implicit_hydrogens.begin(), valence.implicit_hydrogens.end()}};
    // Marks are written to the clone, which is gone when this branch ends; `topology` keeps its
    // state and a later call without the flag perceives again.
    auto perceived = core::assign_stereochemistry_with_flags(topology.clone(), rows, rings, true, true);
    if (!perceived) return fail(DescriptorError::Stereo{function, errors::Box(std::move(perceived).error())});
    count = marked_centers(*perceived, kind);
  }
  // Applies to both paths, so the narrowing below cannot lose bits.
  if (count > std::numeric_limits<std::uint32_t>::max())
    return fail(
        DescriptorError::CountOverflow{function, any ? "atom_stereo_centers" : "unspecified_atom_stereo_centers"});
  return static_cast<std::uint32_t>(count);
}

}  // namespace quillmere::descriptors
