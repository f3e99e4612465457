// Molecule: constructors that validate their parts, handle copies and the descriptor cache lock.
#include "quillmere/facade/value/molecule.hpp"

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>

#include "runtime/op_errors.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

using errors::OperationError;

namespace {
using model::keys::k_cip_computed;

// Consumers index the member rows by atom and bond, so a molecule's rows are always its own counts.
bool rows_fit(const RingState& rings, std::uint64_t atoms, std::uint64_t bonds) noexcept {
  return rings.atom_members().row_count() == atoms && rings.bond_members().row_count() == bonds;
}
}  // namespace

Result<void, errors::MoleculePropertyError> PropertiesBlock::set_cip_evidence(const PropertyValue& value) {
  return props.insert(PropertyText(k_cip_computed), value);
}

Result<void, errors::MoleculePropertyError> PropertiesBlock::set_computed_cip_evidence(const PropertyValue& value) {
  QM_TRY_VOID(props.mark_computed(k_cip_computed));
  return props.insert(PropertyText(k_cip_computed), value);
}

DescriptorCacheGuard::DescriptorCacheGuard(detail::DescriptorCacheCell& cell)
    : cell_(&cell), lock_(cell.mutex), uncaught_on_entry_(std::uncaught_exceptions()) {}

DescriptorCacheGuard::~DescriptorCacheGuard() {
  // A holder unwound by an exception may have left the cache half filled.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_on_entry_) cell_->poisoned = true;
}

void fill_source_coordinate_dim(CoordinateBlock& c) noexcept {
  if (c.source_coordinate_dim) return;
  if (!c.conformers_3d.empty())
    c.source_coordinate_dim = types::CoordinateDimension::ThreeD;
  else if (!c.conformers_2d.empty())
    c.source_coordinate_dim = types::CoordinateDimension::TwoD;
}

std::shared_ptr<const CoordinateBlock> share_coordinates(CoordinateBlock coordinates) {
  const bool empty = coordinates.conformers_2d.empty() && coordinates.conformers_3d.empty() &&
                     !coordinates.source_coordinate_dim && !coordinates.source_conformer_order;
  if (!empty) return std::make_shared<const CoordinateBlock>(std::move(coordinates));
  // Never destroyed: a molecule given back after static destruction still finds it.
  static const CoordinateBlock* const k_empty = new CoordinateBlock{};
  return std::shared_ptr<const CoordinateBlock>(std::shared_ptr<const void>{}, k_empty);
}

Result<void, OperationError> check_property_list_rows(std::span<const SdfPropertyList> lists, std::uint64_t atom_count,
                                                      std::uint64_t bond_count) {
  for (const SdfPropertyList& list : lists) {
    const bool atoms = list.target == SdfPropertyListTarget::Atom;
    const std::uint64_t expected = atoms ? atom_count : bond_count;
    if (list.values.size() != expected) {
      return fail(OperationError::InvalidPropertyList{
          .target = atoms ? "atom" : "bond", .name = list.name, .values = list.values.size(), .expected = expected});
    }
  }
  return {};
}

Result<void, OperationError> validate_state_parts(const Topology& topology, const CoordinateBlock& coordinates,
                                                  std::span<const SdfPropertyList> lists) {
  if (auto r = coordinates.validate(topology.atom_count()); !r)
    return fail(op_errors::invalid_coordinates(std::move(r).error()));
  return check_property_list_rows(lists, topology.atom_count(), topology.bond_count());
}

