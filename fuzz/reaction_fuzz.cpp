// Fuzz target for reaction SMARTS and SMIRKS reading: every input reads into a reaction whose
// templates validate, or fails with a reaction parse error whose message and causes render, under
// each parameter set a caller can choose. A reaction that reads is also validated, initialised and
// written, its SMIRKS reads back, and reading the same text twice gives the same outcome.
//
//   ./dev fuzz reaction [SECONDS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/errors/error_ref.hpp"
#include "quillmere/reaction/reaction.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"

namespace {

using namespace quillmere;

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
  std::fprintf(stderr, "reaction fuzz fault: %.*s\n  input: %s\n  %s\n", static_cast<int>(what.size()), what.data(),
               printable(input).c_str(), printable(detail).c_str());
  std::abort();
}

template <class E>
std::string chain_of(std::string_view input, const E& error) {
  std::string chain;
  for (errors::ErrorRef e = errors::ErrorRef::of(error); e; e = e.source()) {
    const std::string message = e.message();
    if (message.empty()) fault("an error renders an empty message", input, std::string(e.type_name()));
    chain += message;
    chain += '\n';
  }
  return chain;
}

bool templates_read_back(const reaction::Reaction& read) {
  search::SmartsWriteParams smarts;
  smarts.include_atom_maps = true;
  for (reaction::ReactionRole role :
       {reaction::ReactionRole::Reactant, reaction::ReactionRole::Agent, reaction::ReactionRole::Product}) {
    for (const model::QueryGraph& g : read.templates(role)) {
      auto text = search::query_graph_to_smarts(g, smarts);
      if (!text || !search::parse_smarts(*text)) return false;
    }
  }
  return true;
}

// What a caller sees of one read, after the later steps have run on what was read.
std::string outcome(std::string_view input, const reaction::ReactionParseParams& params) {
  auto read = reaction::parse_reaction_smarts(input, params);
  if (!read) return chain_of(input, read.error());
  std::string seen = "reaction";
  for (reaction::ReactionRole role :
       {reaction::ReactionRole::Reactant, reaction::ReactionRole::Agent, reaction::ReactionRole::Product}) {
    for (const model::QueryGraph& g : read->templates(role)) {
      if (auto valid = model::validate_query_graph(g); !valid)
        fault("a read template does not validate", input, valid.error().message());
      seen += " " + std::to_string(g.atoms.size()) + "/" + std::to_string(g.bonds.size());
    }
  }
  if (auto report = reaction::validate(*read, {.silent = true}); report) {
    seen += " valid=" + std::to_string(report->errors.empty());
  } else {
    seen += " " + chain_of(input, report.error());
  }
  if (auto written = reaction::to_smirks(*read, {}); written) {
    // The written text is SMARTS whatever the components were read as. Templates the SMARTS
    // writer cannot write readably on their own ("[C!@@]" as "[C@@&!]", "[@TB1]" as "[]") are
    // that writer's concern, not the reaction's.
    if (auto back = reaction::parse_reaction_smarts(*written, {});
        !back && !params.use_smiles && templates_read_back(*read))
      fault("written SMIRKS does not read back", input, *written + ": " + back.error().message());
    seen += " " + *written;
  } else {
    seen += " " + chain_of(input, written.error());
  }
  if (auto cx = reaction::to_cx_smirks(*read, {}); !cx) seen += " " + chain_of(input, cx.error());
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const reaction::ReactionParseParams k_params[] = {
      {},
      {.allow_cxsmiles = false},
      {.use_smiles = true},
      {.replacements = {{"X", "[Cl,Br]"}}},
  };
  for (const reaction::ReactionParseParams& params : k_params) {
    const std::string first = outcome(input, params);
    const std::string second = outcome(input, params);
    if (first != second) fault("two reads of one text differ", input, first + " / " + second);
  }
  return 0;
}
