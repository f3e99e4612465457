// Indexed record access: records read by their byte ranges from a file written by the test.
#include "quillmere/io/indexed_sdf.hpp"
#include "quillmere/io/open_indexed_sdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "quillmere/io/sdf_stream.hpp"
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
      entries_.push_back({.title = std::nullopt,
                          .index = entries_.size(),
                          .byte_offset = offset,
                          .byte_len = r.size(),
                          .line_offset = line,
                          .line_len = lines});
      out << r;
      offset += r.size();
      line += lines;
    }
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  [[nodiscard]] IndexedSdfSource source() const { return {path_.string(), entries_}; }

 public:
  static std::string record(std::string_view title) {
    return test::mol_block({test::atom_line(0, 0, 0, "C")}, {}, {}, "  quillmer          2D", title) + "> <id>\n" +
           std::string(title) + "\n\n$$$$\n";
  }

 protected:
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
    const std::string expected =
        "ERROR: Index error (idx = " + std::to_string(index) + ") :  we do not have enough mol blocks (5 records)";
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
  const std::vector<SdfRecordEntry> huge{{.title = std::nullopt,
                                          .index = 0,
                                          .byte_offset = 0,
                                          .byte_len = std::uint64_t{1} << 62,
                                          .line_offset = 0,
                                          .line_len = 1}};
  auto all = read_sdf_record_text({path_.string(), huge}, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), entries_[1].byte_offset + 10);

  const std::vector<SdfRecordEntry> one{
      {.title = std::nullopt, .index = 0, .byte_offset = 0, .byte_len = 10, .line_offset = 0, .line_len = 1}};
  const IndexedSdfSource missing{(path_.parent_path() / "quillmere_no_such_file.sdf").string(), one};
  auto gone = read_sdf_record_text(missing, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "No such file or directory");
}

