// Trace lines of the drawing on standard error: one row of the drawing at a time is switched on by
// QUILLMERE_DEBUG_SVG_ROW, the bond drawing by QUILLM_DEBUG_BOND. They never change the drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict::draw_trace {

/// A double in fixed notation with 17 digits after the point ("NaN", "inf", "-inf" as such).
[[nodiscard]] std::string fixed17(double v);
/// The bit pattern of a double: "0x" and 16 lower-case hexadecimal digits.
[[nodiscard]] std::string bits(double v);
/// "(x,y)" of a point, both in fixed17.
[[nodiscard]] std::string point17(DrawPoint p);
/// "(x, y)" of a point in the shortest form.
[[nodiscard]] std::string point(DrawPoint p);
/// The one-letter name of an orientation: C, N, E, S or W.
[[nodiscard]] char orientation_letter(LabelOrientation o) noexcept;
/// The character boxes of a label or note in their debug form, as a bracketed list.
[[nodiscard]] std::string rects(std::span<const StringRect> rects);
/// The debug form of a colour: its name and fields.
[[nodiscard]] std::string colour(const DrawColour& c);

/// The value of QUILLM_DEBUG_BOND when it is an unsigned decimal (an optional leading "+"), read at
/// every call; the bond traces are on while it is, and its number marks the one bond traced in detail.
[[nodiscard]] std::optional<std::uint64_t> bond_trace_value();

/// Writes one line to standard error.
void write(std::string_view line);

}  // namespace quillmere::depict::draw_trace
