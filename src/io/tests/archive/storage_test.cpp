// Storage encoding: varint widths, zigzag, float bits, booleans, texts, containers, the nesting
// limit and the exact failure texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/archive_storage.hpp"
#include "support/hex_bytes.hpp"

namespace quillmere::io::archive {
namespace storage_test {

using test::hex_bytes;
using test::to_hex;

// What a read gave: the value as text, or the failure text.
template <class T>
std::string outcome(const SResult<T>& r) {
  // The prefix lets one expected column in the tables hold both values and failures, since both
  // come back as plain text.
  if (!r) return "error: " + r.error().message();
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<T, void>) {
    return "ok";
  } else {
    // A bool lands here too: it promotes to int, so the boolean cases expect "0" and "1" rather
    // than words.
    return std::to_string(*r);
  }
}

// Picks the reader method for a case, and with it how many bytes a varint may take: three, five or
// ten.
enum class Width { U16, U32, U64 };

struct VarintCase {
  std::string_view hex;
  Width width;
  std::string_view expected;
};

// Each byte carries seven bits, lowest group first, and its high bit says that another byte
// follows: AC 02 is 0x2C + (2 << 7) = 300. Longer forms than needed are accepted, as 80 00 shows.
// In the last byte a width allows, surplus value bits are dropped (FF FF 07 is 131071, read as
// 65535), but a set continuation bit there is an overflow. Running out of input is a different
// failure from overflowing.
constexpr VarintCase k_varints[] = {
    {"00", Width::U64, "0"},
    {"80 00", Width::U64, "0"},
    {"AC 02", Width::U64, "300"},
    {"FF FF FF FF FF FF FF FF FF 01", Width::U64, "18446744073709551615"},
    {"FF FF FF FF FF FF FF FF FF 7F", Width::U64, "18446744073709551615"},
    {"FF FF FF FF FF FF FF FF FF 81", Width::U64, "error: Bits overflow"},
    {"FF FF FF FF 7F", Width::U32, "4294967295"},
    {"FF FF FF FF 8F", Width::U32, "error: Bits overflow"},
    {"FF 03", Width::U16, "511"},
    {"FF FF 07", Width::U16, "65535"},
    {"FF FF 87", Width::U16, "error: Bits overflow"},
    {"", Width::U64, "error: Tried to read 1 bytes from slice, with 0 byte remaining"},
    {"80 80", Width::U32, "error: Tried to read 1 bytes from slice, with 0 byte remaining"},
};

TEST(ArchiveStorage, ReadsVarintsWithTheirWidthLimits) {
  for (const VarintCase& c : k_varints) {
    SCOPED_TRACE(c.hex);
    const auto bytes = hex_bytes(c.hex);
    StorageReader r(bytes);
    // Only the chosen branch is evaluated, so exactly one read takes bytes from the reader.
    std::string got = c.width == Width::U64   ? outcome(r.u64())
                      : c.width == Width::U32 ? outcome(r.u32())
                                              : outcome(r.u16());
    EXPECT_EQ(got, c.expected);
  }
}

struct WriteCase {
  std::function<void(StorageWriter&)> write;
  std::string_view hex;
};

// Signed values go through zigzag, so small magnitudes stay short whatever their sign: 0, -1, 1,
// -2 become 0, 1, 2, 3, and the minimum becomes 4294967295. A double is written as the varint of
// its 64 bits: 1.0 is 0x3FF0000000000000, whose seven lowest groups are zero (seven bytes of 80),
// then F8 3F. The sign bit is bit 63, which is why negative doubles, -0.0 included, need a tenth
// byte.
TEST(ArchiveStorage, WritesShortestForms) {
  const WriteCase cases[] = {
      {[](StorageWriter& w) { w.varint(0); }, "00"},
      {[](StorageWriter& w) { w.varint(127); }, "7F"},
      {[](StorageWriter& w) { w.varint(128); }, "80 01"},
      {[](StorageWriter& w) { w.varint(300); }, "AC 02"},
      {[](StorageWriter& w) { w.varint(16384); }, "80 80 01"},
      {[](StorageWriter& w) { w.varint(4294967295u); }, "FF FF FF FF 0F"},
      {[](StorageWriter& w) { w.varint(std::numeric_limits<std::uint64_t>::max()); }, "FF FF FF FF FF FF FF FF FF 01"},
      {[](StorageWriter& w) { w.i32(0); }, "00"},
      {[](StorageWriter& w) { w.i32(-1); }, "01"},
      {[](StorageWriter& w) { w.i32(1); }, "02"},
      {[](StorageWriter& w) { w.i32(-2); }, "03"},
      {[](StorageWriter& w) { w.i32(std::numeric_limits<std::int32_t>::min()); }, "FF FF FF FF 0F"},
      {[](StorageWriter& w) { w.i32(std::numeric_limits<std::int32_t>::max()); }, "FE FF FF FF 0F"},
      {[](StorageWriter& w) { w.f64(0.0); }, "00"},
      {[](StorageWriter& w) { w.f64(1.0); }, "80 80 80 80 80 80 80 F8 3F"},
      {[](StorageWriter& w) { w.f64(-1.0); }, "80 80 80 80 80 80 80 F8 BF 01"},
      {[](StorageWriter& w) { w.f64(-0.0); }, "80 80 80 80 80 80 80 80 80 01"},
      {[](StorageWriter& w) { w.bytes(""); }, "00"},
      {[](StorageWriter& w) { w.bytes("ab"); }, "02 61 62"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.hex);
    StorageWriter w;
    c.write(w);
    // Both sides pass through to_hex, so the spacing used in the table cannot matter and a
    // mismatch prints as readable bytes.
    EXPECT_EQ(to_hex(w.buffer()), to_hex(test::hex_string(c.hex)));
  }
}

TEST(ArchiveStorage, SignedAndFloatValuesReadBack) {
  for (std::int32_t v :
       {0, -1, 1, -2, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    StorageWriter w;
    w.i32(v);
    // The span looks at the writer's own chars as unsigned bytes without copying them, so the
    // writer must stay alive and unchanged while the reader is in use.
    StorageReader r(std::span(reinterpret_cast<const std::uint8_t*>(w.buffer().data()), w.buffer().size()));
    EXPECT_EQ(*r.i32(), v);
  }
  // Every bit pattern travels, NaN payloads and the sign of zero included.
  for (std::uint64_t bits : {0x0ull, 0x8000000000000000ull, 0x7FF8000000000001ull, 0xFFF0000000000000ull}) {
    StorageWriter w;
    w.f64(std::bit_cast<double>(bits));
    StorageReader r(std::span(reinterpret_cast<const std::uint8_t*>(w.buffer().data()), w.buffer().size()));
    // Bits are compared, not doubles: a NaN never equals itself, and -0.0 == 0.0 would hide a lost
    // sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*r.f64()), bits);
  }
}

struct ReadCase {
  std::string_view what;
  std::string_view hex;
  // Reads one value and renders it, or its failure, as text, so that cases of different types
  // share one table.
  std::function<std::string(StorageReader&)> read;
  std::string_view expected;
  std::size_t left = 0;  // bytes the read leaves
};

std::string read_bool(StorageReader& r) { return outcome(r.boolean()); }
std::string read_text(StorageReader& r) { return outcome(r.text()); }
std::string read_optional_u64(StorageReader& r) {
  // The callback uses the same reader that the container call is advancing, so it starts right
  // after the presence byte. The other container helpers rely on the same arrangement.
  auto v = r.optional([&] { return r.u64(); });
  if (!v) return "error: " + v.error().message();
  // Two layers are unwrapped: the result was checked above, and the optional inside it tells an
  // absent value from a present one.
  return *v ? std::to_string(**v) : "absent";
}
std::string read_pair(StorageReader& r) {
  auto v = r.pair([&] { return r.u64(); }, [&] { return r.u64(); });
  if (!v) return "error: " + v.error().message();
  return std::to_string(v->first) + "," + std::to_string(v->second);
}
std::string read_u64_list(StorageReader& r) {
  auto v = r.list([&] { return r.u64(); });
  if (!v) return "error: " + v.error().message();
  // Only the size is reported, so the list cases check the count and not the items.
  return std::to_string(v->size()) + " items";
}
std::string read_array2(StorageReader& r) {
  auto v = r.array<2>([&] { return r.u64(); });
  if (!v) return "error: " + v.error().message();
  return std::to_string((*v)[0]) + "," + std::to_string((*v)[1]);
}

TEST(ArchiveStorage, ReadsValuesAndContainers) {
  // Texts and containers start with a varint count. The list of 2^40 is 0x20 << 35 with nothing
  // after it: it must fail at its first missing item, so the claimed count cannot be used to
  // reserve memory up front. Any presence byte other than 01 in these cases reads as absent and
  // leaves the value byte alone. The UTF-8 cases keep apart a sequence cut off by the end of the
  // text (incomplete) and one broken by a wrong byte (invalid), with the index where it starts.
  const ReadCase cases[] = {
      {"bool 0", "00", read_bool, "0"},
      {"bool 1", "01", read_bool, "1"},
      {"bool 2", "02", read_bool, "error: Bad boolean byte 0x02"},
      {"bool FF", "FF", read_bool, "error: Bad boolean byte 0xff"},
      {"text", "03 61 62 63", read_text, "abc"},
      {"empty text", "00", read_text, ""},
      {"short text", "05 61 62 63", read_text, "error: Tried to read 5 bytes from slice, with 3 byte remaining", 3},
      {"cut sequence", "01 C3", read_text, "error: incomplete utf-8 byte sequence from index 0"},
      {"bad sequence", "03 61 C3 28", read_text, "error: invalid utf-8 sequence of 1 bytes from index 1"},
      {"surrogate", "03 ED A0 80", read_text, "error: invalid utf-8 sequence of 1 bytes from index 0"},
      {"cut three-byte", "03 61 E2 82", read_text, "error: incomplete utf-8 byte sequence from index 1"},
      {"bad third byte", "03 E2 82 41", read_text, "error: invalid utf-8 sequence of 2 bytes from index 0"},
      {"present", "01 07", read_optional_u64, "7"},
      {"absent", "00 07", read_optional_u64, "absent", 1},
      {"other presence byte", "05 07", read_optional_u64, "absent", 1},
      {"pair", "02 01 02", read_pair, "1,2"},
      {"pair of one", "01 01", read_pair, "error: No remaining elements"},
      {"pair of three", "03 01 02 03", read_pair, "error: Caller did not decode all available map entries", 1},
      {"list", "02 05 06", read_u64_list, "2 items"},
      {"list of 2^40 without items", "80 80 80 80 80 20", read_u64_list,
       "error: Tried to read 1 bytes from slice, with 0 byte remaining"},
      {"array", "02 05 06", read_array2, "5,6"},
      {"array too long", "03 05 06 07", read_array2, "error: Out of capacity when constructing array"},
      {"array too short", "01 05", read_array2,
       "error: Array with length 1 does not have the expected 2 number of elements"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = hex_bytes(c.hex);
    StorageReader r(bytes);
    EXPECT_EQ(c.read(r), c.expected);
    // Checked after failures too, which pins how far each one got: a text that is too short has
    // consumed its length but none of its 3 bytes, while the array that is too long has consumed
    // its third item before being refused.
    EXPECT_EQ(r.remaining(), c.left);
  }
}

// Lists of lists, `levels` deep, the innermost empty.
std::vector<std::uint8_t> nested_lists(int levels) {
  std::vector<std::uint8_t> out;
  // Each 1 is the count of a list holding a single list, and the final 0 closes the chain: three
  // levels give 01 01 00.
  for (int i = 1; i < levels; ++i) out.push_back(1);
  out.push_back(0);
  return out;
}

SResult<int> read_nested(StorageReader& r) {
  QM_TRY(std::uint64_t count, r.u64());
  // Entered after the count but before any item, so even an empty list uses up a level.
  QM_TRY_VOID(r.enter());
  for (std::uint64_t i = 0; i < count; ++i) {
    // This return skips leave(), so the depth stays raised after a failure; a reader that failed
    // here should not be used for further nested reads.
    if (auto inner = read_nested(r); !inner) return fail(inner.error());
  }
  r.leave();
  return 0;
}

TEST(ArchiveStorage, NestingStopsAtTheLimit) {
  const auto ok = nested_lists(128);
  StorageReader a(ok);
  EXPECT_TRUE(read_nested(a));
  // Back at zero only if every enter() was matched by a leave().
  EXPECT_EQ(a.depth(), 0u);
  const auto deep = nested_lists(129);
  StorageReader b(deep);
  EXPECT_EQ(outcome(read_nested(b)), "error: Recursion limit exceeded, input may be nested at most 128 levels deep");
}

TEST(ArchiveStorage, RecordsTakeTagsInAnyOrderAndNameWhatIsMissing) {
  struct Case {
    std::string_view hex;
    std::string_view expected;
  };
  // Two fields, 0 and 1, both required; a repeated tag keeps its last value.
  const Case cases[] = {
      {"02 00 05 01 06", "5,6"},
      {"02 01 06 00 05", "5,6"},
      {"03 00 05 01 06 00 07", "7,6"},
      {"01 00 05", "error: Type Sample expected tag 1"},
      {"00", "error: Type Sample expected tag 0"},
      {"01 02 05", "error: Type Sample is missing invalid field tag 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const auto bytes = hex_bytes(c.hex);
    StorageReader r(bytes);
    std::uint64_t a = 0, b = 0;
    auto done = r.record("Sample", 3, [&](std::uint32_t tag) -> SResult<bool> {
      // False reports a tag that the sample does not have; its value is left unread.
      if (tag > 1) return false;
      QM_TRY(std::uint64_t v, r.u64());
      (tag == 0 ? a : b) = v;
      return true;
    });
    // The two values are shown only on success, since a failed record may have filled just one of
    // them.
    EXPECT_EQ(done ? std::to_string(a) + "," + std::to_string(b) : "error: " + done.error().message(), c.expected);
  }
}

TEST(ArchiveStorage, VariantsCheckTheirTagAndUnitContent) {
  struct Case {
    std::string_view hex;
    std::string_view expected;
  };
  // A unit variant still has content after its tag, an element count that must be 0, so 00 01 is
  // refused. The lone 02 has nothing after its tag: had the callback run, the message would be
  // about missing bytes, so the tag is refused before that.
  const Case cases[] = {
      {"00 00", "unit 0"},
      {"00 01", "error: Caller did not decode all available map entries"},
      {"01 07", "value 7"},
      {"02", "error: Type Sample received invalid variant tag 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const auto bytes = hex_bytes(c.hex);
    StorageReader r(bytes);
    auto v = r.variant("Sample", 2, [&](std::uint8_t tag) -> SResult<std::string> {
      if (tag == 0) {
        QM_TRY_VOID(r.unit_content());
        return std::string("unit 0");
      }
      QM_TRY(std::uint64_t x, r.u64());
      return "value " + std::to_string(x);
    });
    EXPECT_EQ(outcome(v), c.expected);
  }
}

}  // namespace storage_test
}  // namespace quillmere::io::archive
