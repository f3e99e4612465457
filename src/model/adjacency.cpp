// Adjacency: building the neighbour table from a bond list, with the duplicate checks.
#include "quillmere/model/adjacency.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "quillmere/errors/debug.hpp"
#include "quillmere/model/bond.hpp"

namespace quillmere::model {
namespace {

using errors::AdjacencyError;
constexpr std::uint64_t k_none = std::numeric_limits<std::uint64_t>::max();

// A working row of `size` values, all `value`: on the stack up to `N`, which covers the molecules
// most topologies hold (a build runs for every molecule read).
template <class T, std::size_t N>
class ScratchRow {
 public:
  ScratchRow(std::size_t size, T value) {
    if (size <= N) {
      data_ = small_.data();
    } else {
      large_.resize(size);
      data_ = large_.data();
    }
    std::fill_n(data_, size, value);
  }
  ScratchRow(const ScratchRow&) = delete;  // `data_` may point into the object itself
  ScratchRow& operator=(const ScratchRow&) = delete;

  T& operator[](std::uint64_t i) noexcept { return data_[i]; }

 private:
  std::array<T, N> small_;
  std::vector<T> large_;
  T* data_;
};

// One pass over the bond rows: endpoint and id checks, and the degree count of every bond that
// passed them, into offsets[a + 1]. Stops at the first bond that fails; the bonds before it are
// the prefix the repeated-pair check looks at.
struct PrefixScan {
  std::uint64_t length = 0;             // bonds that passed both checks
  std::optional<AdjacencyError> error;  // the failure of bond `length`, if any
  bool ids_are_positions = true;        // every prefix bond's id equals its position
  bool rows_plain = false;              // see `Adjacency::build_for_validation`
};

// `offsets` holds n + 1 zeros on entry. `Look` also notes, for validation, whether a bond could
// fail the row checks the table does not make (a self-loop, reference atoms or a stereo that needs
// them), reading the row while it is at hand.
template <bool Look>
PrefixScan scan_bonds(std::uint64_t n, std::span<const Bond> bonds, std::uint32_t* offsets) {
  const std::uint64_t m = bonds.size();
  PrefixScan scan;
  // While every id equals its position (the normal case) no id can repeat an earlier one: the
  // table of first positions is needed only from the first bond whose id differs, and then holds
  // the positions of the bonds before it.
  std::uint64_t k = 0;
  bool unusual = false;
  // The stereo values ORed: Cis and Trans set the bit of 4, as only the two atropisomer values do
  // besides them, so a clear bit says no bond is Cis or Trans (the bit set only asks for the checks).
  static_assert((std::uint8_t(BondStereo::Cis) & std::uint8_t(BondStereo::Trans) & 4U) != 0);
  static_assert(((std::uint8_t(BondStereo::None) | std::uint8_t(BondStereo::Any) | std::uint8_t(BondStereo::Z) |
                  std::uint8_t(BondStereo::E)) &
                 4U) == 0);
  std::uint32_t stereos = 0;
  for (; k < m; ++k) {
    const Bond& b = bonds[k];
    const std::uint64_t u = index(b.begin), v = index(b.end);
    if (u >= n || v >= n || index(b.id) != k) break;
    ++offsets[u + 1];
    ++offsets[v + 1];
    // Reference atoms live in the rare fields, so a bond without them has none.
    if constexpr (Look) {
      unusual |= (u == v) | !b.rare_fields.empty();
      stereos |= static_cast<std::uint8_t>(b.stereo);
    }
  }
  scan.length = k;
  if (k == m) {
    scan.rows_plain = !unusual && (stereos & 4U) == 0;
    return scan;
  }
  // Ids below m sit in a flat table; larger ids, which only broken input has, go to a hash map so
  // a huge id cannot make the table huge.
  ScratchRow<std::uint64_t, 128> first_pos(m, k_none);
  for (std::uint64_t j = 0; j < k; ++j) first_pos[j] = j;
  std::unordered_map<std::uint64_t, std::uint64_t> large_ids;
  for (; k < m; ++k) {
    const Bond& b = bonds[k];
    const std::uint64_t u = index(b.begin), v = index(b.end), i = index(b.id);
    if (u >= n) {
      scan.error =
          AdjacencyError::BondAtomOutOfRange{.bond = b.id, .endpoint = "begin", .atom = b.begin, .atom_count = n};
      return scan;
    }
    if (v >= n) {
      scan.error = AdjacencyError::BondAtomOutOfRange{.bond = b.id, .endpoint = "end", .atom = b.end, .atom_count = n};
      return scan;
    }
    std::uint64_t* seen = i < m ? &first_pos[i] : &large_ids.try_emplace(i, k_none).first->second;
    if (*seen != k_none) {
      scan.error = AdjacencyError::DuplicateBondId{.bond = b.id, .first_position = *seen, .second_position = k};
      return scan;
    }
    *seen = k;
    scan.ids_are_positions = scan.ids_are_positions && i == k;
    ++offsets[u + 1];
    ++offsets[v + 1];
    scan.length = k + 1;
  }
  return scan;
}

// The earliest bond position that repeats the atom pair of an earlier bond, with that earlier
// position. Within a row, bonds appear in list order, so the first entry naming a neighbour is the
// first bond of that pair. A self-loop puts the same bond twice in its row; that is not a repeat.
struct EdgeRepeat {
  std::uint64_t first = k_none;
  std::uint64_t second = k_none;
};

// Rows of a few entries (nearly every atom's) are searched pair by pair, each entry against the
// ones before it; longer rows mark the neighbours they name in a table, made only when there are
// such rows (`largest` is the longest row's length).
constexpr std::size_t k_pairwise_row = 8;

EdgeRepeat find_repeated_edge(std::uint64_t n, std::span<const std::uint32_t> offsets,
                              std::span<const AdjacencyEntry> entries, std::uint64_t largest) {
  EdgeRepeat best;
  const bool long_rows = largest > k_pairwise_row;
  ScratchRow<std::uint64_t, 128> first_in_row(long_rows ? n : 0, k_none);
  for (std::uint64_t a = 0; a < n; ++a) {
    const auto row = entries.subspan(offsets[a], offsets[a + 1] - offsets[a]);
    if (row.size() <= k_pairwise_row) {
      for (std::size_t j = 1; j < row.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
          if (row[i].neighbor != row[j].neighbor) continue;
          const std::uint64_t first = index(row[i].bond), pos = index(row[j].bond);
          if (first != pos && pos < best.second) best = {first, pos};
          break;
        }
      }
      continue;
    }
    for (const AdjacencyEntry& e : row) {
      std::uint64_t& first = first_in_row[index(e.neighbor)];
      const std::uint64_t pos = index(e.bond);
      if (first == k_none) {
        first = pos;
      } else if (first != pos && pos < best.second) {
        best = {first, pos};
      }
    }
    for (const AdjacencyEntry& e : row) first_in_row[index(e.neighbor)] = k_none;
  }
  return best;
}

// Counting sort of the scanned bonds into rows: `offsets` are the table's row starts, and `cursor`
// holds the same starts on entry (it is left at the rows' ends). Every entry is written unless a
// repeat stops the fill. Entries hold bond positions, which the caller turns into ids when they
// differ. Returns the first repeated pair, as `find_repeated_edge` gives it.
EdgeRepeat fill_rows(std::uint64_t n, std::span<const Bond> bonds, std::span<const std::uint32_t> offsets,
                     std::span<AdjacencyEntry> entries, std::uint32_t* cursor, std::uint32_t largest) {
  AdjacencyEntry* const rows = entries.data();
  if (largest > k_pairwise_row) {
    for (std::uint64_t k = 0; k < bonds.size(); ++k) {
      const std::uint64_t u = index(bonds[k].begin), v = index(bonds[k].end);
      rows[cursor[u]++] = {AtomId{v}, BondId{k}};
      rows[cursor[v]++] = {AtomId{u}, BondId{k}};
    }
    return find_repeated_edge(n, offsets, entries, largest);
  }
  // Every row is short: a bond that repeats a pair finds its first end among the entries its
  // second end's row holds already, which are the earlier bonds in list order, so the first bond
  // found is the earliest repeat and the first entry found the earliest bond of its pair. One row
  // is enough: it names the other end exactly when the other end's row names it, and for a bond
  // from an atom to itself the two rows are one. The second end's is searched, as a chain of bonds
  // from a parsed text nearly always ends at an atom whose row is still empty.
  for (std::uint64_t k = 0; k < bonds.size(); ++k) {
    const std::uint64_t u = index(bonds[k].begin), v = index(bonds[k].end);
    for (const AdjacencyEntry* e = rows + offsets[v]; e != rows + cursor[v]; ++e)
      if (index(e->neighbor) == u) return {index(e->bond), k};
    rows[cursor[u]++] = {AtomId{v}, BondId{k}};
    rows[cursor[v]++] = {AtomId{u}, BondId{k}};
  }
  return {};
}

[[noreturn]] void too_large(const char* what, std::uint64_t value) noexcept {
  std::fprintf(stderr, "adjacency cannot hold %s %llu in 32 bits\n", what, static_cast<unsigned long long>(value));
  std::abort();
}

}  // namespace

