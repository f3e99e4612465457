// The shared body of the batch operations that give one value per record: the run settings, the
// ordered map, and the failures of the run gathered into one error (no error mode applies).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/facade/batch/batch.hpp"

namespace quillmere::facade::detail {

using batch::record_error;

/// A call's own setting wins over the batch's; both unset shows no bar.
inline bool bar_shown(std::optional<bool> call, std::optional<bool> batch) {
  return call.value_or(batch.value_or(false));
}

/// The runner settings of one call on `batch`: the call's worker count and bar win over the batch's.
inline batch::RunSettings run_settings(const MoleculeBatch& batch, std::optional<std::uint64_t> n_jobs,
                                       std::optional<bool> progress_bar, std::string_view message,
                                       RunControl* control) {
  return batch::RunSettings{.n_jobs = n_jobs ? n_jobs : batch.n_jobs,
                            .progress_bar = bar_shown(progress_bar, batch.progress_bar),
                            .message = message,
                            .control = control};
}

inline batch::RunSettings list_settings(const MoleculeBatch& batch, const BatchQueryParams& params,
                                        std::string_view message, RunControl* control) {
  return run_settings(batch, params.n_jobs, params.progress_bar, message, control);
}

/// `op(molecule)` (a `Result<T, E>`) for every molecule record; a record that had failed
/// before gives no value and no new error. Any failure fails the call with every failed record, in
/// record order, and the values computed are dropped.
template <class T, class Op>
Result<std::vector<std::optional<T>>, BatchValidationError> value_list(const MoleculeBatch& batch,
                                                                       const BatchQueryParams& params,
                                                                       std::string_view operation,
                                                                       std::string_view message, RunControl* control,
                                                                       Op&& op) {
  using Entry = std::variant<std::optional<T>, BatchRecordError>;
  QM_TRY(std::vector<Entry> entries,
         batch::map_records<Entry>(batch.records.size(), list_settings(batch, params, message, control),
                                   [&](std::size_t i) -> Entry {
                                     const auto* molecule = std::get_if<Molecule>(&batch.records[i]);
                                     if (molecule == nullptr) return std::optional<T>();
                                     auto out = op(*molecule);
                                     if (!out) return record_error(i, operation, std::move(out).error());
                                     return std::optional<T>(*std::move(out));
                                   }));
  std::vector<BatchRecordError> failures;
  for (Entry& e : entries) {
    if (auto* f = std::get_if<BatchRecordError>(&e)) failures.push_back(std::move(*f));
  }
  if (!failures.empty()) return fail(batch::validation_error(std::move(failures)));
  std::vector<std::optional<T>> out;
  out.reserve(entries.size());
  for (Entry& e : entries) out.push_back(std::move(std::get<0>(e)));
  return out;
}

}  // namespace quillmere::facade::detail
