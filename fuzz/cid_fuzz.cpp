// Fuzz target for CID selection text: every input is refused with a message of the selection
// errors, or gives a selection whose written text reads back and writes the same text again.
//
//   ./dev fuzz cid [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/bio/selection.hpp"

namespace {

using namespace quillmere;

// No outcome is tolerated: a selection that reads must write, and what it writes must read.

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "cid fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = bio::parse_cid(text);
  if (!read) {
    const std::string message = read.error().message();
    if (!message.starts_with("Invalid selection syntax") &&
        !message.starts_with("CID sequence number out of representable range: "))
      fault("message form", message);
    static_cast<void>(read.error().debug());
    return 0;
  }
  const std::string written = bio::to_cid(*read);
  auto again = bio::parse_cid(written);
  if (!again) fault("written text does not read", written + " | " + again.error().message());
  const std::string rewritten = bio::to_cid(*again);
  if (rewritten != written) fault("writing is no fixed point", written + " -> " + rewritten);
  return 0;
}
