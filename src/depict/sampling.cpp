// Seeded random sampling of bond flips and degree-four swaps, scored by crowding, with the one
// process-wide generator behind its lock.
#include <algorithm>
#include <mutex>

#include "geometry.hpp"
#include "graph_facts.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {
namespace {

using Err = Coordinate2DLayoutError;

constexpr std::uint64_t k_modulus = 2147483647;  // 2^31 - 1

struct SharedRng {
  std::mutex lock;
  DepictionRng rng;
};

SharedRng& shared_rng() {
  static SharedRng shared;
  return shared;
}

struct PermutationCentre {
  std::uint64_t centre;
  std::uint64_t neighbours[4];
  std::uint64_t bonds[4];
};

using detail::ring_bond;

// Swaps two adjacent branches of the centre by mirroring both in the line through the centre and
// the midpoint of their first atoms. With the centre at (0,0) and neighbours 0 to 3 at (1,0),
// (0,1), (-1,0), (0,-1), branch 0 pairs with 1 or 3; for 1 the midpoint is (0.5,0.5) and the
// mirror y = x exchanges them.
Result<void, Err> permute(EmbeddedFragment& f, const PermutationCentre& p, DepictionRng& rng) {
  const model::Topology& t = *f.topology;
  QM_TRY(const FragmentAtom* c, std::as_const(f).find(p.centre));
  Vec2 w[4];
  for (int i = 0; i < 4; ++i) {
    QM_TRY(const FragmentAtom* a, std::as_const(f).find(p.neighbours[i]));
    w[i] = a->position - c->position;
  }
  auto perpendicular = [](Vec2 u, Vec2 v) { return std::abs(dot(u, v)) < 0.001; };
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  // In a cross of four bonds the partner has to lie at a right angle to neighbour 0. The opposite
  // neighbour would put the midpoint on the centre, leaving no direction for the mirror line.
  if (perpendicular(w[0], w[1])) {
    first = p.bonds[1];
    second = perpendicular(w[0], w[2]) ? p.bonds[2] : p.bonds[3];
  } else {
    first = p.bonds[2];
    second = p.bonds[3];
  }
  const std::uint64_t chosen = rng.uniform_real() > 0.5 ? second : first;
  auto far_end = [&](std::uint64_t bond) -> Result<std::uint64_t, Err> {
    const model::Bond& b = t.bonds()[bond];
    if (index(b.begin) == p.centre) return index(b.end);
    if (index(b.end) == p.centre) return index(b.begin);
    return fail(Err::CollisionBondInvalid{bond});
  };
  QM_TRY(std::uint64_t a0, far_end(p.bonds[0]));
  QM_TRY(std::uint64_t ak, far_end(chosen));
  const Vec2 pc = c->position;
  QM_TRY(const FragmentAtom* r0, std::as_const(f).find(a0));
  QM_TRY(const FragmentAtom* rk, std::as_const(f).find(ak));
  const Vec2 m = (r0->position + rk->position) * 0.5;
  std::vector<std::uint64_t> moved = collect_side(t, a0, p.centre);
  const std::vector<std::uint64_t> other_side = collect_side(t, ak, p.centre);
  // The sampler picks centres outside rings, so no atom is on both sides; one that was would be
  // mirrored twice and end where it began.
  moved.insert(moved.end(), other_side.begin(), other_side.end());
  const MirrorLine line(pc, m);
  for (std::uint64_t atom : moved) {
    FragmentAtom& rec = f.lookup_or_add(atom);
    const Vec2 q = line(rec.position);
    // A normal is a direction, so its tip is mirrored and the mirrored atom subtracted. This needs
    // the old position, hence its place before the assignment below. A mirror image reverses
    // handedness, so the clockwise flag flips too.
    rec.normal = line(rec.position + rec.normal) - q;
    rec.position = q;
    rec.normal_clockwise = !rec.normal_clockwise;
  }
  return {};
}

}  // namespace

// The product is taken in 64 bits because a state near 2^31 times 48271 overflows 32. From state 1
// the draws are 48271, then 182605794. The modulus is prime, so a state from 1 to 2147483646 never
// becomes 0.
std::uint32_t DepictionRng::draw() noexcept {
  state_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(state_) * 48271 % k_modulus);
  return state_;
}

std::uint64_t DepictionRng::uniform_index(std::uint64_t count) noexcept {
  QM_ASSERT(count >= 1 && count <= k_modulus);
  if (count == 1) return 0;
  if (count == k_modulus - 1) return draw() - 1;
  // One more value than a single draw can give, so two are combined. top is 0 or 1 with equal
  // chance; with top 1 only x1 = 1 passes, giving r = 2147483646, and a larger x1 is drawn again.
  if (count == k_modulus) {
    while (true) {
      const std::uint64_t x1 = draw();
      const std::uint64_t x2 = draw();
      const std::uint64_t top = x2 - 1 >= 1073741823 ? 1 : 0;
      const std::uint64_t r = top * 2147483646 + x1 - 1;
      if (r <= 2147483646) return r;
    }
  }
  // Buckets of equal width keep the choice even. For count 10 the scale is 214748364, so a draw()
  // - 1 of 2147483640 or more lands in bucket 10 and is redrawn.
  const std::uint64_t scale = 2147483646 / count;
  while (true) {
    const std::uint64_t r = (draw() - 1) / scale;
    if (r < count) return r;
  }
}

