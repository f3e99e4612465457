// Property store: the ordered key/value properties of molecules, atoms, bonds and query atoms,
// with the bookkeeping of which keys were computed by the system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/types/property_text.hpp"

namespace quillmere::model {

/// The reserved key whose `StringVector` value lists the keys stored as computed.
inline constexpr std::string_view k_computed_props_key = model::keys::k_computed_props;

struct PropertyEntry {
  PropertyText key;
  PropertyValue value;
  friend bool operator==(const PropertyEntry&, const PropertyEntry&) = default;
};

/// Entries in first-insertion order, skipping the computed keys and the reserved list entry.
class NonComputedEntries {
 public:
  class iterator {
   public:
    using value_type = PropertyEntry;
    using difference_type = std::ptrdiff_t;
    using reference = const PropertyEntry&;
    iterator() = default;
    reference operator*() const noexcept { return *cur_; }
    const PropertyEntry* operator->() const noexcept { return cur_; }
    iterator& operator++() noexcept {
      ++cur_;
      skip();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.cur_ == b.cur_; }

   private:
    friend class NonComputedEntries;
    iterator(const PropertyEntry* cur, const PropertyEntry* end, std::span<const PropertyText> skip_keys,
             bool skip_list_key) noexcept
        : cur_(cur), end_(end), skip_keys_(skip_keys), skip_list_key_(skip_list_key) {
      skip();
    }
    void skip() noexcept;
    const PropertyEntry* cur_ = nullptr;
    const PropertyEntry* end_ = nullptr;
    std::span<const PropertyText> skip_keys_;
    bool skip_list_key_ = false;
  };

  [[nodiscard]] iterator begin() const noexcept {
    return iterator(entries_.data(), entries_.data() + entries_.size(), skip_keys_, skip_list_key_);
  }
  [[nodiscard]] iterator end() const noexcept {
    const PropertyEntry* e = entries_.data() + entries_.size();
    return iterator(e, e, skip_keys_, skip_list_key_);
  }

 private:
  friend class PropertyStore;
  NonComputedEntries(std::span<const PropertyEntry> entries, std::span<const PropertyText> skip_keys,
                     bool skip_list_key) noexcept
      : entries_(entries), skip_keys_(skip_keys), skip_list_key_(skip_list_key) {}
  std::span<const PropertyEntry> entries_;
  std::span<const PropertyText> skip_keys_;
  bool skip_list_key_;
};

/// An ordered map from text keys to values that also remembers the order in which keys were
/// first stored. Keys are unique, non-empty and compared bytewise (unsigned bytes).
///
/// Entries are kept contiguously in insertion order, and a sorted index over them serves key
/// order and lookups; the two orders therefore can never disagree. Both live in one heap block
/// behind one pointer: every atom and bond row carries a store and most are empty, so an empty
/// store costs a null pointer and a used one a single allocation. A store holding only a computed
/// CIP rank shares a block kept for that rank (small ranks) or keeps the rank in the pointer itself
/// (the rest), as one holding the rank and then `_ChiralityPossible` = 1 does at any rank; such a
/// store makes its block when its entries are first read, and copies it before any change. A bond's
/// store holding only its Mol file bond type (one digit) shares a block kept for that type.
class PropertyStore {
 public:
  PropertyStore() noexcept = default;
  PropertyStore(const PropertyStore& other);
  PropertyStore(PropertyStore&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  PropertyStore& operator=(const PropertyStore& other);
  PropertyStore& operator=(PropertyStore&& other) noexcept;
  // Out of line only for a block of the store's own: a decoded or perceived molecule's stores are
  // nearly all empty, rank handles or shared blocks.
  ~PropertyStore() {
    if (owns_block(rep_)) [[unlikely]]
      free_block(rep_);
  }

  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] std::size_t size() const noexcept {
    const Rep* rep = loaded();
    if (holds_rank(rep)) return handle_size(rep);
    return rep != nullptr ? rep->size : 0;
  }
  /// Room for `entries` entries before the store next grows, for a caller that knows how many it
  /// is about to add; only the capacity changes.
  void reserve(std::uint32_t entries);
  /// Fills an empty store with a `String` of `texts[i]` under `keys[i]` for each i in turn (as many
  /// texts as keys), made in place in one block with room for `capacity` entries (at least their
  /// count): what inserting them in turn gives, for distinct non-empty keys that are neither the
  /// computed list, the CIP rank, the chirality flag nor a key the read keeps in a shared block (a
  /// reader's fixed header texts, an atom line's parity). `key_order`, when given, lists the keys'
  /// positions in ascending key order (a reader's fixed keys, ordered once), which is then not sorted
  /// again, only checked.
  void fill_texts(std::span<const std::string_view> keys, std::span<const std::string_view> texts,
                  std::uint32_t capacity, std::span<const std::uint32_t> key_order = {});
  /// Every entry in first-insertion order (the reserved list entry included).
  [[nodiscard]] std::span<const PropertyEntry> entries() const noexcept {
    const Rep* rep = block();
    if (rep == nullptr) return {};
    return {rep->entries(), rep->size};
  }
  /// The entry at position `i` of ascending key order, `i < size()`.
  [[nodiscard]] const PropertyEntry& entry_by_key_order(std::size_t i) const noexcept {
    const Rep* rep = block();
    return rep->entries()[rep->sorted()[i]];
  }

