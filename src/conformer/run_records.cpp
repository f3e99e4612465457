// The workspace's bond and angle lists, the process-wide generator state and the failure counts.
#include "quillmere/conformer/run_records.hpp"

namespace quillmere::conformer {

// Lists every bond and then, for each two bonds sharing an atom, the angle with that atom in the
// middle. The output vectors are cleared first, and their order follows the bond rows.
void collect_bonds_and_angles(const model::Topology& topology, std::vector<std::array<std::uint32_t, 2>>& bonds,
                              std::vector<std::array<std::int32_t, 4>>& angles) {
  bonds.clear();
  angles.clear();
  const auto rows = topology.bonds();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint64_t bi = types::index(rows[i].begin);
    const std::uint64_t ei = types::index(rows[i].end);
    bonds.push_back({static_cast<std::uint32_t>(bi), static_cast<std::uint32_t>(ei)});
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const std::uint64_t bj = types::index(rows[j].begin);
      const std::uint64_t ej = types::index(rows[j].end);
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::uint64_t c = 0;
      // Bonds may be stored in either direction, so the shared atom can be at either end of each.
      // Bonds (0, 1) and (2, 1) share their end atoms and give the angle 0-1-2.
      if (ei == bj) {
        a = bi, b = ei, c = ej;
      } else if (ei == ej) {
        a = bi, b = ei, c = bj;
      } else if (bi == bj) {
        a = ei, b = bi, c = ej;
      } else if (bi == ej) {
        a = ei, b = bi, c = bj;
      } else {
        continue;
      }
      using types::BondOrder;
      const BondOrder oi = rows[i].order;
      const BondOrder oj = rows[j].order;
      // Two double bonds make a linear angle only when the middle atom has no further neighbour,
      // as in an allene. The flag becomes the fourth entry, which the refinement reads to choose
      // an angle record.
      const bool linear =
          oi == BondOrder::Triple || oj == BondOrder::Triple ||
          (oi == BondOrder::Double && oj == BondOrder::Double && topology.adjacency().neighbors(b).size() == 2);
      angles.push_back(
          {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), static_cast<std::int32_t>(c), linear ? 1 : 0});
    }
  }
}

// The single instance is created on the first call and shared by all callers in the process.
ProcessRandomSource& process_random_source() noexcept {
  static ProcessRandomSource source;
  return source;
}

platform::PoisonableMutex& embedding_failure_mutex() noexcept {
  static platform::PoisonableMutex mutex;
  return mutex;
}

// Takes the process-wide lock before the one in counts; other code needing both must keep that
// order to avoid a deadlock. Both are held until return, and the counter changes only after every
// check has passed.
Result<void, EmbeddingError> record_embedding_failure(bool track, EmbedFailureCounts& counts, std::size_t kind) {
  if (!track) return {};
  auto global = embedding_failure_mutex().lock();
  if (!global) return fail(EmbeddingError::Input{"embedding failure mutex poisoned"});
  auto progress = counts.progress.lock();
  if (!progress) return fail(EmbeddingError::Input{"embedding failure progress mutex poisoned"});
  // An empty counter vector fails here for every kind, so the counters must be sized before
  // tracking starts.
  if (kind >= counts.counters.size()) return fail(EmbeddingError::Input{"embedding failure vector is not initialized"});
  counts.counters[kind] += 1;
  return {};
}

}  // namespace quillmere::conformer