double DepictionRng::uniform_real() noexcept {
  while (true) {
    const double u = static_cast<double>(draw() - 1) / 2147483646.0;
    if (u < 1.0) return u;
  }
}

std::uint32_t depiction_rng_state() {
  SharedRng& shared = shared_rng();
  std::lock_guard guard(shared.lock);
  return shared.rng.state();
}

Result<double, Coordinate2DLayoutError> density_score(const EmbeddedFragment& fragment) {
  // Only the atoms of the fragment are scored: the fragments of a salt or mixture are sampled one
  // at a time, and pairs across them have no distance yet.
  double score = 0.0;
  std::vector<Vec2> points;
  points.reserve(fragment.atoms.size());
  for (const auto& [atom, rec] : fragment.atoms) points.push_back(rec.position);
  for (std::size_t a = 1; a < points.size(); ++a)
    for (std::size_t b = 0; b < a; ++b) {
      const double dist = length(points[a] - points[b]);
      const double d2 = dist * dist;
      // Atoms 2 apart add 0.25. Closer than about 0.03 the term is held at 1000, so coincident
      // atoms do not divide by zero.
      score += d2 > 0.001 ? 1.0 / d2 : 1000.0;
    }
  return score;
}

Result<void, Coordinate2DLayoutError> sample_flips_and_permutations(EmbeddedFragment& fragment,
                                                                    std::uint32_t flips_per_sample,
                                                                    std::uint32_t samples, std::int32_t sample_seed,
                                                                    bool permute_degree_four) {
  const model::Topology& t = *fragment.topology;
  const core::SourceRingInfo& rings = *fragment.ring_info;
  // Bonds of this fragment only, for the same reason as the score: a bond of another fragment has
  // no placed atoms here to flip.
  std::vector<std::uint64_t> bonds;
  for (std::uint64_t b = 0; b < t.bond_count(); ++b) {
    const model::Bond& bond = t.bonds()[b];
    if (static_cast<std::uint8_t>(bond.stereo) <= 1 && !ring_bond(rings, index(bond.id)) &&
        fragment.contains(index(bond.begin)) && fragment.contains(index(bond.end)))
      bonds.push_back(b);
  }
  std::vector<PermutationCentre> centres;
  if (permute_degree_four) {
    const auto& members = rings.atom_members();
    for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
      const auto row = t.neighbors(AtomId{a});
      if (row.size() != 4) continue;
      if (a < members.row_count() && !members.row(a).empty()) continue;
      PermutationCentre p{a, {}, {}};
      bool usable = true;
      for (int i = 0; i < 4; ++i) {
        p.neighbours[i] = index(row[i].neighbor);
        p.bonds[i] = index(row[i].bond);
        auto it = fragment.atoms.find(p.neighbours[i]);
        if (it == fragment.atoms.end() || it->second.fixed) usable = false;
      }
      if (usable) centres.push_back(p);
    }
  }
  const std::uint64_t count = bonds.size() + centres.size();
  const std::uint64_t moves = std::min<std::uint64_t>(flips_per_sample, count);

  SharedRng& shared = shared_rng();
  // Taken before seeding and held to the end, so no other thread draws from the sequence in
  // between and a positive seed gives a repeatable run.
  std::lock_guard guard(shared.lock);
  DepictionRng& rng = shared.rng;
  // A seed of 2147483647 is 0 modulo the modulus and would leave the generator at 0 for good, so 1
  // is used for it. Zero or a negative seed continues from the current state.
  if (sample_seed > 0)
    rng.seed(static_cast<std::uint64_t>(sample_seed) == k_modulus ? 1 : static_cast<std::uint32_t>(sample_seed));
  QM_TRY(double best, density_score(fragment));
  std::map<std::uint64_t, Vec2> snapshot;
  for (const auto& [atom, rec] : fragment.atoms) snapshot[atom] = rec.position;
  for (std::uint32_t s = 0; s < samples; ++s) {
    if (count > 0)
      for (std::uint64_t m = 0; m < moves; ++m) {
        // With 5 bonds and 2 centres, r from 0 to 4 flips a bond and 5 or 6 permutes centre 0 or
        // 1. The same pick can come twice in a sample.
        const std::uint64_t r = rng.uniform_index(count);
        if (r < bonds.size()) {
          QM_TRY_VOID(flip_about_bond(fragment, bonds[r], true));
        } else {
          QM_TRY_VOID(permute(fragment, centres[r - bonds.size()], rng));
        }
      }
    QM_TRY(double score, density_score(fragment));
    // The next sample goes on from this layout even when it scored worse; the snapshot is what
    // holds the best. The margin keeps rounding noise from replacing it.
    if (best - score > 0.0001) {
      for (const auto& [atom, rec] : fragment.atoms) snapshot[atom] = rec.position;
      best = score;
    }
  }
  // The walk may have ended on a worse layout than the best one. If no sample improved, this puts
  // back the starting positions.
  for (auto& [atom, rec] : fragment.atoms) {
    auto it = snapshot.find(atom);
    if (it != snapshot.end()) rec.position = it->second;
  }
  return {};
}

}  // namespace quillmere::depict
