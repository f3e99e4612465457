// Fuzz target for the SD readers: any bytes read forward record by record, and indexed as a file.
// The stream must end, its counters must never pass the input, and every failure must be a record
// failure or a line that is not UTF-8. The index must cut the file where the stream does, and each
// indexed record's text must be exactly its byte range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/sdf_stream.hpp"
#include "quillmere/platform/utf8.hpp"
#include "scratch_file.hpp"

namespace {

[[noreturn]] void fault(std::string_view what) {
  std::fprintf(stderr, "sdf_stream fuzz fault: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// The byte and line offsets at which the stream began each record it consumed.
std::vector<std::pair<std::uint64_t, std::uint64_t>> stream_records(const std::string& text, bool strict) {
  using namespace quillmere;
  io::SdfReadParams params;
  params.strict_parsing = strict;
  io::SdfRecordStream stream = io::SdfRecordStream::from_text(text, params);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> starts;
  // Every call consumes at least one line or ends the stream, so the input bounds the calls.
  for (std::size_t calls = 0;; ++calls) {
    if (calls > text.size() + 1) fault("the stream does not end");
    const std::uint64_t records = stream.records_consumed();
    const std::pair start{stream.bytes_consumed(), stream.lines_consumed()};
    auto r = stream.next();
    if (stream.bytes_consumed() > text.size()) fault("the byte counter passed the input");
    if (r && !r->has_value()) break;
    if (!r && r.error().message().empty()) fault("a failure without a message");
    if (stream.records_consumed() > records) starts.push_back(start);
  }
  if (!stream.at_end()) fault("an exhausted stream is not at its end");
  return starts;
}

void check_index(const std::string& text, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& starts) {
  using namespace quillmere;
  static const ScratchFile file;
  file.write(text);
  const std::string& path = file.path();
  auto index = io::index_sdf_file(path);
  const bool utf8 = !platform::check_utf8(text);
  if (!index) {
    if (utf8 || index.error().get_if<errors::MolecularIoError::Sdf>() == nullptr) fault("a readable file not indexed");
    return;
  }
  if (!utf8) fault("a file that is not UTF-8 was indexed");
  if (index->records.size() != starts.size()) fault("the index and the stream count different records");
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const io::SdfRecordEntry& e = index->records[i];
    if (e.index != i || e.byte_offset != end) fault("the index does not tile the file");
    if (std::pair{e.byte_offset, e.line_offset} != starts[i]) fault("the index cuts the file elsewhere than the stream");
    end = e.byte_offset + e.byte_len;
    if (end > text.size()) fault("a record runs past the file");
    auto record = io::read_sdf_record_text({path, index->records}, i);
    if (!record || *record != std::string_view(text).substr(e.byte_offset, e.byte_len)) {
      fault("a record's text is not its byte range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto strict = stream_records(text, true);
  if (stream_records(text, false) != strict) fault("strict and lenient reading cut the input differently");
  // The stream skips lines that are not UTF-8 while the index refuses the file, so the two are
  // compared on UTF-8 input; check_index also checks the refusal.
  check_index(text, strict);
  return 0;
}