detail::DescriptorCacheCell& detail::LazyDescriptorCacheCell::get() const {
  std::uintptr_t word = word_.load(std::memory_order_acquire);
  if (DescriptorCacheCell* cell = cell_of(word)) return *cell;
  auto fresh = std::make_unique<DescriptorCacheCell>();
  const std::uintptr_t mine = reinterpret_cast<std::uintptr_t>(fresh.get()) | (word & k_flag);
  if (word_.compare_exchange_strong(word, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *fresh.release();
  }
  return *cell_of(word);  // another thread made it first; ours is dropped (the flag is not changed here)
}

// Against one empty cache made once: every new molecule asks, and a cache of eighteen entries is
// not worth building for each question.
bool DescriptorQueryCache::empty() const noexcept {
  static const DescriptorQueryCache k_empty{};
  return *this == k_empty;
}

Molecule::Molecule(std::shared_ptr<const MoleculeBlocks> state, DescriptorQueryCache cache, bool poisoned)
    : state_(std::move(state)), cache_(poisoned) {
  if (!cache.empty()) cache_.get().cache = std::move(cache);
}

Molecule::Molecule(std::shared_ptr<const MoleculeBlocks> state) noexcept : state_(std::move(state)) {}

void Molecule::take_unshared_cache(Molecule& source) {
  detail::DescriptorCacheCell* from = source.cache_.find();
  if (from == nullptr) {
    if (detail::DescriptorCacheCell* to = cache_.find()) to->cache = DescriptorQueryCache{};
    return;
  }
  cache_.get().cache = std::move(from->cache);
}

Result<Molecule, OperationError> Molecule::from_parts(Topology topology, CoordinateBlock coordinates,
                                                      PropertiesBlock properties) {
  return assemble(std::move(topology), std::move(coordinates), std::move(properties), core::ReadDerived{}, false);
}

Result<Molecule, OperationError> Molecule::from_record(MoleculeRecord record) {
  return from_parts(std::move(record.topology), std::move(record.coordinates), std::move(record.properties));
}

Result<Molecule, OperationError> Molecule::from_read(core::ReadRecord&& record) {
  PropertiesBlock properties;
  properties.name = std::move(record.name);
  properties.props = std::move(record.props);
  properties.set_sdf_data_fields(std::move(record.sdf_data_fields));
  properties.set_sdf_property_lists(std::move(record.sdf_property_lists));
  return assemble_from(record.topology, record.coordinates, properties, record.derived, true);
}

Result<Molecule, OperationError> Molecule::from_state_blocks(std::shared_ptr<const Topology> topology,
                                                             std::shared_ptr<const CoordinateBlock> coordinates,
                                                             std::shared_ptr<const PropertiesBlock> properties,
                                                             std::shared_ptr<const DerivedCache> derived_cache) {
  QM_ASSERT(topology && coordinates && properties && derived_cache);
  QM_TRY_VOID(validate_state_parts(*topology, *coordinates, properties->sdf_property_lists()));
  QM_TRY_VOID(validate_derived_cache(*derived_cache, topology->atom_count(), topology->bond_count()));
  const auto& rings = derived_cache->rings;
  if (rings && !rows_fit(*rings, topology->atom_count(), topology->bond_count())) {
    DerivedCache fitted = derived_cache->clone();
    fitted.rings->fit_member_rows(topology->atom_count(), topology->bond_count());
    derived_cache = std::make_shared<const DerivedCache>(std::move(fitted));
  }
  auto blocks = std::make_shared<MoleculeBlocks>(MoleculeBlocks{
      .topology = std::move(topology),
      .coordinates = std::move(coordinates),
      .properties = std::move(properties),
      .derived_cache = std::move(derived_cache),
  });
  return Molecule(std::move(blocks));
}

namespace {

// A read's topology, properties and derived cache in one allocation with one shared count: a held
// molecule pays one block header and one count for the three instead of three of each. The blocks
// stay separate values behind their own handles, so a result that replaces one of them shares the
// others as before; what it replaced is freed with the last of the three.
struct ReadBlocks {
  Topology topology;
  PropertiesBlock properties;
  DerivedCache derived_cache;
};

// The read's blocks and the molecule's table of handles to them share one piece of memory too. They
// keep two counts, as they are let go apart (a molecule that replaces one block shares the others
// after the table is gone), so the memory holds both counted parts and is freed with the second:
// a held molecule pays one allocation where it paid two, and its release one free.
class BlocksAndTable {
 public:
  static BlocksAndTable* make();
  [[nodiscard]] void* part(std::size_t at) noexcept { return reinterpret_cast<std::byte*>(this) + at; }
  // Each part gives its room back once; the second frees the memory. The two may end on different
  // threads, as the last handles of each may.
  void give_back() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~BlocksAndTable();
      ::operator delete(this);
    }
  }

 private:
  std::atomic<unsigned> live_{2};
};

// The parts are laid out at the alignment of their handles and counts, which the allocator checks.
constexpr std::size_t k_part_align = alignof(void*);
constexpr std::size_t round_up(std::size_t n) noexcept { return (n + k_part_align - 1) / k_part_align * k_part_align; }
// A counted part is its two counts and its table of virtual calls, the allocator below, and the
// value: this overhead covers the first two (the allocator checks it).
constexpr std::size_t k_part_overhead = 3 * sizeof(void*);
constexpr std::size_t k_read_at = round_up(sizeof(BlocksAndTable));
constexpr std::size_t k_read_room = round_up(sizeof(ReadBlocks) + k_part_overhead);
constexpr std::size_t k_table_at = k_read_at + k_read_room;
constexpr std::size_t k_table_room = round_up(sizeof(MoleculeBlocks) + k_part_overhead);

