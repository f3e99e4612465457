// V2000 substance-group lines ("M  S**"): the state they fill while a block's property lines are
// read, and its finishing into the topology's groups at "M  END".
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/sgroup.hpp"

namespace quillmere::io::detail {

using errors::SdfReadError;

/// An attachment point whose entry was cut short (lenient reading); its leaving atom is decided when
/// the groups are finished.
struct PendingAttachPoint {
  std::uint64_t atom = 0;
  std::uint32_t group = 0;
  std::string label;
};

/// What the substance-group lines of one block have read so far. Groups are keyed by the number the
/// file gives them.
struct V2000SGroupState {
  std::string data_text;  // "M  SCD" text not yet ended by "M  SED"
  std::vector<PendingAttachPoint> pending_attach_points;
  std::map<std::uint32_t, model::SubstanceGroup> groups;
  std::set<std::uint32_t> invalid_groups;               // marked by bad lines in lenient reading
  std::map<std::uint32_t, std::uint32_t> parent_links;  // child number to parent number
  // Member marks per group number (one byte per atom or bond row), kept beside the member lists,
  // which may repeat rows, so that membership tests cost the same whatever a list's length.
  std::map<std::uint32_t, std::vector<std::uint8_t>> atom_marks;
  std::map<std::uint32_t, std::vector<std::uint8_t>> bond_marks;
  std::uint32_t consecutive_data_lines = 0;
  std::uint32_t open_data_group = 0;  // 0: no data field being collected
  bool strict = true;
};

/// Whether the six-byte tag is one of the twenty substance-group tags this reader reads.
[[nodiscard]] bool is_v2000_sgroup_tag(std::string_view tag) noexcept;

/// Reads one "M  S**" line (without its terminator) into `state`. Strict reading fails on any bad
/// field; lenient reading skips the rest of the line, marking the group invalid once it is known.
[[nodiscard]] Result<void, SdfReadError> read_v2000_sgroup_line(V2000SGroupState& state, std::string_view line,
                                                                std::uint64_t line_number, std::uint64_t atom_count,
                                                                const BondEndpoints& bonds);

/// The groups at "M  END": "DATAFIELDS" stored, short attachment points completed, invalid groups
/// dropped (strict reading fails instead), ids given in ascending group number and parents linked.
[[nodiscard]] Result<std::vector<model::SubstanceGroup>, SdfReadError> finish_v2000_sgroups(V2000SGroupState state,
                                                                                            const BondEndpoints& bonds);

/// The numbers of the groups of `groups` that are their own parent or lie on a cycle of parents
/// (`links` maps a child's number to its parent's; links to absent groups end a chain), ascending.
[[nodiscard]] std::vector<std::uint32_t> parent_cycle_members(
    const std::map<std::uint32_t, std::uint32_t>& links, const std::map<std::uint32_t, model::SubstanceGroup>& groups);

/// Whether the code is one of the fifteen group type codes ("DAT", "SUP", ..., "GEN").
[[nodiscard]] bool is_v2000_sgroup_type(std::string_view code) noexcept;

/// The kind a type code names; any text but the fourteen named codes gives `Generic` with the text.
[[nodiscard]] model::SubstanceGroupKind sgroup_kind_from_code(std::string_view code);

/// Stores a group property (replacing a present one); a refusal is `MoleculeProperty`.
[[nodiscard]] Result<void, SdfReadError> set_group_property(model::SubstanceGroup& g, std::string_view key,
                                                            model::PropertyValue value);
[[nodiscard]] Result<void, SdfReadError> set_group_text(model::SubstanceGroup& g, std::string_view key,
                                                        std::string_view value);

/// The group's data part, made empty first when it has none.
[[nodiscard]] model::SGroupData& data_of(model::SubstanceGroup& g);

/// The text without trailing Unicode white space.
[[nodiscard]] std::string_view trim_end_whitespace(std::string_view text) noexcept;

}  // namespace quillmere::io::detail
