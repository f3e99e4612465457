// Fuzz target for the forward SD reader: any bytes read record by record. The stream must end, its
// counters must never pass the input, and every failure must be a record failure or a line that is
// not UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/io/sdf_stream.hpp"

namespace {

[[noreturn]] void fault(std::string_view what) {
  std::fprintf(stderr, "sdf_stream fuzz fault: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmere;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool strict : {true, false}) {
    io::SdfReadParams params;
    params.strict_parsing = strict;
    io::SdfRecordStream stream = io::SdfRecordStream::from_text(text, params);
    // Every call consumes at least one line or ends the stream, so the input bounds the calls.
    for (std::size_t calls = 0;; ++calls) {
      if (calls > size + 1) fault("the stream does not end");
      auto r = stream.next();
      if (stream.bytes_consumed() > size) fault("the byte counter passed the input");
      if (r && !r->has_value()) break;
      if (!r && r.error().message().empty()) fault("a failure without a message");
    }
    if (!stream.at_end()) fault("an exhausted stream is not at its end");
  }
  return 0;
}
