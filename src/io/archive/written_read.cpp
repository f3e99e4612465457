// The three version-2 sections read in the writer's own layout with a plain cursor: each record's
// fields once and in tag order, presence bytes 0 or 1, no substance groups, stereo groups, SD
// property lists, PDB data or attachment orders. Anything else, or anything wrong, and the general
// readers read the same bytes and report what they find. Atom and bond rows are built as they are
// read (the common ones straight from their bytes, with the calls the assembly's row builders make
// for their records); the rest become the records the general readers make of the same bytes, and
// the rest of the assembly is shared.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/io/archive_records.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/utf8.hpp"

namespace quillmere::io::archive {
namespace {

using model::PropertyValue;
using types::PropertyText;

// A failed read clears `ok` and yields zeros without moving; callers test `ok` in every loop, so a
// count read after a failure never drives work, and the result is dropped at the end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) noexcept : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool ok = true;

  [[nodiscard]] std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - p_); }
  [[nodiscard]] std::span<const std::uint8_t> rest() const noexcept { return {p_, remaining()}; }
  void skip(std::size_t n) noexcept { p_ += n; }
  [[nodiscard]] bool at_end() const noexcept { return p_ == end_; }

  // The steps of every field are forced in line: a record is dozens of them, nearly all one byte.
  [[gnu::always_inline]] std::uint8_t byte() noexcept {
    if (p_ == end_) [[unlikely]]
      return fault();
    return *p_++;
  }
  [[gnu::always_inline]] std::uint64_t varint(unsigned max_bytes, unsigned last_bits) noexcept {
    if (p_ != end_ && *p_ < 0x80) [[likely]]
      return *p_++;
    return long_varint(max_bytes, last_bits);
  }
  // As the general reader's varints: of the last allowed byte only `last_bits` count, and a
  // continuation bit there is an overflow.
  [[gnu::noinline]] std::uint64_t long_varint(unsigned max_bytes, unsigned last_bits) noexcept {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < max_bytes; ++k) {
      const std::uint8_t b = byte();
      if (!ok) return 0;
      if (k + 1 == max_bytes) {
        if (b & 0x80) return fault();
        return value | static_cast<std::uint64_t>(b & ((1u << last_bits) - 1)) << (7 * k);
      }
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
      if ((b & 0x80) == 0) return value;
    }
    return value;
  }
  [[gnu::always_inline]] std::uint64_t u64() noexcept { return varint(10, 1); }
  [[gnu::always_inline]] std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(varint(5, 4)); }
  [[gnu::always_inline]] std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(varint(3, 2)); }
  [[gnu::always_inline]] std::int32_t i32() noexcept {
    const std::uint32_t z = u32();
    return static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
  }
  [[gnu::always_inline]] double f64() noexcept { return std::bit_cast<double>(u64()); }
  [[gnu::always_inline]] bool boolean() noexcept {
    const std::uint8_t b = byte();
    if (b > 1) fault();
    return b == 1;
  }
  [[gnu::always_inline]] std::uint8_t code(std::uint8_t codes) noexcept {
    const std::uint8_t b = byte();
    if (b >= codes) fault();
    return b;
  }
  // A field's tag, which must be the next in order (every tag and count here is below 128, one
  // byte as the writer writes it; a longer form of the same number is read as the number).
  [[gnu::always_inline]] void tag(std::uint32_t expected) noexcept {
    if (p_ != end_ && *p_ == expected) [[likely]] {
      ++p_;
      return;
    }
    if (u32() != expected) fault();
  }
  // A record's entry count, which must be the writer's.
  [[gnu::always_inline]] void count(std::uint64_t expected) noexcept {
    if (p_ != end_ && *p_ == expected) [[likely]] {
      ++p_;
      return;
    }
    if (u64() != expected) fault();
  }
  // A presence byte: 0 or 1 (the general reader takes any other byte as absent; not here).
  [[gnu::always_inline]] bool present() noexcept {
    const std::uint8_t b = byte();
    if (b > 1) fault();
    return b == 1;
  }
  // Whether the next `k` bytes are there and each is a whole varint (below 0x80), as nearly every
  // index of a ring table and number of a valence row is; such a run is stepped over or copied a
  // byte at a time.
  [[nodiscard]] bool single_bytes(std::uint64_t k) const noexcept {
    return k <= remaining() && all_below_0x80(p_, static_cast<std::size_t>(k));
  }
  // The same test of `n` bytes at `p`.
  [[nodiscard]] static bool all_below_0x80(const std::uint8_t* p, std::size_t n) noexcept {
    return platform::is_ascii(std::string_view(reinterpret_cast<const char*>(p), n));
  }
  // A list's count; each item takes at least one byte, so what is left bounds it.
  std::uint64_t list_count() noexcept {
    const std::uint64_t n = u64();
    if (n > remaining()) return fault();
    return n;
  }
  std::string text() {
    const std::uint64_t n = u64();
    if (!ok || n > remaining()) return fault(), std::string();
    std::string out(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
    p_ += n;
    if (platform::check_utf8(out)) fault();
    return out;
  }

  [[gnu::noinline]] std::uint8_t fault() noexcept {
    ok = false;
    p_ = end_;
    return 0;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Room for at most 1 MiB of items is reserved before they arrive, as the general reader does.
template <class T>
std::size_t reserve_count(std::uint64_t n) noexcept {
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, std::max<std::size_t>(1, k_reserve_bytes / sizeof(T))));
}

template <class T, class F>
std::vector<T> read_list(Cursor& c, F item) {
  const std::uint64_t n = c.list_count();
  if (n == 0) return {};  // most lists of a molecule (its conformers, its SD fields) are empty
  std::vector<T> out;
  out.reserve(reserve_count<T>(n));
  for (std::uint64_t i = 0; i < n && c.ok; ++i) out.push_back(item());
  return out;
}

