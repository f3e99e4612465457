// The real wwPDB entries of the shared data folder: each reads, and its document written under two
// layouts reads back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quillmere/io/cif/cif_parse.hpp"
#include "quillmere/io/cif/cif_write.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/cif_outline.hpp"

namespace quillmere::io {
namespace {

namespace fs = std::filesystem;

// The data folder lies beside the source directory, not inside it, hence the step up.
const fs::path k_structures = fs::path(test_support::source_dir()) / ".." / "shared" / "data" / "structures";

std::string read_text(const fs::path& p) {
  // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
  // empty string, which the test refuses.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> entries() {
  std::vector<fs::path> out;
  for (const char* folder : {"mmcif", "ccd"}) {
    // Iterating a folder that does not exist would throw. Skipping it lets either folder be
    // absent, and with both absent the list is empty and the test is skipped.
    if (!fs::is_directory(k_structures / folder)) continue;
    for (const auto& e : fs::directory_iterator(k_structures / folder)) out.push_back(e.path());
  }
  // Directory iteration has no set order; sorting makes each run take the files in the same one.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CifCorpus, EntriesReadAndRoundTrip) {
  const std::vector<fs::path> files = entries();
  QM_SKIP_WITHOUT_SHARED_DATA(files.empty(), "no shared structures at " << k_structures);
  for (const fs::path& file : files) {
    // Names the file in a failure message, needed because the ASSERT checks below end the whole
    // test at the first bad file.
    SCOPED_TRACE(file.filename().string());
    const std::string text = read_text(file);
    ASSERT_FALSE(text.empty());
    auto doc = parse_cif(text, file.string());
    ASSERT_TRUE(doc) << doc.error().message();
    ASSERT_GE(doc->blocks.size(), 1u);
    EXPECT_FALSE(doc->blocks[0].items.empty());
    for (const CifWriteOptions& options :
         {CifWriteOptions{},
          CifWriteOptions{.align_pairs = 34, .align_loops = 20, .prefer_pairs = true, .misuse_hash = true}}) {
      auto written = write_cif_document(*doc, options);
      ASSERT_TRUE(written) << written.error().message();
      auto back = parse_cif(*written, "<written>");
      ASSERT_TRUE(back) << back.error().message();
      // The layout with prefer_pairs may change the form of items, so that option goes into the
      // expected outline. The reread document is outlined as it stands.
      EXPECT_EQ(test::outline(*back, false), test::outline(*doc, options.prefer_pairs));
    }
  }
}

}  // namespace
}  // namespace quillmere::io