// A run over many records reads through one open file; every record, failure or not, must come out
// as the per-call read gives it.
TEST_F(IndexedFile, AnOpenFileReadsAsThePerCallRead) {
  std::string long_value(20'000, 'v');
  const std::string long_record =
      test::mol_block({test::atom_line(0, 0, 0, "C")}, {}, {}, "  quillmer          2D", "long") + "> <v>\n" +
      long_value + "\n\n$$$$\n";
  write({record("a"), "bad\n\n\n  0\nM  END\n$$$$\n", std::string("x\n\xFF\n"), long_record, record("e"), record("f")});
  std::filesystem::resize_file(path_, entries_[5].byte_offset + 10);
  auto summary = [](const Result<SdfRecord, SdfReadError>& r) {
    if (!r) return "error: " + r.error().message();
    std::string out = r->title().value_or("(none)");
    for (const auto& field : r->data_fields) out += " <" + field.name + ">=" + std::to_string(field.value.size());
    return out;
  };
  std::vector<SdfRecordEntry> entries = entries_;
  // A length far beyond the file, as a stale index might hold.
  entries.push_back({.title = std::nullopt,
                     .index = 6,
                     .byte_offset = 0,
                     .byte_len = std::uint64_t{1} << 62,
                     .line_offset = 0,
                     .line_len = 1});
  const IndexedSdfSource here{path_.string(), entries};
  const IndexedSdfSource missing{(path_.parent_path() / "quillmere_no_such_file.sdf").string(), entries};
  for (const IndexedSdfSource& source : {here, missing}) {
    const OpenIndexedSdf file(source);
    for (std::uint64_t i = 0; i <= entries.size(); ++i) {
      SCOPED_TRACE(source.path + " record " + std::to_string(i));
      EXPECT_EQ(summary(file.read_record(i, SdfReadParams{})),
                summary(read_indexed_sdf_record(source, i, SdfReadParams{})));
    }
  }
  const OpenIndexedSdf file(here);
  EXPECT_EQ(summary(file.read_record(3, SdfReadParams{})), "long <v>=20000");
  EXPECT_EQ(summary(file.read_record(0, SdfReadParams{})), "a <id>=1");
}

// The index of a file written with exactly `text`.
class ScannedFile : public ::testing::Test {
 protected:
  Result<SdfFileIndex, errors::MolecularIoError> scan(std::string_view text) {
    path_ = std::filesystem::temp_directory_path() /
            ("quillmere_scan_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sdf");
    std::ofstream(path_, std::ios::binary) << text;
    return index_sdf_file(path_.string());
  }
  void TearDown() override {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
};

struct ScanCase {
  const char* what;
  std::string text;
  // Title ("" for none), byte offset, byte length, line offset and line count of each record.
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>> records;
};

TEST_F(ScannedFile, RecordsTileTheFile) {
  const std::string a = "a\n\n\nM  END\n$$$$\n";
  const std::vector<ScanCase> cases = {
      {"empty file", "", {}},
      {"line breaks only", "\r\n\n\n", {}},
      // Blank lines of blanks and tabs make no record, as on the stream and the text batch.
      {"blank lines only", "   \n\t\n", {}},
      {"a blank title line of a record", "   \n\n\nM  END\n$$$$\n", {{"   ", 0, 18, 0, 5}}},
      {"two closed records", a + "b\n\n\nM  END\n$$$$\n", {{"a", 0, 16, 0, 5}, {"b", 16, 16, 5, 5}}},
      {"unclosed last record", a + "c\n\n\nM  END", {{"a", 0, 16, 0, 5}, {"c", 16, 10, 5, 4}}},
      {"line breaks after the last record", a + "\n\r\n", {{"a", 0, 16, 0, 5}}},
      {"crlf lines", "t\r\n\r\n\r\nM  END\r\n$$$$\r\n", {{"t", 0, 21, 0, 5}}},
      {"empty line before a header", a + "\nb\n\n\n$$$$\n", {{"a", 0, 16, 0, 5}, {"", 16, 10, 5, 5}}},
      {"anything after $$$$ still closes", "x\n\n\n$$$$ trailing\ny\n", {{"x", 0, 18, 0, 4}, {"y", 18, 2, 4, 1}}},
      // A "$$$$" line closes a record wherever it stands, as in the forward stream.
      {"$$$$ in the header", "$$$$\n$$$$\n\n$$$$\n", {{"$$$$", 0, 5, 0, 1}, {"$$$$", 5, 5, 1, 1}, {"", 10, 6, 2, 2}}},
      {"text before $$$$ does not close", "x\n\n\n $$$$\n$$$$\n", {{"x", 0, 15, 0, 5}}},
      {"short lines of $ do not close", "x\n\n\nv $\n$\n$$\n$$$\r\n$$$$\n", {{"x", 0, 23, 0, 8}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto index = scan(c.text);
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(index->path, path_.string());
    ASSERT_EQ(index->records.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      const SdfRecordEntry& e = index->records[i];
      const auto& [title, byte_offset, byte_len, line_offset, line_len] = c.records[i];
      EXPECT_EQ(e.index, i);
      EXPECT_EQ(e.title.value_or(""), title);
      EXPECT_EQ(e.title.has_value(), !title.empty());
      EXPECT_EQ(std::tie(e.byte_offset, e.byte_len, e.line_offset, e.line_len),
                std::tie(byte_offset, byte_len, line_offset, line_len));
    }
  }
}

// The index cuts a file where the forward stream does, failed records and all.
TEST_F(ScannedFile, SplitsLikeTheForwardStream) {
  const std::string good = IndexedFile::record("g");
  const std::vector<std::string> files = {
      good + good,
      good + "bad\n\n\n  x\nM  END\n$$$$\n" + good,
      good + "\n\n" + good + "\n",
      good + "> <v>\n1\n$$$$\n" + good,
      "$$$$\n\n\n$$$$\n" + good,
      good.substr(0, good.size() - 5),
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    auto index = scan(text);
    ASSERT_TRUE(index) << index.error().message();
    SdfRecordStream stream = SdfRecordStream::from_text(text, SdfReadParams{});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> streamed;
    for (;;) {
      const std::uint64_t start = stream.bytes_consumed();
      const std::uint64_t line = stream.lines_consumed();
      auto next = stream.next();
      if (next && !next->has_value()) break;
      streamed.emplace_back(start, line);
    }
    ASSERT_EQ(index->records.size(), streamed.size());
    for (std::size_t i = 0; i < streamed.size(); ++i) {
      EXPECT_EQ(index->records[i].byte_offset, streamed[i].first);
      EXPECT_EQ(index->records[i].line_offset, streamed[i].second);
    }
  }
}

// Past a record's header lines the scan takes whole lines at once up to the end line: an end line,
// or a line of '$' that is none, running across the read buffer's end must cut the file where the
// forward stream does.
TEST_F(ScannedFile, EndLinesAcrossTheReadBuffer) {
  constexpr std::size_t k_buffer = 64 * 1024;
  const std::string header = "t\n\n\n";
  const std::string next = "u\n\n\nM  END\n$$$$\n";
  for (const std::string end : {"$$$$\n", "$$$$ x\r\n", "$$$\n$$$$\n", "$\r\n$$$$\n"}) {
    for (std::size_t start = k_buffer - 7; start <= k_buffer + 1; ++start) {
      SCOPED_TRACE(end + " at " + std::to_string(start));
      // Body lines, with '$' inside them, fill the first record up to `start`.
      std::string body;
      while (header.size() + body.size() + 81 < start) body += "y$$$$" + std::string(35, 'y') + "\n";
      body += std::string(start - header.size() - body.size() - 1, 'z') + "\n";
      const std::string text = header + body + end + next;
      auto index = scan(text);
      ASSERT_TRUE(index) << index.error().message();
      SdfRecordStream stream = SdfRecordStream::from_text(text, SdfReadParams{});
      std::vector<std::pair<std::uint64_t, std::uint64_t>> streamed;
      for (;;) {
        const std::uint64_t at = stream.bytes_consumed();
        const std::uint64_t line = stream.lines_consumed();
        auto record = stream.next();
        if (record && !record->has_value()) break;
        streamed.emplace_back(at, line);
      }
      ASSERT_EQ(index->records.size(), 2u);
      ASSERT_EQ(streamed.size(), 2u);
      EXPECT_EQ(index->records[1].byte_offset, start + end.size());
      for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::pair(index->records[i].byte_offset, index->records[i].line_offset), streamed[i]);
      }
      EXPECT_EQ(index->records[1].byte_len, next.size());
      EXPECT_EQ(index->records[0].line_len + index->records[1].line_len,
                static_cast<std::uint64_t>(std::ranges::count(text, '\n')));
    }
  }
}

// A byte that is not UTF-8 fails the one record that holds it, as the stream and the batch readers
// lose only that record; the file as a whole still opens.
TEST_F(ScannedFile, ABadByteFailsOnlyItsRecord) {
  const std::string text = IndexedFile::record("a") + "x\n\xC3\n$$$$\n" + IndexedFile::record("b");
  auto index = scan(text);
  ASSERT_TRUE(index) << index.error().message();
  ASSERT_EQ(index->records.size(), 3u);
  const IndexedSdfSource source{index->path, index->records, index->identity};
  EXPECT_TRUE(read_sdf_record_text(source, 0));
  auto bad = read_sdf_record_text(source, 1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(read_sdf_record_text(source, 2));
  // A title with such a byte names its record with U+FFFD in its place.
  auto titled = scan("t\xFFz\n\n\nM  END\n$$$$\n");
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->records[0].title.value_or(""), "t\xEF\xBF\xBDz");

  auto missing = index_sdf_file((std::filesystem::temp_directory_path() / "quillmere_no_such_file.sdf").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().get_if<errors::MolecularIoError::Io>() != nullptr);
}

// Offsets are only good for the file they were found in: a record is not read from a file rewritten
// since, and a file that cannot be read again by position (a pipe, a device) is refused at once.
TEST_F(ScannedFile, ChangedAndUnseekableFilesAreRefused) {
  const std::string text = IndexedFile::record("a") + IndexedFile::record("b");
  auto index = scan(text);
  ASSERT_TRUE(index) << index.error().message();
  const IndexedSdfSource source{index->path, index->records, index->identity};
  ASSERT_TRUE(read_sdf_record_text(source, 1));
  // Same size, other bytes: the modification time (and with it the identity) tells.
  std::string rewritten = text;
  rewritten[0] = 'z';
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(platform::write_file(index->path, rewritten));
  auto stale = read_sdf_record_text(source, 1);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), std::string(k_sdf_file_changed));
  EXPECT_FALSE(read_indexed_sdf_record(source, 0, {}));
  OpenIndexedSdf held(source);
  EXPECT_FALSE(held.read_record(0, {}));

  for (const char* device : {"/dev/null", "/dev/zero"}) {
    auto refused = index_sdf_file(device);
    ASSERT_FALSE(refused) << device;
    EXPECT_EQ(refused.error().message(),
              std::string(device) + ": not a regular file: an SD dataset reads its records again by position");
  }
}