Result<Adjacency, AdjacencyError> Adjacency::build(std::uint64_t atom_count, std::span<const Bond> bonds) {
  return build_rows(atom_count, bonds, true);
}

Result<Adjacency, AdjacencyError> Adjacency::build_for_validation(std::uint64_t atom_count, std::span<const Bond> bonds,
                                                                  bool* rows_plain) {
  return build_rows(atom_count, bonds, false, rows_plain);
}

Result<Adjacency, AdjacencyError> Adjacency::build_rows(std::uint64_t atom_count, std::span<const Bond> bonds,
                                                        bool with_ids, bool* rows_plain) {
  // A topology's rows cannot reach these counts in memory; a caller that gets here is broken.
  if (atom_count > k_max_atoms) too_large("atom count", atom_count);
  if (bonds.size() > k_max_entries / 2) too_large("bond count", bonds.size());
  // The checks of each bond are in a fixed order and the first failing bond wins. Endpoint and id
  // checks stream over the list; repeated pairs are found from the rows of the bonds that passed,
  // as they are filled, and win when they come earlier in the list. This gives the same first
  // failure as checking every bond completely in turn, without a map entry per bond.
  // The degrees, then the row starts, then the fill cursors, in one working row: the table's block
  // is made once its size is known.
  const std::uint64_t n = atom_count;
  ScratchRow<std::uint32_t, 129> work(n + 1, 0);
  const PrefixScan scan =
      rows_plain != nullptr ? scan_bonds<true>(n, bonds, &work[0]) : scan_bonds<false>(n, bonds, &work[0]);
  std::uint32_t largest = 0;
  for (std::uint64_t a = 0; a < n; ++a) {
    largest = std::max(largest, work[a + 1]);
    work[a + 1] += work[a];
  }
  Adjacency out = with_room(std::span<const std::uint32_t>(&work[0], n + 1));
  const std::span<AdjacencyEntry> entries(out.entries_to_fill(), out.entry_count_);
  const EdgeRepeat repeat = fill_rows(n, bonds.first(scan.length), out.offsets(), entries, &work[0], largest);
  if (repeat.second != k_none) {
    const Bond& b = bonds[repeat.second];
    const auto lo = std::min(index(b.begin), index(b.end));
    const auto hi = std::max(index(b.begin), index(b.end));
    return fail(AdjacencyError::DuplicateEdge{
        .begin = AtomId{lo}, .end = AtomId{hi}, .first_bond = bonds[repeat.first].id, .second_bond = b.id});
  }
  if (scan.error) return fail(*scan.error);
  if (rows_plain != nullptr) *rows_plain = scan.rows_plain;

  if (with_ids && !scan.ids_are_positions) {
    for (AdjacencyEntry& e : entries) {
      const BondId id = bonds[index(e.bond)].id;
      if (index(id) > std::numeric_limits<std::uint32_t>::max()) too_large("bond id", index(id));
      e.bond = NarrowId<BondId>(id);
    }
  }
  return out;
}

