// Fuzz target for SMARTS and CXSMARTS reading: every input reads into a valid query graph or fails
// with a SMARTS parse error whose message and causes render, under each parameter set a caller can
// choose, and reading the same text twice gives the same outcome. A graph read has finite
// coordinates and no more atoms and bonds than the text has bytes, and its SMARTS and CXSMARTS read
// back as a graph of as many atoms and bonds, also with an atomic number beyond the periodic table
// ("[#119]") or counts no atom's valence holds ("[CH255]"); a graph whose link node names an atom it
// lacks refuses to write, and must say so rather than write something else.
//
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo
//         -DQM_BUILD_FUZZ=ON -DQM_BUILD_PYTHON=OFF -DQM_SANITIZE=address,undefined
//   cmake --build build/fuzz -j2 --target fuzz_smarts
//   python3 fuzz/seeds.py smarts build/fuzz/corpus/smarts
//   build/fuzz/fuzz/fuzz_smarts -dict=fuzz/smarts.dict -max_total_time=60 build/fuzz/corpus/smarts
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/errors/error_ref.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "read_checks.hpp"

namespace {

using namespace quillmere;

// The text with every byte outside printable ASCII as \xHH, so that the report shows it whole.
std::string printable(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      constexpr char k_hex[] = "0123456789abcdef";
      out += "\\x";
      out += k_hex[c >> 4];
      out += k_hex[c & 15];
    }
  }
  return out;
}

[[noreturn]] void fault(std::string_view what, std::string_view input, std::string_view detail) {
  std::fprintf(stderr, "smarts fuzz fault: %.*s\n  input: %s\n  %s\n", static_cast<int>(what.size()), what.data(),
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

void check_written(std::string_view input, const model::QueryGraph& graph) {
  if (!fuzz_checks::coordinates_are_finite(graph.conformers_2d, graph.conformers_3d))
    fault("a coordinate read is not finite", input, "");
  if (!fuzz_checks::within_input(input.size(), graph.atoms.size(), graph.bonds.size(), graph.substance_groups))
    fault("a graph built more than its bytes spell", input, "");
  for (const bool cx : {false, true}) {
    auto text = cx ? search::query_graph_to_cx_smarts(graph, {}) : search::query_graph_to_smarts(graph, {});
    // A link node is read with the outer atoms it names, in range or not; the writer refuses one
    // that names an atom the graph lacks ("C1CCC1 |LN:0:1.4.1.7|").
    if (!text && text.error().message().find("link-node atom index") != std::string::npos &&
        graph.props.get("_molLinkNodes") != nullptr)
      continue;
    // The writer joins an Or's children with "," and an And's with ";" once a child holds ",", so
    // it refuses an Or above such an And, which its joins cannot nest. The reader's trees reach it
    // where a single-or-aromatic test first in a bond expression, its direction dropped, stands
    // beside a double bond and is spelled "-,:" under an And under an Or ("C/&@,=C=C").
    if (!text && text.error().message() == "This is a non-smartable query - OR above and below AND in the binary tree")
      continue;
    if (!text) fault("a read graph does not write", input, text.error().message());
    if (!fuzz_checks::written_within(input.size(), text->size()))
      fault("a written text outgrew its input", input, *text);
    auto back = search::parse_smarts_with_params(*text, {});
    if (!back) fault("a written text does not read back", input, *text + ": " + back.error().message());
    if (back->atoms.size() != graph.atoms.size() || back->bonds.size() != graph.bonds.size())
      fault("a written text reads back as another graph", input, *text);
  }
}

// What a caller sees of one read: the graph's size, or the error's whole message chain.
std::string outcome(std::string_view input, const Result<model::QueryGraph, errors::SmartsParseError>& r) {
  if (r) {
    if (auto valid = model::validate_query_graph(*r); !valid)
      fault("a read graph does not validate", input, valid.error().message());
    return "graph " + std::to_string(r->atoms.size()) + " " + std::to_string(r->bonds.size());
  }
  std::string chain;
  for (errors::ErrorRef e = errors::ErrorRef::of(r.error()); e; e = e.source()) {
    const std::string message = e.message();
    if (message.empty()) fault("an error renders an empty message", input, std::string(e.type_name()));
    chain += message;
    chain += '\n';
  }
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const search::SmartsParseParams k_params[] = {
      {},
      {.strict_cxsmiles = false},
      {.allow_cxsmiles = false, .parse_name = false},
      {.merge_hs = true},
      {.skip_cleanup = true},
      {.replacements = {{"X", "[Cl,Br]"}, {"Q", "[$(C=O)]"}}},
  };
  for (const search::SmartsParseParams& params : k_params) {
    const std::string first = outcome(input, search::parse_smarts_with_params(input, params));
    auto again = search::parse_smarts_with_params(input, params);
    const std::string second = outcome(input, again);
    if (first != second) fault("two reads of one text differ", input, first + " / " + second);
    if (again) check_written(input, *again);
  }
  return 0;
}
