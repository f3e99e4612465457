// The ordered enumeration: every tautomer keyed by canonical SMILES, expanded entry by entry in
// key order with every transform, within the limits and the progress callback's say.
#include "quillmere/tautomer/tautomer.hpp"

namespace quillmere::tautomer {
namespace {

using Status = TautomerEnumerationStatus;
using Map = std::map<std::string, TautomerEntry, std::less<>>;

// Control errors stand for broken rules of the walk itself, not for chemistry that failed.
TautomerError control(std::string detail) { return TautomerError::Control{std::move(detail)}; }

// The first key strictly after `cursor` (the first key at all when there is none yet).
Map::iterator after(Map& map, const std::optional<std::string>& cursor) {
  // Searching again from a copied key, instead of advancing an iterator, lets the map gain or lose
  // entries during a walk. With the cursor at "CC", a new "CO" is still met in this pass, while a
  // new "C" waits for the next one.
  return cursor ? map.upper_bound(*cursor) : map.begin();
}

}  // namespace

// Bounds and stereo flags come from `limits`; `params` supplies only the callback here. An error
// at any step returns at once and drops the entries gathered so far, whereas a limit or a cancel
// still returns them.
Result<TautomerEnumerationResult, TautomerError> enumerate_tautomers_ordered(const core::MoleculeRef& source_view,
                                                                             const TautomerCatalog& transforms,
                                                                             const TautomerEnumerationLimits& limits,
                                                                             const TautomerParams& params) {
  QM_TRY(std::string source_key, tautomer_key(source_view));
  QM_TRY(TautomerCandidate source, prepare_tautomer_source(source_view));
  QM_TRY(TautomerCandidate source_kekule, kekulized_tautomer_candidate(source));

  TautomerEnumerationState state;
  // The source is itself an entry and counts towards `max_tautomers`: with a limit of 1, the first
  // match stops the run and only the source is returned.
  state.candidates.emplace(
      source_key, TautomerEntry{.tautomer = std::make_shared<const TautomerCandidate>(source),
                                .kekulized = std::make_shared<const TautomerCandidate>(std::move(source_kekule)),
                                .n_modified_atoms = 0,
                                .n_modified_bonds = 0,
                                .done = false});
  bool stop = false;
  for (;;) {
    std::optional<std::string> cursor;
    for (auto it = after(state.candidates, cursor); it != state.candidates.end();
         it = after(state.candidates, cursor)) {
      cursor = it->first;
      if (it->second.done) continue;
      // After a stop the rest of the pass only closes the entries that were still open, without
      // expanding them.
      if (stop) {
        it->second.done = true;
        state.stopped_unexpanded = true;
        continue;
      }
      // Matches run on a private copy of the Kekule form, which may gain its valence rows and rings.
      TautomerCandidate kekule = *it->second.kekulized;
      for (const TautomerTransform& transform : transforms) {
        if (stop) break;
        QM_TRY(search::MatchRows rows, find_transform_matches(kekule, transform.query));
        if (rows.empty()) continue;
        QM_TRY(std::vector<TautomerTransformMatch> matches, map_match_bonds(rows, transform.query, kekule));
        // This counts transforms with at least one match on an entry, not single matches, so the
        // same transform counts again on another entry. The count rises before the limit is
        // compared: with `max_transforms` at 3, two matching transforms are applied and the third
        // stops at its first match.
        ++state.num_transforms;
        for (const TautomerTransformMatch& match : matches) {
          // The checks run before each match is applied, so a full map stops the run even if the
          // next match would only have given a known key. The callback is asked only when neither
          // limit is hit.
          if (state.num_transforms >= limits.max_transforms) {
            state.status = Status::MaxTransformsReached;
            stop = true;
          } else if (state.candidates.size() >= limits.max_tautomers) {
            state.status = Status::MaxTautomersReached;
            stop = true;
          } else if (params.callback) {
            QM_TRY(bool go_on, params.callback->on_progress(source_view, state));
            if (!go_on) {
              state.status = Status::Canceled;
              stop = true;
            }
          }
          if (stop) break;
          QM_TRY(TautomerApplication applied,
                 apply_transform_match(kekule, transform, match, std::move(state.modified_atoms),
                                       std::move(state.modified_bonds)));
          // The sets were moved into the call, so they must be put back before the test for a
          // dropped match; otherwise the next match would start from moved-from sets.
          state.modified_atoms = std::move(applied.modified_atoms);
          state.modified_bonds = std::move(applied.modified_bonds);
          if (!applied.candidate) continue;
          TautomerCandidate& candidate = *applied.candidate;
          // Stereo is part of the isomeric key, so it has to be settled before the key is taken.
          // Whether anything changed does not matter here, as the key is computed afterwards in
          // either case.
          QM_TRY(bool changed, reconcile_tautomer_stereo(source, candidate, state.modified_atoms, state.modified_bonds,
                                                         limits.flags));
          static_cast<void>(changed);
          QM_TRY(std::string key, tautomer_key(candidate.view()));
          if (state.candidates.contains(key)) continue;
          // Bonds whose order now differs from the source count as modified too. Only candidates
          // with a new key get this far, so a duplicate adds nothing here.
          for (std::uint64_t b = 0; b < candidate.topology.bond_count() && b < source.topology.bond_count(); ++b) {
            if (candidate.topology.bonds()[b].order != source.topology.bonds()[b].order) state.modified_bonds.insert(b);
          }
          QM_TRY(TautomerCandidate kekulized, kekulized_tautomer_candidate(candidate));
          // `emplace` would silently keep the older entry, so a key already present is reported as
          // an error instead.
          if (state.candidates.contains(key))
            return fail(control("tautomer expansion attempted to replace existing canonical key " + key));
          state.candidates.emplace(
              std::move(key),
              TautomerEntry{.tautomer = std::make_shared<const TautomerCandidate>(std::move(candidate)),
                            .kekulized = std::make_shared<const TautomerCandidate>(std::move(kekulized)),
                            .n_modified_atoms = state.modified_atoms.size(),
                            .n_modified_bonds = state.modified_bonds.size(),
                            .done = false});
        }
      }
      // The entry is closed even if a stop cut its expansion short.
      auto current = state.candidates.find(*cursor);
      if (current == state.candidates.end())
        return fail(control("the current ordered-map entry cannot be removed during expansion"));
      current->second.done = true;
    }

    // Pass end: entries made before the sets last grew are cleaned again and may move.
    bool incomplete = false;
    std::optional<std::string> visited;
    for (auto it = after(state.candidates, visited); it != state.candidates.end();
         it = after(state.candidates, visited)) {
      // The key is copied before the entry may be erased, since `it` and `entry` are then invalid.
      // An entry that moves to a later key is met again in this walk but skipped, as its counts
      // then match the sets.
      visited = it->first;
      TautomerEntry& entry = it->second;
      if (!entry.done) incomplete = true;
      // Both counts must have caught up: an entry with 2 atoms and 3 bonds is cleaned again once
      // the sets hold 2 and 4.
      if (entry.n_modified_atoms >= state.modified_atoms.size() &&
          entry.n_modified_bonds >= state.modified_bonds.size())
        continue;
      TautomerCandidate cleaned = *entry.tautomer;
      QM_TRY(bool changed,
             reconcile_tautomer_stereo(source, cleaned, state.modified_atoms, state.modified_bonds, limits.flags));
      // Without a stereo change the key is kept. The counts stay as they were too, so the next
      // pass end cleans this entry again.
      if (!changed) {
        entry.tautomer = std::make_shared<const TautomerCandidate>(std::move(cleaned));
        continue;
      }
      QM_TRY(std::string key, tautomer_key(cleaned.view()));
      TautomerEntry moved = std::move(entry);
      // Erasing comes before the lookup because the new key may equal the old one, and the entry
      // would then find itself and be lost. If another entry holds the key, this one is dropped
      // and the map shrinks. The `done` flag travels with a moved entry, so an expanded one is not
      // expanded twice.
      state.candidates.erase(it);
      if (state.candidates.contains(key)) continue;
      moved.tautomer = std::make_shared<const TautomerCandidate>(std::move(cleaned));
      moved.n_modified_atoms = state.modified_atoms.size();
      moved.n_modified_bonds = state.modified_bonds.size();
      state.candidates.emplace(std::move(key), std::move(moved));
    }
    // A stop by the tautomer limit stays reported even when rekeying merged entries afterwards:
    // entries passed over at the stop were never expanded, so the enumeration is not complete.
    if (!incomplete || stop) break;
  }

  TautomerEnumerationResult result;
  result.entries.reserve(state.candidates.size());
  // Only the tautomers go into the result; the Kekule forms are released with the state.
  for (auto& [key, entry] : state.candidates) result.entries.emplace_back(key, std::move(entry.tautomer));
  result.modified_atoms = std::move(state.modified_atoms);
  result.modified_bonds = std::move(state.modified_bonds);
  result.status = state.status;
  return result;
}

}  // namespace quillmere::tautomer