Adjacency Adjacency::from_valid_topology(std::uint64_t atom_count, std::span<const Bond> bonds) {
  auto built = build(atom_count, bonds);
  if (!built) [[unlikely]] {
    std::fprintf(stderr, "topology must be valid before building adjacency: %s\n", built.error().debug().c_str());
    std::abort();
  }
  return *std::move(built);
}

Adjacency Adjacency::from_raw_parts(std::vector<std::uint32_t> offsets, std::vector<AdjacencyEntry> entries) {
  Adjacency out = with_room(offsets.size(), entries.size());
  if (!offsets.empty()) std::memcpy(out.offsets_to_fill(), offsets.data(), offsets.size() * sizeof(std::uint32_t));
  if (!entries.empty()) std::memcpy(out.entries_to_fill(), entries.data(), entries.size() * sizeof(AdjacencyEntry));
  return out;
}

Adjacency Adjacency::with_room(std::uint64_t offset_count, std::uint64_t entry_count) {
  Adjacency out;
  if (offset_count == 0 && entry_count == 0) {
    out.offset_count_ = 0;  // as a table moved out of
    return out;
  }
  out.block_ = std::make_unique_for_overwrite<std::byte[]>(offset_count * sizeof(std::uint32_t) +
                                                           entry_count * sizeof(AdjacencyEntry));
  out.offsets_ = out.offsets_to_fill();
  out.offset_count_ = offset_count;
  out.entry_count_ = entry_count;
  return out;
}

Adjacency Adjacency::with_room(std::span<const std::uint32_t> starts) {
  // The table of no atoms is the default one, which needs no block.
  if (starts.size() == 1 && starts[0] == 0) return Adjacency();
  Adjacency out = with_room(starts.size(), starts.empty() ? 0 : starts.back());
  if (!starts.empty()) std::memcpy(out.offsets_to_fill(), starts.data(), starts.size() * sizeof(std::uint32_t));
  return out;
}

Adjacency::Adjacency(const Adjacency& other) : offset_count_(other.offset_count_), entry_count_(other.entry_count_) {
  if (!other.block_) {
    offsets_ = other.offsets_;  // the default table's or a moved-from table's
    return;
  }
  const std::size_t bytes = offset_count_ * sizeof(std::uint32_t) + entry_count_ * sizeof(AdjacencyEntry);
  block_ = std::make_unique_for_overwrite<std::byte[]>(bytes);
  std::memcpy(block_.get(), other.block_.get(), bytes);
  offsets_ = offsets_to_fill();
}

Adjacency& Adjacency::operator=(const Adjacency& other) {
  if (this != &other) *this = Adjacency(other);
  return *this;
}

bool operator==(const Adjacency& a, const Adjacency& b) noexcept {
  return std::ranges::equal(a.offsets(), b.offsets()) && std::ranges::equal(a.entries(), b.entries());
}

void Adjacency::malformed_row(std::uint64_t atom) noexcept {
  std::fprintf(stderr, "adjacency row %llu has offsets outside its entries\n", static_cast<unsigned long long>(atom));
  std::abort();
}

}  // namespace quillmere::model
