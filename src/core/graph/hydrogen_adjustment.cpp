// The hydrogen adjustment after perception: an atom that now takes fewer implicit hydrogens keeps
// the ones it had as explicit ones.
#include "graph/valence_steps.hpp"
#include "sanitize/sanitize_stages.hpp"

#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::core {

using namespace valence_steps;  // NOLINT(google-build-using-namespace): the model's own steps

namespace {
struct KeptValenceRows {
  ValenceRows rows;
};
}  // namespace

ValenceRows take_kept_valence_rows() noexcept {
  const platform::ThreadScratch<KeptValenceRows> kept;
  return std::move(kept->rows);
}

void keep_valence_rows(ValenceRows&& rows) noexcept {
  // A huge molecule's rows are freed, not held through the reads after it.
  if (rows.explicit_valence.capacity() > platform::k_kept_atoms ||
      rows.implicit_hydrogens.capacity() > platform::k_kept_atoms)
    return;
  rows.explicit_valence.clear();
  rows.implicit_hydrogens.clear();
  const platform::ThreadScratch<KeptValenceRows> kept;
  kept->rows = std::move(rows);
}

Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(model::Topology& copy,
                                                                             const ValenceRows& rows) {
  return adjust_hydrogens_in_place(copy, rows, nullptr);
}

Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(
    model::Topology& copy, const ValenceRows& rows, std::optional<Result<ValenceRows, ValenceError>>* checked,
    const ValenceInputs* before) {
  using errors::ExplicitHydrogenError;
  const std::uint64_t n = copy.atom_count();
  if (rows.explicit_valence.size() != n) {
    return fail(ExplicitHydrogenError::ValenceAssignmentLength{"explicit_valence", rows.explicit_valence.size(), n});
  }
  if (rows.implicit_hydrogens.size() != n) {
    return fail(
        ExplicitHydrogenError::ValenceAssignmentLength{"implicit_hydrogens", rows.implicit_hydrogens.size(), n});
  }

  const ValenceGraph graph(copy);
  const PeriodicTable& table = periodic_table();
  // A topology's rows need no checks as they are walked.
  const auto valence_of = [&](AtomId atom, AtomValence& slot, bool strict) {
    return atom_valence_of_valid(graph, table, atom, slot, strict);
  };
  // The rows are sized once and written by index, a call per value saved. With the strict rows
  // asked for, those are the ones the caller keeps, and no other rows are made.
  ValenceRows out;
  if (checked == nullptr) {
    out.explicit_valence.resize(n);
    out.implicit_hydrogens.resize(n);
  }
  const auto valence_error = [](ValenceError e) { return fail(ExplicitHydrogenError::Valence{std::move(e)}); };
  // The strict rows, the first atom's failure of the strict computation, and the failure of the
  // atom at hand in its row as it is now.
  ValenceRows strict_rows;
  std::optional<ValenceError> strict_failure, pending;
  if (checked != nullptr) {
    // Every row is written below before the rows go out.
    strict_rows = take_kept_valence_rows();
    strict_rows.explicit_valence.resize(n);
    strict_rows.implicit_hydrogens.resize(n);
  }
  // The atom's values as the adjustment needs them. With the strict rows asked for, the strict
  // computation goes first: where it succeeds its values are the lenient ones (strict mode only
  // adds failures), so the lenient one runs only where it fails.
  // `kept`: the values the first pass found, where the atom's row is still as the stages before
  // left it and they still hold.
  const auto compute = [&](const model::Atom& atom, AtomValence& slot,
                           const std::optional<AtomValence>& kept) -> Result<AtomValence, ValenceError> {
    if (kept) {
      pending.reset();
      slot = *kept;
      return slot;
    }
    if (checked == nullptr) return valence_of(atom.id, slot, false);
    pending.reset();
    AtomValence strict_slot;
    auto strict = valence_of(atom.id, strict_slot, true);
    if (strict) {
      slot = *strict;
      return *strict;
    }
    auto lenient = valence_of(atom.id, slot, false);
    if (lenient) pending = std::move(strict).error();
    return lenient;
  };

  // The first pass's words taken once: the rows' stores below may alias the object's fields in
  // this build, so asking it for each atom loaded them again.
  const std::span<const std::uint64_t> words_then =
      before != nullptr ? before->atom_words(checked != nullptr) : std::span<const std::uint64_t>{};
  // Only hydrogen counts change, through their own field, so the topology keeps its validation mark.
  for (std::uint64_t row = 0; row < n; ++row) {
    const model::Atom& a = copy.atom(AtomId{row});
    std::int32_t earlier = 0;
    if (!a.properties.no_implicit) {
      const std::uint64_t id = index(a.id);
      if (id >= rows.implicit_hydrogens.size() || rows.implicit_hydrogens[id] < 0) {
        return valence_error(ValenceError::ImplicitValenceCacheNotInitialized{a.id});
      }
      earlier = rows.implicit_hydrogens[id];
      // Row values are bytes; a larger one cannot have come from a valence computation.
      if (earlier > std::numeric_limits<std::int8_t>::max()) {
        return fail(ExplicitHydrogenError::InvalidValenceRow{a.id, "implicit_hydrogens", earlier});
      }
    }
    // An atom the stages between left alone keeps the values found then; where they need no
    // adjustment they go straight into the rows, without the computation's call.
    const std::optional<AtomValence> kept = ValenceInputs::unchanged_in(words_then, a.id);
    if (kept && kept->implicit_hydrogens >= earlier) {
      ValenceRows& into = checked != nullptr ? strict_rows : out;
      into.explicit_valence[row] = kept->explicit_valence;
      into.implicit_hydrogens[row] = kept->implicit_hydrogens;
      continue;
    }
    AtomValence slot;
    auto now = compute(a, slot, kept);
    if (!now) return valence_error(std::move(now).error());
    const std::int32_t ih = now->implicit_hydrogens;

    if (ih < earlier) {
      const std::int32_t grown = a.properties.explicit_hydrogens + (earlier - ih);
      if (grown > std::numeric_limits<std::uint8_t>::max()) {
        return fail(
            ExplicitHydrogenError::ExplicitHydrogenOverflow{a.id, a.properties.explicit_hydrogens, earlier, ih});
      }
      copy.mutable_atom_field(AtomId{row}, &model::AtomProperties::explicit_hydrogens) =
          static_cast<std::uint8_t>(grown);
      // Only the explicit valence is recomputed; the row keeps the count before the change.
      now = compute(a, slot, std::nullopt);
      if (!now) return valence_error(std::move(now).error());
    }
    if (checked != nullptr) {
      // The atom's row is final now: the adjustment of later atoms does not touch it.
      if (pending && !strict_failure) strict_failure = std::move(pending);
      strict_rows.explicit_valence[row] = now->explicit_valence;
      strict_rows.implicit_hydrogens[row] = now->implicit_hydrogens;
    } else {
      out.explicit_valence[row] = now->explicit_valence;
      out.implicit_hydrogens[row] = ih;
    }
  }

  if (checked != nullptr) {
    if (strict_failure) {
      *checked = fail(std::move(*strict_failure));
    } else {
      *checked = std::move(strict_rows);
    }
  }
  return out;
}

Result<std::pair<model::Topology, ValenceRows>, errors::ExplicitHydrogenError> adjust_hydrogens(
    const model::Topology& topology, const ValenceRows& rows) {
  model::Topology copy = copy_topology(topology);
  QM_TRY(ValenceRows out, adjust_hydrogens_in_place(copy, rows));
  return std::pair{std::move(copy), std::move(out)};
}
}  // namespace quillmere::core
