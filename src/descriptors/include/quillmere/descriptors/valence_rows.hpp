// What every descriptor shares: the borrowed valence rows, the topology and valence checks that
// name the failing descriptor, and an atom's hydrogen count as descriptors read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/descriptors.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

using errors::DescriptorError;

// Every `function` argument of this library is the name of the descriptor that failed, a string
// literal: errors keep the view, not a copy.

using core::ValenceRowsView;

/// The lenient valence assignment of a topology; a failure is `Unsupported` whose detail is the
/// valence error's message.
[[nodiscard]] Result<core::ValenceRows, DescriptorError> assign_descriptor_valences(const model::Topology& topology,
                                                                                    std::string_view function);

/// `InvalidValenceRows` for the first row (explicit valence, then implicit hydrogens) whose length is
/// not the atom count.
[[nodiscard]] Result<void, DescriptorError> check_valence_rows(ValenceRowsView rows, std::uint64_t atom_count,
                                                               std::string_view function);

/// The rows a descriptor reads: the prepared rows when given, else rows computed into `storage`;
/// either way checked with `check_valence_rows`.
[[nodiscard]] Result<ValenceRowsView, DescriptorError> descriptor_valence_rows(const model::Topology& topology,
                                                                               std::optional<ValenceRowsView> prepared,
                                                                               core::ValenceRows& storage,
                                                                               std::string_view function);

/// The hydrogens of an atom: its explicit count plus, unless `no_implicit` is set, its implicit entry.
/// The atom's id must be below `atom_count` (`Valence` `AtomOutOfRange`) and the entry must exist and
/// be zero or more (`Valence` `ImplicitValenceCacheNotInitialized`).
[[nodiscard]] Result<std::uint32_t, DescriptorError> atom_hydrogen_count(
    const model::Atom& atom, std::uint64_t atom_count, std::span<const std::int32_t> implicit_hydrogens,
    std::string_view function);

/// `Valence` wrapping `error`, for descriptors that meet an unusable valence entry themselves.
[[nodiscard]] DescriptorError valence_failure(std::string_view function, errors::ValenceError error);

}  // namespace quillmere::descriptors
