// The stereo corpus of tests/data/stereo_corpus.smi: stereoisomers of ChEMBL ring systems and a
// few hand cases, each with the kinds of stereo it carries (tools/make_stereo_corpus.py makes it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere::test_support {

/// One corpus line: the SMILES (or CXSMILES) text, its id and its kinds of stereo ("fused",
/// "sulfoxide", "ring-EZ", "stereo-group", ...).
struct StereoCorpusEntry {
  std::string smiles;
  std::string id;
  std::vector<std::string> kinds;

  [[nodiscard]] bool has(std::string_view kind) const;
  /// True when the text marks a tetrahedral centre, so that the mirror image is another molecule
  /// (or the same one, for a meso form).
  [[nodiscard]] bool has_centres() const { return smiles.find('@') != std::string::npos; }
};

/// Every entry of the corpus in file order, read once per process from the source tree; a failed
/// expectation (and an empty list) when the file cannot be read.
[[nodiscard]] const std::vector<StereoCorpusEntry>& stereo_corpus();

/// The text of the mirror image: every "@" turned into "@@" and back. Only for texts whose centres
/// are all tetrahedral (as in the corpus); E/Z marks are left alone, as a mirror keeps them.
[[nodiscard]] std::string mirror_smiles(std::string_view text);

}  // namespace quillmere::test_support
