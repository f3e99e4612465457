// The forward SD reader: records, failures and the exact record, byte and line counters over files
// of records, and the same record boundaries as the single-record reader.
#include "quillmere/io/sdf_lines.hpp"
#include "quillmere/io/sdf_stream.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/mol_text.hpp"
#include "support/mutation.hpp"

namespace quillmere::io {
namespace {

std::string record(std::string_view title, std::string_view data = "> <id>\n7\n\n") {
  return test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1.5, 0, 0, "O")}, {test::bond_line(1, 2, 1)},
                         {}, "  quillmer          2D", title) +
         std::string(data) + "$$$$\n";
}

std::string broken_counts(std::string_view title) {
  return std::string(title) + "\n  quillmer          2D\n\nxx yy  0  0  0  0  0  0  0  0999 V2000\n" +
         test::atom_line(0, 0, 0, "C") + "\nM  END\n> <id>\n1\n\n$$$$\n";
}

std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::uint64_t line_count(std::string_view text) {
  const auto n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

const std::optional<std::string>& title_of(const SdfRecord& r) { return r.title(); }

// One stretch of a file: a record that reads with `title`, or one that fails with a message
// containing `error`.
struct Chunk {
  std::string text;
  std::string title;
  std::string error{};
};

struct FileCase {
  std::string_view name;
  std::vector<Chunk> chunks;
  std::string tail{};  // blank text after the last record: read, never counted
  SdfReadParams params{};
};

TEST(SdfRecordStream, RecordsFailuresAndCountersOverFiles) {
  SdfReadParams lenient;
  lenient.strict_parsing = false;
  const std::vector<FileCase> cases = {
      {"three LF records", {{record("a"), "a"}, {record("b"), "b"}, {record("c"), "c"}}},
      {"three CRLF records", {{crlf(record("a")), "a"}, {crlf(record("b")), "b"}, {crlf(record("c")), "c"}}},
      {"records without data items", {{record("a", ""), "a"}, {record("b", ""), "b"}}},
      {"a failing record in the middle",
       {{record("a"), "a"}, {broken_counts("bad"), "", "CTAB version string invalid at line 4"}, {record("c"), "c"}}},
      {"a stray data line, strict",
       {{record("a", "stray\n> <id>\n1\n\n"), "", "Problems encountered parsing data fields"}, {record("b"), "b"}}},
      {"a stray data line, lenient", {{record("a", "stray\n> <id>\n1\n\n"), "a"}, {record("b"), "b"}}, {}, lenient},
      {"a nameless header running into $$$$",
       {{record("a", ">  x\nvalue\n"), "", "End of data field name not found"}, {record("b"), "b"}}},
      {"blank lines after the last record", {{record("a"), "a"}}, "\n\r\n\n"},
      {"a second $$$$ after the last record", {{record("a"), "a"}, {"$$$$\n", "", "empty molfile block"}}},
      {"a last record without $$$$ or line feed",
       {{record("a"), "a"},
        {test::mol_block({test::atom_line(0, 0, 0, "N")}, {}, {}, "  quillmer          2D", "b") + "> <id>\n2", "b"}}},
      {"a blank line between records is the next title",
       {{record("a"), "a"}, {"\n" + record("b").substr(record("b").find('\n') + 1), ""}}},
      // A line that is not UTF-8 fails the one record that holds it, wherever it stands, and is
      // counted with it, so the next record starts where the counters say.
      {"a bad byte in a title",
       {{record("a"), "a"}, {record("caf\xe9"), "", "stream did not contain valid UTF-8"}, {record("c"), "c"}}},
      {"a bad byte in an atom line",
       {{record("a"), "a"},
        {test::mol_block({test::atom_line(0, 0, 0, "C\xff")}, {}, {}, "  quillmer          2D", "b") + "$$$$\n", "",
         "stream did not contain valid UTF-8"},
        {record("c"), "c"}}},
      {"a bad byte in a data value",
       {{record("a", "> <id>\nbad \xff value\n\n"), "", "stream did not contain valid UTF-8"}, {record("b"), "b"}}},
      {"a bad byte on the end line, which still ends the record",
       {{record("a").substr(0, record("a").size() - 5) + "$$$$ \xff\n", "", "stream did not contain valid UTF-8"},
        {record("b"), "b"}}},
      {"a last record of one bad line", {{record("a"), "a"}, {"\xff\n", "", "stream did not contain valid UTF-8"}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const Chunk& k : c.chunks) text += k.text;
    text += c.tail;
    SdfRecordStream stream = SdfRecordStream::from_text(text, c.params);
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const Chunk& k = c.chunks[i];
      auto r = stream.next();
      if (k.error.empty()) {
        ASSERT_TRUE(r) << i << ": " << r.error().message();
        ASSERT_TRUE(r->has_value()) << i;
        EXPECT_EQ(title_of(**r).value_or(""), k.title) << i;
      } else {
        ASSERT_FALSE(r) << i;
        const auto* rec = std::get_if<errors::SdfReadError::Record>(&r.error().value());
        ASSERT_NE(rec, nullptr) << r.error().message();
        EXPECT_EQ(rec->index, i);
        EXPECT_EQ(rec->byte_offset, bytes);
        EXPECT_EQ(rec->line_offset, lines);
        EXPECT_NE(r.error().message().find(k.error), std::string::npos) << r.error().message();
      }
      bytes += k.text.size();
      lines += line_count(k.text);
      EXPECT_EQ(stream.records_consumed(), i + 1);
      EXPECT_EQ(stream.bytes_consumed(), bytes);
      EXPECT_EQ(stream.lines_consumed(), lines);
    }
    auto end = stream.next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
    EXPECT_TRUE(stream.at_end());
    EXPECT_EQ(stream.records_consumed(), c.chunks.size());
    EXPECT_EQ(stream.bytes_consumed(), bytes);
    EXPECT_EQ(stream.lines_consumed(), lines);
  }
}

TEST(SdfRecordStream, EmptyOrBlankInputHoldsNoRecord) {
  for (std::string_view text : {"", "\n", "\r\n\n\n"}) {
    SdfRecordStream stream = SdfRecordStream::from_text(std::string(text), {});
    auto r = stream.next();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(stream.at_end());
    EXPECT_EQ(stream.bytes_consumed(), 0u);
    EXPECT_EQ(stream.lines_consumed(), 0u);
    EXPECT_EQ(stream.records_consumed(), 0u);
  }
}

TEST(SdfRecordStream, EndOfInputIsSeenWithTheLastRecordOnlyWithoutALineFeed) {
  std::string with_nl = record("a");
  SdfRecordStream a = SdfRecordStream::from_text(with_nl, {});
  ASSERT_TRUE(a.next().value());
  EXPECT_FALSE(a.at_end());
  std::string without = with_nl.substr(0, with_nl.size() - 1);
  SdfRecordStream b = SdfRecordStream::from_text(without, {});
  ASSERT_TRUE(b.next().value());
  EXPECT_TRUE(b.at_end());
  EXPECT_EQ(b.bytes_consumed(), without.size());
}

// A bad line in a record that a pipe has not yet sent whole fails that record once the rest has
// come: the rest is not read as a record of its own.
TEST(SdfRecordStream, ABadLineInAPipeFailsItsRecordOnceTheRecordHasCome) {
  const auto fifo = std::filesystem::temp_directory_path() / ("qm_sdf_stream_bad_fifo_" + std::to_string(::getpid()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both ends held here: the stream finds a writer, and the pipe stays open until the rest is sent.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string first = record("a");
  const std::string b = record("b");
  const std::string bad = "caf\xe9\n" + b.substr(b.find('\n') + 1);
  const std::string sent = first + bad.substr(0, 40);
  ASSERT_EQ(::write(writer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  auto stream = SdfRecordStream::open(fifo.string(), {});
  ASSERT_TRUE(stream) << stream.error().message();
  ASSERT_TRUE(stream->next().value());
  std::thread rest([writer, later = bad.substr(40) + record("c")] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(writer, later.data(), later.size()), static_cast<ssize_t>(later.size()));
    ::close(writer);
  });
  auto failed = stream->next();
  auto c = stream->next();
  rest.join();
  std::filesystem::remove(fifo);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SDF record 1 at byte " + std::to_string(first.size()) + ", line " +
                                          std::to_string(line_count(first)) +
                                          " failed: stream did not contain valid UTF-8");
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(c->has_value());
  EXPECT_EQ(title_of(**c).value_or(""), "c");
  EXPECT_EQ(stream->records_consumed(), 3u);
  EXPECT_EQ(stream->bytes_consumed(), first.size() + bad.size() + record("c").size());
}

TEST(SdfRecordStream, ABrokenCountsLineSwallowsNoLaterRecord) {
  const std::string broken = broken_counts("broken");
  std::string text = broken;
  const std::string good = record("good");
  constexpr int k_good = 10000;
  for (int i = 0; i < k_good; ++i) text += good;
  SdfRecordStream stream = SdfRecordStream::from_text(std::move(text), {});
  auto first = stream.next();
  ASSERT_FALSE(first);
  EXPECT_EQ(stream.bytes_consumed(), broken.size());
  int read = 0;
  for (;;) {
    auto r = stream.next();
    ASSERT_TRUE(r) << r.error().message();
    if (!r->has_value()) break;
    ++read;
  }
  EXPECT_EQ(read, k_good);
  EXPECT_EQ(stream.records_consumed(), static_cast<std::uint64_t>(k_good) + 1);
}

// Each record the stream gives is the record the single-record reader reads from that record's
// start: both end a record at its first "$$$$" line, also one inside a data value.
TEST(SdfRecordStream, SplitsAsTheSingleRecordReaderReads) {
  const std::string text = record("a", "> <v>\nline one\n$$$$ inside\n\n") + record("b", "> <v>\nno blank line\n") +
                           record("c", "> <v>\nx\n> <w>\ny\n\n") + "$$$$\n" + record("d", "") + record("e");
  SdfRecordStream stream = SdfRecordStream::from_text(text, {});
  for (;;) {
    const std::uint64_t offset = stream.bytes_consumed();
    auto r = stream.next();
    if (r && !r->has_value()) break;
    auto single = parse_sdf_record(std::string_view(text).substr(offset), {});
    ASSERT_EQ(r.has_value(), single.has_value()) << "record at byte " << offset;
    if (!r) continue;
    EXPECT_EQ((*r)->title(), single->title());
    EXPECT_EQ((*r)->data_fields, single->data_fields);
  }
  // The rest of "a" after its "$$$$ inside" line and the extra "$$$$" before "d" each end a short
  // record of their own, which fails; "b" and "d" read whole.
  EXPECT_EQ(stream.records_consumed(), 7u);
}

// A record read in place is the record `next` gives: the same graph with the data items in its
// properties and the typed lists on its rows, and the record's own list of items unless the reader
// asks to do without it. A failing record fails both ways and the stream goes on after it.
TEST(SdfRecordStream, ARecordReadInPlaceIsTheRecordNextGives) {
  const std::string text = record("a", "> <v>\nx\n\n> <v>\nrepeated\n\n> <atom.prop.tag>\np q\n\n") +
                           broken_counts("bad") + record("c", "") + record("d");
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "the record's items kept" : "the record's items left out");
    SdfRecordStream given = SdfRecordStream::from_text(text, {});
    SdfRecordStream in_place = SdfRecordStream::from_text(text, {});
    std::size_t records = 0;
    for (;; ++records) {
      auto r = given.next();
      std::optional<MolPostRecord> read;
      auto found = in_place.next_into(read, keep);
      ASSERT_EQ(r.has_value(), found.has_value()) << "record " << records;
      EXPECT_EQ(given.bytes_consumed(), in_place.bytes_consumed());
      EXPECT_EQ(given.lines_consumed(), in_place.lines_consumed());
      if (!r) {
        EXPECT_EQ(r.error(), found.error());
        continue;
      }
      ASSERT_EQ(r->has_value(), *found);
      if (!*found) break;
      ASSERT_TRUE(read.has_value());
      const auto& a = std::get<ConcreteMolBlock>((*r)->graph);
      const auto& b = std::get<ConcreteMolBlock>(read->contents);
      EXPECT_EQ(a.properties, b.properties);
      if (records == 0) {
        EXPECT_EQ(b.properties.sdf_data_fields.size(), 3u);
      }
      EXPECT_TRUE(a.topology == b.topology);
      EXPECT_EQ(read->data_fields, keep ? (*r)->data_fields : std::vector<model::SdfDataField>{});
    }
    EXPECT_EQ(records, 4u);
  }
}

