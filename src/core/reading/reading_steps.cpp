#include "quillmere/core/reading/read_pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "aromaticity/kekule_search.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {

RemoveHsParams reading_removal_params(bool sanitize) {
  RemoveHsParams p;
  p.remove_degree_zero = false;
  p.remove_higher_degrees = false;
  p.remove_only_h_neighbors = false;
  p.remove_isotopes = false;
  p.remove_and_track_isotopes = false;
  p.remove_dummy_neighbors = false;
  p.remove_defining_bond_stereo = false;
  p.remove_with_query = false;
  p.remove_hydrides = false;
  p.remove_nontetrahedral_neighbors = false;
  p.remove_with_wedged_bond = true;
  p.remove_mapped = true;
  p.remove_in_sgroups = true;
  p.show_warnings = true;
  p.remove_nonimplicit = true;
  p.update_explicit_count = true;
  p.sanitize = sanitize;
  return p;
}

Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record, bool sanitize,
                                                                          bool remove_hydrogens) {
  return remove_hydrogens_or_sanitize(record, ReadingSteps{.sanitize = sanitize,
                                                           .remove_hydrogens = remove_hydrogens,
                                                           .removal = reading_removal_params(sanitize),
                                                           .store_aromatic_count = true});
}

Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ReadRecord& record,
                                                                          const ReadingSteps& steps) {
  ReadingStepsOutput out;
  if (steps.remove_hydrogens) {
    RemoveHsParams removal = steps.removal;
    removal.sanitize = steps.sanitize;
    // Most reads hold no hydrogen atom: nothing is removed, and the steps work on the record's rows
    // where they are.
    if (!has_hydrogen_atom(record.topology)) {
      auto kept = remove_hydrogens_from_hydrogen_free(record.topology, record.coordinates, record.props, removal);
      if (!kept) return fail(ReadingStepError(std::move(kept).error()));
      out.valence = std::move(kept->valence);
      out.rings = std::move(kept->ring_info);
      out.sanitized = steps.sanitize;
      return out;
    }
    // The read keeps no map of the removal.
    auto removed = remove_hydrogens_unmapped(std::move(record.topology), std::move(record.coordinates),
                                             std::move(record.props), removal);
    if (!removed) return fail(ReadingStepError(std::move(removed).error()));
    record.topology = std::move(removed->topology);
    record.coordinates = std::move(removed->coordinates);
    record.props = std::move(removed->properties);
    out.valence = std::move(removed->valence);
    out.rings = std::move(removed->ring_info);
    out.sanitized = steps.sanitize;
    return out;
  }
  if (!steps.sanitize) return out;

  // A failed read drops the record, so the driver works on its topology instead of a copy.
  auto outcome = sanitize_topology(std::move(record.topology), SanitizeOperations::all());
  if (!outcome) return fail(ReadingStepError(std::move(outcome).error()));
  record.topology = std::move(outcome->topology);
  out.valence = outcome->checked_valences ? std::move(outcome->checked_valences) : std::move(outcome->lenient_valences);
  out.rings = std::move(outcome->ring_info);
  out.sanitized = true;
  if (!steps.store_aromatic_count) return out;
  if (auto r = record.props.clear_computed(); !r) return fail(ReadingStepError(std::move(r).error()));
  if (outcome->aromatic_ring_count) {
    const std::uint64_t count = *outcome->aromatic_ring_count;
    // A count no Int can hold is refused rather than wrapped.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return fail(ReadingStepError(errors::SanitizeError::Aromaticity{
          .stage = errors::SanitizeStage::SetAromaticity,
          .source = errors::AromaticityError::IntegerOverflow{.field = "source numArom int"}}));
    if (auto r = record.props.set_computed(model::PropertyText(model::keys::k_num_arom),
                                           model::PropertyValue::of_int(static_cast<std::int32_t>(count)));
        !r)
      return fail(ReadingStepError(std::move(r).error()));
  }
  return out;
}

