// Aromatic electron donors: how many pi electrons a ring atom can give, and whether it may belong
// to an aromatic ring at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// How many electrons an atom can put into an aromatic system. `OneOrTwo` is never produced by
/// the classification; the 4n+2 test accepts it. `Any` gives 1 or 2, at most one per system.
enum class ElectronDonorClass : std::uint8_t { Vacant = 0, One = 1, Two = 2, OneOrTwo = 3, Any = 4, NoDonor = 5 };

/// Which atoms may become aromatic candidates.
struct AromaticCandidateRules {
  bool allow_third_row = false;           // elements up to argon, not only up to neon
  bool pair_triple_with_double = false;   // two multiple bonds of any kind exclude an atom
  bool allow_se_te = false;               // with allow_third_row: selenium and tellurium too
  bool only_c_n = false;                  // carbon and nitrogen only
  bool allow_exocyclic_multiple = false;  // double and triple bonds may leave the ring
};

inline constexpr AromaticCandidateRules k_default_candidate_rules{.allow_third_row = true,
                                                                  .pair_triple_with_double = true,
                                                                  .allow_se_te = true,
                                                                  .only_c_n = false,
                                                                  .allow_exocyclic_multiple = true};
inline constexpr AromaticCandidateRules k_mdl_candidate_rules{.only_c_n = true};

/// Query rows laid over a topology row for row (atoms, then bonds); perception reads the bond rows'
/// predicate origin and predicate trees.
struct QueryState {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

/// Pi electrons the atom offers: default valence minus total degree, plus the unshared outer
/// electrons, minus radicals; an atom already carrying two or more units of multiple bonding
/// offers 1. -1 when the default valence is below 2 or the total degree above 3. A bond that does
/// not count toward the degree (Unspecified, Ionic, Hydrogen, Zero, a dative bond seen from its
/// donor) still counts when the query row of the bond was stated explicitly with an order test.
/// Reports the atom or a bond out of range, rows too short, `BadBondType` and overflows.
[[nodiscard]] Result<std::int32_t, errors::AromaticityError> available_pi_electrons(
    const model::Topology& topology, const ValenceRows& rows, AtomId atom,
    std::optional<QueryState> query = std::nullopt);

/// Whether the neighbour's element (`neighbor`) is more electronegative than the atom's: more
/// outer electrons, or as many and a lower atomic number. `PeriodicTableLookup` ("electronegativity",
/// the larger number) above 118.
[[nodiscard]] Result<bool, errors::ValenceError> is_more_electronegative(std::uint8_t neighbor, std::uint8_t atom);

/// Whether a ring bond of the atom has a multiple order (Hydrogen bonds and dative bonds seen from
/// their donor are passed over).
[[nodiscard]] Result<bool, errors::AromaticityError> has_ring_multiple_bond(const model::Topology& topology,
                                                                            const MemberRows& bond_members,
                                                                            AtomId atom);

/// Whether the explicit valence differs from the degree plus explicit hydrogens, bonds that do not
/// count toward the degree left out.
[[nodiscard]] Result<bool, errors::AromaticityError> has_valence_beyond_degree(const model::Topology& topology,
                                                                               const ValenceRows& rows, AtomId atom);

/// The atom's donor class from its pi electrons and its exocyclic multiple bond; with
/// `use_electronegativity` a multiple bond to a more electronegative atom takes an electron away.
[[nodiscard]] Result<ElectronDonorClass, errors::AromaticityError> aromatic_electron_donor_class(
    const model::Topology& topology, const MemberRows& bond_members, const ValenceRows& rows, AtomId atom,
    bool use_electronegativity, std::optional<QueryState> query = std::nullopt);

class PeriodicTable;

namespace detail {

/// `aromatic_electron_donor_class`; `pi` takes the atom's `available_pi_electrons` when the class
/// is found from it (every atom but a dummy; on a failure it may hold the count or not).
[[nodiscard]] Result<ElectronDonorClass, errors::AromaticityError> aromatic_electron_donor_class(
    const model::Topology& topology, const MemberRows& bond_members, const ValenceRows& rows, AtomId atom,
    bool use_electronegativity, const std::optional<QueryState>& query, std::int32_t& pi);

/// What a ring-candidate model asks of one ring atom.
struct RingAtomRules {
  bool use_electronegativity;
  bool class_one_only;  // only one-electron donors may be candidates
  AromaticCandidateRules candidate;
};

/// The donor class (into `donor`, with `pi` as above) and then, unless `class_one_only` refuses
/// the class, `is_aromatic_candidate_atom`: the same results and failures as the two calls, with
/// one scan of the atom's bonds for both where no scan could fail. `table` is `periodic_table()`,
/// looked up once by a caller that classifies many atoms.
[[nodiscard]] Result<bool, errors::AromaticityError> classify_ring_atom(
    const model::Topology& topology, const MemberRows& bond_members, const ValenceRows& rows, AtomId atom,
    const RingAtomRules& rules, const std::optional<QueryState>& query, const PeriodicTable& table,
    ElectronDonorClass& donor, std::int32_t& pi);

}  // namespace detail

/// Whether the atom may belong to an aromatic ring: its element passes the rules, it is a donor,
/// its total valence fits the default valence of its effective element (a cation is held to the
/// valence of the element before it), only an uncharged carbon may be a radical, and its multiple
/// bonds are neither too many nor, where the rules say so, outside the ring.
[[nodiscard]] Result<bool, errors::AromaticityError> is_aromatic_candidate_atom(const model::Topology& topology,
                                                                                const MemberRows& bond_members,
                                                                                const ValenceRows& rows, AtomId atom,
                                                                                ElectronDonorClass donor,
                                                                                AromaticCandidateRules rules);

}  // namespace quillmere::core