// A stray "$$$$" (doubled, or ending a record early inside a value) costs one failed record, never
// the good record after it.
TEST(SdfRecordStream, AStraySeparatorLosesNoRecord) {
  const struct {
    std::string text;
    std::vector<std::string> outcomes;  // a title per record, or "error"
  } cases[] = {
      {record("A") + "$$$$\n" + record("B") + record("C"), {"A", "error", "B", "C"}},
      {record("A") + "$$$$\n$$$$\n" + record("B"), {"A", "error", "error", "B"}},
      {record("A", "> <v>\nx\n$$$$y\n\n") + record("B"), {"A", "error", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SdfRecordStream stream = SdfRecordStream::from_text(c.text, {});
    std::vector<std::string> got;
    for (;;) {
      auto r = stream.next();
      if (r && !r->has_value()) break;
      got.push_back(r ? (*r)->title().value_or("") : "error");
    }
    EXPECT_EQ(got, c.outcomes);
  }
}

// A line past the line limit fails the record that holds it and is not kept: the reader goes on
// past its end, and the records after it are read, the counters at their starts.
TEST(SdfRecordStream, ALineTooLongFailsOnlyItsRecord) {
  const std::string first = record("a");
  const std::string too_long = record("b", "> <blob>\n" + std::string(k_sdf_line_limit + 1, 'x') + "\n\n");
  const std::string last = record("c");
  SdfRecordStream stream = SdfRecordStream::from_text(first + too_long + last, {});
  ASSERT_TRUE(stream.next().value());
  auto failed = stream.next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SDF record 1 at byte " + std::to_string(first.size()) + ", line " +
                                          std::to_string(line_count(first)) +
                                          " failed: " + std::string(k_sdf_line_too_long));
  EXPECT_EQ(stream.bytes_consumed(), first.size() + too_long.size());
  EXPECT_EQ(stream.lines_consumed(), line_count(first) + line_count(too_long));
  auto c = stream.next();
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(c->has_value());
  EXPECT_EQ(title_of(**c).value_or(""), "c");
  auto end = stream.next();
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());
}