// A reader may start on records while the scan goes on: every record must reach it once, in file
// order, in runs of the asked length and the rest at the end.
TEST_F(ScannedFile, HandsRecordsOverInRunsAsItGoes) {
  for (const std::size_t count : {0, 1, 2, 3, 4, 7}) {
    SCOPED_TRACE(count);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += IndexedFile::record("r" + std::to_string(i));
    auto index = scan(text);
    ASSERT_TRUE(index) << index.error().message();
    std::vector<SdfRecordEntry> handed;
    std::vector<std::size_t> runs;
    auto again = index_sdf_file(
        path_.string(),
        [&](std::string_view path, std::span<const SdfRecordEntry> closed) {
          EXPECT_EQ(path, path_.string());
          runs.push_back(closed.size());
          handed.insert(handed.end(), closed.begin(), closed.end());
        },
        3);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->records, index->records);
    EXPECT_EQ(handed, index->records);
    std::vector<std::size_t> expected(count / 3, 3);
    if (count % 3 != 0) expected.push_back(count % 3);
    EXPECT_EQ(runs, expected);
  }
}

// The scan reads through a fixed buffer: a title whose characters straddle a buffer's end must read
// whole, and a bad sequence must fail its own record wherever it lies, inside a buffer, across two,
// or in the file's last unbroken line.
TEST_F(ScannedFile, Utf8AcrossTheReadBuffer) {
  constexpr std::size_t k_buffer = 64 * 1024;
  const std::string title = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 2, 3 and 4 bytes
  const std::string rest = "\n\n\nM  END\n$$$$\n";
  std::string lines;  // short lines, more than a buffer of them
  while (lines.size() < 2 * k_buffer) lines += std::string(40, 'y') + "\n";
  for (std::size_t start = k_buffer - 9; start <= k_buffer + 1; ++start) {
    SCOPED_TRACE(start);
    // The first record's title fills the file up to `start`.
    const std::string first = std::string(start - rest.size(), 'x') + rest;
    auto index = scan(first + title + rest + "next" + rest);
    ASSERT_TRUE(index) << index.error().message();
    ASSERT_EQ(index->records.size(), 3u);
    EXPECT_EQ(index->records[1].title.value_or(""), title);
    EXPECT_EQ(index->records[1].byte_offset, start);
    EXPECT_EQ(index->records[2].title.value_or(""), "next");

    // A bad sequence, wherever it lies, fails only the record holding it, when that record is read.
    for (const std::string bad : {"\xE2\x82(", "\xFF", "\xED\xA0\x80"}) {
      for (const std::string& text :
           {first + "ab" + bad + rest + "next" + rest, first + "next" + rest + lines + "z" + bad + "\n" + rest,
            first + "next" + rest + "last" + bad}) {
        auto found = scan(text);
        ASSERT_TRUE(found) << found.error().message();
        const IndexedSdfSource source{found->path, found->records, found->identity};
        std::size_t failing = 0;
        for (std::size_t i = 0; i < found->records.size(); ++i) failing += read_sdf_record_text(source, i) ? 0 : 1;
        EXPECT_EQ(failing, 1u);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::io