template <class T, class F>
std::optional<T> read_optional(Cursor& c, F value) {
  if (!c.present()) return std::nullopt;
  return std::optional<T>(value());
}

template <std::size_t N, class T, class F>
std::array<T, N> read_array(Cursor& c, F item) {
  std::array<T, N> out{};
  c.count(N);
  for (std::size_t i = 0; i < N && c.ok; ++i) out[i] = item();
  return out;
}

// A molecule's property list as the writer encodes what a read leaves on it: three entries, the
// computed list naming "numArom" and "_StereochemDone", "numArom" as an Int whose zigzag varint
// comes next (one even byte: a count from 0 to 63), then "_StereochemDone" = 1, the flags off.
constexpr std::uint8_t k_read_form_head[] = {
    0x03, 0x03, 0x00, 0x0f, '_', '_', 'c',  'o',  'm',  'p',  'u',  't', 'e', 'd', 'P', 'r', 'o', 'p', 's',  0x01,
    0x06, 0x02, 0x07, 'n',  'u', 'm', 'A',  'r',  'o',  'm',  0x0f, '_', 'S', 't', 'e', 'r', 'e', 'o', 'c',  'h',
    'e',  'm',  'D',  'o',  'n', 'e', 0x02, 0x00, 0x03, 0x00, 0x07, 'n', 'u', 'm', 'A', 'r', 'o', 'm', 0x01, 0x01};
constexpr std::uint8_t k_read_form_tail[] = {0x02, 0x00, 0x03, 0x00, 0x0f, '_', 'S', 't',  'e',  'r',  'e',  'o', 'c',
                                             'h',  'e',  'm',  'D',  'o',  'n', 'e', 0x01, 0x01, 0x02, 0x02, 0x00};

std::optional<std::int32_t> match_read_form_props(std::span<const std::uint8_t> in, std::size_t& taken) noexcept {
  constexpr std::size_t head = sizeof(k_read_form_head);
  constexpr std::size_t size = head + 1 + sizeof(k_read_form_tail);
  if (in.size() < size || !std::equal(std::begin(k_read_form_head), std::end(k_read_form_head), in.begin()) ||
      !std::equal(std::begin(k_read_form_tail), std::end(k_read_form_tail), in.begin() + head + 1))
    return std::nullopt;
  const std::uint8_t zigzag = in[head];
  if (zigzag >= 0x80 || (zigzag & 1) != 0) return std::nullopt;
  taken = size;
  return static_cast<std::int32_t>(zigzag >> 1);
}

PropertyValue read_value(Cursor& c) {
  switch (c.code(7)) {
    case 0:
      return PropertyValue::of_string(PropertyText(c.text()));
    case 1:
      return PropertyValue::of_int(c.i32());
    case 2:
      return PropertyValue::of_uint(c.u32());
    case 3:
      return PropertyValue::of_int_vector(read_list<std::int32_t>(c, [&] { return c.i32(); }));
    case 4:
      return PropertyValue::of_double(c.f64());
    case 5:
      return PropertyValue::of_bool(c.boolean());
    default:
      return PropertyValue::of_string_vector(read_list<PropertyText>(c, [&] { return PropertyText(c.text()); }));
  }
}

std::vector<PropertyRecord> read_properties(Cursor& c) {
  return read_list<PropertyRecord>(c, [&] {
    PropertyRecord p{std::string(), PropertyValue::of_bool(false), false};
    c.count(3);
    c.tag(0);
    p.name = c.text();
    c.tag(1);
    p.value = read_value(c);
    c.tag(2);
    p.computed = c.boolean();
    return p;
  });
}

// The writer's bytes of a common row up to its property list: tag and value bytes alternate, and
// only the values at `Value` positions vary (the rest are tags, absent options and empty lists).
// Such a row is taken in one step, its values checked as the field readers check them; any other
// row is read field by field.
template <std::size_t N>
struct RowHead {
  std::array<std::uint8_t, N> bytes;
  std::array<bool, N> value;
};

// A head as eight-byte words of its fixed bytes and of the mask that keeps them, so that matching
// is a few loads and compares (the input's bytes are read in the machine's order, as the words are
// made).
template <std::size_t N>
struct HeadWords {
  static constexpr std::size_t k_words = (N + 7) / 8;
  std::array<std::uint64_t, k_words> fixed{};
  std::array<std::uint64_t, k_words> mask{};
};

template <std::size_t N>
constexpr HeadWords<N> words_of(const RowHead<N>& head) {
  HeadWords<N> w;
  for (std::size_t i = 0; i < N; ++i) {
    const unsigned shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
    if (!head.value[i]) {
      w.fixed[i / 8] |= std::uint64_t{head.bytes[i]} << shift;
      w.mask[i / 8] |= std::uint64_t{0xFF} << shift;
    }
  }
  return w;
}

template <std::size_t N>
bool matches_head(std::span<const std::uint8_t> in, const HeadWords<N>& head) noexcept {
  // Whole words are read: a row is followed by more fields of its section, and one that is not is
  // read field by field.
  if (in.size() < 8 * HeadWords<N>::k_words) return false;
#pragma GCC unroll 8
  for (std::size_t k = 0; k < HeadWords<N>::k_words; ++k) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + 8 * k, sizeof word);
    if ((word & head.mask[k]) != head.fixed[k]) return false;
  }
  return true;
}

// An atom of 20 fields without isotope, chiral permutation, parity, inversion flag, map number or
// tracked hydrogens, through the tag of its property list.
constexpr std::size_t k_element = 2, k_charge = 4, k_chiral = 8, k_unknown = 12, k_radicals = 18, k_aromatic = 20,
                      k_hybrid = 22, k_no_implicit = 26, k_implicit = 28, k_hydrogens = 30;
