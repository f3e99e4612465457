// POSIX threads with an explicit stack size; the standard thread type cannot set one.
#include "quillmere/platform/scoped_threads.hpp"

#include <pthread.h>

#include <cerrno>
#include <new>

#include <memory>
#include <tuple>

namespace quillmere::platform {
namespace {

struct Slot {
  const std::function<void(std::size_t)>* work = nullptr;
  std::size_t index = 0;
  bool finished = false;
};

extern "C" void* run_slot(void* arg) {
  auto* slot = static_cast<Slot*>(arg);
  // A worker's exception must not cross the thread boundary (it would end the process); it marks
  // the worker as ended abnormally instead.
  try {
    (*slot->work)(slot->index);
    slot->finished = true;
  } catch (...) {
    slot->finished = false;
  }
  return nullptr;
}

}  // namespace

ScopedThreadsRun run_scoped_threads_reporting(std::size_t count, const std::function<void(std::size_t)>& work) {
  ScopedThreadsRun run;
  std::unique_ptr<Slot[]> slots;
  std::vector<pthread_t> threads;
  try {
    run.ends.assign(count, WorkerEnd::NotStarted);
    if (count == 0) return run;
    slots = std::make_unique<Slot[]>(count);
    threads.resize(count);
  } catch (const std::bad_alloc&) {
    // Too many threads asked for to keep their records: the system refuses them all.
    run.ends.clear();
    run.spawn_error = ENOMEM;
    return run;
  }
  std::size_t started = 0;
  pthread_attr_t attr;
  const bool have_attr = pthread_attr_init(&attr) == 0;
  // A refused size (below the system minimum) leaves the default, which still runs the work.
  if (have_attr) std::ignore = pthread_attr_setstacksize(&attr, k_worker_stack_bytes);
  for (; started < count; ++started) {
    slots[started] = Slot{&work, started, false};
    const int rc = pthread_create(&threads[started], have_attr ? &attr : nullptr, run_slot, &slots[started]);
    if (rc != 0) {
      run.spawn_error = rc;
      break;
    }
  }
  if (have_attr) pthread_attr_destroy(&attr);
  for (std::size_t w = 0; w < started; ++w) {
    pthread_join(threads[w], nullptr);
    run.ends[w] = slots[w].finished ? WorkerEnd::Finished : WorkerEnd::Failed;
  }
  return run;
}

std::vector<bool> run_scoped_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
  const ScopedThreadsRun run = run_scoped_threads_reporting(count, work);
  std::vector<bool> finished(count, false);
  for (std::size_t w = 0; w < run.ends.size(); ++w) finished[w] = run.ends[w] == WorkerEnd::Finished;
  return finished;
}

}  // namespace quillmere::platform
