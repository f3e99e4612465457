// The worker run of one molecule or fragment: the SIGINT handler and interrupt flag, the seed of
// each conformer, the scoped worker threads and the travel of the failure counters.
#include <atomic>
#include <csignal>
#include <exception>
#include <mutex>
#include <utility>

#include "attempt_support.hpp"
#include "quillmere/conformer/embed_run.hpp"
#include "quillmere/core/graph/worker_threads.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/platform/scoped_threads.hpp"

namespace quillmere::conformer {

namespace {

volatile std::sig_atomic_t g_interrupt = 0;
// Raised only by the signal itself, not by `raise_embedding_interrupt`.
volatile std::sig_atomic_t g_signalled = 0;

extern "C" void on_embedding_interrupt(int signal_number) {
  if (signal_number != SIGINT) return;
  g_interrupt = 1;
  g_signalled = 1;
  std::signal(SIGINT, SIG_DFL);
}

// The handler is installed while at least one run of the process is active and the previous
// handler is put back when the last one ends: the host (an interpreter with its own Ctrl-C
// handling) gets its handler back instead of keeping ours for good. A Ctrl-C heard meanwhile is
// handed on to that handler, so the host learns of it too (the interpreter raises
// KeyboardInterrupt) instead of its program carrying on as if the call had merely found nothing.
// A host without a handler of its own (the default action, or ignoring) is not sent it.
struct InterruptHandlerSlot {
  std::mutex mutex;
  std::uint32_t active = 0;
  void (*previous)(int) = SIG_DFL;
};
InterruptHandlerSlot& handler_slot() {
  static InterruptHandlerSlot slot;
  return slot;
}

// The outermost installation lowers the flag; a run inside a call that already holds the handler
// keeps an interrupt that came while the call prepared its bounds.
bool install_interrupt_handler() {
  InterruptHandlerSlot& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.active == 0) {
    g_interrupt = 0;
    g_signalled = 0;
  }
  auto previous = std::signal(SIGINT, on_embedding_interrupt);
  if (previous == SIG_ERR) return false;
  if (slot.active++ == 0) slot.previous = previous;
  return true;
}

void remove_interrupt_handler() {
  InterruptHandlerSlot& slot = handler_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.active == 0 || --slot.active != 0) return;
  void (*const previous)(int) = std::exchange(slot.previous, SIG_DFL);
  std::signal(SIGINT, previous);
  if (g_signalled != 0 && previous != SIG_DFL && previous != SIG_IGN) {
    g_signalled = 0;
    std::raise(SIGINT);
  }
}

struct HandlerScope {
  ~HandlerScope() { remove_interrupt_handler(); }
};

struct Job {
  std::uint64_t index = 0;
};

Result<void, EmbeddingError> embedding_worker(std::span<const Job> jobs, const EmbedWorkContext& context,
                                              const EmbedParams& params, EmbedRunState& run, std::uint32_t worker,
                                              std::uint32_t threads, const Deadline& deadline) {
  const std::uint64_t n = context.bounds.dimension();
  const std::uint32_t dim = context.use_fourth_dimension ? 4 : 3;
  // Everything the attempts write lives here, allocated by this worker and reused from one of its
  // conformers to the next; the shared context is only read.
  std::vector<double> buffer(n * dim, 0.0);
  AttemptWorkspace workspace;
  std::size_t next = 0;
  const std::uint64_t slot_count = context.slots.size();
  for (std::uint64_t i = 0; i < slot_count; ++i) {
    if (embedding_interrupted() || detail::deadline_passed(deadline)) return {};
    if (i % threads != worker) continue;
    if (next >= jobs.size()) return fail(EmbeddingError::Input{"embedding worker slot missing"});
    if (jobs[next++].index != i) return fail(EmbeddingError::Input{"embedding worker slot index mismatch"});
    if (context.success[i] == 0) continue;
    QM_TRY(const std::int32_t seed, conformer_seed(params.random_seed, params.enable_sequential_random_seeds, i));
    model::Conformer3D& slot = context.slots[i];
    if (slot.coords.size() != context.atom_fragment.size())
      return fail(EmbeddingError::Input{"embedding fragment mapping count mismatch"});
    std::uint64_t members = 0;
    for (const std::uint32_t f : context.atom_fragment) members += f == context.fragment ? 1 : 0;
    if (members != n) return fail(EmbeddingError::Input{"embedding fragment point count mismatch"});
    QM_TRY(const bool embedded,
           embed_attempt(PointBuffer{buffer, dim}, context, params, run, seed, deadline, workspace));
    if (!embedded) {
      context.success[i] = 0;
      continue;
    }
    std::uint64_t point = 0;
    for (std::uint64_t atom = 0; atom < context.atom_fragment.size(); ++atom) {
      if (context.atom_fragment[atom] != context.fragment) continue;
      const double* p = buffer.data() + point++ * dim;
      slot.coords[atom] = model::Point3D{p[0], p[1], p[2]};
    }
  }
  return {};
}

}  // namespace