constexpr RowHead<34> k_plain_atom = [] {
  RowHead<34> h{{0x14, 0x00, 0,    0x01, 0,    0x02, 0x00, 0x03, 0,    0x04, 0x00, 0x05, 0,    0x06, 0x00, 0x07, 0x00,
                 0x08, 0,    0x09, 0,    0x0a, 0,    0x0b, 0x00, 0x0c, 0,    0x0d, 0,    0x0e, 0,    0x0f, 0x00, 0x10},
                {}};
  for (std::size_t i : {k_element, k_charge, k_chiral, k_unknown, k_radicals, k_aromatic, k_hybrid, k_no_implicit,
                        k_implicit, k_hydrogens})
    h.value[i] = true;
  return h;
}();

// Whether the bytes start with a plain atom's head whose one-byte fields are in their ranges (in
// line: it is the first test of every atom).
[[gnu::always_inline]] inline bool plain_atom_head_fits(std::span<const std::uint8_t> in) noexcept {
  static constexpr HeadWords<34> k_words = words_of(k_plain_atom);
  return matches_head(in, k_words) && in[k_chiral] < 9 && in[k_unknown] <= 1 && in[k_aromatic] <= 1 &&
         in[k_hybrid] < 9 && in[k_no_implicit] <= 1 && in[k_implicit] <= 1;
}

// The plain head's fields after the element, into a record or straight into a row's properties:
// the two share these fields' names and types.
template <class Fields>
[[gnu::always_inline]] inline void copy_plain_atom_fields(std::span<const std::uint8_t> in, Fields& f) noexcept {
  f.formal_charge = static_cast<std::int8_t>(in[k_charge]);
  f.chiral_tag = static_cast<types::ChiralTag>(in[k_chiral]);
  f.unknown_stereo = in[k_unknown] == 1;
  f.radical_electrons = in[k_radicals];
  f.is_aromatic = in[k_aromatic] == 1;
  f.hybridization = static_cast<types::Hybridization>(in[k_hybrid]);
  f.no_implicit = in[k_no_implicit] == 1;
  f.implicit_hydrogen = in[k_implicit] == 1;
  f.explicit_hydrogens = in[k_hydrogens];
}

bool take_plain_atom_head(Cursor& c, AtomRecord& a) noexcept {
  const std::span<const std::uint8_t> in = c.rest();
  if (!plain_atom_head_fits(in)) return false;
  a.element = in[k_element];
  copy_plain_atom_fields(in, a);
  c.skip(k_plain_atom.bytes.size());
  return true;
}

// A bond of 11 fields with ends below 128 and no stereo atom pair, through the tag of its property
// list.
constexpr std::size_t k_begin = 2, k_end = 4, k_order = 6, k_stereo = 8, k_direction = 10, k_bond_aromatic = 12,
                      k_conjugated = 14, k_bond_unknown = 18;
constexpr RowHead<20> k_plain_bond = [] {
  RowHead<20> h{{0x0b, 0x00, 0, 0x01, 0, 0x02, 0, 0x03, 0, 0x04, 0, 0x05, 0, 0x06, 0, 0x07, 0x00, 0x08, 0, 0x09}, {}};
  for (std::size_t i : {k_begin, k_end, k_order, k_stereo, k_direction, k_bond_aromatic, k_conjugated, k_bond_unknown})
    h.value[i] = true;
  return h;
}();

bool take_plain_bond_head(Cursor& c, BondRecord& b) noexcept {
  const std::span<const std::uint8_t> in = c.rest();
  static constexpr HeadWords<20> k_words = words_of(k_plain_bond);
  if (!matches_head(in, k_words) || in[k_begin] >= 0x80 || in[k_end] >= 0x80 || in[k_order] >= 22 ||
      in[k_stereo] >= 8 || in[k_direction] >= 7 || in[k_bond_aromatic] > 1 || in[k_conjugated] > 1 ||
      in[k_bond_unknown] > 1)
    return false;
  b.begin = in[k_begin];
  b.end = in[k_end];
  b.order = in[k_order];
  b.stereo = in[k_stereo];
  b.direction = in[k_direction];
  b.is_aromatic = in[k_bond_aromatic] == 1;
  b.is_conjugated = in[k_conjugated] == 1;
  b.unknown_stereo = in[k_bond_unknown] == 1;
  c.skip(k_plain_bond.bytes.size());
  return true;
}

void read_atom_props(Cursor& c, AtomRecord& a);

// The bounds of a head's value bytes (each must be below its bound, at most 0x80; 0 for a byte not
// bounded) as words: the bounds, and the top bit of every bounded byte.
template <std::size_t N>
struct BoundWords {
  std::array<std::uint64_t, HeadWords<N>::k_words> below{};
  std::array<std::uint64_t, HeadWords<N>::k_words> bounded{};
};

template <std::size_t N>
constexpr BoundWords<N> bound_words_of(const std::array<std::uint8_t, N>& bounds) {
  BoundWords<N> w;
  for (std::size_t i = 0; i < N; ++i) {
    const unsigned shift = std::endian::native == std::endian::little ? 8 * (i % 8) : 8 * (7 - i % 8);
    if (bounds[i] != 0) {
      w.below[i / 8] |= std::uint64_t{bounds[i]} << shift;
      w.bounded[i / 8] |= std::uint64_t{0x80} << shift;
    }
  }
  return w;
}

// `matches_head`, and every bounded byte below its bound, all tested on the same words: with each
// byte's top bit set, taking its bound leaves the top bit set exactly when the byte is at or past
// the bound (and no byte borrows from the next); a byte whose own top bit is set is past any bound.
template <std::size_t N>
bool matches_head_within(std::span<const std::uint8_t> in, const HeadWords<N>& head,
                         const BoundWords<N>& bounds) noexcept {
  if (in.size() < 8 * HeadWords<N>::k_words) return false;
  std::uint64_t over = 0;
#pragma GCC unroll 8
  for (std::size_t k = 0; k < HeadWords<N>::k_words; ++k) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + 8 * k, sizeof word);
    if ((word & head.mask[k]) != head.fixed[k]) return false;
    over |= (((word | 0x8080808080808080u) - bounds.below[k]) | word) & bounds.bounded[k];
  }
  return over == 0;
}