  /// Stores `value` under `key`; a key already present keeps its first position and gets the
  /// new value. An empty key fails with `EmptyKey` and changes nothing.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> insert(PropertyText key, PropertyValue value);
  /// `insert` of a borrowed key, which is copied only when the store needs an owned one (a
  /// bond's Mol file type into an empty store takes a shared block instead).
  [[nodiscard]] Result<void, errors::MoleculePropertyError> insert(std::string_view key, PropertyValue value);
  /// The stored value, or nullptr.
  [[nodiscard]] const PropertyValue* get(std::string_view key) const noexcept;
  /// Whether the store is in one of the shared forms of a ranked atom: the computed list naming
  /// the rank, the rank, perhaps `_ChiralityPossible` = 1, and nothing else, so that `get` of any
  /// other key is nullptr. A store with a block of its own answers false whatever it holds. Inline,
  /// for readers that ask every atom of a molecule for keys such stores never hold.
  [[nodiscard]] bool holds_shared_rank_form() const noexcept {
    const Rep* rep = loaded();
    const auto at = reinterpret_cast<std::uintptr_t>(rep);
    return holds_rank(rep) || at - reinterpret_cast<std::uintptr_t>(k_shared_area) < k_shared_area_bytes;
  }
  /// Whether the store holds neither the computed list nor any of `keys`, so that clearing its
  /// computed entries and removing `keys` leave it as it is (an empty store answers true). A shared
  /// rank form holds the list, so it answers false without its entries being made. Inline, for
  /// passes that ask every row of a molecule.
  [[nodiscard]] bool holds_no_list_nor(std::span<const std::string_view> keys) const noexcept {
    if (empty()) return true;
    if (holds_shared_rank_form()) return false;
    return std::ranges::none_of(entries(), [keys](const PropertyEntry& e) {
      const std::string_view k = e.key.view();
      return k == keys::k_computed_props || std::ranges::find(keys, k) != keys.end();
    });
  }
  /// Whether the store is a bond's holding only its Mol file bond type, in the block shared by
  /// every store of that content (no computed list, no other key). Inline, for passes over every
  /// bond of a Mol block's molecule.
  [[nodiscard]] bool holds_shared_bond_type() const noexcept {
    const Rep* rep = loaded();
    const auto at = reinterpret_cast<std::uintptr_t>(rep) - reinterpret_cast<std::uintptr_t>(k_shared_area);
    return !holds_rank(rep) && at >= k_bond_type_area_start && at < k_all_shared_bytes;
  }
  /// Removes `key` and its mention in the computed list; an absent key is no error. Fails with
  /// `ComputedListKind` (store unchanged) when the reserved entry is not a `StringVector`.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> remove(std::string_view key);
  /// Lists `key` as computed (once). Fails with `EmptyKey` or `ComputedListKind`, store unchanged.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> mark_computed(std::string_view key);
  /// Marks `key` computed, then stores the value; a new list entry therefore precedes the key in
  /// insertion order. Fails as `mark_computed` does, store unchanged.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> set_computed(PropertyText key, PropertyValue value);
  /// `set_computed` of the CIP rank as a `UInt`. A store that is empty or holds only a rank (and
  /// perhaps the flag after it), as most atoms' stores do when they are ranked, takes the shared
  /// form at once, without making the key, the value or a block.
  [[nodiscard]] [[gnu::always_inline]] Result<void, errors::MoleculePropertyError> set_computed_rank(
      std::uint32_t rank) {
    // A store that never held anything (most atoms a reader ranks) takes its rank's shared block
    // here once that block is made, as the rest would give it; the rest is out of line (forced in
    // line, as the compiler keeps a call an atom in the archive's reader otherwise).
    if (rep_ == nullptr && rank < k_rank_block_limit &&
        __atomic_load_n(&k_rank_block_made[std::size_t{rank} + 1], __ATOMIC_ACQUIRE)) [[likely]] {
      rep_ =
          reinterpret_cast<Rep*>(const_cast<std::byte*>(k_shared_area) + (std::size_t{rank} + 1) * k_rank_block_bytes);
      return {};
    }
    return set_computed_rank_rest(rank);
  }
  /// No list (none), the listed keys, or `PropertyValueError` when the entry is not a `StringVector`.
  [[nodiscard]] Result<std::optional<std::span<const PropertyText>>, errors::PropertyValueError> find_computed_list()
      const;
  /// Removes every listed key and leaves the list entry in place, empty. A store without a list
  /// is left as it is. Fails with `ComputedListKind`, store unchanged.
  [[nodiscard]] Result<void, errors::MoleculePropertyError> clear_computed();
  /// The user's entries in insertion order: neither the listed keys nor the list entry itself.
  /// The view borrows the store. Fails with `ComputedListKind`.
  [[nodiscard]] Result<NonComputedEntries, errors::MoleculePropertyError> non_computed_keys() const;