BlocksAndTable* BlocksAndTable::make() { return ::new (::operator new(k_table_at + k_table_room)) BlocksAndTable; }

// Hands out the room of one part (`Room` bytes at `At`) to the counted value made there.
template <class T, std::size_t At, std::size_t Room>
struct PartAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = PartAllocator<U, At, Room>;
  };
  BlocksAndTable* memory;
  explicit PartAllocator(BlocksAndTable* m) noexcept : memory(m) {}
  template <class U>
  PartAllocator(const PartAllocator<U, At, Room>& o) noexcept : memory(o.memory) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) {
    static_assert(sizeof(T) <= Room && alignof(T) <= k_part_align);
    QM_ASSERT(n == 1);
    return static_cast<T*>(memory->part(At));
  }
  void deallocate(T*, std::size_t) noexcept { memory->give_back(); }
  friend bool operator==(const PartAllocator& a, const PartAllocator& b) noexcept { return a.memory == b.memory; }
};

// The blocks are taken by reference and moved once, into the allocation itself: a topology is
// several row vectors, and every move of it and of the others is paid by every molecule read.
std::shared_ptr<MoleculeBlocks> blocks_in_one_allocation(Topology&& topology, CoordinateBlock&& coordinates,
                                                         PropertiesBlock&& properties, DerivedCache&& cache) {
  std::shared_ptr<const CoordinateBlock> shared_coordinates = share_coordinates(std::move(coordinates));
  BlocksAndTable* memory = BlocksAndTable::make();
  std::shared_ptr<const ReadBlocks> read;
  try {
    read = std::allocate_shared<ReadBlocks>(PartAllocator<ReadBlocks, k_read_at, k_read_room>(memory),
                                            std::move(topology), std::move(properties), std::move(cache));
  } catch (...) {
    // The read's part gave its room back; the table's was never taken.
    memory->give_back();
    throw;
  }
  return std::allocate_shared<MoleculeBlocks>(
      PartAllocator<MoleculeBlocks, k_table_at, k_table_room>(memory),
      MoleculeBlocks{
          .topology = std::shared_ptr<const Topology>(read, &read->topology),
          .coordinates = std::move(shared_coordinates),
          .properties = std::shared_ptr<const PropertiesBlock>(read, &read->properties),
          .derived_cache = std::shared_ptr<const DerivedCache>(read, &read->derived_cache),
      });
}
}  // namespace

// Inlined into both callers: `assemble` compiles as it did with this as its own body.
[[gnu::always_inline]] inline Result<Molecule, OperationError> Molecule::assemble_from(Topology& topology,
                                                                                       CoordinateBlock& coordinates,
                                                                                       PropertiesBlock& properties,
                                                                                       core::ReadDerived& derived,
                                                                                       bool one_allocation) {
  // Readers grow their rows from a size estimate; a held molecule keeps them for its whole life, so
  // the spare capacity is given back once, here (keeping the validation mark the reader left).
  if (one_allocation) topology.shrink_rows_to_fit();
  fill_source_coordinate_dim(coordinates);
  QM_TRY_VOID(validate_state_parts(topology, coordinates, properties.sdf_property_lists()));
  DerivedCache cache;
  if (derived.valence) {
    cache.valence = ValenceAssignment{derived.valence->explicit_valence, derived.valence->implicit_hydrogens};
    cache.validity_bit = cache.validity_bit | k_state_valence;
  }
  if (derived.rings && derived.rings->initialized()) {
    cache.rings = std::move(derived.rings);
    cache.validity_bit = cache.validity_bit | k_state_rings;
  }
  QM_TRY_VOID(validate_derived_cache(cache, topology.atom_count(), topology.bond_count()));
  if (cache.rings) cache.rings->fit_member_rows(topology.atom_count(), topology.bond_count());
  // The callers hand their parts over, so the rows copied out above leave their storage for the
  // thread's next read.
  if (derived.valence) core::keep_valence_rows(std::move(*derived.valence));
  if (!one_allocation) {
    auto blocks = std::make_shared<MoleculeBlocks>(MoleculeBlocks{
        .topology = std::make_shared<const Topology>(std::move(topology)),
        .coordinates = share_coordinates(std::move(coordinates)),
        .properties = std::make_shared<const PropertiesBlock>(std::move(properties)),
        .derived_cache = std::make_shared<const DerivedCache>(std::move(cache)),
    });
    return Molecule(std::move(blocks));
  }
  return Molecule(
      blocks_in_one_allocation(std::move(topology), std::move(coordinates), std::move(properties), std::move(cache)));
}