// A plain bond's head, then an empty property list, the tag of the flags and flags of one byte.
constexpr std::size_t k_bond_flags = k_plain_bond.bytes.size() + 2;
constexpr RowHead<k_bond_flags + 1> k_plain_bond_row = [] {
  RowHead<k_bond_flags + 1> h{};
  for (std::size_t i = 0; i < k_plain_bond.bytes.size(); ++i) {
    h.bytes[i] = k_plain_bond.bytes[i];
    h.value[i] = k_plain_bond.value[i];
  }
  h.bytes[k_bond_flags - 2] = 0x00;
  h.bytes[k_bond_flags - 1] = 0x0a;
  h.value[k_bond_flags] = true;
  return h;
}();
constexpr std::array<std::uint8_t, k_bond_flags + 1> k_plain_bond_bounds = [] {
  std::array<std::uint8_t, k_bond_flags + 1> b{};
  b[k_begin] = b[k_end] = b[k_bond_flags] = 0x80;
  b[k_order] = 22;
  b[k_stereo] = 8;
  b[k_direction] = 7;
  b[k_bond_aromatic] = b[k_conjugated] = b[k_bond_unknown] = 2;
  return b;
}();

// The row of a bond in the common form with an empty property list and temporary flags of one
// byte, built straight from the bytes with the calls the assembly's bond builder makes for such a
// record; false, with nothing read, for any other bond, which is then read as a record.
bool take_plain_bond(Cursor& c, std::uint64_t position, model::Bond& bond, model::WideBondEnds& ends) {
  static constexpr HeadWords<k_bond_flags + 1> k_words = words_of(k_plain_bond_row);
  static constexpr BoundWords<k_bond_flags + 1> k_bounds = bound_words_of(k_plain_bond_bounds);
  const std::span<const std::uint8_t> in = c.rest();
  if (!matches_head_within(in, k_words, k_bounds)) return false;
  bond.id = BondId{position};
  ends.set(bond, position, in[k_begin], in[k_end]);
  bond.order = bond_order_from_archive(in[k_order]);
  bond.stereo = static_cast<types::BondStereo>(in[k_stereo]);
  bond.direction = bond_direction_from_archive(in[k_direction]);
  bond.is_aromatic = in[k_bond_aromatic] == 1;
  bond.is_conjugated = in[k_conjugated] == 1;
  bond.unknown_stereo = in[k_bond_unknown] == 1;
  // A new row has no properties and its flags off, which is what the builder's calls leave for an
  // empty list and flags of 0; only other flags make the row's block of rare fields.
  if (const std::uint8_t flags = in[k_bond_flags]; flags != 0) bond.set_temporary_flags(flags);
  c.skip(k_plain_bond_row.bytes.size());
  return true;
}

// The last three fields of most atoms: temporary flags of one byte, no PDB data, no attachment order.
constexpr std::uint8_t k_plain_atom_tail[] = {0x11, 0x00, 0x12, 0x00, 0x13, 0x00};
constexpr std::size_t k_tail_flags = 1;

// The ranked list most atoms of a read molecule carry (a rank below 128), with or without the
// possible-centre flag after it, followed by the plain tail: one row head from the list's count to
// the tail's end, whose only varying bytes are the rank and the flags.
constexpr std::size_t k_ranked_rank = 1 + sizeof(k_ranked_head);
constexpr std::size_t k_ranked_tail = k_ranked_rank + 1 + sizeof(k_ranked_flag_off);
constexpr std::size_t k_possible_tail = k_ranked_tail + sizeof(k_possible_entry);

template <std::size_t Tail>
constexpr RowHead<Tail + sizeof(k_plain_atom_tail)> ranked_list_with_tail() {
  RowHead<Tail + sizeof(k_plain_atom_tail)> h{};
  std::size_t at = 0;
  h.bytes[at++] = Tail == k_possible_tail ? 0x03 : 0x02;
  for (std::uint8_t b : k_ranked_head) h.bytes[at++] = b;
  h.value[at++] = true;
  for (std::uint8_t b : k_ranked_flag_off) h.bytes[at++] = b;
  if (Tail == k_possible_tail)
    for (std::uint8_t b : k_possible_entry) h.bytes[at++] = b;
  for (std::uint8_t b : k_plain_atom_tail) h.bytes[at++] = b;
  h.value[Tail + k_tail_flags] = true;
  return h;
}

// Whether the bytes start with that list (`Tail` says which) and the tail, the rank and the flags
// each one byte.
template <std::size_t Tail>
[[gnu::always_inline]] inline bool ranked_tail_fits(std::span<const std::uint8_t> in) noexcept {
  static constexpr auto k_words = words_of(ranked_list_with_tail<Tail>());
  return matches_head(in, k_words) && in[k_ranked_rank] < 0x80 && in[Tail + k_tail_flags] < 0x80;
}

