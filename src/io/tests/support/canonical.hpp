// Canonical SMILES of what the readers return and of SMILES texts, for comparing structures.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "quillmere/io/sdf_record.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/smiles/write.hpp"

namespace quillmere::io::test {

/// The canonical SMILES of a record's molecule; a text in angle brackets for a query graph or a
/// writer failure.
inline std::string canonical_of_record(const SdfRecord& record) {
  const auto* concrete = std::get_if<ConcreteMolBlock>(&record.graph);
  if (concrete == nullptr) return "<query>";
  auto text = smiles::write_default_smiles(concrete->topology, concrete->properties.props);
  return text ? *text : "<write failed: " + text.error().message() + ">";
}

/// The canonical SMILES of a SMILES text read and finished with the default parameters.
inline std::string canonical_of_smiles(std::string_view text) {
  auto parsed = smiles::parse_smiles(text, smiles::SmilesParseParams{}, true);
  if (!parsed) return "<parse failed: " + parsed.error().message() + ">";
  auto written = smiles::write_default_smiles(parsed->topology, parsed->props);
  return written ? *written : "<write failed: " + written.error().message() + ">";
}

/// The canonical SMILES of an SD record text read with the default parameters.
inline std::string canonical_of_sdf(std::string_view text) {
  auto r = parse_sdf_record(text, SdfReadParams{});
  if (!r) return "<read failed: " + r.error().message() + ">";
  return canonical_of_record(*r);
}

}  // namespace quillmere::io::test
