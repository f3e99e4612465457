// Fuzz target for the SD readers: any bytes read forward record by record, and indexed as a file.
// The stream must end, its counters must never pass the input, and every failure must be a record
// failure or a line that is not UTF-8. Every record read has finite coordinates and no more atoms,
// bonds and group members than its bytes, and, finished, its V2000 and V3000 records read back and
// finish (a V2000 query with an atom only SMARTS can say aside), a molecule as one of the same size
// (hydrogens kept only for a direction aside). The index must tile any file and cut it where the
// stream does, and each indexed record's text is exactly its byte range, or a failure when that is
// not UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/facade/io/sdf_records.hpp"
#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/sdf_stream.hpp"
#include "quillmere/platform/utf8.hpp"
#include "read_checks.hpp"
#include "scratch_file.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "sdf_stream fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// Atom and bond counts, and whether the graph is a query.
struct Shape {
  std::uint64_t atoms = 0;
  std::uint64_t bonds = 0;
  bool query = false;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape checked_shape(const io::SdfRecord& record, std::size_t bytes) {
  if (const auto* c = std::get_if<io::ConcreteMolBlock>(&record.graph)) {
    if (!fuzz_checks::coordinates_are_finite(c->coordinates)) fault("a coordinate read is not finite");
    const Shape shape{c->topology.atom_count(), c->topology.bond_count(), false};
    if (!fuzz_checks::within_input(bytes, shape.atoms, shape.bonds, c->topology.substance_groups()))
      fault("a record built more than its bytes spell");
    return shape;
  }
  const auto& q = std::get<io::QueryMolBlock>(record.graph).graph;
  if (!fuzz_checks::coordinates_are_finite(q.conformers_2d, q.conformers_3d)) fault("a coordinate read is not finite");
  const Shape shape{q.atoms.size(), q.bonds.size(), true};
  if (!fuzz_checks::within_input(bytes, shape.atoms, shape.bonds, q.substance_groups))
    fault("a record built more than its bytes spell");
  return shape;
}

// The shape of a finished record, whose reading may have removed hydrogens.
Shape finished_shape(const facade::SdfRecord& record) {
  if (const facade::Molecule* m = record.molecule())
    return {m->topology().atom_count(), m->topology().bond_count(), false};
  const model::QueryGraph& q = *record.query_graph();
  return {q.atoms.size(), q.bonds.size(), true};
}

// Hydrogens a read keeps for the direction their bond took from the coordinates, each on an atom of
// two bonds one of which is double, where that double bond then took no stereo. The written record
// holds no such direction, so the hydrogens read back removed.
std::uint64_t hydrogens_kept_for_a_direction(const facade::SdfRecord& record) {
  const facade::Molecule* m = record.molecule();
  if (m == nullptr) return 0;
  const model::Topology& t = m->topology();
  std::uint64_t n = 0;
  for (const model::Atom& a : t.atoms()) {
    if (a.element.atomic_number() != 1 || t.neighbors(a.id).size() != 1) continue;
    const auto next = t.neighbors(t.neighbors(a.id).front().neighbor);
    if (next.size() != 2) continue;
    n += std::ranges::any_of(next, [&](const model::AdjacencyEntry& e) {
      const model::Bond& b = t.bond(e.bond);
      return b.order == types::BondOrder::Double &&
             (b.stereo == types::BondStereo::None || b.stereo == types::BondStereo::Any);
    });
  }
  return n;
}

// The record finished and written in both layouts reads back and finishes again under the same
// parameters, a molecule as one of the same size, or the writer refuses it with a message. A record the facade cannot
// finish (its molecule constructor refuses it) fails every facade reader too, so it has nothing to write.
void check_written(io::SdfRecord record, std::size_t bytes, const io::SdfReadParams& params) {
  static_cast<void>(checked_shape(record, bytes));
  auto finished = facade::finish_sdf_record(std::move(record), 0);
  if (!finished) return;
  const Shape shape = finished_shape(*finished);
  for (const io::SdfFormat format : {io::SdfFormat::V2000, io::SdfFormat::V3000}) {
    io::MolBlockWriteParams write;
    write.format = format;
    io::mol_write_detail::WriteNotes notes;
    auto text = facade::sdf_record_to_sdf(*finished, write, &notes);
    if (!text) {
      // A label a lenient read kept that no layout can hold (a blank or quote inside it) is refused
      // by the writer in words rather than written as text that reads back as another atom.
      if (text.error().message().empty()) fault("a write refused without a message");
      continue;
    }
    if (!fuzz_checks::written_within(bytes, text->size())) fault("a written record outgrew its input", *text);
    auto back = io::parse_sdf_record(*text, params);
    // A query atom that only SMARTS can say is written on a V2000 "V  " line, which reads back as
    // the atom's value text and not as its query: the atom comes back plain, and may then fail
    // the checks a query is spared ("[#7&-107]" with three bonds).
    const bool query_left_as_value =
        shape.query && format == io::SdfFormat::V2000 && text->find("\nV  ") != std::string::npos;
    if (!back && query_left_as_value) continue;
    if (!back) fault("a written record does not read back", back.error().message() + "\n" + *text);
    static_cast<void>(checked_shape(*back, text->size()));
    auto again = facade::finish_sdf_record(std::move(*back), 0);
    if (!again && query_left_as_value) continue;
    if (!again) fault("a written record does not finish", again.error().message() + "\n" + *text);
    // A query's hydrogen-count constraints are not all written (an explicit hydrogen that kept one
    // reads back plain and is removed), so only a molecule must come back whole.
    // Hydrogens kept only for a direction (above) may read back removed, each with its one bond.
    const Shape back_shape = finished_shape(*again);
    const std::uint64_t lost = shape.atoms - std::min(shape.atoms, back_shape.atoms);
    const bool lost_kept_hydrogens = lost != 0 && lost <= hydrogens_kept_for_a_direction(*finished) &&
                                     back_shape == Shape{shape.atoms - lost, shape.bonds - lost, false};
    if (!shape.query && back_shape != shape && !lost_kept_hydrogens)
      fault("a written record reads back as another graph", *text);
  }
}

// The byte and line offsets at which the stream began each record it consumed.
std::vector<std::pair<std::uint64_t, std::uint64_t>> stream_records(const std::string& text, bool strict) {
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
    if (r) check_written(std::move(**r), stream.bytes_consumed() - start.first, params);
  }
  if (!stream.at_end()) fault("an exhausted stream is not at its end");
  return starts;
}

