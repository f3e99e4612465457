// The ring-system templates of the 2D layout: each a pattern with its own drawing, loaded from one
// text per layout call that asks for them, grouped by atom count.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::depict {

using errors::Coordinate2DTemplateError;

/// One loaded template: the parsed pattern (its 2D conformer holds one point per atom, in the
/// pattern's atom order) and the rings of its element graph.
struct RingSystemTemplate {
  model::QueryGraph query;
  core::SourceRingInfo rings;
};

/// The templates by atom count, each list in the order of the rows in the text.
struct RingSystemTemplateLibrary {
  std::map<std::uint64_t, std::vector<RingSystemTemplate>> by_atom_count{};
  [[nodiscard]] bool empty() const noexcept { return by_atom_count.empty(); }
};

/// The template text the build carries (three templates, or the full library of QM_RING_TEMPLATES):
/// one row per line, each a pattern, a blank and a CX block of its coordinates, every line ending in
/// CR LF.
[[nodiscard]] std::string_view built_in_ring_templates() noexcept;

/// Loads the built-in text (or the text a test put in its place). The first row that does not
/// load ends the load with its error; no partial library is returned.
[[nodiscard]] Result<RingSystemTemplateLibrary, Coordinate2DTemplateError> load_ring_system_templates();

/// Loads the rows of `text` by the same rules.
[[nodiscard]] Result<RingSystemTemplateLibrary, Coordinate2DTemplateError> load_ring_system_templates_from(
    std::string_view text);

/// Test seam: the text `load_ring_system_templates` reads instead of the built-in one, process-wide
/// until reset with none.
void replace_ring_templates_for_tests(std::optional<std::string> text);

}  // namespace quillmere::depict