// The row of an atom whose fields are all in the common form and whose property list is empty or
// the ranked form, built straight from the bytes with the calls the assembly's atom builder makes
// for such a record (every other field stays as a new row has it: an empty list leaves the new
// row's empty store); false, with nothing read, for any other atom, which is then read as a
// record. Out of line: `take_plain_atom` takes the two commonest lists itself.
[[gnu::noinline]] bool take_plain_atom_of_any_list(Cursor& c, std::uint64_t position, model::Atom& atom) {
  const std::span<const std::uint8_t> in = c.rest();
  if (!plain_atom_head_fits(in) || in[k_element] > 118) return false;
  constexpr std::size_t head = k_plain_atom.bytes.size();
  std::size_t tail = head + 1;
  bool tail_checked = false;
  std::optional<AtomRecord::RankedProps> ranked;
  // The head's check read whole words, so the list's first byte is there. An empty list is the
  // one-byte count 0 (what the perception leaves on atoms it gives no rank); the common ranked list
  // is checked with the tail in one step.
  if (in[head] != 0x00) {
    if (ranked_tail_fits<k_ranked_tail>(in.subspan(head))) {
      ranked = AtomRecord::RankedProps{in[head + k_ranked_rank], false};
      tail = head + k_ranked_tail;
      tail_checked = true;
    } else {
      std::size_t taken = 0;
      ranked = match_ranked_props(in.subspan(head), taken);
      if (!ranked) return false;
      tail = head + taken;
    }
  }
  // The tag before the flags, then the four bytes after them in one compare.
  static_assert(k_tail_flags == 1 && sizeof(k_plain_atom_tail) == 6);
  if (!tail_checked && (in.size() - tail < sizeof(k_plain_atom_tail) || in[tail] != k_plain_atom_tail[0] ||
                        std::memcmp(in.data() + tail + 2, k_plain_atom_tail + 2, 4) != 0))
    return false;
  const std::uint8_t flags = in[tail + k_tail_flags];
  if (flags >= 0x80) return false;
  atom.id = AtomId{position};
  atom.element = *types::Element::from_atomic_number(in[k_element]);
  model::AtomProperties& p = atom.properties;
  copy_plain_atom_fields(in, p);
  if (flags != 0) p.set_temporary_flags(flags);
  if (ranked && (!p.props.set_computed_rank(ranked->rank) ||
                 (ranked->possible && !p.props.insert(model::keys::k_chirality_possible, PropertyValue::of_int(1)))))
    return false;
  c.skip(tail + sizeof(k_plain_atom_tail));
  return true;
}

// As `take_plain_atom_of_any_list`, the lists nearly every atom carries taken here: none (the count
// 0 and the plain tail), or the ranked list with or without the possible-centre flag with the plain
// tail in one step. Any other list, or one of these whose tail is not the plain one, goes to the
// general form.
bool take_plain_atom(Cursor& c, std::uint64_t position, model::Atom& atom) {
  const std::span<const std::uint8_t> in = c.rest();
  if (!plain_atom_head_fits(in) || in[k_element] > 118) return false;
  constexpr std::size_t head = k_plain_atom.bytes.size();
  constexpr std::size_t k_empty_end = head + 1 + sizeof(k_plain_atom_tail);
  constexpr std::size_t k_ranked_end = head + k_ranked_tail + sizeof(k_plain_atom_tail);
  constexpr std::size_t k_possible_end = head + k_possible_tail + sizeof(k_plain_atom_tail);
  static_assert(k_tail_flags == 1 && sizeof(k_plain_atom_tail) == 6);
  // The head's check read whole words, so the list's first byte and the empty list's tail tag and
  // flags are there.
  std::size_t end;
  std::uint8_t flags;
  if (in[head] == 0x00 && in.size() >= k_empty_end && in[head + 1] == k_plain_atom_tail[0] &&
      std::memcmp(in.data() + head + 3, k_plain_atom_tail + 2, 4) == 0 && in[head + 2] < 0x80) {
    end = k_empty_end;
    flags = in[head + 2];
  } else if (ranked_tail_fits<k_ranked_tail>(in.subspan(head))) {
    end = k_ranked_end;
    flags = in[head + k_ranked_tail + k_tail_flags];
  } else if (ranked_tail_fits<k_possible_tail>(in.subspan(head))) {
    end = k_possible_end;
    flags = in[head + k_possible_tail + k_tail_flags];
  } else {
    return take_plain_atom_of_any_list(c, position, atom);
  }
  atom.id = AtomId{position};
  atom.element = *types::Element::from_atomic_number(in[k_element]);
  model::AtomProperties& p = atom.properties;
  copy_plain_atom_fields(in, p);
  if (flags != 0) p.set_temporary_flags(flags);
  // What storing the list entry by entry ends in, as the general form does.
  if (end != k_empty_end && !p.props.set_computed_rank(in[head + k_ranked_rank])) return false;
  if (end == k_possible_end && !p.props.insert(model::keys::k_chirality_possible, PropertyValue::of_int(1)))
    return false;
  c.skip(end);
  return true;
}

void read_atom(Cursor& c, AtomRecord& a) {
  if (take_plain_atom_head(c, a)) return read_atom_props(c, a);
  c.count(20);
  c.tag(0);
  a.element = c.byte();
  c.tag(1);
  a.formal_charge = static_cast<std::int8_t>(c.byte());
  c.tag(2);
  a.isotope = read_optional<std::uint16_t>(c, [&] { return c.u16(); });
  c.tag(3);
  a.chiral_tag = static_cast<types::ChiralTag>(c.code(9));
  c.tag(4);
  a.chiral_permutation = read_optional<std::uint32_t>(c, [&] { return c.u32(); });
  c.tag(5);
  a.unknown_stereo = c.boolean();
  c.tag(6);
  a.mol_parity = read_optional<std::int32_t>(c, [&] { return c.i32(); });
  c.tag(7);
  a.mol_inversion_flag = read_optional<std::int32_t>(c, [&] { return c.i32(); });
  c.tag(8);
  a.radical_electrons = c.byte();
  c.tag(9);
  a.is_aromatic = c.boolean();
  c.tag(10);
  a.hybridization = static_cast<types::Hybridization>(c.code(9));
  c.tag(11);
  a.atom_map = read_optional<std::uint32_t>(c, [&] { return c.u32(); });
  c.tag(12);
  a.no_implicit = c.boolean();
  c.tag(13);
  a.implicit_hydrogen = c.boolean();
  c.tag(14);
  a.explicit_hydrogens = c.byte();
  c.tag(15);
  a.tracked_isotopic_hydrogens = read_list<std::uint16_t>(c, [&] { return c.u16(); });
  c.tag(16);
  read_atom_props(c, a);
}

