// The one owner of the per-thread tables: it frees every table the thread was lent when the thread
// ends.
#include "quillmere/platform/thread_scratch.hpp"

#include <vector>

namespace quillmere::platform::detail {
namespace {

struct ThreadTables {
  struct Entry {
    void* table;
    void (*release)(void*) noexcept;
  };
  std::vector<Entry> entries;

  ThreadTables() = default;
  ThreadTables(const ThreadTables&) = delete;
  ThreadTables& operator=(const ThreadTables&) = delete;
  ~ThreadTables() {
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) e->release(e->table);
  }
};

}  // namespace

void free_at_thread_exit(void* table, void (*release)(void*) noexcept) {
  thread_local ThreadTables tables;
  tables.entries.push_back({table, release});
}

}  // namespace quillmere::platform::detail