void check_index(const std::string& text, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& starts) {
  static const ScratchFile file;
  file.write(text);
  const std::string& path = file.path();
  auto index = io::index_sdf_file(path);
  if (!index) fault("a file not indexed", index.error().message());
  // A line that is not UTF-8 fails its record on both, so they cut every file alike.
  if (index->records.size() != starts.size()) fault("the index and the stream count different records");
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < index->records.size(); ++i) {
    const io::SdfRecordEntry& e = index->records[i];
    if (e.index != i || e.byte_offset != end) fault("the index does not tile the file");
    if (std::pair{e.byte_offset, e.line_offset} != starts[i])
      fault("the index cuts the file elsewhere than the stream");
    end = e.byte_offset + e.byte_len;
    if (end > text.size()) fault("a record runs past the file");
    const std::string_view range = std::string_view(text).substr(e.byte_offset, e.byte_len);
    auto record = io::read_sdf_record_text({path, index->records, index->identity}, i);
    if (platform::check_utf8(range)) {
      if (record) fault("a record that is not UTF-8 was read");
    } else if (!record || *record != range) {
      fault("a record's text is not its byte range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto strict = stream_records(text, true);
  if (stream_records(text, false) != strict) fault("strict and lenient reading cut the input differently");
  check_index(text, strict);
  return 0;
}