// A device that never sends a line break fails its one record at the line limit, and the stream
// ends once the most a line may run has been read past; a FIFO nobody writes to is refused when
// opened, where it would read as an empty file.
TEST(SdfRecordStream, EndlessLinesAndIdlePipesEnd) {
  auto zero = SdfRecordStream::open("/dev/zero", {});
  ASSERT_TRUE(zero) << zero.error().message();
  auto cut = zero->next();
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "SDF record 0 at byte 0, line 0 failed: " + std::string(k_sdf_line_too_long));
  auto after = zero->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());

  const auto fifo = std::filesystem::temp_directory_path() /
                    ("qm_sdf_stream_fifo_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto idle = SdfRecordStream::open(fifo.string(), {});
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().message(), fifo.string() + ": " + std::string(platform::k_fifo_without_writer_message));
  std::filesystem::remove(fifo);
}

// A folder opens but cannot be read: the first call reports the read failure, counting nothing, and
// the stream then ends instead of failing again.
TEST(SdfRecordStream, AnUnreadableInputFailsOnceThenEnds) {
  auto folder = SdfRecordStream::open(std::filesystem::temp_directory_path().string(), {});
  ASSERT_TRUE(folder) << folder.error().message();
  auto first = folder->next();
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().message().find("Is a directory"), std::string::npos) << first.error().message();
  EXPECT_EQ(folder->records_consumed(), 0u);
  EXPECT_EQ(folder->bytes_consumed(), 0u);
  auto after = folder->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->has_value());
  EXPECT_TRUE(folder->at_end());
}

