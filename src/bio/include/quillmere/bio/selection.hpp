// Selections of a structure in CID text ("/1/A/10.-20./CA,CB[C];q>0.5"): the record, its text in
// both directions, the atom matcher, and the structure edits built on it (selection copy, translation).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// One list component: comma-separated names as written, without a leading '!' or '*'.
struct CidList {
  std::string text;
  bool match_all = true;
  bool negated = false;
  friend bool operator==(const CidList&, const CidList&) = default;
};

/// One end of a residue range; `icode` is ' ' for no insertion code and '*' for any.
struct CidSequenceId {
  std::int32_t number = 0;
  std::uint8_t icode = '*';
  friend bool operator==(const CidSequenceId&, const CidSequenceId&) = default;
};

/// A comparison with occupancy ('q') or B-factor ('b'); `relation` -1 less, 0 equal, 1 greater.
struct PropertyFilter {
  std::uint8_t property = 'q';
  std::int32_t relation = 0;
  double value = 0;
  friend bool operator==(const PropertyFilter&, const PropertyFilter&) = default;
};

/// Element index of selections: 0 unknown ("X"), 1 to 118 atomic numbers, 119 deuterium ("D").
inline constexpr std::size_t k_selection_elements = 120;

/// The number of `EntityKind` values, and the entity-kind set of a selection without flag filters.
inline constexpr std::size_t k_entity_kinds = static_cast<std::size_t>(EntityKind::Water) + 1;
inline constexpr std::array<bool, k_entity_kinds> k_every_entity_kind{true, true, true, true, true};

/// A parsed CID: every component that the text leaves out selects everything.
struct BioSelection {
  std::int32_t model = 0;  // 0: every model
  CidList chains;
  CidSequenceId residue_from{INT32_MIN, '*'};
  CidSequenceId residue_to{INT32_MAX, '*'};
  CidList residue_names;
  CidList atom_names;
  std::optional<std::array<bool, k_selection_elements>> elements;
  CidList altlocs;
  std::vector<PropertyFilter> property_filters;
  /// The flag filters ("polymer", "solvent", "!polymer", ...) in text order, each as written.
  std::vector<CidList> flag_filters;
  /// The entity kinds a residue may have, indexed by `EntityKind`: what every flag filter lets
  /// through ("polymer" polymers, "solvent" water, a negated list every other kind).
  std::array<bool, k_entity_kinds> entity_kinds = k_every_entity_kind;
  friend bool operator==(const BioSelection&, const BioSelection&) = default;

  /// Whether an atom passes the atom tests: its name text, element index, altloc (0 for none), and
  /// occupancy and B-factor.
  [[nodiscard]] bool matches_atom(std::string_view name, std::uint8_t element, std::uint8_t altloc, double occupancy,
                                  double b_iso) const noexcept;
};

/// Reads CID text. Every failure ends the parse; no partial record is returned.
[[nodiscard]] Result<BioSelection, errors::CidParseError> parse_cid(std::string_view text);

/// A list as the CID writer writes it: "*" for all, "!" and the text when negated, else the text.
[[nodiscard]] std::string cid_list_text(const CidList& list);

/// The selection as CID text; `parse_cid` of it gives back an equal selection.
[[nodiscard]] std::string to_cid(const BioSelection& s);

/// Whether `name` is one of the comma-separated items of `list` (or the whole list).
[[nodiscard]] bool cid_list_contains(std::string_view name, std::string_view list) noexcept;

/// The ids of the atoms the selection selects, in table order.
[[nodiscard]] Result<std::vector<BioAtomId>, errors::BioSelectionMatchError> select_atom_ids(const BioStructure& s,
                                                                                             const BioSelection& sel);

/// A structure holding only what `sel` selects: new model, chain, residue, atom, source-state and
/// coordinate tables; the other ten are shared with `s`. Containers that pass their tests are kept
/// even when nothing below them does.
[[nodiscard]] Result<BioStructure, errors::BioOperationError> with_selection(const BioStructure& s,
                                                                             const BioSelection& sel);

/// The structure with `offset` added to every position; only the coordinates table is new.
[[nodiscard]] Result<BioStructure, errors::BioOperationError> translated(const BioStructure& s,
                                                                         const std::array<double, 3>& offset);

}  // namespace quillmere::bio
