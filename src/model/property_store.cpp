// Property store operations and the computed-key bookkeeping.
#include "quillmere/model/property_store.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string>

namespace quillmere::model {
namespace {

errors::PropertyValueError list_kind_error(PropertyValueKind actual) {
  return errors::PropertyValueError{.expected = PropertyValueKind::StringVector, .actual = actual};
}

errors::MoleculePropertyError empty_key_error() { return errors::MoleculePropertyError::EmptyKey{}; }

errors::MoleculePropertyError wrap_list_error(errors::PropertyValueError e) {
  return errors::MoleculePropertyError::ComputedListKind{std::move(e)};
}

bool lists(std::span<const PropertyText> list, std::string_view key) noexcept {
  return std::ranges::find(list, key, &PropertyText::view) != list.end();
}

// Most atoms of a perceived molecule hold nothing but their computed CIP rank: the computed list
// naming "_CIPRank", then the rank. Such a store points at a block shared by every store of the
// same content, made once per process in `g_shared` and never changed or freed: it costs no
// allocation, and copying it copies the pointer. Any other change first copies the block into
// one of the store's own, so what a reader sees never depends on which kind of block holds it.
//
// Ranks below the bound share. Slot 0 holds the list alone (the state between marking the key and
// storing its rank), slot r + 1 the list and rank r. The area is zero-filled memory, so only the
// pages of ranks in use become resident.
//
// A larger rank is kept in the store's handle itself (`rank << 2 | 1`; blocks are aligned, so no
// block has the low bit set), which costs nothing per atom and nothing held by the process after
// the molecule is gone. So is, at any rank, the store of an atom the stereo perception found to be
// a possible centre: the list, the rank, then `_ChiralityPossible` = 1 (`rank << 2 | 2 | 1`); in a
// fused ring system nearly every atom is one, and the ranks are as many as the atoms. The few
// readers that need the entries as objects (a view of them, the rank's value, an archive written)
// make the store's own block then, once: a const store read on several threads at once publishes
// the first block made with a compare-exchange, and the others free theirs.
constexpr std::uint32_t k_shared_rank_limit = 4096;
constexpr std::size_t k_shared_slots = k_shared_rank_limit + 1;
// The block of two entries: the header of two counts, the entries, their key-order positions.
constexpr std::size_t k_shared_entries_offset =
    (2 * sizeof(std::uint32_t) + alignof(PropertyEntry) - 1) / alignof(PropertyEntry) * alignof(PropertyEntry);
constexpr std::size_t k_shared_block_bytes =
    (k_shared_entries_offset + 2 * (sizeof(PropertyEntry) + sizeof(std::uint32_t)) + alignof(PropertyEntry) - 1) /
    alignof(PropertyEntry) * alignof(PropertyEntry);
// The read's and the bond types' shared blocks (see below), sized here so that every shared block
// lies in one area: a store's destructor tells them all from a block of its own with one test.
constexpr std::int32_t k_shared_count_limit = 64;
constexpr std::size_t k_read_slots = 2 + 2 * static_cast<std::size_t>(k_shared_count_limit);
constexpr std::size_t k_read_block_bytes =
    (k_shared_entries_offset + 3 * (sizeof(PropertyEntry) + sizeof(std::uint32_t)) + alignof(PropertyEntry) - 1) /
    alignof(PropertyEntry) * alignof(PropertyEntry);
constexpr std::size_t k_bond_type_slots = 10;
constexpr std::size_t k_bond_type_block_bytes =
    (k_shared_entries_offset + sizeof(PropertyEntry) + sizeof(std::uint32_t) + alignof(PropertyEntry) - 1) /
    alignof(PropertyEntry) * alignof(PropertyEntry);
struct SharedAreas {
  alignas(PropertyEntry) std::byte rank[k_shared_slots * k_shared_block_bytes];
  alignas(PropertyEntry) std::byte read[k_read_slots * k_read_block_bytes];
  alignas(PropertyEntry) std::byte bond_type[k_bond_type_slots * k_bond_type_block_bytes];
};
SharedAreas g_areas;
constexpr auto& g_shared = g_areas.rank;
constexpr auto& g_read = g_areas.read;
constexpr auto& g_bond_type = g_areas.bond_type;
std::array<std::once_flag, k_shared_slots> g_shared_made;
// Set once a slot's block is made: checked first, as `call_once` costs a hundred instructions even
// when the block is there, and every ranked atom asks for one. Read and set with the atomic
// builtins, as the store's header reads it in line.
bool g_shared_ready[k_shared_slots];

bool is_shared(const void* rep) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(rep);
  const auto base = reinterpret_cast<std::uintptr_t>(&g_shared[0]);
  return at - base < sizeof(g_shared);
}

constexpr std::uintptr_t k_handle_bit = 1;
constexpr std::uintptr_t k_possible_bit = 2;
constexpr int k_rank_shift = 2;
static_assert(sizeof(std::uintptr_t) * 8 >= 32 + k_rank_shift, "every 32-bit rank fits in a handle");

bool is_rank_handle(const void* rep) noexcept { return (reinterpret_cast<std::uintptr_t>(rep) & k_handle_bit) != 0; }

// A rank handle whose store also holds `_ChiralityPossible` = 1.
bool holds_possible(const void* rep) noexcept {
  const auto bits = reinterpret_cast<std::uintptr_t>(rep);
  return (bits & k_handle_bit) != 0 && (bits & k_possible_bit) != 0;
}

// Shared blocks and rank-only handles are read-only: a store that holds one copies it before a change.
bool is_borrowed(const void* rep) noexcept { return is_rank_handle(rep) || is_shared(rep); }

std::uint32_t handle_rank(const void* rep) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(rep) >> k_rank_shift);
}