TEST(SdfRecordStream, OpeningAMissingFileNamesItsPath) {
  auto s = SdfRecordStream::open("/nonexistent/qm/records.sdf", {});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("/nonexistent/qm/records.sdf: ")) << s.error().message();
}

TEST(SdfRecordStream, ReadsAFileThroughItsBuffer) {
  const auto path = (std::filesystem::temp_directory_path() / "qm_sdf_stream_file.sdf").string();
  std::string text;
  for (int i = 0; i < 300; ++i) text += record("r" + std::to_string(i));  // far more than one buffer
  ASSERT_TRUE(platform::write_file(path, text));
  auto s = SdfRecordStream::open(path, {});
  ASSERT_TRUE(s);
  int n = 0;
  for (;;) {
    auto r = s->next();
    ASSERT_TRUE(r);
    if (!r->has_value()) break;
    EXPECT_EQ((*r)->title().value_or(""), "r" + std::to_string(n));
    ++n;
  }
  std::filesystem::remove(path);
  EXPECT_EQ(n, 300);
  EXPECT_EQ(s->bytes_consumed(), text.size());
}

// What one call gave: a record's title and data items, or the failure's message with the offsets
// taken relative to where the call started; then the counters the call left, relative too.
std::string outcome(SdfRecordStream& stream, std::uint64_t bytes_before, std::uint64_t lines_before) {
  auto r = stream.next();
  std::string out;
  if (!r) {
    out = "error " + r.error().message();
    const std::string absolute = std::to_string(bytes_before);
    if (const auto at = out.find(" at byte " + absolute); at != std::string::npos)
      out.replace(at, 9 + absolute.size(), " at byte +0");
  } else if (!r->has_value()) {
    out = "end";
  } else {
    out = "record " + (*r)->title().value_or("");
    for (const auto& [name, value] : (*r)->data_fields) out += " [" + name + "=" + value + "]";
  }
  return out + " | " + std::to_string(stream.bytes_consumed() - bytes_before) + " bytes, " +
         std::to_string(stream.lines_consumed() - lines_before) + " lines";
}