// Field 16 on, after its tag.
void read_atom_props(Cursor& c, AtomRecord& a) {
  std::size_t taken = 0;
  if (c.ok && (a.ranked_props = match_ranked_props(c.rest(), taken))) {
    c.skip(taken);
  } else {
    a.props = read_properties(c);
  }
  c.tag(17);
  a.temporary_flags = c.u64();
  c.tag(18);
  if (c.present()) c.fault();  // PDB data: the general reader's
  c.tag(19);
  if (c.present()) c.fault();  // an attachment order: the general reader's
}

BondRecord read_bond(Cursor& c) {
  BondRecord b;
  if (take_plain_bond_head(c, b)) {
    b.props = read_properties(c);
    c.tag(10);
    b.temporary_flags = c.u64();
    return b;
  }
  const std::uint64_t fields = c.u64();
  if (fields != 11 && fields != 12) c.fault();
  c.tag(0);
  b.begin = c.u64();
  c.tag(1);
  b.end = c.u64();
  c.tag(2);
  b.order = c.code(22);
  c.tag(3);
  b.stereo = c.code(8);
  c.tag(4);
  b.direction = c.code(7);
  c.tag(5);
  b.is_aromatic = c.boolean();
  c.tag(6);
  b.is_conjugated = c.boolean();
  c.tag(7);
  b.stereo_pair = read_optional<std::array<std::uint64_t, 2>>(
      c, [&] { return read_array<2, std::uint64_t>(c, [&] { return c.u64(); }); });
  c.tag(8);
  b.unknown_stereo = c.boolean();
  c.tag(9);
  b.props = read_properties(c);
  c.tag(10);
  b.temporary_flags = c.u64();
  if (fields == 12) {
    c.tag(11);
    b.stereo_list = read_optional<std::vector<std::uint64_t>>(
        c, [&] { return read_list<std::uint64_t>(c, [&] { return c.u64(); }); });
  }
  return b;
}

std::vector<TextPair> read_text_pairs(Cursor& c) {
  return read_list<TextPair>(c, [&] {
    c.count(2);
    std::string k = c.text();
    std::string v = c.text();
    return TextPair(std::move(k), std::move(v));
  });
}

types::CoordinateDimension read_dimension(Cursor& c) {
  const std::uint8_t b = c.byte();
  if (b != 2 && b != 3) c.fault();
  return b == 2 ? types::CoordinateDimension::TwoD : types::CoordinateDimension::ThreeD;
}

// The rows as they are read; a row the assembly refuses fails the read here.
struct Rows {
  std::vector<model::Atom> atoms;
  std::vector<model::Bond> bonds;
  model::WideBondEnds ends;
};

void read_state(Cursor& c, MoleculeStateRecord& m, Rows& rows) {
  c.count(12);
  c.tag(0);
  {
    const std::uint64_t n = c.list_count();
    if (n > k_archive_row_limit) c.fault();
    rows.atoms.reserve(reserve_count<model::Atom>(n));
    for (std::uint64_t i = 0; i < n && c.ok; ++i) {
      if (model::Atom& plain = rows.atoms.emplace_back(); take_plain_atom(c, i, plain)) continue;
      rows.atoms.pop_back();
      AtomRecord a;
      read_atom(c, a);
      if (!c.ok) break;
      auto atom = atom_from_record(i, std::move(a));
      if (!atom)
        c.fault();
      else
        rows.atoms.push_back(*std::move(atom));
    }
  }
  c.tag(1);
  {
    const std::uint64_t n = c.list_count();
    if (n > k_archive_row_limit) c.fault();
    rows.bonds.reserve(reserve_count<model::Bond>(n));
    for (std::uint64_t i = 0; i < n && c.ok; ++i) {
      if (model::Bond& plain = rows.bonds.emplace_back(); take_plain_bond(c, i, plain, rows.ends)) continue;
      rows.bonds.pop_back();
      BondRecord b = read_bond(c);
      if (!c.ok) break;
      auto bond = bond_from_record(i, std::move(b), rows.ends);
      if (!bond)
        c.fault();
      else
        rows.bonds.push_back(*std::move(bond));
    }
  }
  c.tag(2);
  m.conformers_2d = read_list<Conformer2Record>(c, [&] {
    Conformer2Record k;
    c.count(3);
    c.tag(0);
    k.id = c.u64();
    c.tag(1);
    k.coords = read_list<model::Point2D>(c, [&] {
      const auto xy = read_array<2, double>(c, [&] { return c.f64(); });
      return model::Point2D{xy[0], xy[1]};
    });
    c.tag(2);
    k.props = read_text_pairs(c);
    return k;
  });
  c.tag(3);
  m.conformers_3d = read_list<Conformer3Record>(c, [&] {
    Conformer3Record k;
    c.count(4);
    c.tag(0);
    k.id = c.u64();
    c.tag(1);
    k.coords = read_list<model::Point3D>(c, [&] {
      const auto p = read_array<3, double>(c, [&] { return c.f64(); });
      return model::Point3D{p[0], p[1], p[2]};
    });
    c.tag(2);
    k.is_3d = c.boolean();
    c.tag(3);
    k.props = read_text_pairs(c);
    return k;
  });
  c.tag(4);
  m.source_coordinate_dim = read_optional<types::CoordinateDimension>(c, [&] { return read_dimension(c); });
  c.tag(5);
  m.source_conformer_order = read_optional<std::vector<types::CoordinateDimension>>(
      c, [&] { return read_list<types::CoordinateDimension>(c, [&] { return read_dimension(c); }); });
  c.tag(6);
  if (c.u64() != 0) c.fault();  // substance groups: the general reader's
  c.tag(7);
  if (c.u64() != 0) c.fault();  // stereo groups: the general reader's
  c.tag(8);
  m.name = read_optional<std::string>(c, [&] { return c.text(); });
  c.tag(9);
  std::size_t taken = 0;
  if (c.ok && (m.read_form_aromatic_count = match_read_form_props(c.rest(), taken))) {
    c.skip(taken);
  } else {
    m.props = read_properties(c);
  }
  c.tag(10);
  m.sdf_data_fields = read_text_pairs(c);
  c.tag(11);
  if (c.u64() != 0) c.fault();  // SD property lists: the general reader's
}

