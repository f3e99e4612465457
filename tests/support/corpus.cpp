// The shared ChEMBL SMILES file as lines.
#include "quillmere/test_support/corpus.hpp"

#include <algorithm>
#include <cstdio>

namespace quillmere::test_support {

std::filesystem::path chembl_corpus_path(const std::filesystem::path& repo_root) {
  const auto p = repo_root.parent_path() / "shared" / "data" / "chembl-47k.smi.gz";
  return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

std::vector<std::string> read_gzip_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  const std::string command = "gzip -dc '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  if (::pclose(pipe) != 0) lines.clear();
  return lines;
}

const std::vector<std::string>& chembl_smiles(const std::filesystem::path& repo_root) {
  static const std::vector<std::string> texts = [&] {
    std::vector<std::string> out;
    for (std::string& line : read_gzip_lines(chembl_corpus_path(repo_root))) {
      line.resize(std::min(line.size(), line.find(' ')));
      out.push_back(std::move(line));
    }
    return out;
  }();
  return texts;
}

}  // namespace quillmere::test_support
