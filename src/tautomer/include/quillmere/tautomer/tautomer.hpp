// Tautomers: the transform catalogue, transform application with stereo reconciliation, the
// ordered enumeration keyed by canonical SMILES, scoring and the canonical choice.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/tautomer.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/substruct_match.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::tautomer {

using errors::TautomerCatalogError;
using errors::TautomerError;
using errors::TautomerTransformError;

// ---- catalogue ------------------------------------------------------------------------------------

/// One transform definition as four texts.
struct TautomerTransformSource {
  std::string name;
  std::string smarts;
  std::string bonds;
  std::string charges;
};

/// One compiled transform: the first matched atom gives a hydrogen, the last takes it. Empty
/// `bonds` swaps single and double bonds of the match; empty `charges` changes no charge.
struct TautomerTransform {
  search::CompiledQuery query;  // its graph's "_Name" is the transform's name
  std::vector<types::BondOrder> bonds;
  std::vector<std::int32_t> charges;

  [[nodiscard]] std::string name() const;
};

using TautomerCatalog = std::vector<TautomerTransform>;
using SharedTautomerCatalog = std::shared_ptr<const TautomerCatalog>;

[[nodiscard]] Result<TautomerTransform, TautomerTransformError> make_tautomer_transform(std::string_view name,
                                                                                        std::string_view smarts,
                                                                                        std::string_view bonds,
                                                                                        std::string_view charges);

/// The transforms in order; the first failing one ends the build.
[[nodiscard]] Result<SharedTautomerCatalog, TautomerCatalogError> build_tautomer_catalog(
    std::span<const TautomerTransformSource> sources);

/// The older 36 definitions of `v1`.
[[nodiscard]] std::span<const TautomerTransformSource> v1_tautomer_sources();

/// The built-in catalogue, built once per process and shared.
[[nodiscard]] SharedTautomerCatalog builtin_tautomer_catalog();

/// Reads a catalogue file: one transform per line as tab-separated name, SMARTS, bonds and
/// charges; "//" comments, empty and one-field lines are skipped. An empty path gives a fresh
/// copy of the built-in catalogue.
[[nodiscard]] Result<SharedTautomerCatalog, TautomerCatalogError> read_tautomer_catalog_file(std::string_view path);
/// The same format from text already read.
[[nodiscard]] Result<SharedTautomerCatalog, TautomerCatalogError> parse_tautomer_catalog_text(std::string_view text);

// ---- candidates -----------------------------------------------------------------------------------

/// One tautomer in working form.
struct TautomerCandidate {
  std::optional<core::SourceRingInfo> rings;
  model::Topology topology;
  model::PropertyStore properties;
  std::optional<core::ValenceRows> valence;

  /// The candidate as the tautomer steps read a molecule. The steps read no coordinates; a
  /// caller's view of a candidate shows those of the source it came from.
  [[nodiscard]] core::MoleculeRef view(
      const model::CoordinateBlock& coordinates = core::no_coordinates()) const noexcept {
    std::optional<core::ValenceRowsView> rows;
    if (valence) rows = core::ValenceRowsView::of(*valence);
    return {.topology = topology,
            .properties = properties,
            .rings = rings ? &*rings : nullptr,
            .valence = rows,
            .coordinates = coordinates};
  }
};

/// One match: target atoms in query-atom order, target bonds in query-bond order.
struct TautomerTransformMatch {
  std::vector<std::uint64_t> atoms;
  std::vector<std::uint64_t> bonds;
};

using IndexSet = std::set<std::uint64_t>;

[[nodiscard]] Result<TautomerCandidate, TautomerError> prepare_tautomer_source(const core::MoleculeRef& view);
[[nodiscard]] Result<TautomerCandidate, TautomerError> kekulized_tautomer_candidate(const TautomerCandidate& candidate);

/// The matches of `query` on the candidate (valence rows and rings are computed when missing).
[[nodiscard]] Result<search::MatchRows, TautomerError> find_transform_matches(TautomerCandidate& candidate,
                                                                              const search::CompiledQuery& query);
[[nodiscard]] Result<std::vector<TautomerTransformMatch>, TautomerError> map_match_bonds(
    const search::MatchRows& matches, const search::CompiledQuery& query, const TautomerCandidate& candidate);

/// What one application gives: the updated modified sets, and the new candidate unless the match
/// was dropped because the result has no Kekule structure.
struct TautomerApplication {
  IndexSet modified_atoms;
  IndexSet modified_bonds;
  std::optional<TautomerCandidate> candidate;
};

[[nodiscard]] Result<TautomerApplication, TautomerError> apply_transform_match(const TautomerCandidate& parent,
                                                                               const TautomerTransform& transform,
                                                                               const TautomerTransformMatch& match,
                                                                               IndexSet modified_atoms,
                                                                               IndexSet modified_bonds);

/// The four stereo flags of a run.
struct TautomerStereoFlags {
  bool remove_sp3_stereo = true;
  bool remove_bond_stereo = true;
  bool remove_isotopic_hydrogens = true;
  bool reassign_stereo = true;
};

/// Brings the candidate's stereo on modified atoms and bonds in line with the source; true when a
/// chiral tag, bond stereo or stereo-atom pair changed.
[[nodiscard]] Result<bool, TautomerError> reconcile_tautomer_stereo(const TautomerCandidate& source,
                                                                    TautomerCandidate& candidate,
                                                                    const IndexSet& modified_atoms,
                                                                    const IndexSet& modified_bonds,
                                                                    const TautomerStereoFlags& flags);
