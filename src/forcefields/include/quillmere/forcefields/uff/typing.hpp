// UFF atom typing: a label per atom from its element, geometry, conjugation and total valence, the
// parameter row under that label, and the notes on atoms that do not fit the scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/uff/parameters.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::UffAtomTypingError;

/// A note of typing or of the builder. The texts are fixed; those with an atom end in a blank or in
/// ": " so that a caller can append the atom's id.
struct UffDiagnostic {
  std::optional<types::AtomId> atom;
  std::string_view text;
  bool is_error = false;
  friend bool operator==(const UffDiagnostic&, const UffDiagnostic&) = default;
};

inline constexpr std::string_view k_uff_note_sp3 = "UFFTYPER: Warning: hybridization set to SP3 for atom ";
inline constexpr std::string_view k_uff_note_sp = "UFFTYPER: Warning: hybridization set to SP for atom ";
inline constexpr std::string_view k_uff_note_hybridization = "UFFTYPER: Unrecognized hybridization for atom: ";
inline constexpr std::string_view k_uff_note_charge = "UFFTYPER: Unrecognized charge state for atom: ";
inline constexpr std::string_view k_uff_note_atom_type = "UFFTYPER: Unrecognized atom type: ";
inline constexpr std::string_view k_uff_note_implicit_hs =
    "Molecule does not have explicit Hs. Consider calling AddHs()";

/// Total valences and conjugation flags computed beforehand, one entry per atom each.
struct UffPreparedValence {
  std::span<const std::int32_t> total_valence;
  std::span<const std::uint8_t> conjugated;  // non-zero: the atom is conjugated
};

/// Where the total valence and the conjugation come from: prepared rows, or the molecule's valence
/// rows (explicit valence plus implicit hydrogens unless the atom takes none) and its bond flags.
using UffValenceSource = std::variant<UffPreparedValence, const core::ValenceRows*>;

/// Replaces the stored hybridisation for the geometry digit, and every other source of conjugation.
struct UffHybridizationOverride {
  std::span<const types::Hybridization> hybridization;  // one per atom
  std::span<const std::uint8_t> bond_conjugated;        // one per bond, non-zero: conjugated
};

struct UffAtomTyping {
  std::vector<std::string> labels;                   // the label formed for each atom
  std::vector<const UffAtomParameters*> parameters;  // the row of each atom; null without one
  bool all_parameters_found = true;
};

/// Types every atom in order, appending notes to `diagnostics` (they stay there on failure). The
/// rows read must cover every atom (callers check the lengths). Reports `CoreValence` for an atom
/// without element data.
[[nodiscard]] Result<UffAtomTyping, UffAtomTypingError> assign_uff_atom_types(
    const model::Topology& topology, const UffValenceSource& valence, const UffParameterTable& table,
    std::vector<UffDiagnostic>& diagnostics, const UffHybridizationOverride* override_rows = nullptr);

/// An atom without neighbours is not conjugated. Otherwise, with an override: some bond of the atom
/// has its flag set; else with prepared rows the atom's own flag; else some bond of the atom is
/// stored as conjugated.
[[nodiscard]] bool uff_atom_is_conjugated(const model::Topology& topology, std::uint64_t atom,
                                          const UffValenceSource& valence,
                                          const UffHybridizationOverride* override_rows) noexcept;

/// Appends the fixed formal-charge suffix of elements that always carry one ("+1" for Cu and Ag,
/// "+2" for Fe, ...), or nothing.
void append_fixed_uff_charge_suffix(std::uint8_t atomic_number, std::string& label);

}  // namespace quillmere::forcefields
