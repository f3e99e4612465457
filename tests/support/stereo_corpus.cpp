// The stereo corpus, read from the source tree.
#include "quillmere/test_support/stereo_corpus.hpp"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "quillmere/test_support/shared_data.hpp"

namespace quillmere::test_support {

namespace {

// Reads the corpus file into entries on first use, answers queries on their kinds and mirrors
// their texts. Each line is split at tabs, and its third field again at commas.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(sep, start)) != std::string::npos; start = at + 1)
    parts.push_back(line.substr(start, at - start));
  // The rest after the last separator is kept even when empty, so "a,b," gives three parts and an
  // empty line gives one.
  parts.push_back(line.substr(start));
  return parts;
}

std::vector<StereoCorpusEntry> read_corpus() {
  std::vector<StereoCorpusEntry> out;
  const auto path = source_dir() / "tests" / "data" / "stereo_corpus.smi";
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return out;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split(line, '\t');
    if (fields.size() != 3) {
      ADD_FAILURE() << "stereo corpus line without three fields: " << line;
      continue;
    }
    StereoCorpusEntry e{fields[0], fields[1], {}};
    // A lone "-" stands for no kinds, which leaves the list empty.
    if (fields[2] != "-") e.kinds = split(fields[2], ',');
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

bool StereoCorpusEntry::has(std::string_view kind) const {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

const std::vector<StereoCorpusEntry>& stereo_corpus() {
  // Read failures are reported in the test that calls this first; later callers get the same list
  // with no new report.
  static const std::vector<StereoCorpusEntry> entries = read_corpus();
  return entries;
}

std::string mirror_smiles(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '@') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '@') {
      out += '@';
      // Steps over the second "@" of a pair, so "[C@@H]" becomes "[C@H]" and isn't doubled again.
      ++i;
    } else {
      out += "@@";
    }
  }
  return out;
}

}  // namespace quillmere::test_support