[[nodiscard]] Result<bool, TautomerError> tautomer_double_bond_in_ring(TautomerCandidate& candidate,
                                                                       std::uint64_t bond);
[[nodiscard]] Result<void, TautomerError> reperceive_tautomer_stereo(TautomerCandidate& candidate);
/// Marks the candidate's possible stereo centres ("_ChiralityPossible") as a forced perception of its
/// rows marks them; its tags, bond stereo and codes stay as they are.
[[nodiscard]] Result<void, TautomerError> mark_possible_stereo_centers(TautomerCandidate& candidate);

/// The canonical isomeric SMILES key of a molecule.
[[nodiscard]] Result<std::string, TautomerError> tautomer_key(const core::MoleculeRef& view);

// ---- enumeration ----------------------------------------------------------------------------------

enum class TautomerEnumerationStatus : std::uint8_t {
  Completed = 0,
  MaxTautomersReached = 1,
  MaxTransformsReached = 2,
  Canceled = 3,
};

struct TautomerEntry {
  std::shared_ptr<const TautomerCandidate> tautomer;
  std::shared_ptr<const TautomerCandidate> kekulized;
  std::uint64_t n_modified_atoms = 0;
  std::uint64_t n_modified_bonds = 0;
  bool done = false;
};

/// The live state a progress callback sees.
struct TautomerEnumerationState {
  std::map<std::string, TautomerEntry, std::less<>> candidates;
  IndexSet modified_atoms;
  IndexSet modified_bonds;
  std::uint32_t num_transforms = 0;
  TautomerEnumerationStatus status = TautomerEnumerationStatus::Completed;
  bool stopped_unexpanded = false;  // a limit stop left entries that were never expanded
};

struct TautomerEnumerationResult {
  std::vector<std::pair<std::string, std::shared_ptr<const TautomerCandidate>>> entries;
  IndexSet modified_atoms;
  IndexSet modified_bonds;
  TautomerEnumerationStatus status = TautomerEnumerationStatus::Completed;
};

/// The progress callback: true goes on, false cancels.
class TautomerEnumerationCallback {
 public:
  virtual ~TautomerEnumerationCallback() = default;
  [[nodiscard]] virtual Result<bool, TautomerError> on_progress(const core::MoleculeRef& source,
                                                                const TautomerEnumerationState& state) = 0;
};

/// A user score replacing the built-in total in the canonical choice.
class TautomerScorer {
 public:
  virtual ~TautomerScorer() = default;
  [[nodiscard]] virtual Result<std::int32_t, TautomerError> score(const core::MoleculeRef& molecule) = 0;
};

/// One substructure score term; the pattern is absent when the SMARTS did not read.
struct TautomerScoreTerm {
  std::optional<model::QueryGraph> pattern;
  std::string name;
  std::string smarts;
  std::int32_t score = 0;
};

[[nodiscard]] TautomerScoreTerm make_tautomer_score_term(std::string_view name, std::string_view smarts,
                                                         std::int32_t score);
/// The twelve default terms, read once per process.
[[nodiscard]] const std::vector<TautomerScoreTerm>& default_tautomer_score_terms();

struct TautomerParams {
  std::optional<std::vector<TautomerScoreTerm>> score_params;
  SharedTautomerCatalog transforms = builtin_tautomer_catalog();
  std::shared_ptr<TautomerEnumerationCallback> callback;
  std::shared_ptr<TautomerScorer> scorer;
  std::uint32_t max_tautomers = 1000;
  std::uint32_t max_transforms = 1000;
  TautomerStereoFlags flags;
  bool skip_enumeration = false;
};

struct TautomerEnumerationLimits {
  std::uint32_t max_tautomers = 1000;
  std::uint32_t max_transforms = 1000;
  TautomerStereoFlags flags;
};

/// Every tautomer reached within the limits, in ascending byte order of canonical SMILES.
[[nodiscard]] Result<TautomerEnumerationResult, TautomerError> enumerate_tautomers_ordered(
    const core::MoleculeRef& source, const TautomerCatalog& transforms, const TautomerEnumerationLimits& limits,
    const TautomerParams& params);

// ---- scores ---------------------------------------------------------------------------------------

struct TautomerScore {
  std::int32_t ring = 0;
  std::int32_t substructure = 0;
  std::int32_t hetero_hydrogen = 0;

  /// The sum in 64 bits, so large term scores cannot wrap the choice.
  [[nodiscard]] std::int64_t total() const noexcept {
    return std::int64_t{ring} + std::int64_t{substructure} + std::int64_t{hetero_hydrogen};
  }
};

[[nodiscard]] Result<TautomerScore, TautomerError> score_tautomer(const core::MoleculeRef& view,
                                                                  std::span<const TautomerScoreTerm> terms);

/// The score the canonical choice compares: the scorer's value when set, else the built-in total.
[[nodiscard]] Result<std::int64_t, TautomerError> choice_score(const core::MoleculeRef& view,
                                                               const TautomerParams& params);

/// Builds a candidate from a molecule view and re-perceives its stereo. The candidate then claims its
/// stereo perceived ("_StereochemDone"), and what reads that claim trusts the atoms' marks of
/// possible centres, so those are marked too.
[[nodiscard]] Result<TautomerCandidate, TautomerError> materialize_tautomer_candidate(const core::MoleculeRef& view);

}  // namespace quillmere::tautomer