// Straight into the table's two arrays; no rows is the table that allocates nothing, as the
// section reader's table of pushed rows is.
core::IndexRows read_rows(Cursor& c) {
  const std::uint64_t n = c.list_count();
  if (n == 0) return {};
  std::vector<std::uint64_t> offsets;
  offsets.reserve(reserve_count<std::uint64_t>(n + 1));
  offsets.push_back(0);
  std::vector<std::uint64_t> entries;
  entries.reserve(reserve_count<std::uint64_t>(std::min<std::uint64_t>(c.remaining(), 8 * n)));
  for (std::uint64_t r = 0; r < n && c.ok; ++r) {
    const std::uint64_t k = c.list_count();
    for (std::uint64_t i = 0; i < k && c.ok; ++i) entries.push_back(c.u64());
    offsets.push_back(entries.size());
  }
  return core::IndexRows::from_parts(std::move(offsets), std::move(entries));
}

// What a first pass over a ring table's bytes finds: its rows and entries, and whether every count
// and entry is one byte, so that the table is those bytes in turn. An entry past 32 bits faults.
struct TableScan {
  std::uint64_t rows = 0;
  std::uint64_t entries = 0;
  bool single = true;
};

TableScan scan_compact_rows(Cursor& scan) {
  constexpr std::uint64_t k_max = core::CompactIndexRows::k_max_index;
  // Nearly every table is one byte a count and an entry: its rows' counts are walked and then all
  // its bytes tested at once. Anything else (a longer varint, a table cut short) is scanned below.
  if (const std::span<const std::uint8_t> in = scan.rest(); !in.empty() && in[0] < 0x80) {
    const std::size_t rows = in[0];
    std::size_t at = 1, r = 0;
    std::uint64_t entries = 0;
    for (; r < rows && at < in.size(); ++r) {
      entries += in[at];
      at += 1 + std::size_t{in[at]};
    }
    if (r == rows && at <= in.size() && Cursor::all_below_0x80(in.data(), at)) {
      scan.skip(at);
      return {rows, entries, true};
    }
  }
  TableScan t;
  t.rows = scan.list_count();
  for (std::uint64_t r = 0; r < t.rows && scan.ok; ++r) {
    t.single = t.single && scan.single_bytes(1);
    const std::uint64_t k = scan.list_count();
    t.entries += k;
    if (scan.single_bytes(k)) {  // each entry below 128, so within the bound
      scan.skip(static_cast<std::size_t>(k));
      continue;
    }
    t.single = false;
    for (std::uint64_t i = 0; i < k && scan.ok; ++i)
      if (scan.u64() > k_max) scan.fault();
  }
  if (t.entries > k_max) scan.fault();
  return t;
}

// The second pass: the table `scan_compact_rows` read from these bytes into its offsets and entries.
void fill_compact_rows(Cursor& c, const TableScan& t, std::span<std::uint32_t> offsets,
                       std::span<std::uint32_t> entries) {
  (void)c.list_count();
  std::uint64_t at = 0;
  if (t.single) {
    // Each row is its count byte and that many entry bytes.
    const std::uint8_t* in = c.rest().data();
    std::uint32_t* out = entries.data();
    for (std::uint64_t r = 0; r < t.rows; ++r) {
      const std::uint8_t* const row_end = in + 1 + *in;
      for (++in; in != row_end; ++in) *out++ = *in;
      offsets[r + 1] = static_cast<std::uint32_t>(out - entries.data());
    }
    c.skip(static_cast<std::size_t>(in - c.rest().data()));
    return;
  }
  for (std::uint64_t r = 0; r < t.rows; ++r) {
    const std::uint64_t k = c.list_count();
    if (c.single_bytes(k)) {
      const std::uint8_t* in = c.rest().data();
      for (std::uint64_t i = 0; i < k; ++i) entries[at++] = in[i];
      c.skip(static_cast<std::size_t>(k));
    } else {
      for (std::uint64_t i = 0; i < k; ++i) entries[at++] = static_cast<std::uint32_t>(c.u64());
    }
    offsets[r + 1] = static_cast<std::uint32_t>(at);
  }
}

// The atom table, the bond table's tag and the bond table, straight into the block the ring state
// holds them in, with room for member rows of the extents. Both tables are scanned before the
// block is made: tables of other row or entry counts than each other, or an extent past the
// topology's, fault (the section readers and the assembly report them).
core::SourceRingInfo::StoredTables read_ring_tables(Cursor& c, std::uint64_t atom_extent, std::uint64_t bond_extent,
                                                    std::uint64_t atom_count, std::uint64_t bond_count) {
  Cursor scan = c;
  const TableScan atoms = scan_compact_rows(scan);
  scan.tag(5);
  const TableScan bonds = scan_compact_rows(scan);
  if (!scan.ok || atoms.rows != bonds.rows || atoms.entries != bonds.entries || atom_extent > atom_count ||
      bond_extent > bond_count) {
    c.fault();
    return {};
  }
  auto tables = core::SourceRingInfo::StoredTables::for_filling(atoms.rows, atoms.entries, atom_extent, bond_extent);
  const auto [atom_offsets, atom_entries, bond_offsets, bond_entries] = tables.parts_to_fill();
  fill_compact_rows(c, atoms, atom_offsets, atom_entries);
  c.tag(5);
  fill_compact_rows(c, bonds, bond_offsets, bond_entries);
  return tables;
}