Result<Molecule, OperationError> Molecule::assemble(Topology topology, CoordinateBlock coordinates,
                                                    PropertiesBlock properties, core::ReadDerived derived,
                                                    bool one_allocation) {
  return assemble_from(topology, coordinates, properties, derived, one_allocation);
}

Result<Molecule, OperationError> Molecule::from_read_parts(Topology&& topology, CoordinateBlock&& coordinates,
                                                           PropertiesBlock&& properties, core::ReadDerived&& derived) {
  return assemble_from(topology, coordinates, properties, derived, true);
}

Result<Molecule, OperationError> Molecule::from_decoded_blocks(Topology&& topology, CoordinateBlock&& coordinates,
                                                               PropertiesBlock&& properties,
                                                               DerivedCache&& derived_cache) {
  const std::uint64_t atoms = topology.atom_count();
  const std::uint64_t bonds = topology.bond_count();
  QM_TRY_VOID(validate_derived_cache(derived_cache, atoms, bonds));
  QM_TRY_VOID(validate_state_parts(topology, coordinates, properties.sdf_property_lists()));
  // The cache is this molecule's own, so its rows are fitted in place rather than in a copy.
  if (derived_cache.rings && !rows_fit(*derived_cache.rings, atoms, bonds))
    derived_cache.rings->fit_member_rows(atoms, bonds);
  return Molecule(blocks_in_one_allocation(std::move(topology), std::move(coordinates), std::move(properties),
                                           std::move(derived_cache)));
}

Molecule Molecule::clone_handle() const {
  DescriptorQueryCache copy;
  bool poisoned = cache_poisoned();
  if (detail::DescriptorCacheCell* cell = cache_.find()) {
    std::lock_guard lock(cell->mutex);
    copy = cell->cache;
    poisoned = poisoned || cell->poisoned;
  }
  return Molecule(state_, std::move(copy), poisoned);
}

std::optional<DescriptorCacheGuard> Molecule::lock_descriptor_cache() const {
  if (cache_poisoned()) return std::nullopt;
  detail::DescriptorCacheCell& cell = cache_.get();
  DescriptorCacheGuard guard(cell);
  if (cell.poisoned) return std::nullopt;  // the guard releases the lock without touching the flag
  return guard;
}

MoleculeView clone_view_state(const MoleculeView& view) {
  if (const auto* owned = std::get_if<std::shared_ptr<const MoleculeBlocks>>(&view)) return *owned;
  const BorrowedMoleculeParts& b = std::get<BorrowedMoleculeParts>(view);
  QM_ASSERT(b.topology && b.coordinates && b.properties);
  auto cache = std::make_shared<DerivedCache>();
  if (b.valence) {
    cache->valence = *b.valence;
    cache->validity_bit = cache->validity_bit | k_state_valence;
  }
  if (b.rings) {
    cache->rings = *b.rings;
    cache->validity_bit = cache->validity_bit | k_state_rings;
  }
  return std::make_shared<const MoleculeBlocks>(MoleculeBlocks{
      .topology = std::make_shared<const Topology>(b.topology->clone()),
      .coordinates = share_coordinates(*b.coordinates),
      .properties = std::make_shared<const PropertiesBlock>(b.properties->clone()),
      .derived_cache = std::move(cache),
  });
}

Result<Molecule, OperationError> read_descriptor_query_cache(const Molecule& molecule, bool keep_cache,
                                                             std::string_view method) {
  auto poisoned = [&] {
    return op_errors::operation_contract(method, "descriptor_query_cache", "descriptor query cache is poisoned",
                                         BlockSet{}, k_block_topology);
  };
  if (molecule.cache_poisoned()) return fail(poisoned());
  DescriptorQueryCache copy;
  if (detail::DescriptorCacheCell* cell = molecule.cache_.find()) {
    std::lock_guard lock(cell->mutex);
    if (cell->poisoned) return fail(poisoned());
    if (keep_cache) copy = cell->cache;
  }
  return Molecule(molecule.state_, std::move(copy), false);
}

}  // namespace quillmere::facade