  /// Same entries in the same insertion order (hence the same key map), values compared as values.
  friend bool operator==(const PropertyStore& a, const PropertyStore& b) noexcept;

 private:
  struct Slot {
    std::size_t sorted_pos;
    bool found;
  };
  [[nodiscard]] Slot find_slot(std::string_view key) const noexcept;
  [[nodiscard]] PropertyValue* find_mut(std::string_view key) noexcept;
  void erase_key(std::string_view key);
  // The reserved list as a `StringVector`, nullptr when absent, or the kind error.
  [[nodiscard]] Result<std::vector<PropertyText>*, errors::PropertyValueError> computed_list_mut();

  // The block: this header, `capacity` entry slots (the first `size` in insertion order), then
  // `capacity` positions into them, the first `size` ascending by key bytes.
  struct Rep {
    std::uint32_t size;
    std::uint32_t capacity;
    [[nodiscard]] PropertyEntry* entries() noexcept {
      return reinterpret_cast<PropertyEntry*>(reinterpret_cast<std::byte*>(this) + k_entries_offset);
    }
    [[nodiscard]] const PropertyEntry* entries() const noexcept { return const_cast<Rep*>(this)->entries(); }
    [[nodiscard]] std::uint32_t* sorted() noexcept {
      return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::byte*>(this) + k_entries_offset +
                                              capacity * sizeof(PropertyEntry));
    }
    [[nodiscard]] const std::uint32_t* sorted() const noexcept { return const_cast<Rep*>(this)->sorted(); }
  };
  static constexpr std::size_t k_entries_offset =
      (sizeof(Rep) + alignof(PropertyEntry) - 1) / alignof(PropertyEntry) * alignof(PropertyEntry);

