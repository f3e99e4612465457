// Seeded mutations of Mol block and SD record texts for the robustness tests: bytes, lines and
// numbers changed, lines cut, doubled or put in, the text cut short.
#pragma once

#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/io/sdf_record.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io::test {

/// Lines a mutation may put into a V2000 record.
inline constexpr std::string_view k_v2000_inserted_lines[] = {"M  CHG  1   1   9\n",
                                                              "M  ZBO  1   1  15\n",
                                                              "M  STY  1   1 SUP\n",
                                                              "M  SAL   1  2   1   2\n",
                                                              "$$$$\n",
                                                              "M  END\n",
                                                              "> <x>\n",
                                                              "M  ISO  1   1  99\n",
                                                              "M  RAD  1   2   2\n"};

/// Lines a mutation may put into a V3000 record: block lines out of place, counts that claim far
/// more than the text holds, a continuation with nothing after it.
inline constexpr std::string_view k_v3000_inserted_lines[] = {
    "M  V30 BEGIN SGROUP\n",
    "M  V30 END CTAB\n",
    "M  V30 1 SUP 0 ATOMS=(2 1 2) XBONDS=(1 1) CSTATE=(4 1 0 0 0) SAP=(3 1 2 1)\n",
    "M  V30 COUNTS 4294967295 4294967295 4294967295 4294967295 1\n",
    "M  V30 MDLV30/STEABS ATOMS=(4000000000 1)\n",
    "M  V30 -\n",
    "M  V30 BEGIN COLLECTION\n",
    "M  V30 1 C 0 0 0 0 CHG=1 RBCNT=-2 ATTCHPT=-1 RGROUPS=(1 2) ATTCHORD=(2 1 1)\n",
    "M  V30 2 DAT 0 ATOMS=(1 1) FIELDNAME=HYD FIELDDATA=300 PARENT=1\n",
    "M  V30 LINKNODE 1 3 2 1 2 1 3\n",
    "M  V30 DEFAULT CLASS=AA\n",
    "M  END\n",
    "$$$$\n"};

// One mutation of a record's text, drawn from `rng`.
inline std::string mutate(std::string text, std::mt19937& rng,
                          std::span<const std::string_view> inserted_lines = k_v2000_inserted_lines) {
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  if (text.empty()) return text;
  // Sized explicitly: the NUL byte and those after it are part of the set.
  static constexpr char k_byte_set[] = "0123456789 -+.,$>< \0\r\nMVSACRxe\x80\xC3\xFF";
  static constexpr std::string_view k_bytes(k_byte_set, sizeof k_byte_set - 1);
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  const auto line_span = [&](std::size_t k) {
    const std::size_t b = starts[k];
    const std::size_t e = k + 1 < starts.size() ? starts[k + 1] : text.size();
    return std::pair{b, e};
  };
  switch (pick(6)) {
    case 0:  // bytes changed
      for (std::size_t n = 1 + pick(3); n > 0; --n) text[pick(text.size())] = k_bytes[pick(k_bytes.size())];
      break;
    case 1: {  // a line cut
      const auto [b, e] = line_span(pick(starts.size()));
      text.erase(b, e - b);
      break;
    }
    case 2: {  // a line doubled
      const auto [b, e] = line_span(pick(starts.size()));
      text.insert(b, text.substr(b, e - b));
      break;
    }
    case 3: {  // a number changed
      static constexpr std::string_view k_numbers[] = {"0", "-1", "999", "  -9", "99999", "4294967296", "1e400", "nan"};
      std::size_t at = pick(text.size());
      while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
      std::size_t end = at;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
      text.replace(at, end - at, k_numbers[pick(std::size(k_numbers))]);
      break;
    }
    case 4:  // the text cut short
      text.resize(pick(text.size()));
      break;
    default: {  // a property or end line put somewhere
      const auto [b, e] = line_span(pick(starts.size()));
      (void)e;
      text.insert(b, inserted_lines[pick(inserted_lines.size())]);
      break;
    }
  }
  return text;
}

inline bool graph_is_valid(const SdfRecord& r) {
  if (const auto* c = std::get_if<ConcreteMolBlock>(&r.graph)) {
    return c->coordinates.validate(c->topology.atom_count()).has_value();
  }
  return model::validate_query_graph(std::get<QueryMolBlock>(r.graph).graph).has_value();
}

}  // namespace quillmere::io::test
