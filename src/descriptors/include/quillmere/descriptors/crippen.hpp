// Crippen logP and molar refractivity: each atom takes the values of the first row of the embedded
// atom-type table whose pattern matches it in first position; the totals are their sums.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// One row of the table, in table order; `mr` is 0.0 where the table leaves the cell empty.
struct CrippenRow {
  std::string_view id;
  std::string_view smarts;
  double logp = 0.0;
  double mr = 0.0;
  std::uint32_t row = 0;
};

/// The rows of the embedded table, read once per process.
[[nodiscard]] std::span<const CrippenRow> crippen_rows();

/// The embedded table text as the module carries it.
[[nodiscard]] std::string_view crippen_table_text() noexcept;

/// Per-atom logP and MR, in atom order.
struct CrippenContributions {
  std::vector<double> logp;
  std::vector<double> mr;
};

/// The cached contribution lists of a molecule (always of the molecule as stored).
struct CrippenContributionSlot {
  std::optional<std::vector<double>>& logp;
  std::optional<std::vector<double>>& mr;
};

/// The cached totals of one `include_hydrogens` value.
struct CrippenTotalsSlot {
  std::optional<double>& logp;
  std::optional<double>& mr;
};

struct CrippenTotals {
  double logp = 0.0;
  double molar_refractivity = 0.0;
};

/// The contributions of every atom. With `force` false, filled slot lists of atom-count length are
/// returned; a logP list without its MR list is `MissingCrippenMrContributions`. Otherwise they are
/// computed and stored in `slot`; a failure leaves the slot unchanged. Atoms no row types get 0.0.
[[nodiscard]] Result<CrippenContributions, DescriptorError> crippen_contributions(const model::Topology& topology,
                                                                                  ValenceRowsView rows,
                                                                                  const core::SourceRingInfo& rings,
                                                                                  bool force,
                                                                                  CrippenContributionSlot slot);

/// The sums of the contributions in atom order; with `include_hydrogens`, of a copy with every
/// hydrogen made an atom (the copy's lists are kept nowhere). With `force` false a filled `totals`
/// is returned (a logP total without its MR total is `MissingCrippenMr`); otherwise the totals are
/// computed and stored in `totals`.
[[nodiscard]] Result<CrippenTotals, DescriptorError> crippen_totals(
    const model::Topology& topology, ValenceRowsView rows, const core::SourceRingInfo& rings, bool include_hydrogens,
    bool force, CrippenTotalsSlot totals, CrippenContributionSlot contributions);

}  // namespace quillmere::descriptors