template <class Rep>
Rep* rank_handle(std::uint32_t rank, bool possible) noexcept {
  return reinterpret_cast<Rep*>((std::uintptr_t{rank} << k_rank_shift) | (possible ? k_possible_bit : 0) |
                                k_handle_bit);
}

// The entry `_ChiralityPossible` = 1 as the stores that keep it in their handle read it: made
// once, never changed or freed.
const PropertyEntry& possible_entry() {
  alignas(PropertyEntry) static std::byte storage[sizeof(PropertyEntry)];
  static const PropertyEntry* const made = ::new (static_cast<void*>(storage))
      PropertyEntry{PropertyText(keys::k_chirality_possible), PropertyValue::of_int(1)};
  return *made;
}

bool is_possible_value(const PropertyValue& value) noexcept {
  const std::int32_t* flag = value.as_int();
  return flag != nullptr && *flag == 1;
}

// Nearly every molecule a read finishes holds one of a few stores: the computed list, then the
// aromatic ring count ("numArom"), then "_StereochemDone" = 1, or a prefix of that road (the count
// alone; the flag alone; the list emptied by a clear between the steps). Such a store points at a
// block shared by every store of the same content, made once per process and never changed or
// freed, as a ranked atom's store does. These blocks list no rank, so the rank shortcuts never
// apply to them; a change that leads to no other such content gives the store a block of its own
// first. Counts below the bound share; slot 0 holds the emptied list, slot 1 the flag alone, slot
// 2 + 2c the count c, slot 3 + 2c the count c and the flag.
struct ReadForm {
  bool emptied = false;  // the list entry alone, naming nothing
  std::optional<std::int32_t> count;
  bool done = false;
};
std::array<std::once_flag, k_read_slots> g_read_made;
std::array<std::atomic<bool>, k_read_slots> g_read_ready{};

bool is_read_block(const void* rep) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(rep);
  const auto base = reinterpret_cast<std::uintptr_t>(&g_read[0]);
  return at - base < sizeof(g_read);
}

ReadForm read_form_of_block(const void* rep) noexcept {
  const std::size_t slot =
      (reinterpret_cast<std::uintptr_t>(rep) - reinterpret_cast<std::uintptr_t>(&g_read[0])) / k_read_block_bytes;
  if (slot == 0) return ReadForm{.emptied = true, .count = std::nullopt};
  if (slot == 1) return ReadForm{.count = std::nullopt, .done = true};
  return ReadForm{.count = static_cast<std::int32_t>((slot - 2) / 2), .done = (slot - 2) % 2 == 1};
}

bool is_shared_count(const PropertyValue& value) noexcept {
  const std::int32_t* count = value.as_int();
  return count != nullptr && *count >= 0 && *count < k_shared_count_limit;
}

// The order of `std::string_view`'s `<` (bytes as unsigned, then length) as a three-way answer:
// below zero, zero (equal keys) or above. Compared in line, eight bytes at a time while both keys
// have them (a word read big-endian orders as its bytes do), then byte by byte: keys are a few
// bytes long and often share a prefix ("_MolFile"), and a memcmp call costs more than the bytes.
[[gnu::always_inline]] inline int key_compare(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = std::byteswap(x);
        y = std::byteswap(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

[[gnu::always_inline]] inline bool key_less(std::string_view a, std::string_view b) noexcept {
  return key_compare(a, b) < 0;
}

// Writes the key order of a filled block's entries.
template <class Rep>
void index_by_key(Rep* rep) {
  const PropertyEntry* e = rep->entries();
  std::uint32_t* sorted = rep->sorted();
  const std::uint32_t n = rep->size;
  const auto less = [e](std::uint32_t a, std::uint32_t b) { return key_less(e[a].key.view(), e[b].key.view()); };
  std::iota(sorted, sorted + n, 0U);
  if (n > 8) {
    std::sort(sorted, sorted + n, less);
    return;
  }
  // The few entries of a reader's header or a shared block: sorted by insertion, as the general
  // sort's set-up costs more than their compares.
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t v = sorted[i];
    std::uint32_t j = i;
    for (; j > 0 && less(v, sorted[j - 1]); --j) sorted[j] = sorted[j - 1];
    sorted[j] = v;
  }
}

// Fills the empty block `rep` with the content of `f`, in the order the read stores it.
template <class Rep>
void fill_read_block(Rep* rep, ReadForm f) {
  std::vector<PropertyText> names;
  if (f.count) names.emplace_back(keys::k_num_arom);
  if (f.done) names.emplace_back(keys::k_stereochem_done);
  PropertyEntry* e = rep->entries();
  ::new (static_cast<void*>(e))
      PropertyEntry{PropertyText(k_computed_props_key), PropertyValue::of_string_vector(std::move(names))};
  rep->size = 1;
  if (f.count) {
    ::new (static_cast<void*>(e + rep->size))
        PropertyEntry{PropertyText(keys::k_num_arom), PropertyValue::of_int(*f.count)};
    ++rep->size;
  }
  if (f.done) {
    ::new (static_cast<void*>(e + rep->size))
        PropertyEntry{PropertyText(keys::k_stereochem_done), PropertyValue::of_int(1)};
    ++rep->size;
  }
  index_by_key(rep);
}

// The shared block of `f`, whose count (if any) is below the bound.
template <class Rep>
Rep* read_block(ReadForm f) {
  const std::size_t slot = f.emptied ? 0 : f.count ? 2 + 2 * static_cast<std::size_t>(*f.count) + (f.done ? 1 : 0) : 1;
  auto* rep = reinterpret_cast<Rep*>(&g_read[slot * k_read_block_bytes]);
  if (g_read_ready[slot].load(std::memory_order_acquire)) return rep;
  std::call_once(g_read_made[slot], [rep, f] {
    ::new (static_cast<void*>(rep)) Rep{.size = 0, .capacity = 3};
    fill_read_block(rep, f);
  });
  g_read_ready[slot].store(true, std::memory_order_release);
  return rep;
}

// The form whose content the block holds, if any (the flag's Int 1 is the possible-centre flag's
// value too, so one test serves both).
template <class Rep>
std::optional<ReadForm> read_form_of(const Rep& rep) noexcept {
  const std::uint32_t n = rep.size;
  if (n < 1 || n > 3) return std::nullopt;
  const PropertyEntry* e = rep.entries();
  const std::vector<PropertyText>* list = e[0].value.as_string_vector();
  if (e[0].key != k_computed_props_key || list == nullptr) return std::nullopt;
  ReadForm f;
  std::uint32_t i = 1;
  if (i < n && e[i].key == keys::k_num_arom && is_shared_count(e[i].value)) f.count = *e[i++].value.as_int();
  if (i < n && e[i].key == keys::k_stereochem_done && is_possible_value(e[i].value)) {
    f.done = true;
    ++i;
  }
  if (i != n) return std::nullopt;
  const std::size_t named = (f.count ? 1 : 0) + (f.done ? 1 : 0);
  if (list->size() != named) return std::nullopt;
  if (f.count && (*list)[0] != keys::k_num_arom) return std::nullopt;
  if (f.done && list->back() != keys::k_stereochem_done) return std::nullopt;
  f.emptied = named == 0;
  return f;
}

// Nearly every bond a Mol block gives holds only its file's bond type, a digit in a String: such a
// store points at a block shared by every store of the same content, made once per process and
// never changed or freed, as the read's molecule stores do. It lists nothing as computed, so the
// computed-key steps leave it be or give the store a block of its own first; slot d holds type d.
std::array<std::once_flag, k_bond_type_slots> g_bond_type_made;
std::array<std::atomic<bool>, k_bond_type_slots> g_bond_type_ready{};

bool is_bond_type_block(const void* rep) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(rep);
  const auto base = reinterpret_cast<std::uintptr_t>(&g_bond_type[0]);
  return at - base < sizeof(g_bond_type);
}

