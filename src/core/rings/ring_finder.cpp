// The ring-information entries over the smallest-ring search: fragments found and searched in
// turn, the approximate finder as the fallback, the surplus rings set apart.
#include "quillmere/core/rings/ring_finder.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "rings/ring_search.hpp"

namespace quillmere::core {
namespace {

using ring_search::BondOrder;
using ring_search::grow_to;
using ring_search::is_dative;
using ring_search::never_takes_part;
using ring_search::RingList;
using ring_search::RingView;
using ring_search::Search;
using ring_search::value_error;

// Appends rings `first ..` of the list to `out`; into an empty table (the first fragment with
// rings) in one piece, without the growth of ring-by-ring appends, in the storage the table had.
void append_rings(IndexRows& out, const RingList& rings, std::size_t first) {
  if (!out.empty()) {
    for (std::size_t r = first; r < rings.size(); ++r) out.push_row(rings[r]);
    return;
  }
  auto [offsets, entries] = std::move(out).release();
  const std::size_t base = first == 0 ? 0 : rings.ends[first - 1];
  offsets.assign(1, 0);
  for (std::size_t r = first; r < rings.size(); ++r) offsets.push_back(rings.ends[r] - base);
  entries.assign(rings.entries.begin() + static_cast<std::ptrdiff_t>(base),
                 rings.entries.begin() + static_cast<std::ptrdiff_t>(rings.used()));
  out = IndexRows::from_parts(std::move(offsets), std::move(entries));
}

// Empties the table, keeping its storage for the next molecule's rows.
void empty_keeping_storage(IndexRows& rows) {
  auto [offsets, entries] = std::move(rows).release();
  offsets.clear();
  entries.clear();
  rows = IndexRows::from_parts(std::move(offsets), std::move(entries));
}

Result<void, RingError> mark_extra_rings_computed(model::PropertyStore* store) {
  if (store == nullptr) return {};
  auto r = store->mark_computed(k_extra_rings_key);
  if (!r) return fail(RingError{RingError::MoleculeProperty{std::move(r).error()}});
  return {};
}

Result<void, RingError> remove_extra_rings_key(model::PropertyStore* store) {
  if (store == nullptr) return {};
  auto r = store->remove(k_extra_rings_key);
  if (!r) return fail(RingError{RingError::MoleculeProperty{std::move(r).error()}});
  return {};
}

// Switches off the bonds that take no part, checks the view's entries and counts every atom's
// degree and active degree.
Result<void, RingError> count_degrees(Search& s, const RingGraphView& view, bool include_dative) {
  // Where every bond's id is its position (a topology's always is), a bond's flag answers for it
  // in the degree count below; otherwise the count asks the bond at the entry's position.
  // Most molecules have no bond that takes no part; then every active degree is the full one, and
  // the count below reads no bond of an entry.
  bool ids_are_positions = true, any_left_out = false;
  for (std::size_t p = 0; p < view.bonds.size(); ++p) {
    const model::Bond& bond = view.bonds[p];
    const std::uint64_t b = index(bond.id);
    ids_are_positions = ids_are_positions && b == p;
    const bool left_out = never_takes_part(bond.order) || (is_dative(bond.order) && !include_dative);
    any_left_out = any_left_out || left_out;
    if (b >= view.bond_count()) continue;
    if (left_out) s.active[b] = 0;
  }
  const auto takes_part = [&](std::uint64_t b) {
    const BondOrder o = view.bonds[b].order;
    return !never_takes_part(o) && !(is_dative(o) && !include_dative);
  };
  std::vector<std::int64_t>& full_degree = s.full_degree;
  grow_to(full_degree, view.atom_count);
  // The view's entries are checked here as check_view checks them, in the same order and with the
  // same errors, in the pass that counts the degrees (nothing before it reads an entry). A row too
  // long for the degree is noted on the way and reported after every entry passed, as a pass of its
  // own would.
  bool too_long = false;
  const std::uint64_t bond_count = view.bond_count();
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    const auto row = s.neighbors(a);
    too_long = too_long || row.size() > 2'147'483'647u;
    full_degree[a] = static_cast<std::int64_t>(row.size());
    s.degree[a] = full_degree[a];
    // The range test of a row's entries without a branch each; a row that fails is walked again
    // for its first bad entry, so the error is the one an entry-by-entry test gives. The rows of a
    // topology (the only view whose rows are the build of its bonds) are in range by construction,
    // so only other views' rows are tested.
    if (!view.rows_from_bonds) {
      unsigned out_of_range = 0;
      for (const model::AdjacencyEntry& e : row)
        out_of_range |= static_cast<unsigned>(index(e.neighbor) >= view.atom_count) |
                        static_cast<unsigned>(index(e.bond) >= bond_count);
      if (out_of_range != 0) {
        for (const model::AdjacencyEntry& e : row) QM_TRY_VOID(ring_search::check_entry(view, e));
      }
    }
    if (!any_left_out) continue;
    for (const model::AdjacencyEntry& e : row) {
      if (ids_are_positions ? s.active[index(e.bond)] == 0 : !takes_part(index(e.bond))) --s.degree[a];
    }
  }
  if (too_long) return fail(value_error("atom degree out of range"));
  return {};
}

// Fragments over every neighbour entry, inactive bonds included, numbered by lowest atom: fragment
// f is s.fragment_atoms[s.fragment_begin[f] .. s.fragment_begin[f + 1]), its atoms ascending.
void list_fragments(Search& s, const RingGraphView& view) {
  std::vector<std::uint64_t>& fragment = s.fragment;
  std::vector<std::uint64_t>& fragment_atoms = s.fragment_atoms;
  std::vector<std::uint64_t>& fragment_begin = s.fragment_begin;
  std::vector<std::uint64_t>& stack = s.fragment_stack;
  fragment.assign(view.atom_count, k_no_index);
  fragment_begin.assign(1, 0);
  // Each atom is stacked once and listed once, so both lists are sized up front and written by
  // position.
  grow_to(fragment_atoms, view.atom_count);
  grow_to(stack, view.atom_count);
  for (std::uint64_t start = 0; start < view.atom_count; ++start) {
    if (fragment[start] != k_no_index) continue;
    const std::uint64_t id = fragment_begin.size() - 1;
    std::size_t stacked = 0, size = 0;
    fragment[start] = id;
    stack[stacked++] = start;
    while (stacked > 0) {
      const std::uint64_t a = stack[--stacked];
      ++size;
      for (const model::AdjacencyEntry& e : s.neighbors(a)) {
        const std::uint64_t nb = index(e.neighbor);
        if (fragment[nb] == k_no_index) {
          fragment[nb] = id;
          stack[stacked++] = nb;
        }
      }
    }
    fragment_begin.push_back(fragment_begin.back() + size);
  }
  // The atoms are placed in their fragments' ranges in ascending order, which lists each fragment
  // sorted without sorting it; the stack, done with, holds each fragment's fill cursor.
  const std::size_t fragments = fragment_begin.size() - 1;
  std::copy(fragment_begin.begin(), fragment_begin.begin() + static_cast<std::ptrdiff_t>(fragments), stack.begin());
  for (std::uint64_t a = 0; a < view.atom_count; ++a) fragment_atoms[stack[fragment[a]]++] = a;
}

// The smallest rings of fragment f, added to `out`; surplus rings are set apart. Returns true when
// the search fell back to the approximate rings of the whole graph, which `out` then holds alone.
Result<bool, RingError> search_fragment(Search& s, const RingGraphView& view, std::size_t f,
                                        model::PropertyStore* store, IndexRows* ring_list, SourceRingInfo* state,
                                        RingSearchLists& out) {
  const std::vector<std::int64_t>& full_degree = s.full_degree;
  const std::vector<std::uint64_t>& fragment_atoms = s.fragment_atoms;
  const std::vector<std::uint64_t>& fragment_begin = s.fragment_begin;
  const std::uint64_t size = fragment_begin[f + 1] - fragment_begin[f];
  s.atoms.assign(fragment_atoms.begin() + static_cast<std::ptrdiff_t>(fragment_begin[f]),
                 fragment_atoms.begin() + static_cast<std::ptrdiff_t>(fragment_begin[f + 1]));
  s.done_count = 0;
  s.trim_queue.clear();
  s.trim_head = 0;
  s.fragment_first_ring = s.rings.size();
  std::uint64_t full_sum = 0, active_sum = 0;
  for (std::uint64_t a : s.atoms) {
    if (s.degree[a] < 0) return fail(value_error("active atom degree is negative"));
    full_sum += static_cast<std::uint64_t>(full_degree[a]);
    active_sum += static_cast<std::uint64_t>(s.degree[a]);
    if (s.degree[a] < 2) s.trim_queue.push_back(a);
  }
  if (full_sum % 2 != 0) return fail(value_error("fragment graph has a dangling degree"));
  if (size > 2'147'483'647u) return fail(value_error("fragment atom count out of range"));
  // Cyclomatic numbers are taken in 32-bit arithmetic, as stored counts of the format are.
  const auto full_excess =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(full_sum / 2) - static_cast<std::uint32_t>(size));
  if (full_excess < 0) return false;
  if (active_sum % 2 != 0) return fail(value_error("fragment graph problem when including zero-order bonds"));
  s.begin_fragment();
  QM_TRY_VOID(s.search_fragment_rings());
  if (active_sum > 8'589'934'590ull) return fail(value_error("fragment bond count out of range"));
  const auto expected =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(active_sum / 2) - static_cast<std::uint32_t>(size) + 1u);
  const std::size_t first = s.fragment_first_ring;
  const auto found = [&] { return static_cast<std::int64_t>(s.rings.size() - first); };
  if (found() < expected) QM_TRY_VOID(s.search_missing_rings());
  if (found() < expected) {
    platform::warn(k_ring_fallback_warning.substr(0, k_ring_fallback_warning.size() - 1));
    IndexRows approx = find_rings_approximate(view);
    if (state != nullptr) {
      *state = SourceRingInfo::new_empty(RingFindType::Approximate, 0, 0);
      QM_TRY_VOID(state->store_rings(view.neighbors_source, approx));
    }
    if (ring_list != nullptr) *ring_list = approx;
    out.rings = std::move(approx);
    out.find_type = RingFindType::Approximate;
    return true;
  }
  // The fragment's rings as they go out: its recorded rings, or after a split the kept ones.
  const RingList* kept_rings = &s.rings;
  std::size_t kept_first = first;
  if (found() > expected) {
    // The rings are split where they are; the kept ones, in sorted order, then go out.
    std::vector<RingView>& views = s.ring_views;
    views.clear();
    for (std::size_t r = first; r < s.rings.size(); ++r) views.push_back(s.rings[r]);
    QM_TRY_VOID(ring_search::split_extra_rings(view, views, s.extra_order, s.extra_kept));
    RingList& kept = s.candidates;
    kept.clear();
    for (std::size_t k = 0; k < s.extra_order.size(); ++k) {
      const RingView ring = views[s.extra_order[k].item];
      if (s.extra_kept[k]) {
        kept.push(ring);
      } else {
        out.extra_rings.push_row(ring);
      }
    }
    kept_rings = &kept;
    kept_first = 0;
    out.removed_extra_rings = true;
    QM_TRY_VOID(mark_extra_rings_computed(store));
  }
  if (ring_list != nullptr) {
    for (std::size_t r = kept_first; r < kept_rings->size(); ++r) ring_list->push_row((*kept_rings)[r]);
  }
  append_rings(out.rings, *kept_rings, kept_first);
  return false;
}

thread_local std::uint64_t ring_searches_on_thread = 0;

// The tables of the test of which set-aside rings join the smallest ones, kept per thread.
struct JoinTables {
  IndexRows smallest_bonds;
  std::vector<std::uint32_t> bond_use;
  std::vector<std::uint64_t> holder_begin, holders, next, tested_for, extra_bonds;
  std::vector<std::uint8_t> in_extra;
};

// As `find_rings`, into lists that start empty.
Result<void, RingError> find_rings_into(const RingGraphView& view, bool include_dative, model::PropertyStore* store,
                                        IndexRows* ring_list, SourceRingInfo* state, RingSearchLists& out) {
  ++ring_searches_on_thread;
  const platform::ThreadScratch<Search> lease(view.atom_count > platform::k_kept_atoms);
  Search& s = *lease;
  s.reset(view);
  QM_TRY_VOID(count_degrees(s, view, include_dative));
  QM_TRY_VOID(remove_extra_rings_key(store));
  list_fragments(s, view);
  for (std::size_t f = 0; f + 1 < s.fragment_begin.size(); ++f) {
    if (s.fragment_begin[f + 1] - s.fragment_begin[f] <= 2) continue;
    QM_TRY(const bool approximate, search_fragment(s, view, f, store, ring_list, state, out));
    if (approximate) return {};
  }
  out.find_type = RingFindType::Sssr;
  return {};
}

}  // namespace