namespace {

[[nodiscard]] bool has_kekule_marks(const model::Bond& bond) noexcept {
  if (bond.rare_fields.empty()) return false;  // no block, no properties
  const model::PropertyStore& props = bond.properties();
  return !props.empty() &&
         (props.get(model::keys::k_written_single) != nullptr || props.get(detail::k_kekule_double) != nullptr);
}

[[nodiscard]] bool has_written_single_marks(const model::Topology& t) noexcept {
  return std::ranges::any_of(t.bonds(), has_kekule_marks);
}

// The marks of bonds at a dummy that the Kekule step keeps single or makes double (the SMILES
// reader's of bonds written "-", and those placed below) are for the Kekule step only. Found
// through the read-only rows: taking a bond to change it clears the topology's validation mark.
void drop_written_single_marks(model::Topology& t) {
  for (const model::Bond& bond : t.bonds()) {
    if (!has_kekule_marks(bond)) continue;
    t.edit_bond_properties(bond.id, [](model::PropertyStore& props) {
      for (std::string_view key : {model::keys::k_written_single, detail::k_kekule_double}) {
        if (props.get(key) == nullptr) continue;
        auto removed = props.remove(key);
        QM_ASSERT(removed.has_value());  // the key is not empty
      }
    });
  }
}

void mark_bond(model::Topology& t, BondId b, std::string_view key) {
  if (t.bond(b).properties().get(key) != nullptr) return;
  auto r = t.edit_bond_properties(b, [&](model::PropertyStore& props) {
    return props.insert(model::PropertyText(key), model::PropertyValue::of_int(1));
  });
  QM_ASSERT(r.has_value());  // a non-empty key
}

[[nodiscard]] bool bond_is_aromatic(const model::Bond& b) noexcept {
  return b.is_aromatic || b.order == types::BondOrder::Aromatic;
}

// What a text says where a Kekule form could take it back: which atoms other than "*" are
// lowercase and how many hydrogens a bracket atom holds, whether a bond between atoms other than
// "*" is aromatic, and at "*" that a bond written "-" is single and one left implicit is aromatic
// or single (a double bond there is written "=", an aromatic one between two "*" ":").
enum class BondMark : std::uint8_t { Open, Plain, Aromatic, Single, NotDouble };

struct TextMarking {
  std::vector<std::int8_t> atoms;       // -1: "*"; else lowercase or not
  std::vector<std::int16_t> hydrogens;  // -1: not a bracket atom
  std::vector<BondMark> bonds;
};

[[nodiscard]] TextMarking text_marking(const model::Topology& t) {
  TextMarking m{.atoms = std::vector<std::int8_t>(t.atom_count(), -1),
                .hydrogens = std::vector<std::int16_t>(t.atom_count(), -1),
                .bonds = std::vector<BondMark>(t.bond_count(), BondMark::Open)};
  for (const model::Atom& a : t.atoms()) {
    if (a.element.is_dummy()) continue;
    m.atoms[index(a.id)] = a.properties.is_aromatic ? 1 : 0;
    if (a.properties.no_implicit) m.hydrogens[index(a.id)] = a.properties.explicit_hydrogens;
  }
  for (const model::Bond& b : t.bonds()) {
    const bool at_dummy = t.atom(b.begin).element.is_dummy() || t.atom(b.end).element.is_dummy();
    BondMark& mark = m.bonds[index(b.id)];
    if (bond_is_aromatic(b)) {
      mark = BondMark::Aromatic;
    } else if (b.order != types::BondOrder::Single && b.order != types::BondOrder::Double) {
      // "#" and the other orders are written whatever the bond's aromatic flag: perception may flag
      // a triple bond in an aromatic ring, and its text says nothing of that.
      mark = BondMark::Open;
    } else if (!at_dummy) {
      mark = BondMark::Plain;
    } else if (b.order == types::BondOrder::Single) {
      const bool written = !b.properties().empty() && b.properties().get(model::keys::k_written_single) != nullptr;
      const bool both = t.atom(b.begin).element.is_dummy() && t.atom(b.end).element.is_dummy();
      mark = written || both ? BondMark::Single : BondMark::NotDouble;
    }
  }
  return m;
}

[[nodiscard]] bool gives_marking(const SanitizeOutcome& outcome, const TextMarking& m) noexcept {
  const model::Topology& t = outcome.topology;
  const ValenceRows* rows = outcome.checked_valences   ? &*outcome.checked_valences
                            : outcome.lenient_valences ? &*outcome.lenient_valences
                                                       : nullptr;
  for (const model::Atom& a : t.atoms()) {
    const std::uint64_t i = index(a.id);
    const std::int8_t want = m.atoms[i];
    if (want >= 0 && a.properties.is_aromatic != (want == 1)) return false;
    if (m.hydrogens[i] < 0) continue;
    std::int32_t h = a.properties.explicit_hydrogens;
    if (!a.properties.no_implicit) {
      if (rows == nullptr || i >= rows->implicit_hydrogens.size()) return false;
      h += rows->implicit_hydrogens[i];
    }
    if (h != m.hydrogens[i]) return false;
  }
  for (const model::Bond& b : t.bonds()) {
    const bool aromatic = bond_is_aromatic(b);
    switch (m.bonds[index(b.id)]) {
      case BondMark::Open:
        break;
      case BondMark::Plain:
        if (aromatic) return false;
        break;
      case BondMark::Aromatic:
        if (!aromatic) return false;
        break;
      case BondMark::Single:
        if (aromatic || b.order != types::BondOrder::Single) return false;
        break;
      case BondMark::NotDouble:
        if (!aromatic && b.order != types::BondOrder::Single) return false;
        break;
    }
  }
  return true;
}

// The read sanitized as `finish_read_record` sanitizes it; nullopt when it does not sanitize.
[[nodiscard]] std::optional<SanitizeOutcome> sanitized_as_read(const model::Topology& t) {
  auto outcome = sanitize_topology(t, SanitizeOperations::all());
  if (outcome) return *std::move(outcome);
  if (!has_written_single_marks(t)) return std::nullopt;
  model::Topology unmarked = t.clone();
  drop_written_single_marks(unmarked);
  outcome = sanitize_topology(std::move(unmarked), SanitizeOperations::all());
  if (!outcome) return std::nullopt;
  return *std::move(outcome);
}

// Whether the read, sanitized as `finish_read_record` sanitizes it, perceives the text's marking
// again; nullopt when it does not sanitize.
[[nodiscard]] std::optional<bool> perceives_marking(const model::Topology& t, const TextMarking& m) {
  auto outcome = sanitized_as_read(t);
  if (!outcome) return std::nullopt;
  return gives_marking(*outcome, m);
}

[[nodiscard]] std::vector<AtomId> dummies_beside_aromatic_atoms(const model::Topology& t) {
  std::vector<AtomId> dummies;
  for (const model::Atom& a : t.atoms()) {
    if (!a.element.is_dummy()) continue;
    const bool beside = std::any_of(t.neighbors(a.id).begin(), t.neighbors(a.id).end(), [&](const auto& e) {
      return !t.atom(e.neighbor).element.is_dummy() && t.atom(e.neighbor).properties.is_aromatic;
    });
    if (beside) dummies.push_back(a.id);
  }
  return dummies;
}

// A dummy in a ring with an aromatic neighbour, and the bonds at which it may take a double bond.
struct DummyChoices {
  AtomId atom;
  std::vector<BondId> bonds;  // by the rank of the atom across the bond
};

constexpr std::uint32_t k_max_dummy_tries = 256;

// Each of the reader's own tries with dummies (a placement, the text read again) runs the Kekule
// step once more, and with many dummies in a large aromatic system one run can take thousands of
// searches: the tries of one read share this many, about one system's full question enumeration.
// Once spent, they end as they do when they find nothing, and the read stays as it is.
constexpr std::uint64_t k_max_try_searches = k_max_question_searches;

// Each try also sanitizes the whole molecule, whatever its searches: one large system with dummies
// searches once per try, and its tries at full size made the read quadratic in its length. A try
// costs the molecule's atoms and bonds beyond the first `k_small_try`, so that the tries of a
// molecule up to that size run as they did, and the tries of one read share this much of that
// cost: a larger molecule gets fewer tries, and a read's tries take about fixed time.
constexpr std::uint64_t k_small_try = 128;
constexpr std::uint64_t k_max_try_work = std::uint64_t{k_max_dummy_tries} * k_small_try;

class TryBudget {
 public:
  TryBudget() noexcept : start_(kekule_searches_run()) {}
  [[nodiscard]] bool spent() const noexcept {
    return work_ >= k_max_try_work || kekule_searches_run() - start_ >= k_max_try_searches;
  }
  // Counts one try on `t`, before it runs.
  void charge(const model::Topology& t) noexcept {
    const std::uint64_t size = t.atom_count() + t.bond_count();
    work_ += size > k_small_try ? size - k_small_try : 0;
  }