// The slot of a bond type value that shares: a String of one digit.
std::optional<std::size_t> bond_type_slot(const PropertyValue& value) noexcept {
  const PropertyText* text = value.as_string();
  if (text == nullptr || text->size() != 1 || text->byte(0) < '0' || text->byte(0) > '9') return std::nullopt;
  return std::size_t{text->byte(0)} - '0';
}

template <class Rep>
Rep* bond_type_block(std::size_t slot) {
  auto* rep = reinterpret_cast<Rep*>(&g_bond_type[slot * k_bond_type_block_bytes]);
  if (g_bond_type_ready[slot].load(std::memory_order_acquire)) return rep;
  std::call_once(g_bond_type_made[slot], [rep, slot] {
    ::new (static_cast<void*>(rep)) Rep{.size = 0, .capacity = 1};
    ::new (static_cast<void*>(rep->entries()))
        PropertyEntry{PropertyText(keys::k_mol_file_bond_type),
                      PropertyValue::of_string(PropertyText(std::string(1, static_cast<char>('0' + slot))))};
    rep->size = 1;
    index_by_key(rep);
  });
  g_bond_type_ready[slot].store(true, std::memory_order_release);
  return rep;
}

// Where a key stands in a block: whether an entry holds it and at which index of insertion order,
// and its position in key order (where a new entry of it goes when none does).
struct KeyPlace {
  bool found;
  std::uint32_t index;
  std::size_t sorted_pos;
};

// The place of `key` in the block `rep`, found by a search of the key order in line.
template <class Rep>
[[gnu::always_inline]] inline KeyPlace place_of(const Rep& rep, std::string_view key) noexcept {
  const std::uint32_t n = rep.size;
  const PropertyEntry* entries = rep.entries();
  const std::uint32_t* sorted = rep.sorted();
  const std::uint32_t* it = std::lower_bound(sorted, sorted + n, key, [entries](std::uint32_t i, std::string_view k) {
    return key_less(entries[i].key.view(), k);
  });
  const bool found = it != sorted + n && entries[*it].key == key;
  return {.found = found, .index = found ? *it : 0, .sorted_pos = static_cast<std::size_t>(it - sorted)};
}

// Whether `key` is the fixed key `fixed`: the lengths first, then the bytes in line, so that a key of
// another length (nearly every one a step tests against the keys it treats apart) costs one compare.
[[gnu::always_inline]] inline bool is_key(std::string_view key, std::string_view fixed) noexcept {
  return key.size() == fixed.size() && key_compare(key, fixed) == 0;
}

// Up to this many entries, the places of the computed list and of a key are found in one walk of
// the key order: a header's few keys cost less compared in turn than searched for twice.
constexpr std::uint32_t k_walked_entries = 8;

// The places of the computed list and of `key` in a block of up to `k_walked_entries` entries, as
// `place_of` gives each: the first entry in key order not below each key, and whether it is it.
template <class Rep>
[[gnu::always_inline]] inline std::pair<KeyPlace, KeyPlace> list_and_key_places(const Rep& rep,
                                                                                std::string_view key) noexcept {
  const std::uint32_t n = rep.size;
  const PropertyEntry* entries = rep.entries();
  const std::uint32_t* sorted = rep.sorted();
  KeyPlace list{.found = false, .index = 0, .sorted_pos = n};
  KeyPlace at{.found = false, .index = 0, .sorted_pos = n};
  bool list_open = true;
  bool key_open = true;
  for (std::uint32_t i = 0; i < n && (list_open || key_open); ++i) {
    const std::string_view held = entries[sorted[i]].key.view();
    if (list_open) {
      if (const int c = key_compare(held, k_computed_props_key); c >= 0) {
        list = {.found = c == 0, .index = c == 0 ? sorted[i] : 0, .sorted_pos = i};
        list_open = false;
      }
    }
    if (key_open) {
      if (const int c = key_compare(held, key); c >= 0) {
        at = {.found = c == 0, .index = c == 0 ? sorted[i] : 0, .sorted_pos = i};
        key_open = false;
      }
    }
  }
  return {list, at};
}