std::uint64_t ring_searches_run() noexcept { return ring_searches_on_thread; }

Result<RingSearchLists, RingError> find_rings(const RingGraphView& view, bool include_dative,
                                              model::PropertyStore* store, IndexRows* ring_list,
                                              SourceRingInfo* state) {
  RingSearchLists out;
  QM_TRY_VOID(find_rings_into(view, include_dative, store, ring_list, state, out));
  return out;
}

Result<SourceRingInfo, RingError> find_ring_info(const RingGraphView& view) {
  QM_TRY(RingSearchLists lists, find_rings(view, false));
  SourceRingInfo state = SourceRingInfo::new_empty(lists.find_type, view.atom_count, view.bond_count());
  QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.rings));
  return state;
}

Result<SourceRingInfo, RingError> compute_ring_info(const RingGraphView& view, bool include_dative,
                                                    model::PropertyStore* store) {
  // The lists are the thread's, kept from molecule to molecule: the rings found go into rows already
  // grown, where a molecule's own lists made two blocks and freed them.
  const platform::ThreadScratch<RingSearchLists> lease(view.atom_count > platform::k_kept_atoms);
  RingSearchLists& lists = *lease;
  empty_keeping_storage(lists.rings);
  empty_keeping_storage(lists.extra_rings);
  lists.removed_extra_rings = false;
  lists.find_type = RingFindType::Sssr;
  QM_TRY_VOID(find_rings_into(view, include_dative, store, nullptr, nullptr, lists));
  SourceRingInfo state = SourceRingInfo::new_empty(lists.find_type, view.atom_count, view.bond_count());
  // Rings from the approximate fallback are not a symmetrised smallest set; the state says so.
  const RingFindType stored_type =
      lists.find_type == RingFindType::Approximate ? RingFindType::Approximate : RingFindType::SymmetricSssr;
  if (!lists.removed_extra_rings) {
    QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.rings));
    state.set_find_type(stored_type);
    return state;
  }

  // A ring set apart joins the others when it shares a bond with a smallest ring of its size and
  // holds every bond only that ring has. The test reads the smallest rings alone, so the rings that
  // join are found first and then stored after the others, which leaves the state as adding them
  // one by one would. A pair without a bond fails here as storing would.
  const platform::ThreadScratch<JoinTables> tables(view.bond_count() > platform::k_kept_rows ||
                                                   lists.rings.entries().size() > platform::k_kept_rows);
  // The smallest rings' bonds, into rows kept from molecule to molecule.
  IndexRows& smallest_bonds = tables->smallest_bonds;
  empty_keeping_storage(smallest_bonds);
  std::vector<std::uint64_t>& extra_bonds = tables->extra_bonds;
  QM_TRY_VOID(ring_bond_lists_into(view.neighbors_source, lists.rings, smallest_bonds, extra_bonds));
  const std::uint64_t smallest_count = lists.rings.row_count();
  std::vector<std::uint32_t>& bond_use = tables->bond_use;
  bond_use.assign(view.bond_count(), 0);
  for (std::uint64_t b : smallest_bonds.entries()) ++bond_use[b];
  // Only a smallest ring that shares a bond can take an extra ring in, so each bond names the
  // smallest rings through it, and an extra ring tests those alone, each once: work in the rings
  // around it, not in every ring of the molecule.
  std::vector<std::uint64_t>& holder_begin = tables->holder_begin;
  holder_begin.assign(view.bond_count() + 1, 0);
  for (std::uint64_t b = 0; b < view.bond_count(); ++b) holder_begin[b + 1] = holder_begin[b] + bond_use[b];
  std::vector<std::uint64_t>& holders = tables->holders;
  holders.resize(holder_begin.back());
  {
    std::vector<std::uint64_t>& next = tables->next;
    next.assign(holder_begin.begin(), holder_begin.end() - 1);
    for (std::uint64_t r = 0; r < smallest_count; ++r) {
      for (std::uint64_t b : smallest_bonds.row(r)) holders[next[b]++] = r;
    }
  }
  std::vector<std::uint64_t>& tested_for = tables->tested_for;
  tested_for.assign(smallest_count, k_no_index);
  std::vector<std::uint8_t>& in_extra = tables->in_extra;
  in_extra.assign(view.bond_count(), 0);
  const auto takes_in = [&](std::uint64_t r) {
    const auto ring_bonds = smallest_bonds.row(r);
    if (ring_bonds.size() != extra_bonds.size()) return false;
    // It shares a bond (the caller found one) and must hold every bond only that ring has.
    return std::ranges::all_of(ring_bonds, [&](std::uint64_t b) { return bond_use[b] != 1 || in_extra[b] != 0; });
  };
  // The rings that join are moved to the front of the table of set-aside rings, which the thread's
  // lists hold and nothing reads after this: a molecule can set aside many large rings, and a copy
  // of them would be as large again.
  auto [extra_offsets, extra_entries] = std::move(lists.extra_rings).release();
  const std::uint64_t extra_count = extra_offsets.empty() ? 0 : extra_offsets.size() - 1;
  std::uint64_t joined_rows = 0, joined_entries = 0;
  for (std::uint64_t x = 0; x < extra_count; ++x) {
    const auto extra = std::span<const std::uint64_t>(extra_entries)
                           .subspan(extra_offsets[x], extra_offsets[x + 1] - extra_offsets[x]);
    extra_bonds.clear();
    QM_TRY_VOID(ring_search::append_cycle_bonds(view, extra, extra_bonds));
    for (std::uint64_t b : extra_bonds) in_extra[b] = 1;
    bool joins = false;
    for (std::size_t i = 0; i < extra_bonds.size() && !joins; ++i) {
      const std::uint64_t b = extra_bonds[i];
      for (std::uint64_t h = holder_begin[b]; h < holder_begin[b + 1]; ++h) {
        const std::uint64_t r = holders[h];
        if (tested_for[r] == x) continue;
        tested_for[r] = x;
        if (takes_in(r)) {
          joins = true;
          break;
        }
      }
    }
    for (std::uint64_t b : extra_bonds) in_extra[b] = 0;
    if (!joins) continue;
    // The row moves down over rows that did not join (or stays), never past its own start.
    std::copy(extra.begin(), extra.end(), extra_entries.begin() + static_cast<std::ptrdiff_t>(joined_entries));
    joined_entries += extra.size();
    extra_offsets[++joined_rows] = joined_entries;
  }
  extra_offsets.resize(extra_count == 0 ? 0 : joined_rows + 1);
  extra_entries.resize(joined_entries);
  lists.extra_rings = IndexRows::from_parts(std::move(extra_offsets), std::move(extra_entries));
  QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.rings));
  QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.extra_rings));
  state.set_find_type(stored_type);
  QM_TRY_VOID(remove_extra_rings_key(store));
  return state;
}

Result<std::pair<SourceRingInfo, model::PropertyStore>, RingError> compute_ring_info_with_properties(
    const model::Topology& topology, model::PropertyStore store) {
  QM_TRY(SourceRingInfo state, compute_ring_info(RingGraphView::of(topology), false, &store));
  return std::pair{std::move(state), std::move(store)};
}

Result<SourceRingInfo, RingError> compute_ring_info_for_topology(const model::Topology& topology, bool include_dative) {
  return compute_ring_info(RingGraphView::of(topology), include_dative);
}

}  // namespace quillmere::core
