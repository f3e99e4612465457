// The shared corpora: the ChEMBL SMILES file, read through gzip, and the FreeSolv SD files with the
// SMILES of their table; tests and benchmarks use them when the shared data folder is beside the
// repository, and skip otherwise.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::test_support {

/// `../shared/data/chembl-47k.smi.gz` relative to `repo_root`, or an empty path when absent.
[[nodiscard]] std::filesystem::path chembl_corpus_path(const std::filesystem::path& repo_root);

/// Every line of a gzip file, without line ends; empty when gzip cannot read it.
[[nodiscard]] std::vector<std::string> read_gzip_lines(const std::filesystem::path& path);

/// The SMILES of every line of the shared file, without the id, read once per process; empty when
/// the file is absent. Benchmarks time the texts alone, so the reading stays out of the figure.
[[nodiscard]] const std::vector<std::string>& chembl_smiles(const std::filesystem::path& repo_root);

/// One compound of the shared FreeSolv set: its id (the file prefix), its SD file and its SMILES as
/// the database table gives it.
struct FreeSolvCompound {
  std::string id;
  std::filesystem::path sdf;
  std::string smiles;
};

/// Every compound of `../shared/data/freesolv/database.txt` whose SD file is in `sdf/`, in table
/// order; empty when the folder is absent.
[[nodiscard]] std::vector<FreeSolvCompound> freesolv_compounds(const std::filesystem::path& repo_root);

}  // namespace quillmere::test_support
