// Values of the test-only module's classes.
#pragma once

#include "runtime/py_frame.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::py::frame_test {

struct PairValue {
  std::int64_t first = 0;
  std::int64_t second = 0;
};

struct CounterValue {
  std::uint64_t count = 0;
  std::string label;
  std::vector<std::uint32_t> steps;
  std::optional<std::uint32_t> limit;
  double scale = 1.0;
  bool enabled = true;
  PairValue pair;
};

struct SnapshotValue {
  std::uint64_t count = 0;
};

struct LooseValue {};

/// Holds one Python object, so instances can sit in reference cycles.
struct HolderValue {
  DeferredRef callback;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(callback.get());
    return 0;
  }
  void clear() { callback = DeferredRef(); }
};

}  // namespace quillmere::py::frame_test
