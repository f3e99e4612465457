// The value behind `UffOptimizationErrorKind`: the variant of a UFF optimisation failure without its
// payload, keeping only the conformer id a missing conformer was asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere::py {

struct UffOptimizationErrorKind {
  enum class Variant : std::uint8_t { MissingConformer, Rings, Optimization, ConformerOptimization, Evaluation };
  Variant variant = Variant::MissingConformer;
  std::optional<std::uint64_t> requested;  // MissingConformer only
  friend bool operator==(const UffOptimizationErrorKind&, const UffOptimizationErrorKind&) = default;
};

[[nodiscard]] constexpr std::string_view variant_name(UffOptimizationErrorKind::Variant v) noexcept {
  constexpr std::string_view k_names[] = {"MissingConformer", "Rings", "Optimization", "ConformerOptimization",
                                          "Evaluation"};
  return k_names[static_cast<std::size_t>(v)];
}

}  // namespace quillmere::py
