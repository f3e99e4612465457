// CIF and mmJSON parse throughput on one core: a 1,000,000-row _atom_site loop printed by our CIF
// writer, and the same columns as mmJSON text.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/cif_value_text.hpp"
#include "quillmere/io/cif/cif_write.hpp"
#include "quillmere/io/cif/mmjson.hpp"
#include "quillmere/io/decimal_digits.hpp"

namespace {

using namespace quillmere;
using namespace quillmere::io;

// Both input texts are built from this many rows, so changing it scales the CIF and mmJSON cases
// together.
constexpr std::size_t k_rows = 1'000'000;
// Order matters: row_of fills its cells by position to match these 18 names, and mmjson_text picks
// its numeric columns by index, with id at 1 and Cartn_x to auth_seq_id at 10 to 15. Moving a name
// means updating both.
constexpr std::array<std::string_view, 18> k_columns = {"group_PDB",      "id",
                                                        "type_symbol",    "label_atom_id",
                                                        "label_alt_id",   "label_comp_id",
                                                        "label_asym_id",  "label_entity_id",
                                                        "label_seq_id",   "pdbx_PDB_ins_code",
                                                        "Cartn_x",        "Cartn_y",
                                                        "Cartn_z",        "occupancy",
                                                        "B_iso_or_equiv", "auth_seq_id",
                                                        "auth_asym_id",   "pdbx_PDB_model_num"};

// Row r of a protein-like table: residues of four atoms, coordinates on a slow helix.
std::vector<std::string> row_of(std::size_t r) {
  static constexpr std::array<std::string_view, 4> k_atoms = {"N", "CA", "C", "O"};
  static constexpr std::array<std::string_view, 4> k_elements = {"N", "C", "C", "O"};
  // Residues count from 1: rows 0 to 3 give 1, row 4 gives 2, and the last row, 999,999, gives
  // 250,000.
  const std::size_t residue = r / 4 + 1;
  // Angle in radians; each row turns the helix by a further 0.37.
  const double t = static_cast<double>(r) * 0.37;
  return {"ATOM",
          std::to_string(r + 1),
          std::string(k_elements[r % 4]),
          std::string(k_atoms[r % 4]),
          ".",
          "ALA",
          "A",
          "1",
          std::to_string(residue),
          "?",
          format_fixed(10.0 * std::cos(t) + static_cast<double>(r % 97), 3),
          format_fixed(10.0 * std::sin(t) - static_cast<double>(r % 89), 3),
          format_fixed(0.15 * static_cast<double>(r % 10007), 3),
          format_cif_general(1.0, 6),
          format_cif_general(10.0 + static_cast<double>(r % 500) / 10.0, 6),
          std::to_string(residue),
          "A",
          "1"};
}

// Builds the text on the first call and keeps it for the life of the process, so later callers get
// a reference to the same string. Callers fetch it before their timing loop, which keeps
// generation out of the measurement. A failed build aborts, since there would be nothing to
// measure.
const std::string& cif_text() {
  static const std::string text = [] {
    CifDoc doc;
    doc.blocks.push_back(CifBlock{"bench", {}, 0});
    std::vector<std::vector<std::string>> rows;
    rows.reserve(k_rows);
    for (std::size_t r = 0; r < k_rows; ++r) rows.push_back(row_of(r));
    if (!write_category_loop(doc.blocks[0], "_atom_site", k_columns, std::move(rows))) std::abort();
    auto written = write_cif_document(doc, {.align_loops = 30});
    if (!written) std::abort();
    return *std::move(written);
  }();
  return text;
}

// The same table as mmJSON: one array per column. Texts that CIF quotes are JSON strings.
const std::string& mmjson_text() {
  static const std::string text = [] {
    // One growing buffer per column, because mmJSON is column-wise while row_of yields rows; a
    // single pass over the rows fills all 18.
    std::vector<std::string> columns(k_columns.size());
    for (std::size_t r = 0; r < k_rows; ++r) {
      const std::vector<std::string> row = row_of(r);
      for (std::size_t c = 0; c < row.size(); ++c) {
        std::string& out = columns[c];
        // Row 0 opens the array and later rows add a separator; the closing bracket comes when the
        // columns are joined below.
        out += r == 0 ? "[" : ",";
        const bool number = c == 1 || (c >= 10 && c <= 15);
        // Both CIF placeholders become null, so label_alt_id and pdbx_PDB_ins_code turn into
        // arrays of nulls.
        if (row[c] == "?" || row[c] == ".") {
          out += "null";
        } else if (number) {
          out += row[c];
        } else {
          // Cells are copied without JSON escaping, which holds only while row_of produces no
          // quotes, backslashes or control characters.
          out += '"';
          out += row[c];
          out += '"';
        }
      }
    }
    // The block key keeps the data_ prefix, while the category key drops the leading underscore
    // used in the CIF text.
    std::string json = "{\"data_bench\":{\"atom_site\":{";
    for (std::size_t c = 0; c < k_columns.size(); ++c) {
      if (c > 0) json += ',';
      json += '"';
      json += k_columns[c];
      json += "\":";
      json += columns[c];
      json += ']';
    }
    json += "}}}";
    return json;
  }();
  return text;
}

void bench_parse_cif(benchmark::State& state) {
  const std::string& text = cif_text();
  for (auto _ : state) {
    auto doc = parse_cif(text, "<bench>");
    if (!doc) state.SkipWithError("parse failed");
    // Keeps the optimizer from discarding the parse. The result dies at the end of each pass, so
    // its destruction is timed too.
    benchmark::DoNotOptimize(doc);
  }
  // The library expects the total over all iterations, hence the text size times the iteration
  // count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(bench_parse_cif)->Unit(benchmark::kMillisecond)->Iterations(3);

void bench_parse_mmjson(benchmark::State& state) {
  const std::string& text = mmjson_text();
  for (auto _ : state) {
    auto doc = parse_mmjson(text, "<bench>");
    if (!doc) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(bench_parse_mmjson)->Unit(benchmark::kMillisecond)->Iterations(3);

void bench_write_cif(benchmark::State& state) {
  // Parsing happens once, outside the timed loop, so only the writing is measured.
  auto doc = parse_cif(cif_text(), "<bench>");
  if (!doc) std::abort();
  for (auto _ : state) {
    auto text = write_cif_document(*doc, {.align_loops = 30});
    benchmark::DoNotOptimize(text);
  }
  // Throughput is based on the size of the cached input, which was written with the same
  // align_loops value as the timed calls.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(cif_text().size()));
}
BENCHMARK(bench_write_cif)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