// Into the record where it is held, which is never moved on the way.
void read_rings(Cursor& c, CompactRingRecord& g, std::uint64_t atom_count, std::uint64_t bond_count) {
  c.count(11);
  c.tag(0);
  g.initialized = c.boolean();
  c.tag(1);
  g.find_type = c.code(4);
  c.tag(2);
  g.atom_extent = c.u64();
  c.tag(3);
  g.bond_extent = c.u64();
  c.tag(4);
  g.tables = read_ring_tables(c, g.atom_extent, g.bond_extent, atom_count, bond_count);
  c.tag(6);
  g.atom_ring_families = read_rows(c);
  c.tag(7);
  g.bond_ring_families = read_rows(c);
  c.tag(8);
  g.relevant_cycle_count = read_optional<std::uint64_t>(c, [&] { return c.u64(); });
  c.tag(9);
  g.fused_rings = read_list<std::vector<bool>>(c, [&] {
    const std::uint64_t n = c.list_count();
    std::vector<bool> row(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n && c.ok; ++i) row[i] = c.boolean();
    return row;
  });
  c.tag(10);
  g.num_fused_bonds = read_list<std::uint64_t>(c, [&] { return c.u64(); });
}

// `out.size()` signed numbers. A valence or a hydrogen count is one byte (its zigzag form below
// 0x80), so a run of such bytes is taken straight; any other run is read number by number.
void read_small_numbers(Cursor& c, std::span<std::int32_t> out) {
  if (c.single_bytes(out.size())) {
    // Through locals, each byte loaded once: a store of a number may alias the bytes read.
    const std::uint8_t* in = c.rest().data();
    std::int32_t* x = out.data();
    std::int32_t* const end = x + out.size();
    if constexpr (std::endian::native == std::endian::little) {
      // Eight at a time: in each byte (below 0x80) the zigzag form is undone as a signed byte,
      // the half in the low seven bits flipped whole when the low bit was set, then widened.
      for (; end - x >= 8; x += 8, in += 8) {
        std::uint64_t word;
        std::memcpy(&word, in, sizeof word);
        const std::uint64_t value = ((word >> 1) & 0x7f7f7f7f7f7f7f7fu) ^ ((word & 0x0101010101010101u) * 0xFF);
#pragma GCC unroll 8
        for (unsigned k = 0; k < 8; ++k) x[k] = static_cast<std::int8_t>(value >> (8 * k));
      }
    }
    for (; x != end; ++x) {
      const std::uint32_t z = *in++;
      *x = static_cast<std::int32_t>((z >> 1) ^ (0u - (z & 1u)));
    }
    c.skip(out.size());
    return;
  }
  for (std::int32_t& x : out) x = c.i32();
}

// The two valence rows, one number per atom each, read into the one block they are held in. Each
// count is bounded by the bytes left (a number takes at least one), so the block is sized at once for
// a second row as long as the first, as far as the bytes allow (every written archive's is), and made
// again only for another length.
ValenceRecord read_valence_rows(Cursor& c) {
  c.count(2);
  c.tag(0);
  const auto n = static_cast<std::uint32_t>(c.list_count());
  const auto room = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, c.remaining() - n));
  ValenceRecord v = ValenceRecord::for_filling(n, room);
  read_small_numbers(c, v.entries().first(n));
  c.tag(1);
  const auto m = static_cast<std::uint32_t>(c.list_count());
  if (m != room) {
    ValenceRecord resized = ValenceRecord::for_filling(n, m);
    std::ranges::copy(v.explicit_valence(), resized.entries().data());
    v = std::move(resized);
  }
  read_small_numbers(c, v.entries().subspan(n));
  return v;
}

// `atom_count` and `bond_count` are the topology's, from the state section.
void read_derived(Cursor& c, WrittenDerivedRecord& d, std::uint64_t atom_count, std::uint64_t bond_count) {
  c.count(4);
  c.tag(0);
  d.validity_bits = c.u16();
  c.tag(1);
  if (c.present()) read_rings(c, d.rings.emplace(), atom_count, bond_count);
  c.tag(2);
  if (c.present()) read_rings(c, d.ring_families.emplace(), atom_count, bond_count);
  c.tag(3);
  d.valence = read_optional<ValenceRecord>(c, [&] { return read_valence_rows(c); });
}

// The manifest as the writer writes it, byte for byte, or any other that reads as the section
// reader would accept it.
constexpr std::uint8_t k_written_manifest[] = {0x04, 0x00, 0x0b, '0',  '.',  '5', '.', '0',  '-',  'r',  'c',
                                               '.',  '1',  '5',  0x01, 0x0d, 'q', 'm', '-',  's',  't',  'o',
                                               'r',  'a',  'g',  'e',  '-',  'v', '1', 0x02, 0x01, 0x03, 0x01};

bool read_manifest(Cursor& c);

bool is_written_manifest(std::span<const std::uint8_t> manifest) {
  if (std::ranges::equal(manifest, std::span(k_written_manifest))) return true;
  Cursor m(manifest);
  return read_manifest(m) && m.ok && m.at_end();
}

bool read_manifest(Cursor& c) {
  c.count(4);
  c.tag(0);
  (void)c.text();
  c.tag(1);
  const bool codec = c.text() == "qm-storage-v1";
  c.tag(2);
  const bool format_a = c.u16() == 1;
  c.tag(3);
  const bool format_b = c.u16() == 1;
  return codec && format_a && format_b;
}

}  // namespace

bool read_written_sections(std::span<const std::uint8_t> manifest, std::span<const std::uint8_t> state,
                           std::span<const std::uint8_t> derived, WrittenRows& out) {
  if (!is_written_manifest(manifest)) return false;
  Rows rows;
  Cursor s(state);
  read_state(s, out.state, rows);
  if (!s.ok || !s.at_end()) return false;
  Cursor d(derived);
  read_derived(d, out.derived, rows.atoms.size(), rows.bonds.size());
  if (!d.ok || !d.at_end()) return false;
  out.atoms = std::move(rows.atoms);
  out.bonds = std::move(rows.bonds);
  out.ends = rows.ends;
  return true;
}

}  // namespace quillmere::io::archive
