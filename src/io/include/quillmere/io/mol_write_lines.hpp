// Line pieces shared by the Mol block writers: fixed-width numbers and texts, property texts,
// integer atom properties, the V2000 atom line and the substance-group lines of both layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/sgroup.hpp"

namespace quillmere::io::mol_write_detail {

using errors::DetachedMolWriteError;
using errors::MolWriteError;

/// A writer error whose variant holds its inner error in a box.
template <class V, class E>
[[nodiscard]] MolWriteError boxed(E e) {
  return MolWriteError(V{errors::Box<E>(std::move(e))});
}

/// `value` right-aligned in `width` columns; a wider number is written whole.
void append_right(std::string& out, std::int64_t value, std::size_t width);
/// `value` with 4 decimals right-aligned in 10 columns.
void append_coord10(std::string& out, double value);
/// True when `value` is an integer of at most `width` characters, its sign included: what a V2000
/// field of that many columns holds whole.
[[nodiscard]] bool fits_v2000_columns(std::int64_t value, std::size_t width) noexcept;
/// True when `value` is written by `append_coord10` within its ten columns.
[[nodiscard]] bool fits_coord10(double value);
/// The first `width` bytes of `text` (never splitting a UTF-8 character), then blanks up to `width`.
void append_padded(std::string& out, std::string_view text, std::size_t width);
/// At most `width` bytes of `text`, shortened to the last whole UTF-8 character.
[[nodiscard]] std::string_view utf8_prefix_of(std::string_view text, std::size_t width) noexcept;

/// The text form of a property value.
[[nodiscard]] Result<std::string, DetachedMolWriteError> property_value_text(const model::PropertyValue& value);

/// "atom n", with n counted from 1 as the block numbers atoms.
[[nodiscard]] std::string atom_owner(AtomId atom);

/// The refusal of a property value that a Mol block field holds as a whole number, saying in words
/// which property of which owner ("atom 2", "the molecule") holds what; the reading's error is its
/// cause.
[[nodiscard]] DetachedMolWriteError unwritable_number(std::string_view property, std::string owner,
                                                      const model::PropertyValue& value,
                                                      errors::SignedPropertyReadError cause);
[[nodiscard]] DetachedMolWriteError unwritable_number(std::string_view property, std::string owner,
                                                      const model::PropertyValue& value,
                                                      errors::UnsignedPropertyReadError cause);

/// The atom's property under `key` as a signed 32-bit value, 0 when absent.
[[nodiscard]] Result<std::int32_t, DetachedMolWriteError> atom_i32_property(const model::Atom& atom,
                                                                            std::string_view key);

/// The atom's property `value`, stored under `key`, as an unsigned 32-bit value.
[[nodiscard]] Result<std::uint32_t, DetachedMolWriteError> atom_u32_property(const model::Atom& atom,
                                                                             std::string_view key,
                                                                             const model::PropertyValue& value);

/// Appends " KEYWORD=value" when the atom's integer property is present and not 0.
[[nodiscard]] Result<void, DetachedMolWriteError> append_v3000_int_atom_property(std::string& line,
                                                                                 const model::Atom& atom,
                                                                                 std::string_view key,
                                                                                 std::string_view keyword);

/// One V2000 atom line without its line feed, cut to 127 bytes.
[[nodiscard]] Result<std::string, DetachedMolWriteError> format_v2000_atom_line(const model::Atom& atom,
                                                                                const model::Point3D& point,
                                                                                std::string_view symbol,
                                                                                std::int32_t parity,
                                                                                std::int32_t valence);

/// What a written text leaves out of the molecule, one sentence each, for the caller to pass on.
using WriteNotes = std::vector<std::string>;

/// Adds `text` to `notes`, or writes it to standard error when there is no collector.
void note_left_out(WriteNotes* notes, std::string text);

/// `text` up to its first byte of `breaks`, for a place that holds one line. When that leaves
/// something out, a note says "{what} is written up to its first line break: {place} holds one line".
[[nodiscard]] std::string_view up_to_line_break(std::string_view text, std::string_view breaks, std::string_view what,
                                                std::string_view place, WriteNotes* notes);

/// The number of each group's parent as the writers number groups (position + 1): from `parent`,
/// else from a "PARENT" property naming a group by the number it was read with ("index", or its
/// position + 1 when it has none). A "PARENT" that names no group of the list gives none and a
/// note; a group that would be its own ancestor is refused, as the readers refuse it.
[[nodiscard]] Result<std::vector<std::optional<std::uint32_t>>, DetachedMolWriteError> sgroup_parent_numbers(
    std::span<const model::SubstanceGroup> groups, WriteNotes* notes);

/// True when every number the V2000 group lines write fits its columns: label identifiers and
/// component numbers (3), bracket and vector coordinates (10). Values whose reading fails count as
/// fitting; the writer reports them.
[[nodiscard]] bool v2000_sgroup_numbers_fit(std::span<const model::SubstanceGroup> groups);

/// Every "M  S.." line of the groups, in the fixed order of the V2000 layout; empty for no groups.
[[nodiscard]] Result<std::string, DetachedMolWriteError> write_v2000_sgroup_lines(
    std::span<const model::SubstanceGroup> groups, WriteNotes* notes = nullptr);

/// The "M  V30" lines of one group numbered `index`, with its parent's number as
/// `sgroup_parent_numbers` gives it, each line ending with a line feed.
[[nodiscard]] Result<std::string, DetachedMolWriteError> write_v3000_sgroup_lines(
    std::uint64_t index, const model::SubstanceGroup& group, std::span<const model::Bond> bonds,
    std::optional<std::uint32_t> parent_number);

/// Appends `token` to the current V3000 line, breaking onto a continuation line past 77 bytes.
void append_v3000_token(std::string_view token, std::string& line, std::string& out);

}  // namespace quillmere::io::mol_write_detail