// The one pass that counts a record's lines also tells whether it is ASCII: in the vector steps (of
// 16 or 32 bytes, as the processor has them), at the end of a run of them and in the bytes after the
// last step alike, and a text of nothing but line feeds fills every lane's count to the top.
TEST(SdfLineScan, CountsLineFeedsAndFindsAHighByteAnywhere) {
  for (const std::size_t size : {0u,   1u,    15u,   16u,   17u,   31u,   32u,   33u,   63u,   64u,   65u,
                                 200u, 4079u, 4080u, 4081u, 4111u, 8159u, 8160u, 8161u, 8200u, 16352u}) {
    for (const std::size_t every : {5u, 1u}) {
      std::string text(size, 'x');
      for (std::size_t i = 0; i < size; i += every) text[i] = '\n';
      const auto feeds = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
      EXPECT_EQ(scan_sdf_lines(text).line_feeds, feeds) << size;
      EXPECT_TRUE(scan_sdf_lines(text).ascii) << size;
      EXPECT_EQ(count_line_feeds(text), feeds) << size;
      std::vector<std::size_t> places;
      for (std::size_t at = 0; at < size; at += size > 300 ? 37 : 1) places.push_back(at);
      if (size > 0) places.push_back(size - 1);
      for (const std::size_t at : places) {
        for (const char high : {'\x80', '\xff', '\xc3'}) {
          std::string marked = text;
          marked[at] = high;
          const SdfLineScan scan = scan_sdf_lines(marked);
          EXPECT_FALSE(scan.ascii) << size << " at " << at;
          EXPECT_EQ(scan.line_feeds, feeds - (text[at] == '\n' ? 1 : 0)) << size << " at " << at;
        }
      }
    }
  }
}

