// Member names of the structure enumerations and the debug form of structure parts.
#pragma once

#include <string>
#include <string_view>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/debug.hpp"

namespace quillmere::bio {

[[nodiscard]] std::string_view name(BioCoordinateFormat v) noexcept;
[[nodiscard]] std::string_view name(ChainKind v) noexcept;
[[nodiscard]] std::string_view name(ResidueKind v) noexcept;
[[nodiscard]] std::string_view name(EntityKind v) noexcept;
[[nodiscard]] std::string_view name(PolymerKind v) noexcept;
[[nodiscard]] std::string_view name(BioCalcFlag v) noexcept;
[[nodiscard]] std::string_view name(ResidueInfoKind v) noexcept;
[[nodiscard]] std::string_view name(BioConnectionKind v) noexcept;
[[nodiscard]] std::string_view name(BioAsu v) noexcept;
[[nodiscard]] std::string_view name(BioHelixClass v) noexcept;
[[nodiscard]] std::string_view name(BioAssemblySpecialKind v) noexcept;
[[nodiscard]] std::string_view name(BioSoftwareClassification v) noexcept;

/// Writes the debug form of a parts record in the formatter's layout: record names, fields by name
/// in declaration order, lists in brackets, absent values as None, texts quoted; reports the sink's
/// failure.
[[nodiscard]] bool debug_fmt(errors::DebugFormatter& f, const BioStructureParts& parts);

/// The one-line debug form of a parts record.
[[nodiscard]] std::string debug_form(const BioStructureParts& parts);

}  // namespace quillmere::bio
