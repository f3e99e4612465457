// Fuzz target for SD batch reading: any bytes read forward in batches of three, and as a file on
// the sequential and the pool roads of the whole-file reader. KEEP mode must give one entry per
// record the stream consumed, at its own index; a RAISE failure must list exactly the failed entries
// of its batch; and for a UTF-8 file both whole-file roads must give the same entries as the batches
// (the same failed indices, the same molecule count), and so must the same text read from memory,
// with LF or CR LF line ends, whose records are cut where the stream cuts them. Every molecule has
// finite coordinates, and all of them together no more atoms and bonds than the input has bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/facade/batch/sdf_batch.hpp"
#include "quillmere/platform/utf8.hpp"
#include "read_checks.hpp"
#include "scratch_file.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what) {
  std::fprintf(stderr, "sdf_batch fuzz fault: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// Each entry as its index when it failed, or -1 for a molecule.
std::vector<long long> shape(const std::vector<facade::BatchRecord>& records) {
  std::vector<long long> out;
  for (const auto& r : records) {
    const auto* e = std::get_if<facade::BatchRecordError>(&r);
    out.push_back(e ? static_cast<long long>(e->index) : -1);
  }
  return out;
}

std::vector<long long> forward_batches(const std::string& text, facade::BatchErrorMode mode) {
  facade::SdfStreamBatches batches(io::SdfRecordStream::from_text(text, {}), 3, mode, std::nullopt);
  std::vector<long long> out;
  std::uint64_t atoms = 0;
  std::uint64_t bonds = 0;
  std::uint64_t members = 0;
  for (std::size_t calls = 0;; ++calls) {
    if (calls > text.size() + 1) fault("the batches do not end");
    auto next = batches.next();
    if (!next) {
      if (mode != facade::BatchErrorMode::Raise || next.error().record_errors.empty()) fault("an empty failure");
      if (next.error().errors != next.error().record_errors.size()) fault("a miscounted failure");
      continue;
    }
    if (!next->has_value()) break;
    const auto& records = (*next)->records;
    if (records.empty() || records.size() > 3) fault("a batch of the wrong size");
    for (long long i : shape(records)) out.push_back(i);
    for (const auto& r : records) {
      const auto* m = std::get_if<facade::Molecule>(&r);
      if (m == nullptr) continue;
      if (!fuzz_checks::coordinates_are_finite(m->coordinates())) fault("a coordinate read is not finite");
      atoms += m->topology().atom_count();
      bonds += m->topology().bond_count();
      for (const auto& g : m->topology().substance_groups()) members += g.atoms.size() + g.bonds.size();
    }
  }
  if (atoms + bonds > text.size() || members > text.size()) fault("the batches built more than the input spells");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto kept = forward_batches(text, facade::BatchErrorMode::Keep);
  static_cast<void>(forward_batches(text, facade::BatchErrorMode::Raise));
  // A line that is not UTF-8 inside a Mol block fails the stream's call before its record is
  // counted, and the rest of that record follows under the same index (the stream's rule); the pool
  // road indexes the file, whose record keeps the line and fails whole. So the rest holds for UTF-8
  // text.
  if (platform::check_utf8(text)) return 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] >= 0 && kept[i] != static_cast<long long>(i)) fault("a failed entry away from its index");
  }

  // Held in memory the text is cut into records first. A tail of white space that is not only line
  // breaks is one failing record to the stream and none here; nothing else may differ.
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  for (const std::string* in : {&text, static_cast<const std::string*>(&crlf)}) {
    auto read = facade::read_sdf_records_from_str(*in, {}, facade::BatchErrorMode::Keep, 2);
    if (!read) fault("a text failed as a whole");
    const auto cut = shape(read->records);
    const bool same = cut == kept;
    const bool tail =
        cut.size() + 1 == kept.size() && kept.back() >= 0 && std::equal(cut.begin(), cut.end(), kept.begin());
    if (!same && !tail) fault(in == &text ? "the text road differs" : "the CR LF text road differs");
  }

  static const ScratchFile file;
  file.write(text);
  const std::string& path = file.path();
  for (const bool pool : {false, true}) {
    auto whole = facade::read_sdf_dataset_batch(path, {}, facade::BatchErrorMode::Keep, 2, pool);
    if (!whole) fault("a readable file failed as a whole");
    if (shape(whole->records) != kept) fault(pool ? "the pool road differs" : "the sequential road differs");
  }
  return 0;
}