// A new entry after the others in insertion order, at position `pos` of key order, in a block
// that has room for it. The key and value are moved once, into the block.
template <class Rep>
void place_entry(Rep& rep, std::size_t pos, PropertyText&& key, PropertyValue&& value) {
  const std::uint32_t n = rep.size;
  ::new (static_cast<void*>(rep.entries() + n)) PropertyEntry{std::move(key), std::move(value)};
  // A few positions a store: moved one by one, as a memmove call costs more.
  std::uint32_t* sorted = rep.sorted();
  for (std::size_t i = n; i > pos; --i) sorted[i] = sorted[i - 1];
  sorted[pos] = n;
  rep.size = n + 1;
}

// Fills the empty block `rep` with the list alone, or the list and `rank`, or those and then the
// possible-centre flag: the order in which the perception stores them. `size` counts the entries
// made so far, so a failed fill can be released.
template <class Rep>
void fill_rank_block(Rep* rep, std::optional<std::uint32_t> rank, bool possible = false) {
  PropertyEntry* e = rep->entries();
  ::new (static_cast<void*>(e)) PropertyEntry{PropertyText(k_computed_props_key),
                                              PropertyValue::of_string_vector({PropertyText(keys::k_cip_rank)})};
  rep->size = 1;
  if (rank) {
    ::new (static_cast<void*>(e + 1)) PropertyEntry{PropertyText(keys::k_cip_rank), PropertyValue::of_uint(*rank)};
    rep->size = 2;
    if (possible) {
      ::new (static_cast<void*>(e + 2)) PropertyEntry(possible_entry());
      rep->size = 3;
    }
  }
  index_by_key(rep);
}

// Makes the shared block of `slot` once; out of line, so that the test for a block already made
// (every call but the first few) stays in line in its callers.
template <class Rep>
[[gnu::noinline]] Rep* make_shared_rank_block(std::size_t slot, std::optional<std::uint32_t> rank) {
  auto* rep = reinterpret_cast<Rep*>(&g_shared[slot * k_shared_block_bytes]);
  // Threads asking for a block not yet made wait for the one that makes it.
  std::call_once(g_shared_made[slot], [rep, rank] {
    ::new (static_cast<void*>(rep)) Rep{.size = 0, .capacity = 2};
    fill_rank_block(rep, rank);
  });
  __atomic_store_n(&g_shared_ready[slot], true, __ATOMIC_RELEASE);
  return rep;
}

// The handle of a store holding the list alone (no rank) or the list and `rank`: a shared block
// for the list alone and small ranks, a rank handle above. `Rep` is the store's block header
// (a parameter, as it is private there).
template <class Rep>
[[gnu::always_inline]] inline Rep* rank_only(std::optional<std::uint32_t> rank) {
  if (rank && *rank >= k_shared_rank_limit) return rank_handle<Rep>(*rank, false);
  const std::size_t slot = rank ? std::size_t{*rank} + 1 : 0;
  if (__atomic_load_n(&g_shared_ready[slot], __ATOMIC_ACQUIRE)) [[likely]]
    return reinterpret_cast<Rep*>(&g_shared[slot * k_shared_block_bytes]);
  return make_shared_rank_block<Rep>(slot, rank);
}

// The same with the possible-centre flag after the rank when `possible`.
template <class Rep>
Rep* rank_store(std::optional<std::uint32_t> rank, bool possible) {
  return possible ? rank_handle<Rep>(*rank, true) : rank_only<Rep>(rank);
}

// The rank that a shared block or rank handle holds; none for the block of the list alone.
template <class Rep>
std::optional<std::uint32_t> borrowed_rank(const Rep* rep) noexcept {
  if (is_rank_handle(rep)) return handle_rank(rep);
  if (rep->size < 2) return std::nullopt;
  return *rep->entries()[1].value.as_uint();
}

// A block of the store's own holding the entries of `from`.
template <class Rep>
Rep* clone_rep(const Rep& from, Rep* (*allocate)(std::uint32_t)) {
  const std::uint32_t n = from.size;
  Rep* rep = allocate(n);
  try {
    std::uninitialized_copy_n(from.entries(), n, rep->entries());
  } catch (...) {
    ::operator delete(rep);
    throw;
  }
  rep->size = n;
  std::copy_n(from.sorted(), n, rep->sorted());
  return rep;
}

}  // namespace

// The same area `is_shared` tests, for the inline test of the header.
const std::byte* const PropertyStore::k_shared_area = &g_shared[0];
const std::size_t PropertyStore::k_shared_area_bytes = sizeof(g_shared);
const std::size_t PropertyStore::k_all_shared_bytes = sizeof(g_areas);
const std::size_t PropertyStore::k_bond_type_area_start = offsetof(SharedAreas, bond_type);
static_assert(offsetof(SharedAreas, bond_type) + sizeof(SharedAreas::bond_type) == sizeof(SharedAreas));
const bool* const PropertyStore::k_rank_block_made = &g_shared_ready[0];

void NonComputedEntries::iterator::skip() noexcept {
  while (cur_ != end_ &&
         ((skip_list_key_ && cur_->key == k_computed_props_key) || lists(skip_keys_, cur_->key.view()))) {
    ++cur_;
  }
}

PropertyStore::Rep* PropertyStore::allocate(std::uint32_t capacity) {
  const std::size_t bytes = k_entries_offset + capacity * (sizeof(PropertyEntry) + sizeof(std::uint32_t));
  Rep* rep = ::new (::operator new(bytes)) Rep{.size = 0, .capacity = capacity};
  return rep;
}