 private:
  std::uint64_t start_;
  std::uint64_t work_ = 0;
};

// Tries the placements of the dummies' double bonds on `read` in that order and gives the first
// that `accepts` takes (the chosen bonds single, marked to be made double, the other choices
// marked to stay single), or nullopt when none does within the tries and `budget`.
template <class Accepts>
[[nodiscard]] std::optional<model::Topology> first_placement(const model::Topology& read, TryBudget& budget,
                                                             Accepts&& accepts) {
  if (budget.spent()) return std::nullopt;
  const auto open = [&](AtomId a) {
    const model::Atom& atom = read.atom(a);
    if (atom.properties.is_aromatic) return true;
    return std::any_of(read.neighbors(a).begin(), read.neighbors(a).end(),
                       [&](const auto& e) { return bond_is_aromatic(read.bond(e.bond)); });
  };
  const std::vector<AtomId> dummies = dummies_beside_aromatic_atoms(read);
  const std::uint64_t n = read.atom_count();
  std::vector<std::uint32_t> ranks(n);
  {
    const std::vector<std::uint8_t> atom_mask(n, 1);
    const std::vector<std::uint8_t> bond_mask(read.bond_count(), 1);
    const ValenceRows rows{.explicit_valence = std::vector<std::int32_t>(n, 0),
                           .implicit_hydrogens = std::vector<std::int32_t>(n, 0)};
    auto ranked = rank_masked_atoms(read, {.atom_mask = atom_mask, .bond_mask = bond_mask},
                                    {.break_ties = true, .include_isotopes = true, .include_atom_maps = true}, rows);
    if (!ranked) return std::nullopt;
    ranks = *std::move(ranked);
  }
  std::vector<DummyChoices> choices;
  for (AtomId d : dummies) {
    DummyChoices c{.atom = d, .bonds = {}};
    std::vector<std::pair<std::uint32_t, BondId>> found;
    for (const auto& e : read.neighbors(d)) {
      const model::Bond& b = read.bond(e.bond);
      if (read.atom(e.neighbor).element.is_dummy() || !open(e.neighbor)) continue;
      if (b.order != types::BondOrder::Single && !bond_is_aromatic(b)) continue;
      if (!b.properties().empty() && b.properties().get(model::keys::k_written_single) != nullptr) continue;
      found.emplace_back(ranks[index(e.neighbor)], e.bond);
    }
    if (found.empty()) continue;
    std::ranges::sort(found);
    for (const auto& [rank, b] : found) c.bonds.push_back(b);
    choices.push_back(std::move(c));
  }
  if (choices.empty()) return std::nullopt;
  std::ranges::sort(choices, [&](const DummyChoices& a, const DummyChoices& b) {
    return ranks[index(a.atom)] < ranks[index(b.atom)];
  });

  const std::size_t q = choices.size();
  std::uint32_t tries = 0;
  std::vector<std::size_t> chosen(q, 0);  // per dummy: 0 for no double bond, else 1 + its bond's position
  // Tries every placement with `k` dummies doubled: the subsets in order, then the bonds of each.
  const auto try_placements = [&](std::size_t k) -> std::optional<model::Topology> {
    std::vector<std::uint8_t> pick(q, 0);
    std::fill(pick.begin(), pick.begin() + static_cast<std::ptrdiff_t>(k), 1);
    do {
      std::vector<std::size_t> doubled;
      for (std::size_t i = 0; i < q; ++i) {
        if (pick[i]) doubled.push_back(i);
      }
      std::fill(chosen.begin(), chosen.end(), 0);
      for (std::size_t i : doubled) chosen[i] = 1;
      while (true) {
        if (++tries > k_max_dummy_tries || budget.spent()) return std::nullopt;
        budget.charge(read);
        model::Topology t = read.clone();
        for (std::size_t i = 0; i < q; ++i) {
          for (std::size_t j = 0; j < choices[i].bonds.size(); ++j) {
            const BondId b = choices[i].bonds[j];
            t.mutable_bond_field(b, &model::Bond::order) = types::BondOrder::Single;
            t.mutable_bond_field(b, &model::Bond::is_aromatic) = false;
            mark_bond(t, b, chosen[i] == j + 1 ? detail::k_kekule_double : model::keys::k_written_single);
          }
        }
        if (accepts(t)) return t;
        // The next bond choice of the doubled dummies, the last dummy fastest.
        std::size_t pos = doubled.size();
        while (pos > 0) {
          const std::size_t i = doubled[pos - 1];
          if (chosen[i] < choices[i].bonds.size()) {
            ++chosen[i];
            break;
          }
          chosen[i] = 1;
          --pos;
        }
        if (pos == 0) break;
      }
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return std::nullopt;
  };
  for (std::size_t k = 0; k <= q && tries <= k_max_dummy_tries; ++k) {
    if (auto t = try_placements(k)) return t;
  }
  return std::nullopt;
}

// With dummies, which atoms perception marks aromatic follows where the Kekule form puts their
// double bonds, and the aromatic text cannot say where ("*1cc*cc1" is aromatic with both dummies
// doubled, `*1=CC=*C=C1`, but the Kekule step gives the double bonds to the carbons, and
// `*1C=C*C=C1` is not). Where the Kekule form chosen does not perceive the text's own marking,
// the dummies' double bonds are placed by hand, fewest first and by rank, each dummy at one of
// its bonds into the aromatic part or at none, and the first placement that perceives the marking
// is kept; the molecule a canonical text was written from is one such placement. With none
// (within a fixed number of tries and `budget`), the read stays as it was. Returns the placement's
// topology.
[[nodiscard]] std::optional<model::Topology> placement_for_marking(const model::Topology& read, TryBudget& budget) {
  if (dummies_beside_aromatic_atoms(read).empty()) return std::nullopt;
  const TextMarking marking = text_marking(read);
  const std::optional<bool> today = perceives_marking(read, marking);
  if (!today || *today) return std::nullopt;
  return first_placement(read, budget,
                         [&](const model::Topology& t) { return perceives_marking(t, marking).value_or(false); });
}

[[nodiscard]] bool has_aromatic_bond_to_real_atom(const model::Topology& t, AtomId a) noexcept {
  return std::any_of(t.neighbors(a).begin(), t.neighbors(a).end(), [&](const auto& e) {
    const model::Atom& n = t.atom(e.neighbor);
    return bond_is_aromatic(t.bond(e.bond)) && n.properties.is_aromatic && !n.element.is_dummy();
  });
}

// A sanitized read as the reader takes its aromatic text again. "*" is never lowercase, and the
// writer leaves an aromatic bond between "*" and an aromatic atom implicit (read single) unless
// that atom has no other aromatic bond to a real atom, or the dummy is not aromatic (then ":");
// a single bond between two aromatic atoms is written "-", and one between two dummies ":" when
// aromatic.
[[nodiscard]] model::Topology as_read_again(const model::Topology& sanitized) {
  model::Topology t = sanitized.clone();
  // The first read's marks are still on its bonds, and a text read again has only its own: kept,
  // they steered the Kekule step and the placement as the text does not.
  drop_written_single_marks(t);
  for (const model::Bond& b : sanitized.bonds()) {
    // "#" and the other orders read back as written, with no aromatic flag, wherever they are.
    if (b.order != types::BondOrder::Single && b.order != types::BondOrder::Double &&
        b.order != types::BondOrder::Aromatic) {
      if (b.is_aromatic) t.mutable_bond_field(b.id, &model::Bond::is_aromatic) = false;
      continue;
    }
    const model::Atom& x = sanitized.atom(b.begin);
    const model::Atom& y = sanitized.atom(b.end);
    if (x.element.is_dummy() == y.element.is_dummy()) continue;
    const bool aromatic_ends = x.properties.is_aromatic && y.properties.is_aromatic;
    if (bond_is_aromatic(b)) {
      if (!aromatic_ends || !has_aromatic_bond_to_real_atom(sanitized, x.element.is_dummy() ? y.id : x.id)) continue;
      t.mutable_bond_field(b.id, &model::Bond::order) = types::BondOrder::Single;
      t.mutable_bond_field(b.id, &model::Bond::is_aromatic) = false;
    } else if (b.order == types::BondOrder::Single && aromatic_ends) {
      mark_bond(t, b.id, model::keys::k_written_single);
    }
  }
  for (const model::Atom& a : sanitized.atoms()) {
    if (a.element.is_dummy() && a.properties.is_aromatic)
      t.mutable_atom_field(a.id, &model::AtomProperties::is_aromatic) = false;
  }
  return t;
}

[[nodiscard]] bool same_perception(const model::Topology& a, const model::Topology& b) noexcept {
  if (a.atom_count() != b.atom_count() || a.bond_count() != b.bond_count()) return false;
  for (const model::Atom& x : a.atoms()) {
    if (x.properties.is_aromatic != b.atom(x.id).properties.is_aromatic) return false;
  }
  for (const model::Bond& x : a.bonds()) {
    const model::Bond& y = b.bond(x.id);
    if (bond_is_aromatic(x) != bond_is_aromatic(y) || (!bond_is_aromatic(x) && x.order != y.order)) return false;
  }
  return true;
}

// `sanitized`'s text read again, before sanitizing (and what it sanitizes to in `sanitized_again`);
// nullopt where it does not sanitize.
[[nodiscard]] std::optional<model::Topology> read_again(const model::Topology& sanitized,
                                                        model::Topology* sanitized_again, TryBudget& budget) {
  model::Topology again = as_read_again(sanitized);
  if (std::optional<model::Topology> placed = placement_for_marking(again, budget)) again = *std::move(placed);
  // A placement cut short by the budget is not the read's own: nothing is read again then.
  if (budget.spent()) return std::nullopt;
  auto outcome = sanitized_as_read(again);
  if (!outcome) return std::nullopt;
  *sanitized_again = std::move(outcome->topology);
  return again;
}

// With dummies at aromatic atoms, the read may perceive aromatic atoms that no Kekule form of the
// molecule gives ("c1cs-2*3ccc3c2cc1"), so its own aromatic text reads as another molecule. Such a
// read ends as its text reads again, where that is stable (its text reads as itself once more);
// otherwise it stays, as it does once `budget` is spent. Returns the topology to read instead.
[[nodiscard]] std::optional<model::Topology> stable_reread(const model::Topology& read, TryBudget& budget) {
  if (dummies_beside_aromatic_atoms(read).empty() || budget.spent()) return std::nullopt;
  auto first = sanitized_as_read(read);
  if (!first) return std::nullopt;
  model::Topology second;
  std::optional<model::Topology> again = read_again(first->topology, &second, budget);
  if (!again || same_perception(first->topology, second)) return std::nullopt;
  model::Topology third;
  if (!read_again(second, &third, budget) || !same_perception(second, third) || budget.spent()) return std::nullopt;
  return again;
}

// Each atom's hydrogens, its own and implicit.
[[nodiscard]] std::vector<std::int32_t> hydrogen_counts(const model::Topology& t, const ValenceRows& rows) {
  std::vector<std::int32_t> h(t.atom_count(), 0);
  for (const model::Atom& a : t.atoms()) {
    const std::uint64_t i = index(a.id);
    h[i] = a.properties.explicit_hydrogens +
           (a.properties.no_implicit || i >= rows.implicit_hydrogens.size() ? 0 : rows.implicit_hydrogens[i]);
  }
  return h;
}

// Whether a Kekule text of `kekule` reads back as the molecule of `hydrogens`: no atom of it is
// lowercase and every bond at "*" is written as it is, so the read is its plain sanitize.
[[nodiscard]] bool reads_back_as(const model::Topology& kekule, const model::Topology& molecule,
                                 const std::vector<std::int32_t>& hydrogens) {
  auto outcome = sanitize_topology(kekule, SanitizeOperations::all());
  if (!outcome || !same_perception(outcome->topology, molecule)) return false;
  const ValenceRows* rows = outcome->checked_valences   ? &*outcome->checked_valences
                            : outcome->lenient_valences ? &*outcome->lenient_valences
                                                        : nullptr;
  return rows != nullptr && hydrogen_counts(outcome->topology, *rows) == hydrogens;
}

}  // namespace

Result<KekuleResult, KekulizeError> kekulize_to_read_back(const model::Topology& topology,
                                                          const KekulizeParams& params) {
  QM_TRY(KekuleResult plain, kekulize(topology, params));
  if (dummies_beside_aromatic_atoms(topology).empty()) return plain;
  auto rows = assign_valences(ValenceGraph(topology), false);
  if (!rows) return plain;
  const std::vector<std::int32_t> hydrogens = hydrogen_counts(topology, *rows);
  if (reads_back_as(plain.topology, topology, hydrogens)) return plain;
  // The molecule holds no trace of where its dummies' double bonds were; they are placed as a read
  // places them, on a copy whose dummies are not aromatic, as "*" reads.
  model::Topology base = topology.clone();
  for (const model::Atom& a : topology.atoms()) {
    if (a.element.is_dummy() && a.properties.is_aromatic)
      base.mutable_atom_field(a.id, &model::AtomProperties::is_aromatic) = false;
  }
  std::optional<KekuleResult> placed;
  TryBudget budget;
  (void)first_placement(base, budget, [&](const model::Topology& t) {
    auto k = kekulize(t, params);
    if (!k) return false;
    drop_written_single_marks(k->topology);
    if (!reads_back_as(k->topology, topology, hydrogens)) return false;
    placed = *std::move(k);
    return true;
  });
  return placed ? *std::move(placed) : std::move(plain);
}

Result<ReadRecord, ReadFinishingError> finish_read_record(ReadRecord record, const ReadFinishing& how) {
  QM_TRY_VOID(finish_read_record_in_place(record, how));
  return record;
}

Result<void, ReadFinishingError> finish_read_record_in_place(ReadRecord& record, const ReadFinishing& how) {
  // Where the marked bonds, kept single, leave no Kekule form (or the read fails for another
  // reason), the text reads as it did before they were kept single. Only a sanitized read has them.
  // Both steps start from the dummies at aromatic atoms, and a read without any (nearly every one)
  // leaves them at once: asked here once, not by each.
  if (how.sanitize && !dummies_beside_aromatic_atoms(record.topology).empty()) {
    TryBudget budget;
    if (std::optional<model::Topology> placed = placement_for_marking(record.topology, budget)) {
      record.topology = *std::move(placed);
    }
    if (std::optional<model::Topology> again = stable_reread(record.topology, budget))
      record.topology = *std::move(again);
  }
  const bool marked = how.sanitize && has_written_single_marks(record.topology);
  std::optional<ReadRecord> unmarked;
  if (marked) {
    unmarked = ReadRecord{.topology = record.topology.clone(),
                          .coordinates = record.coordinates,
                          .props = record.props,
                          .name = record.name,
                          .sdf_data_fields = record.sdf_data_fields,
                          .sdf_property_lists = record.sdf_property_lists};
    drop_written_single_marks(unmarked->topology);
  }
  auto steps = remove_hydrogens_or_sanitize(record, how.sanitize, how.remove_hydrogens);
  if (!steps && unmarked) {
    record = std::move(*unmarked);
    steps = remove_hydrogens_or_sanitize(record, how.sanitize, how.remove_hydrogens);
  }
  if (!steps) {
    return fail(
        std::visit([](auto&& e) { return ReadFinishingError{.step = std::move(e)}; }, std::move(steps).error()));
  }
  if (marked) drop_written_single_marks(record.topology);
  std::optional<std::uint64_t> conformer_id = how.given_conformer;
  if (how.conformer_rule == StereoConformerRule::FirstStored) {
    const model::CoordinateBlock& coords = record.coordinates;
    if (!coords.source_conformer_order && !coords.conformers_2d.empty() && !coords.conformers_3d.empty())
      return fail(ReadFinishingError{
          .step = errors::SmilesStereoError::Coordinates{errors::CoordinatesError::MissingSourceConformerOrder{}}});
    conformer_id.reset();
    if (!coords.conformers_2d.empty()) {
      conformer_id = coords.conformers_2d.front().id;
    } else if (!coords.conformers_3d.empty()) {
      conformer_id = coords.conformers_3d.front().id;
    }
  }
  // The rows go where the finished record keeps them, and the stereo steps work on them there.
  ReadDerived& derived = record.derived;
  derived.valence = std::move(steps->valence);
  derived.rings = std::move(steps->rings);
  auto finished = finalize_stereo_in_place(record, steps->sanitized, how.remove_hydrogens, derived.valence,
                                           derived.rings, conformer_id);
  if (!finished) return fail(ReadFinishingError{.step = std::move(finished).error()});
  return {};
}

}  // namespace quillmere::core