bool embedding_interrupted() noexcept { return g_interrupt != 0; }

EmbeddingInterruptScope::EmbeddingInterruptScope() noexcept : installed_(install_interrupt_handler()) {}
EmbeddingInterruptScope::~EmbeddingInterruptScope() {
  if (installed_) remove_interrupt_handler();
}

void raise_embedding_interrupt() noexcept { g_interrupt = 1; }

Result<std::int32_t, EmbeddingError> conformer_seed(std::int32_t seed, bool sequential, std::uint64_t index) {
  using errors::RandomSeedError;
  if (seed < -1) return fail(EmbeddingError::Seed{RandomSeedError::InvalidRandomSeed{seed}});
  if (seed == -1) return -1;
  const std::uint64_t k = index + 1;
  std::int32_t result = 0;
  if (sequential) {
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(k));
  } else if (seed == 0 || static_cast<std::uint64_t>(2147483647 / seed) >= k) {
    result = static_cast<std::int32_t>(static_cast<std::uint64_t>(seed) * k);
  } else {
    const std::uint64_t s = static_cast<std::uint64_t>(seed);
    const std::uint64_t v = (s > k ? s : k) * k + s;
    result = static_cast<std::int32_t>(((v >> 31) ^ v) & 2147483647u);
  }
  if (result < -1) return fail(EmbeddingError::Seed{RandomSeedError::ResultInvariant{index, result}});
  return result;
}

Result<void, EmbeddingError> run_embedding_workers(const EmbedWorkContext& context, EmbedParams& params,
                                                   const Deadline& deadline) {
  auto workers = core::resolve_thread_count(params.num_threads);
  if (!workers) return fail(EmbeddingError::ThreadCount{std::move(workers).error()});
  if (!install_interrupt_handler()) return fail(EmbeddingError::Input{"cannot install embedding SIGINT handler"});
  const HandlerScope handler;
  if (context.success.size() != context.slots.size())
    return fail(EmbeddingError::Input{"embedding conformer status count mismatch"});

  EmbedRunState run;
  run.failures.counters = std::move(params.failures);
  const std::uint32_t threads = *workers;
  std::vector<std::optional<Result<void, EmbeddingError>>> results(threads);
  std::vector<std::vector<Job>> jobs(threads);
  for (std::uint64_t i = 0; i < context.slots.size(); ++i) jobs[i % threads].push_back(Job{i});
  const EmbedParams& shared = params;
  int spawn_error = 0;
  std::vector<platform::WorkerEnd> ends;
  if (threads == 1) {
    results[0] = embedding_worker(jobs[0], context, shared, run, 0, 1, deadline);
  } else {
    auto launched = platform::run_scoped_threads_reporting(threads, [&](std::size_t w) {
      results[w] = embedding_worker(jobs[w], context, shared, run, static_cast<std::uint32_t>(w), threads, deadline);
    });
    spawn_error = launched.spawn_error;
    ends = std::move(launched.ends);
  }
  if (run.limits_set) {
    params.max_iterations = run.limits.max_attempts;
    params.basin_thresh = run.limits.basin_threshold;
  }
  params.failures = std::move(run.failures.counters);
  // A worker that ended by an exception (allocation failure) is re-raised here, after the join.
  for (const platform::WorkerEnd end : ends)
    if (end == platform::WorkerEnd::Failed) throw std::bad_alloc();
  if (spawn_error != 0) return fail(EmbeddingError::WorkerLaunch{errors::io_error_from_code(spawn_error)});
  for (auto& result : results)
    if (result && !*result) return std::move(*result);
  return {};
}

}  // namespace quillmere::conformer
