// Indexed record access: records read by their byte ranges from a file written by the test.
#include "quillmere/io/indexed_sdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/mol_text.hpp"

namespace quillmere::io {
namespace {

// A file of records and the table an index of it would hold.
class IndexedFile : public ::testing::Test {
 protected:
  void write(const std::vector<std::string>& records) {
    path_ = std::filesystem::temp_directory_path() /
            ("quillmere_indexed_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sdf");
    std::ofstream out(path_, std::ios::binary);
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    entries_.clear();
    for (const std::string& r : records) {
      const auto lines = static_cast<std::uint64_t>(std::count(r.begin(), r.end(), '\n'));
      entries_.push_back({.title = std::nullopt, .index = entries_.size(), .byte_offset = offset, .byte_len = r.size(),
                          .line_offset = line, .line_len = lines});
      out << r;
      offset += r.size();
      line += lines;
    }
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  [[nodiscard]] IndexedSdfSource source() const { return {path_.string(), entries_}; }

  static std::string record(std::string_view title) {
    return test::mol_block({test::atom_line(0, 0, 0, "C")}, {}, {}, "  quillmer          2D", title) + "> <id>\n" +
           std::string(title) + "\n\n$$$$\n";
  }

  std::filesystem::path path_;
  std::vector<SdfRecordEntry> entries_;
};

TEST_F(IndexedFile, ReadsRecordsByIndex) {
  write({record("a"), record("b"), record("c"), record("d"), record("e")});
  auto third = read_indexed_sdf_record(source(), 2, SdfReadParams{});
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_EQ(third->title(), "c");
  ASSERT_EQ(third->data_fields.size(), 1u);
  EXPECT_EQ(third->data_fields[0].value, "c");
  auto text = read_sdf_record_text(source(), 4);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, record("e"));

  for (const std::uint64_t index : {5u, 9u}) {
    const std::string expected = "ERROR: Index error (idx = " + std::to_string(index) +
                                 ") :  we do not have enough mol blocks (5 records)";
    auto r = read_indexed_sdf_record(source(), index, SdfReadParams{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), expected);
    auto t = read_sdf_record_text(source(), index);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), expected);
  }
}

TEST_F(IndexedFile, FailuresNameTheRecord) {
  write({record("a"), "bad\n\n\n  0\nM  END\n$$$$\n", std::string("x\n\xFF\n")});
  auto bad = read_indexed_sdf_record(source(), 1, SdfReadParams{});
  ASSERT_FALSE(bad);
  const auto* wrapped = bad.error().get_if<SdfReadError::Record>();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->index, 1u);
  EXPECT_EQ(wrapped->byte_offset, record("a").size());
  EXPECT_TRUE(wrapped->source->get_if<SdfReadError::Counts>() != nullptr);
  EXPECT_EQ(bad.error().message(), "SDF record 1 at byte " + std::to_string(record("a").size()) + ", line " +
                                       std::to_string(entries_[1].line_offset) + " failed: invalid V2000 counts line");
  ASSERT_TRUE(bad.error().source().is<SdfReadError>());

  // Bytes that are not UTF-8 fail before parsing, and are not wrapped.
  auto utf8 = read_indexed_sdf_record(source(), 2, SdfReadParams{});
  ASSERT_FALSE(utf8);
  EXPECT_EQ(utf8.error().message(), "stream did not contain valid UTF-8");
}

TEST_F(IndexedFile, ShortenedAndMissingFiles) {
  write({record("a"), record("b")});
  std::filesystem::resize_file(path_, entries_[1].byte_offset + 10);
  auto text = read_sdf_record_text(source(), 1);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, record("b").substr(0, 10));
  auto parsed = read_indexed_sdf_record(source(), 1, SdfReadParams{});
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().get_if<SdfReadError::Record>() != nullptr);

  // A length far beyond the file reads what is there; nothing is reserved for the rest.
  const std::vector<SdfRecordEntry> huge{{.title = std::nullopt, .index = 0, .byte_offset = 0,
                                          .byte_len = std::uint64_t{1} << 62, .line_offset = 0, .line_len = 1}};
  auto all = read_sdf_record_text({path_.string(), huge}, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), entries_[1].byte_offset + 10);

  const std::vector<SdfRecordEntry> one{{.title = std::nullopt, .index = 0, .byte_offset = 0, .byte_len = 10,
                                         .line_offset = 0, .line_len = 1}};
  const IndexedSdfSource missing{(path_.parent_path() / "quillmere_no_such_file.sdf").string(), one};
  auto gone = read_sdf_record_text(missing, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace quillmere::io