void PropertyStore::release(Rep* rep) noexcept {
  static_assert(k_entries_offset == k_shared_entries_offset && sizeof(Rep) == 2 * sizeof(std::uint32_t));
  static_assert(alignof(PropertyEntry) > 1);  // no block address has the rank handle's bit
  if (rep == nullptr || is_borrowed(rep) || is_read_block(rep) || is_bond_type_block(rep)) return;
  std::destroy_n(rep->entries(), rep->size);
  ::operator delete(rep);
}

PropertyStore::PropertyStore(const PropertyStore& other) {
  const Rep* from = other.loaded();
  if (from == nullptr) return;
  if (is_borrowed(from) || is_read_block(from) || is_bond_type_block(from)) {
    rep_ = const_cast<Rep*>(from);
  } else if (from->size != 0) {
    rep_ = clone_rep(*from, &allocate);
  }
}

// Called only on a rank handle. Allocation failure here ends the process, as the readers that get
// here promise not to throw.
const PropertyStore::Rep* PropertyStore::make_rank_block(const Rep* handle) const noexcept {
  Rep* made = allocate(static_cast<std::uint32_t>(handle_size(handle)));
  fill_rank_block(made, handle_rank(handle), holds_possible(handle));
  Rep* expected = const_cast<Rep*>(handle);
  if (__atomic_compare_exchange_n(&rep_, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return made;
  // Another thread gave the store its block first; read that one.
  release(made);
  return expected;
}

void PropertyStore::own() {
  if (is_rank_handle(rep_)) {
    Rep* made = allocate(static_cast<std::uint32_t>(handle_size(rep_)));
    try {
      fill_rank_block(made, handle_rank(rep_), holds_possible(rep_));
    } catch (...) {
      release(made);
      throw;
    }
    rep_ = made;
  } else if (is_shared(rep_) || is_read_block(rep_) || is_bond_type_block(rep_)) {
    rep_ = clone_rep(*rep_, &allocate);
  }
}

bool operator==(const PropertyStore& a, const PropertyStore& b) noexcept {
  const PropertyStore::Rep* x = a.loaded();
  const PropertyStore::Rep* y = b.loaded();
  // Equal handles hold equal entries; two different rank handles hold different ones.
  if (x == y) return true;
  if (PropertyStore::holds_rank(x) && PropertyStore::holds_rank(y)) return false;
  return std::ranges::equal(a.entries(), b.entries());
}

PropertyStore& PropertyStore::operator=(const PropertyStore& other) {
  if (this != &other) *this = PropertyStore(other);
  return *this;
}

PropertyStore& PropertyStore::operator=(PropertyStore&& other) noexcept {
  if (this != &other) {
    release(rep_);
    rep_ = std::exchange(other.rep_, nullptr);
  }
  return *this;
}

void PropertyStore::free_block(Rep* rep) noexcept {
  static_assert(k_rank_block_bytes == k_shared_block_bytes && k_rank_block_limit == k_shared_rank_limit);
  static_assert(offsetof(SharedAreas, rank) == 0);  // the rank area starts the area of every shared block
  std::destroy_n(rep->entries(), rep->size);
  ::operator delete(rep);
}

void PropertyStore::grow_for_one() {
  if (rep_ != nullptr && rep_->size < rep_->capacity) return;
  QM_ASSERT(size() < std::numeric_limits<std::uint32_t>::max() / 2);  // rows are indexed by u32
  // Computed values come as a pair (the key and the list naming it), so a new block has room for two.
  move_to_block(rep_ == nullptr ? 2 : rep_->capacity * 2);
}

void PropertyStore::reserve(std::uint32_t entries) {
  if (is_borrowed(rep_) || is_read_block(rep_) || is_bond_type_block(rep_)) own();
  if (entries > (rep_ == nullptr ? 0 : rep_->capacity)) move_to_block(entries);
}

void PropertyStore::move_to_block(std::uint32_t capacity) {
  Rep* rep = allocate(capacity);
  if (rep_ != nullptr) {
    const std::uint32_t n = rep_->size;
    std::uninitialized_move_n(rep_->entries(), n, rep->entries());  // entries move without throwing
    std::copy_n(rep_->sorted(), n, rep->sorted());
    rep->size = n;
    release(rep_);
  }
  rep_ = rep;
}

PropertyStore::Slot PropertyStore::find_slot(std::string_view key) const noexcept {
  const Rep* rep = block();
  if (rep == nullptr || rep->size == 0) return {0, false};
  const KeyPlace at = place_of(*rep, key);
  return {at.sorted_pos, at.found};
}

void PropertyStore::fill_texts(std::span<const std::string_view> keys, std::span<const std::string_view> texts,
                               std::uint32_t capacity, std::span<const std::uint32_t> key_order) {
  QM_ASSERT(rep_ == nullptr && keys.size() == texts.size());
  QM_ASSERT(key_order.empty() || key_order.size() == keys.size());
  const auto n = static_cast<std::uint32_t>(keys.size());
  Rep* rep = allocate(std::max(capacity, n));
  PropertyEntry* out = rep->entries();
  try {
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_ASSERT(!keys[i].empty());
      ::new (static_cast<void*>(out + i))
          PropertyEntry{PropertyText(keys[i]), PropertyValue::of_string(PropertyText(texts[i]))};
      rep->size = i + 1;
    }
  } catch (...) {
    release(rep);
    throw;
  }
  if (key_order.empty()) {
    index_by_key(rep);
    QM_ASSERT(std::adjacent_find(rep->sorted(), rep->sorted() + n, [out](std::uint32_t a, std::uint32_t b) {
                return out[a].key == out[b].key.view();
              }) == rep->sorted() + n);
  } else {
    // The caller's order of fixed keys, checked strictly ascending: the keys distinct and in order.
    for (std::uint32_t i = 0; i < n; ++i) {
      QM_ASSERT(key_order[i] < n &&
                (i == 0 || key_less(out[key_order[i - 1]].key.view(), out[key_order[i]].key.view())));
    }
    std::ranges::copy(key_order, rep->sorted());
  }
  rep_ = rep;
}

// Stores of up to this many entries (most atoms' and bonds' stores) are looked up by a scan.
constexpr std::uint32_t k_scanned_entries = 4;

const PropertyValue* PropertyStore::get(std::string_view key) const noexcept {
  if (const Rep* rep = loaded(); holds_rank(rep)) {
    // The list is the same for every rank: the shared list-only block holds it, and the flag is
    // one for all. Only the rank's own value needs the store's block.
    if (key == k_computed_props_key) return &rank_only<Rep>(std::nullopt)->entries()[0].value;
    if (key == keys::k_chirality_possible) return holds_possible(rep) ? &possible_entry().value : nullptr;
    if (key != keys::k_cip_rank) return nullptr;
  } else if (is_shared(rep) && key != k_computed_props_key && key != keys::k_cip_rank) {
    // A shared block holds the list and perhaps the rank, nothing else: most atoms' stores once
    // ranked, asked for their CIP code and the like.
    return nullptr;
  } else if (rep != nullptr && rep->size <= k_scanned_entries) {
    // Keys are unique, so the first equal one is the one; lengths mostly differ, so a short scan
    // rarely compares bytes, where the ordered search compares them at every step.
    const PropertyEntry* entries = rep->entries();
    for (std::uint32_t i = 0; i < rep->size; ++i) {
      if (entries[i].key == key) return &entries[i].value;
    }
    return nullptr;
  }
  Slot s = find_slot(key);
  const Rep* rep = loaded();
  return s.found ? &rep->entries()[rep->sorted()[s.sorted_pos]].value : nullptr;
}

PropertyValue* PropertyStore::find_mut(std::string_view key) noexcept {
  if (rep_ == nullptr) return nullptr;
  if (rep_->size <= k_scanned_entries) {
    // As `get` scans a store of a few entries (a Mol block's header asked for its computed list).
    PropertyEntry* entries = rep_->entries();
    for (std::uint32_t i = 0; i < rep_->size; ++i) {
      if (entries[i].key == key) return &entries[i].value;
    }
    return nullptr;
  }
  const KeyPlace at = place_of(*rep_, key);
  return at.found ? &rep_->entries()[at.index].value : nullptr;
}

Result<void, errors::MoleculePropertyError> PropertyStore::insert(PropertyText key, PropertyValue value) {
  if (key.empty()) return fail(empty_key_error());
  const bool rank_key = key == keys::k_cip_rank;
  const bool possible_key = key == keys::k_chirality_possible;
  const bool read_key = key == keys::k_num_arom || key == keys::k_stereochem_done || key == k_computed_props_key;
  if (is_borrowed(rep_)) {
    // Every shared block and rank handle lists the rank key, so a rank stored there gives another,
    // and so does the flag stored after a rank.
    const bool possible = holds_possible(rep_);
    if (const std::uint32_t* rank = value.as_uint(); rank != nullptr && rank_key) {
      rep_ = rank_store<Rep>(*rank, possible);
      return {};
    }
    if (const std::optional<std::uint32_t> rank = borrowed_rank(rep_);
        rank && possible_key && is_possible_value(value)) {
      rep_ = rank_handle<Rep>(*rank, true);
      return {};
    }
    own();
  } else if (is_read_block(rep_) || is_bond_type_block(rep_)) {
    own();
  }
  const KeyPlace at =
      rep_ != nullptr ? place_of(*rep_, key.view()) : KeyPlace{.found = false, .index = 0, .sorted_pos = 0};
  if (at.found) {
    rep_->entries()[at.index].value = std::move(value);
  } else {
    grow_for_one();
    place_entry(*rep_, at.sorted_pos, std::move(key), std::move(value));
  }
  // A store filled entry by entry (an archive read, a copy made key by key) that ends up holding
  // exactly the list and its rank, and perhaps the flag after them, takes the form of that content.
  const std::uint32_t n = rep_->size;
  if (read_key) {
    // The same for the stores a read leaves on its molecule.
    if (const std::optional<ReadForm> f = read_form_of(*rep_)) {
      Rep* shared = read_block<Rep>(*f);
      release(rep_);
      rep_ = shared;
    }
    return {};
  }
  if (!(rank_key || possible_key) || n < 2 || n > 3) return {};
  const PropertyEntry* e = rep_->entries();
  const std::vector<PropertyText>* list = e[0].value.as_string_vector();
  const std::uint32_t* rank = e[1].value.as_uint();
  if (e[0].key != k_computed_props_key || list == nullptr || list->size() != 1 || (*list)[0] != keys::k_cip_rank ||
      e[1].key != keys::k_cip_rank || rank == nullptr) {
    return {};
  }
  if (n == 3 && (e[2].key != keys::k_chirality_possible || !is_possible_value(e[2].value))) return {};
  Rep* handle = rank_store<Rep>(*rank, n == 3);
  release(rep_);
  rep_ = handle;
  return {};
}

Result<void, errors::MoleculePropertyError> PropertyStore::insert(std::string_view key, PropertyValue value) {
  // The flag stored after a rank on a shared form, as the owned key's insert stores it, without
  // making the key.
  if (is_borrowed(rep_) && key == keys::k_chirality_possible && is_possible_value(value)) {
    if (const std::optional<std::uint32_t> rank = borrowed_rank(rep_)) {
      rep_ = rank_handle<Rep>(*rank, true);
      return {};
    }
  }
  if (rep_ == nullptr && key == keys::k_mol_file_bond_type) {
    if (const std::optional<std::size_t> slot = bond_type_slot(value)) {
      rep_ = bond_type_block<Rep>(*slot);
      return {};
    }
  }
  return insert(PropertyText(key), std::move(value));
}

void PropertyStore::erase_key(std::string_view key) {
  Slot s = find_slot(key);
  if (!s.found) return;
  const std::uint32_t n = rep_->size;
  PropertyEntry* entries = rep_->entries();
  std::uint32_t* sorted = rep_->sorted();
  const std::uint32_t gone = sorted[s.sorted_pos];
  std::copy(sorted + s.sorted_pos + 1, sorted + n, sorted + s.sorted_pos);
  std::move(entries + gone + 1, entries + n, entries + gone);
  std::destroy_at(entries + n - 1);
  rep_->size = n - 1;
  for (std::uint32_t& i : std::span(sorted, n - 1)) i -= i > gone ? 1 : 0;
}

Result<std::vector<PropertyText>*, errors::PropertyValueError> PropertyStore::computed_list_mut() {
  PropertyValue* v = find_mut(k_computed_props_key);
  if (v == nullptr) return nullptr;
  auto* list = std::get_if<std::vector<PropertyText>>(&v->storage());
  if (list == nullptr) return fail(list_kind_error(v->kind()));
  return list;
}

Result<std::optional<std::span<const PropertyText>>, errors::PropertyValueError> PropertyStore::find_computed_list()
    const {
  const PropertyValue* v = get(k_computed_props_key);
  if (v == nullptr) return std::nullopt;
  const auto* list = v->as_string_vector();
  if (list == nullptr) return fail(list_kind_error(v->kind()));
  return std::span<const PropertyText>(*list);
}

Result<void, errors::MoleculePropertyError> PropertyStore::mark_computed(std::string_view key) {
  if (key.empty()) return fail(empty_key_error());
  if (key == keys::k_cip_rank) {
    // Every shared block and rank handle lists the rank key already; an empty store gets the
    // list-only block.
    if (is_borrowed(rep_)) return {};
    if (empty()) {
      release(rep_);
      rep_ = rank_only<Rep>(std::nullopt);
      return {};
    }
  }
  own();
  auto list = computed_list_mut();
  if (!list) return fail(wrap_list_error(std::move(list).error()));
  if (*list == nullptr) {
    // The list entry is created here, so it takes its place in insertion order now. Computed
    // values mostly come in pairs (a read's ring count and stereo flag), so the list has room for two.
    std::vector<PropertyText> names;
    names.reserve(2);
    names.emplace_back(key);
    return insert(PropertyText(k_computed_props_key), PropertyValue::of_string_vector(std::move(names)));
  }
  if (!lists(**list, key)) (*list)->emplace_back(key);
  return {};
}

Result<void, errors::MoleculePropertyError> PropertyStore::set_computed(PropertyText key, PropertyValue value) {
  // The steps of a read, from an empty store or one of their shared blocks to the next, without
  // making a block: what marking and then inserting would give.
  const bool count_key = key == keys::k_num_arom && is_shared_count(value);
  const bool done_key = key == keys::k_stereochem_done && is_possible_value(value);
  if ((count_key || done_key) && (is_read_block(rep_) || empty())) {
    std::optional<ReadForm> next;
    const std::optional<ReadForm> from = is_read_block(rep_) ? std::optional(read_form_of_block(rep_)) : std::nullopt;
    if (!from || from->emptied) {
      next = count_key ? ReadForm{.count = *value.as_int()} : ReadForm{.count = std::nullopt, .done = true};
    } else if (count_key && from->count) {
      next = ReadForm{.count = *value.as_int(), .done = from->done};
    } else if (done_key && (from->count || from->done)) {
      next = ReadForm{.count = from->count, .done = true};
    }
    if (next) {
      Rep* shared = read_block<Rep>(*next);
      release(rep_);
      rep_ = shared;
      return {};
    }
  }
  // A block of the store's own already holding three entries or more (a Mol block's header, say)
  // ends up with four or more, which no shared form holds: the list and the key are found once and
  // each new entry put at its place in key order, as marking and then inserting would put them. The
  // keys the two steps treat apart (the rank's, the flag's, the list's own) go the general way, and
  // so does a list entry of the wrong kind, for its failure.
  if (owns_block(rep_) && rep_->size >= 3 && !key.empty() && !is_key(key.view(), keys::k_cip_rank) &&
      !is_key(key.view(), keys::k_chirality_possible) && !is_key(key.view(), k_computed_props_key)) {
    auto [list, at] = rep_->size <= k_walked_entries
                          ? list_and_key_places(*rep_, key.view())
                          : std::pair{place_of(*rep_, k_computed_props_key), place_of(*rep_, key.view())};
    std::vector<PropertyText>* names =
        list.found ? std::get_if<std::vector<PropertyText>>(&rep_->entries()[list.index].value.storage()) : nullptr;
    if (!list.found || names != nullptr) {
      if (names == nullptr) {
        std::vector<PropertyText> made;
        made.reserve(2);  // computed values mostly come in pairs, as in `mark_computed`
        made.emplace_back(key.view());
        grow_for_one();
        place_entry(*rep_, list.sorted_pos, PropertyText(k_computed_props_key),
                    PropertyValue::of_string_vector(std::move(made)));
        // The new list entry comes before the key in key order when its own key sorts below it.
        if (key_less(k_computed_props_key, key.view())) ++at.sorted_pos;
      } else if (!lists(*names, key.view())) {
        names->emplace_back(key.view());
      }
      if (at.found) {
        rep_->entries()[at.index].value = std::move(value);
      } else {
        grow_for_one();
        place_entry(*rep_, at.sorted_pos, std::move(key), std::move(value));
      }
      return {};
    }
  }
  QM_TRY_VOID(mark_computed(key.view()));
  return insert(std::move(key), std::move(value));
}

Result<void, errors::MoleculePropertyError> PropertyStore::set_computed_rank_rest(std::uint32_t rank) {
  // What marking and then inserting would reach: every shared block and rank handle lists the
  // rank key and takes the new rank in its place; an empty store is the list-only block first.
  if (rep_ == nullptr) {
    rep_ = rank_only<Rep>(rank);
    return {};
  }
  if (is_borrowed(rep_)) {
    rep_ = rank_store<Rep>(rank, holds_possible(rep_));
    return {};
  }
  if (empty()) {
    release(rep_);
    rep_ = rank_store<Rep>(rank, false);
    return {};
  }
  // A block of the store's own holding neither the list nor a rank (a Mol file atom's parity, say)
  // gets the list naming the rank and then the rank, each at its place in key order, as marking and
  // then inserting would put them. Its first entry is no list, so no shared form can come of it. The
  // block is grown once, with room for the possible-centre flag that often follows.
  if (!is_read_block(rep_) && !is_bond_type_block(rep_)) {
    const KeyPlace list = place_of(*rep_, k_computed_props_key);
    const KeyPlace at = place_of(*rep_, keys::k_cip_rank);
    if (!list.found && !at.found) {
      if (rep_->capacity < rep_->size + 3) move_to_block(rep_->size + 3);
      std::vector<PropertyText> names;
      names.reserve(2);  // as `mark_computed` makes it
      names.emplace_back(keys::k_cip_rank);
      place_entry(*rep_, list.sorted_pos, PropertyText(k_computed_props_key),
                  PropertyValue::of_string_vector(std::move(names)));
      // The rank's place counts the list entry placed first when the list's key sorts below it.
      place_entry(*rep_, at.sorted_pos + (key_less(k_computed_props_key, keys::k_cip_rank) ? 1 : 0),
                  PropertyText(keys::k_cip_rank), PropertyValue::of_uint(rank));
      return {};
    }
  }
  return set_computed(PropertyText(keys::k_cip_rank), PropertyValue::of_uint(rank));
}

Result<void, errors::MoleculePropertyError> PropertyStore::clear_computed() {
  // Most stores are empty when a read clears them (twice: the hydrogen step, then the sanitize),
  // or hold one of the read's shared forms, which all clear to the emptied list.
  if (empty()) return {};
  if (is_read_block(rep_)) {
    rep_ = read_block<Rep>(ReadForm{.emptied = true, .count = std::nullopt});
    return {};
  }
  if (is_bond_type_block(rep_)) return {};  // no list, so nothing to clear
  own();
  auto list = computed_list_mut();
  if (!list) return fail(wrap_list_error(std::move(list).error()));
  if (*list == nullptr) return {};
  // The entry ends up holding an empty list, so its texts can be taken rather than copied.
  std::vector<PropertyText> listed = std::move(**list);
  (*list)->clear();
  for (const PropertyText& key : listed) erase_key(key.view());
  // Only a list that named its own key was erased above; it then comes back as a new entry.
  return insert(PropertyText(k_computed_props_key), PropertyValue::of_string_vector({}));
}

Result<void, errors::MoleculePropertyError> PropertyStore::remove(std::string_view key) {
  if (empty()) return {};
  if (is_borrowed(rep_)) {
    // A shared block or rank handle holds the list, the rank key and perhaps the flag, so any other
    // key leaves it as it is.
    if (key == keys::k_chirality_possible) {
      if (holds_possible(rep_)) rep_ = rank_only<Rep>(handle_rank(rep_));
      return {};
    }
    if (key != keys::k_cip_rank && key != k_computed_props_key) return {};
    own();
  } else if (is_read_block(rep_)) {
    if (key != keys::k_num_arom && key != keys::k_stereochem_done && key != k_computed_props_key) return {};
    own();
  } else if (is_bond_type_block(rep_)) {
    if (key != keys::k_mol_file_bond_type) return {};
    own();
  }
  auto list = computed_list_mut();
  if (!list) return fail(wrap_list_error(std::move(list).error()));
  if (std::vector<PropertyText>* names = *list) {
    auto it = std::ranges::find(*names, key, &PropertyText::view);
    if (it != names->end()) names->erase(it);
  }
  erase_key(key);
  return {};
}

Result<NonComputedEntries, errors::MoleculePropertyError> PropertyStore::non_computed_keys() const {
  auto list = find_computed_list();
  if (!list) return fail(wrap_list_error(std::move(list).error()));
  std::span<const PropertyText> skip = list->value_or(std::span<const PropertyText>{});
  // A rank handle's store has no entry of the user's but the flag, so it needs no block of its own
  // for this.
  if (const Rep* rep = loaded(); holds_rank(rep)) {
    return NonComputedEntries(holds_possible(rep) ? std::span(&possible_entry(), 1) : std::span<const PropertyEntry>{},
                              skip, true);
  }
  return NonComputedEntries(entries(), skip, list->has_value());
}

errors::AtomPropertyError to_atom_property_error(errors::MoleculePropertyError e) {
  if (auto* v = e.get_if<errors::MoleculePropertyError::ComputedListKind>()) {
    return errors::AtomPropertyError::ComputedListKind{std::move(v->inner)};
  }
  return errors::AtomPropertyError::EmptyKey{};
}

errors::BondPropertyError to_bond_property_error(const errors::MoleculePropertyError& e) {
  if (const auto* k = e.get_if<errors::MoleculePropertyError::ComputedListKind>()) {
    return errors::BondPropertyError::ComputedListKind{k->inner};
  }
  return errors::BondPropertyError::EmptyPropertyKey{};
}

bool text_map_eq(const TextMap& a, const TextMap& b) noexcept {
  return a.size() == b.size() && std::ranges::equal(a, b, [](const auto& x, const auto& y) {
           return x.first.view() == y.first.view() && x.second.view() == y.second.view();
         });
}

}  // namespace quillmere::model
