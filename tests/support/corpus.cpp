// The shared corpora: ChEMBL SMILES lines and the FreeSolv compound table.
#include "quillmere/test_support/corpus.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace quillmere::test_support {

std::filesystem::path chembl_corpus_path(const std::filesystem::path& repo_root) {
  // The data folder is a sibling of the repository. repo_root needs no trailing slash, since
  // parent_path of "/w/repo/" is "/w/repo".
  const auto p = repo_root.parent_path() / "shared" / "data" / "chembl-47k.smi.gz";
  return std::filesystem::exists(p) ? p : std::filesystem::path{};
}

std::vector<std::string> read_gzip_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // An absent corpus arrives here as an empty path and ends as an empty list.
  if (path.empty()) return lines;
  const std::string command = "gzip -dc '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return lines;
  std::string line;
  char buf[4096];
  // fgets hands over at most 4095 bytes, so a longer line comes in pieces that gather in line
  // until its newline arrives.
  while (std::fgets(buf, sizeof buf, pipe)) {
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  // Keeps a last line that has no newline.
  if (!line.empty()) lines.push_back(std::move(line));
  // A nonzero status drops the lines already read, so a damaged file never passes for a shorter
  // corpus.
  if (::pclose(pipe) != 0) lines.clear();
  return lines;
}

const std::vector<std::string>& chembl_smiles(const std::filesystem::path& repo_root) {
  // Filled on the first call; later calls return the same list whatever repo_root they pass.
  static const std::vector<std::string> texts = [&] {
    std::vector<std::string> out;
    for (std::string& line : read_gzip_lines(chembl_corpus_path(repo_root))) {
      // "CCO X1" is cut to 3 characters; without a space, find gives npos and min keeps the full
      // size.
      line.resize(std::min(line.size(), line.find(' ')));
      out.push_back(std::move(line));
    }
    return out;
  }();
  return texts;
}

std::vector<FreeSolvCompound> freesolv_compounds(const std::filesystem::path& repo_root) {
  std::vector<FreeSolvCompound> out;
  const auto folder = repo_root.parent_path() / "shared" / "data" / "freesolv";
  std::ifstream table(folder / "database.txt");
  if (!table) return out;
  const auto trim = [](std::string s) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find(';');
    const auto second = first == std::string::npos ? first : line.find(';', first + 1);
    if (second == std::string::npos) continue;
    // For "id1; CCO; name" the separators are at 3 and 8, so the SMILES field is the 4 characters
    // " CCO" before trimming.
    FreeSolvCompound c{trim(line.substr(0, first)), {}, trim(line.substr(first + 1, second - first - 1))};
    c.sdf = folder / "sdf" / (c.id + ".sdf");
    if (std::filesystem::exists(c.sdf)) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quillmere::test_support
