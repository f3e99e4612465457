// Data substance groups that carry atom and bond facts (hydrogen counts, charges, zero-order and
// coordinate bonds) applied to the rows they name, and the renumbering of the groups that remain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/sgroup.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io::detail {

using errors::SGroupPropertyError;

/// Whether the group is a data group: its "TYPE" text is "DAT", or without "TYPE" its kind is `Data`.
[[nodiscard]] Result<bool, SGroupPropertyError> is_data_sgroup(const model::SubstanceGroup& group);

/// A named text of a data group: the text of the property `key`, else the typed `field` of its data.
[[nodiscard]] Result<std::optional<std::string>, SGroupPropertyError> sgroup_text_field(
    const model::SubstanceGroup& group, std::string_view key,
    std::optional<types::PropertyText> model::SGroupData::* field);

/// The data values of a group: its "DATAFIELDS" (which must be a StringVector), else the values of
/// its data, else its `data_fields`.
[[nodiscard]] Result<std::vector<types::PropertyText>, SGroupPropertyError> sgroup_data_values(
    const model::SubstanceGroup& group);

/// Applies the data groups named "HYD", "ZBO", "ZCH", "MRV_IMPLICIT_H" and "MRV_COORDINATE_BOND_TYPE"
/// to the topology (and, on the query road, to the query bond rows) and removes them; the groups
/// left are renumbered. The topology must be valid, so every index a group names is in range.
[[nodiscard]] Result<void, SGroupPropertyError> apply_data_sgroup_fields(
    model::Topology& topology, std::optional<std::span<model::QueryBond>> query_bonds);

/// Whether the group is a data group whose query type ("QUERYTYPE", else its data's query type) is
/// exactly "SQ" or "SMARTSQ": a SMARTS query on its atoms.
[[nodiscard]] Result<bool, SGroupPropertyError> is_smarts_query_sgroup(const model::SubstanceGroup& group);

/// Gives the atoms of every SMARTS query group (operator absent or "=") the predicate of its
/// pattern and removes the group; the groups left are renumbered. A pattern that does not parse
/// changes no atom: its group stays, and one warning line goes to standard error.
[[nodiscard]] Result<void, SGroupPropertyError> apply_smarts_query_sgroups(model::QueryGraph& graph);

/// The groups not marked in `consumed` (one byte per group), with ids equal to their new positions
/// and parents renumbered; a kept group whose parent was dropped is `Representation`.
[[nodiscard]] Result<std::vector<model::SubstanceGroup>, SGroupPropertyError> retain_unconsumed_sgroups(
    std::vector<model::SubstanceGroup> groups, std::span<const std::uint8_t> consumed);

}  // namespace quillmere::io::detail
