// The worker pool of batch runs: the process-wide pool, or a pool of n threads built for one call,
// and the ordered parallel map over record indices that every batch operation uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quillmere::batch {

/// The environment variable that sets the size of the process-wide pool (a positive decimal
/// integer; anything else is ignored and one worker per logical processor is used).
inline constexpr std::string_view k_num_threads_variable = "QUILLMERE_NUM_THREADS";

/// The size the process-wide pool has, or will have when it is first used: the variable's value
/// read once, else the processor count.
[[nodiscard]] std::size_t process_pool_size();

/// The size `text` (the variable's value) asks for, or nothing when it is not a positive integer.
[[nodiscard]] std::optional<std::size_t> parse_pool_size(std::string_view text) noexcept;

/// How many threads a call with `n_jobs` may run at once: the count asked for, never more than the
/// records to process (at least 1).
[[nodiscard]] std::size_t call_pool_size(std::uint64_t n_jobs, std::size_t count) noexcept;

/// Calls `body(i)` once for every i in [0, count), spread over the process-wide pool when `n_jobs`
/// is unset, else over a pool built for this call of `call_pool_size(*n_jobs, count)` threads; neither
/// pool runs more threads than the processors the process may use. The calling thread takes part
/// and returns when every index is done. `n_jobs` 0 is the caller's to refuse (`check_n_jobs`).
/// `body` must not throw; it writes its result to slot i itself.
void for_each_index(std::optional<std::uint64_t> n_jobs, std::size_t count,
                    const std::function<void(std::size_t)>& body);

/// Starts `body(k)` for every k in [0, count) on the pool, as one run of work.
using HandRun = std::function<void(std::size_t count, std::function<void(std::size_t)> body)>;

/// For work found while it is being done: calls `find(hand)` on the calling thread inside the pool
/// `for_each_index` would use for `n_jobs`, each `hand(count, body)` starting that run on the
/// workers while `find` goes on. A pool built for the call has at most one thread per processor,
/// the count of records not being known yet; on one thread each run is done within `hand`. When
/// `find` returns false, what has not started is dropped. Returns once `find` has returned and
/// every started body has finished. `body` must not throw.
void find_and_run(std::optional<std::uint64_t> n_jobs, const std::function<bool(const HandRun&)>& find);

}  // namespace quillmere::batch
