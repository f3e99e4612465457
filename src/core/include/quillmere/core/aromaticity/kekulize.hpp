// Kekule assignment: aromatic bonds become an explicit pattern of single and double bonds, and on
// request the aromatic flags go. The sanitizer, the writers, MMFF typing and the facade call it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::KekulizeError;

struct KekulizeParams {
  bool mark_atoms_bonds = true;        // clear the aromatic flags and release single N/P hydrogens
  bool canonical = true;               // search in canonical rank order instead of atom order
  std::uint32_t max_backtracks = 100;  // per search of one fused system

  friend bool operator==(const KekulizeParams&, const KekulizeParams&) = default;
};

/// The query rows of a molecule, one per atom and one per bond in topology order. A bond whose
/// explicit query fixes its order keeps it.
struct KekuleQueryState {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

struct KekuleResult {
  std::optional<SourceRingInfo> ring_info;  // computed by this call; absent when none was needed
  model::Topology topology;
  std::vector<AtomId> released_hydrogen_atoms;  // atoms whose one explicit hydrogen became implicit
  // The valence rows after assignment; absent only when no atom was selected and the caller gave none.
  std::optional<std::vector<std::int32_t>> explicit_valence;
  std::optional<std::vector<std::int32_t>> implicit_hydrogens;
};

/// `try_kekulize`'s answer when no Kekule structure exists: the input again, and the atoms to blame.
struct Unkekulized {
  model::Topology topology;
  std::vector<AtomId> problem_atoms;
};

using KekuleOutcome = std::variant<KekuleResult, Unkekulized>;

/// Every atom and bond, no ring state, no valence rows.
[[nodiscard]] Result<KekuleResult, KekulizeError> kekulize(const model::Topology& topology,
                                                           const KekulizeParams& params,
                                                           const KekuleQueryState* query = nullptr);

/// Every atom and bond with the caller's prepared ring state and valence rows (either may be null).
[[nodiscard]] Result<KekuleResult, KekulizeError> kekulize_with_state(const model::Topology& topology,
                                                                      const KekulizeParams& params,
                                                                      const KekuleQueryState* query,
                                                                      const SourceRingInfo* rings,
                                                                      const ValenceRows* valence);

/// `kekulize_with_state` without valence rows, where no Kekule structure (`NotKekulizable`), an
/// aromatic atom outside every ring or a changed total valence is an `Unkekulized` answer rather than
/// an error. Every other failure is returned.
[[nodiscard]] Result<KekuleOutcome, KekulizeError> try_kekulize(const model::Topology& topology,
                                                                const KekulizeParams& params,
                                                                const KekuleQueryState* query = nullptr,
                                                                const SourceRingInfo* rings = nullptr);

/// The selected atoms and bonds only (one flag per atom and per bond, non-zero selects). The query
/// rows, when given, are already checked against the topology. Reports the first failure; the input
/// is never changed.
[[nodiscard]] Result<KekuleResult, KekulizeError> assign_kekule_structure(
    const model::Topology& topology, std::span<const std::uint8_t> atom_selection,
    std::span<const std::uint8_t> bond_selection, const KekulizeParams& params, const model::CheckedQueryState* query,
    const SourceRingInfo* rings, const ValenceRows* valence);

/// Whether kekulizing this valid topology with every atom and bond selected, no query and the
/// rows `valence` found for it would hand back the topology and the rows as they are: no atom or
/// bond is aromatic, so there is nothing to kekulize, and every row holds a value the step takes
/// without counting it again. A molecule read from a Kekule form is such a molecule.
[[nodiscard]] bool kekule_step_leaves_as_is(const model::Topology& topology, const ValenceRows& valence) noexcept;
/// The same, told whether a bond of `topology` is aromatic (flagged so or of the aromatic order).
[[nodiscard]] bool kekule_step_leaves_as_is(const model::Topology& topology, const ValenceRows& valence,
                                            bool aromatic_bond) noexcept;

/// Most further searches one fused system gets while uncertain dummy atoms are withdrawn; past it
/// the system counts as not kekulizable, so a system with many dummy atoms cannot hang the call.
inline constexpr std::uint64_t k_max_question_searches = std::uint64_t{1} << 12;

/// The double-bond placement searches of one system run on the calling thread so far, a running
/// count: a caller that runs the Kekule step many times for one answer reads it before and after
/// to bound its work.
[[nodiscard]] std::uint64_t kekule_searches_run() noexcept;

}  // namespace quillmere::core