// The stream reads through a buffer of 8192 bytes, a line in place where it lies in one filling.
// Moving the records past a first one of growing size puts the buffer's edge on every byte of them
// in turn: a line cut by the edge, a bad line cut by it, a line longer than the buffer, a record
// ending on it. Every placement reads the same records, failures and counts, from memory and from a
// file of the same bytes, whose buffer is refilled by reads.
TEST(SdfRecordStream, TheBufferEdgeAnywhereReadsTheSameRecords) {
  constexpr std::size_t k_buffer = 8192;
  const std::string long_value(9000, 'v');
  const std::string bad_title = "t\xe9tu\n";
  const std::string bad_line = "bad \xff line\n";
  const std::string b = record("b");
  const std::string later = crlf(record("crlf")) + record("c", "> <x>\n" + bad_line + "\n> <y>\nkept\n\n") + bad_title +
                            b.substr(b.find('\n') + 1) + record("d", "> <long>\n" + long_value + "\n\n") +
                            record("e", "> <u>\ncaf\xc3\xa9\n\n") + record("f");
  const std::size_t long_start = later.find(long_value);
  // The first record's value grows by a byte a step, so the edge falls `shift` bytes into `later`.
  const auto first_record = [](std::size_t pad) { return record("a", "> <pad>\n" + std::string(pad, 'p') + "\n\n"); };
  const std::size_t head = first_record(0).size();
  const auto path =
      (std::filesystem::temp_directory_path() / ("qm_sdf_stream_edges_" + std::to_string(::getpid()) + ".sdf"))
          .string();
  const auto outcomes = [](SdfRecordStream& stream) {
    std::vector<std::string> got;
    EXPECT_TRUE(stream.next().value());
    while (got.empty() || !got.back().starts_with("end")) {
      got.push_back(outcome(stream, stream.bytes_consumed(), stream.lines_consumed()));
      if (got.size() >= 20) break;
    }
    return got;
  };
  std::vector<std::string> reference;
  for (std::size_t shift = 0; shift <= later.size(); ++shift) {
    if (shift > long_start + 8 && shift + 8 < long_start + long_value.size()) continue;  // inside the value
    SCOPED_TRACE(shift);
    const std::string text = first_record((k_buffer - (head + shift) % k_buffer) % k_buffer) + later;
    ASSERT_EQ((text.size() - later.size() + shift) % k_buffer, 0u);
    SdfRecordStream stream = SdfRecordStream::from_text(text, {});
    const std::vector<std::string> got = outcomes(stream);
    if (reference.empty()) reference = got;
    EXPECT_EQ(got, reference);
    // Both bad lines are counted with their records.
    EXPECT_EQ(stream.bytes_consumed(), text.size());

    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    auto file = SdfRecordStream::open(path, {});
    ASSERT_TRUE(file);
    EXPECT_EQ(outcomes(*file), reference);
    EXPECT_EQ(file->bytes_consumed(), stream.bytes_consumed());
  }
  std::filesystem::remove(path);
  ASSERT_EQ(reference.size(), 7u);
  EXPECT_TRUE(reference[0].starts_with("record crlf [id=7]")) << reference[0];
  EXPECT_TRUE(reference[1].starts_with("error SDF record 2 at byte +0")) << reference[1];
  const std::string bad_record = bad_title + b.substr(b.find('\n') + 1);
  EXPECT_TRUE(reference[2].starts_with("error SDF record 3 at byte +0")) << reference[2];
  EXPECT_TRUE(reference[2].ends_with("failed: stream did not contain valid UTF-8 | " +
                                     std::to_string(bad_record.size()) + " bytes, " +
                                     std::to_string(line_count(bad_record)) + " lines"))
      << reference[2];
  EXPECT_TRUE(reference[3].starts_with("record d [long=" + long_value + "]")) << reference[3].substr(0, 40);
  EXPECT_TRUE(reference[4].starts_with("record e [u=caf\xc3\xa9]")) << reference[4];
}

// Mutated files: every call gives a record, a failure or the end; the stream always ends, and its
// counters never pass the input.
TEST(SdfRecordStream, MutatedFilesReadOrFailWithoutHanging) {
  std::mt19937 rng(40);
  const std::string base = record("a") + record("b", "> <v>\nx\n\n> <w>\ny\n\n") + record("c");
  for (int round = 0; round < 400; ++round) {
    std::string text = base;
    const int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) text = test::mutate(std::move(text), rng);
    SdfRecordStream stream = SdfRecordStream::from_text(text, {});
    int calls = 0;
    for (; calls < 1000; ++calls) {
      auto r = stream.next();
      if (r && !r->has_value()) break;
    }
    ASSERT_LT(calls, 1000) << "round " << round;
    EXPECT_LE(stream.bytes_consumed(), text.size());
  }
}

}  // namespace
}  // namespace quillmere::io