  // Makes room for one more entry, moving the entries into a larger block when the block is full.
  void grow_for_one();
  // Moves the entries into a new block of `capacity` (at least their count).
  void move_to_block(std::uint32_t capacity);
  static Rep* allocate(std::uint32_t capacity);
  static void release(Rep* rep) noexcept;
  // Destroys the entries of a block of the store's own and frees it.
  static void free_block(Rep* rep) noexcept;
  [[nodiscard]] Result<void, errors::MoleculePropertyError> set_computed_rank_rest(std::uint32_t rank);

  // The handle as another thread may have left it: a store read on several threads at once is
  // given its block by whichever reads its entries first.
  [[nodiscard]] const Rep* loaded() const noexcept { return __atomic_load_n(&rep_, __ATOMIC_ACQUIRE); }
  // A handle with its low bit set is no block but a rank store: the computed list and the rank,
  // and `_ChiralityPossible` = 1 after them when the next bit is set; the rank is the bits above.
  [[nodiscard]] static bool holds_rank(const Rep* rep) noexcept {
    return (reinterpret_cast<std::uintptr_t>(rep) & 1U) != 0;
  }
  [[nodiscard]] static std::size_t handle_size(const Rep* rep) noexcept {
    return (reinterpret_cast<std::uintptr_t>(rep) & 2U) != 0 ? 3 : 2;
  }
  [[nodiscard]] const Rep* block() const noexcept {
    const Rep* rep = loaded();
    return holds_rank(rep) ? make_rank_block(rep) : rep;
  }
  [[nodiscard]] const Rep* make_rank_block(const Rep* handle) const noexcept;
  // Where the blocks shared by ranked stores lie (see the source); null has no place in it.
  static const std::byte* const k_shared_area;
  static const std::size_t k_shared_area_bytes;
  // The same start and the bytes of every shared block (the ranks', then the others').
  static const std::size_t k_all_shared_bytes;
  // Where in it the bond types' blocks start; they run to its end.
  static const std::size_t k_bond_type_area_start;
  // Ranks below the limit have a shared block once made, slot rank + 1 of the rank area, each of
  // `k_rank_block_bytes`; the flags, by slot, tell which are made (read with the atomic builtins).
  static constexpr std::uint32_t k_rank_block_limit = 4096;
  static constexpr std::size_t k_rank_block_bytes =
      ((sizeof(Rep) + alignof(PropertyEntry) - 1) / alignof(PropertyEntry) * alignof(PropertyEntry) +
       2 * (sizeof(PropertyEntry) + sizeof(std::uint32_t)) + alignof(PropertyEntry) - 1) /
      alignof(PropertyEntry) * alignof(PropertyEntry);
  static const bool* const k_rank_block_made;
  // Null, a rank handle and a shared block are no block of the store's own.
  [[nodiscard]] static bool owns_block(const Rep* rep) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(rep);
    return at != 0 && !holds_rank(rep) && at - reinterpret_cast<std::uintptr_t>(k_shared_area) >= k_all_shared_bytes;
  }
  // Gives a shared block's or a rank handle's store a block of its own before a change.
  void own();

  // Null, a block, or a rank handle; only `make_rank_block` changes it on a const store.
  mutable Rep* rep_ = nullptr;
};

/// Maps a store error to the atom-level error, variant for variant.
[[nodiscard]] errors::AtomPropertyError to_atom_property_error(errors::MoleculePropertyError e);

/// The same for the bond-level error.
[[nodiscard]] errors::BondPropertyError to_bond_property_error(const errors::MoleculePropertyError& e);

/// The text-to-text property map of a conformer, ordered by key bytes.
using TextMap = std::map<PropertyText, PropertyText, std::less<>>;

/// Same number of entries and, in key order, identical key and value bytes.
[[nodiscard]] bool text_map_eq(const TextMap& a, const TextMap& b) noexcept;

}  // namespace quillmere::model
