// Property store operations and the computed-key bookkeeping.
#include "quillmere/model/property_store.hpp"

#include <algorithm>
#include <limits>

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

}  // namespace

void NonComputedEntries::iterator::skip() noexcept {
  while (cur_ != end_ && ((skip_list_key_ && cur_->key == k_computed_props_key) || lists(skip_keys_, cur_->key.view()))) {
    ++cur_;
  }
}

PropertyStore::Slot PropertyStore::find_slot(std::string_view key) const noexcept {
  auto it = std::ranges::lower_bound(sorted_, key, std::less<>{},
                                     [this](std::uint32_t i) { return entries_[i].key.view(); });
  auto pos = static_cast<std::size_t>(it - sorted_.begin());
  return {pos, it != sorted_.end() && entries_[*it].key == key};
}

const PropertyValue* PropertyStore::get(std::string_view key) const noexcept {
  Slot s = find_slot(key);
  return s.found ? &entries_[sorted_[s.sorted_pos]].value : nullptr;
}

PropertyValue* PropertyStore::find_mut(std::string_view key) noexcept {
  Slot s = find_slot(key);
  return s.found ? &entries_[sorted_[s.sorted_pos]].value : nullptr;
}

Result<void, errors::MoleculePropertyError> PropertyStore::insert(PropertyText key, PropertyValue value) {
  if (key.empty()) return fail(empty_key_error());
  Slot s = find_slot(key.view());
  if (s.found) {
    entries_[sorted_[s.sorted_pos]].value = std::move(value);
    return {};
  }
  QM_ASSERT(entries_.size() < std::numeric_limits<std::uint32_t>::max());  // rows are indexed by u32
  // Computed values come as a pair (the key and the list naming it), so the first entry makes room
  // for the second.
  if (entries_.empty()) {
    entries_.reserve(2);
    sorted_.reserve(2);
  }
  entries_.push_back({std::move(key), std::move(value)});
  sorted_.insert(sorted_.begin() + static_cast<std::ptrdiff_t>(s.sorted_pos),
                 static_cast<std::uint32_t>(entries_.size() - 1));
  return {};
}

void PropertyStore::erase_key(std::string_view key) {
  Slot s = find_slot(key);
  if (!s.found) return;
  std::uint32_t gone = sorted_[s.sorted_pos];
  sorted_.erase(sorted_.begin() + static_cast<std::ptrdiff_t>(s.sorted_pos));
  entries_.erase(entries_.begin() + gone);
  for (std::uint32_t& i : sorted_) i -= i > gone ? 1 : 0;
}

Result<std::vector<PropertyText>*, errors::PropertyValueError> PropertyStore::computed_list_mut() {
  PropertyValue* v = find_mut(k_computed_props_key);
  if (v == nullptr) return nullptr;
  auto* list = std::get_if<std::vector<PropertyText>>(&v->storage());
  if (list == nullptr) return fail(list_kind_error(v->kind()));
  return list;
}

Result<std::optional<std::span<const PropertyText>>, errors::PropertyValueError>
PropertyStore::find_computed_list() const {
  const PropertyValue* v = get(k_computed_props_key);
  if (v == nullptr) return std::nullopt;
  const auto* list = v->as_string_vector();
  if (list == nullptr) return fail(list_kind_error(v->kind()));
  return std::span<const PropertyText>(*list);
}

Result<void, errors::MoleculePropertyError> PropertyStore::mark_computed(std::string_view key) {
  if (key.empty()) return fail(empty_key_error());
  auto list = computed_list_mut();
  if (!list) return fail(wrap_list_error(std::move(list).error()));
  if (*list == nullptr) {
    // The list entry is created here, so it takes its place in insertion order now.
    return insert(PropertyText(k_computed_props_key), PropertyValue::of_string_vector({PropertyText(key)}));
  }
  if (!lists(**list, key)) (*list)->emplace_back(key);
  return {};
}

Result<void, errors::MoleculePropertyError> PropertyStore::set_computed(PropertyText key, PropertyValue value) {
  QM_TRY_VOID(mark_computed(key.view()));
  return insert(std::move(key), std::move(value));
}

Result<void, errors::MoleculePropertyError> PropertyStore::clear_computed() {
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
  if (entries_.empty()) return {};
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
  return NonComputedEntries(entries_, skip, list->has_value());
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
