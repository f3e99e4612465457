// The refinement of an attempt with torsion preferences and basic knowledge: the crystal torsion
// and improper terms, the workspace checks, the knowledge and torsion-only fields, and the
// preparation of a fragment's torsion records.
#include <cmath>

#include "quillmere/conformer/torsion_preferences.hpp"
#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/forcefields/constraints.hpp"
#include "quillmere/forcefields/mmff/nonbonded.hpp"
#include "quillmere/forcefields/torsion_geometry.hpp"
#include "quillmere/forcefields/uff/terms.hpp"
#include "refinement_step.hpp"
#include "refinement_terms.hpp"
#include "torsion_step.hpp"

namespace quillmere::conformer {

namespace fe = quillmere::forcefields;

namespace {

using detail::CrystalTorsion;

// The geometry has its unit normals and lengths filled in only when degenerate is false; otherwise
// only the bond vectors and a zero cosine are set.
struct TorsionFrame {
  fe::TorsionGeometry geometry;
  bool degenerate = false;
};

// Finds the cosine of the dihedral from the normals of the planes p0-p1-p2 and p1-p2-p3. Both
// cross products are taken so that the normals agree in the cis form, giving 1, and oppose in the
// trans form, giving -1.
TorsionFrame torsion_frame(std::span<const double> x, const std::array<std::uint32_t, 4>& a) {
  // Coordinates are packed three per point, so point p starts at 3p. Nothing is checked here; the
  // atom indices must already be in range.
  const auto load = [&](std::uint32_t p) { return fe::Vec3{x[3 * p], x[3 * p + 1], x[3 * p + 2]}; };
  const auto sub = [](fe::Vec3 u, fe::Vec3 v) { return fe::Vec3{u[0] - v[0], u[1] - v[1], u[2] - v[2]}; };
  const auto cross = [](fe::Vec3 u, fe::Vec3 v) {
    return fe::Vec3{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  const fe::Vec3 p0 = load(a[0]), p1 = load(a[1]), p2 = load(a[2]), p3 = load(a[3]);
  TorsionFrame f;
  auto& g = f.geometry;
  g.r = {sub(p0, p1), sub(p2, p1), sub(p1, p2), sub(p3, p2)};
  const fe::Vec3 t1 = cross(g.r[0], g.r[1]);
  const fe::Vec3 t2 = cross(g.r[2], g.r[3]);
  const double d1 = std::sqrt(t1[0] * t1[0] + t1[1] * t1[1] + t1[2] * t1[2]);
  const double d2 = std::sqrt(t2[0] * t2[0] + t2[1] * t2[1] + t2[2] * t2[2]);
  // Three collinear atoms leave a plane undefined and its normal near zero. Returning here avoids
  // dividing by that length.
  if (d1 < 1e-10 || d2 < 1e-10) {
    f.degenerate = true;
    g.cos_phi = 0.0;
    return f;
  }
  g.d = {d1, d2};
  g.t_hat = {fe::Vec3{t1[0] / d1, t1[1] / d1, t1[2] / d1}, fe::Vec3{t2[0] / d2, t2[1] / d2, t2[2] / d2}};
  const double c = g.t_hat[0][0] * g.t_hat[1][0] + g.t_hat[0][1] * g.t_hat[1][1] + g.t_hat[0][2] * g.t_hat[1][2];
  // Rounding can push the dot product of two unit vectors slightly past 1, which would make 1 - c
  // * c negative in the gradient.
  g.cos_phi = std::clamp(c, -1.0, 1.0);
  return f;
}

// Six-term cosine series V_k (1 + s_k cos k phi) per torsion, from cos phi by the Chebyshev
// identities.
class CrystalTorsionTerm final : public fe::ForceFieldContribution {
 public:
  explicit CrystalTorsionTerm(std::vector<CrystalTorsion> torsions) : torsions_(std::move(torsions)) {}

  Result<double, fe::ForceFieldTermError> energy(const fe::ForceFieldView& view) const override {
    double total = 0.0;
    for (const CrystalTorsion& t : torsions_) {
      const double c = torsion_frame(view.positions, t.atoms).geometry.cos_phi;
      const double c2 = c * c, c3 = c2 * c, c4 = c3 * c, c5 = c4 * c, c6 = c5 * c;
      // These are cos(k phi) for k from 1 to 6, written as polynomials in cos phi so no angle is
      // computed. At 60 degrees c is 0.5 and the third entry is 0.5 - 1.5 = -1, so a threefold
      // term with sign 1 adds nothing there.
      const double cosk[6] = {c,
                              2 * c2 - 1,
                              4 * c3 - 3 * c,
                              8 * c4 - 8 * c2 + 1,
                              16 * c5 - 20 * c3 + 5 * c,
                              32 * c6 - 48 * c4 + 18 * c2 - 1};
      for (std::size_t k = 0; k < 6; ++k)
        total += t.force_constants[k] * (1.0 + static_cast<double>(t.signs[k]) * cosk[k]);
    }
    return total;
  }

  Result<void, fe::ForceFieldTermError> gradient(const fe::ForceFieldView& view,
                                                 std::span<double> gradient) const override {
    for (const CrystalTorsion& t : torsions_) {
      const TorsionFrame f = torsion_frame(view.positions, t.atoms);
      if (f.degenerate) return {};
      const double c = f.geometry.cos_phi;
      const double s = 1.0 - c * c > 0.0 ? std::sqrt(1.0 - c * c) : 0.0;
      // These are sin(k phi) / sin phi for k from 1 to 6. Multiplied by s they give the sines
      // needed for the derivative of the cosine series, again without computing the angle.
      const double u[6] = {1.0,
                           2 * c,
                           4 * c * c - 1,
                           8 * c * c * c - 4 * c,
                           16 * c * c * c * c - 12 * c * c + 1,
                           32 * c * c * c * c * c - 32 * c * c * c + 6 * c};
      double de_dphi = 0.0;
      for (std::size_t k = 0; k < 6; ++k)
        de_dphi -= static_cast<double>(k + 1) * t.force_constants[k] * static_cast<double>(t.signs[k]) * s * u[k];
      // The step from the derivative by phi to the one by cos phi divides by sin phi, which
      // vanishes at 0 and 180 degrees. There the divisor becomes c, close to 1 or -1, and the
      // result stays near zero because de_dphi already carries the factor s.
      const double q = s >= 1e-10 ? s : c;
      const double g = -de_dphi / q;
      auto spread =
          fe::distribute_torsion_gradient(f.geometry, g, gradient, t.atoms[0], t.atoms[1], t.atoms[2], t.atoms[3]);
      if (!spread) return fail(fe::ForceFieldTermError::BadIndex{});
    }
    return {};
  }

  std::unique_ptr<fe::ForceFieldContribution> clone_box() const override {
    return std::make_unique<CrystalTorsionTerm>(*this);
  }

 private:
  std::vector<CrystalTorsion> torsions_;
};

// Workspace indices are signed, so a negative one must be rejected before the cast would turn it
// into a huge unsigned value.
bool in_range(std::int64_t index, std::uint64_t n) { return index >= 0 && static_cast<std::uint64_t>(index) < n; }

// The workspace against n points; the messages are those of the field builders.
Result<void, EmbeddingError> validate_embed_workspace(const EmbedWorkspace& w, std::uint64_t n, bool knowledge,
                                                      bool torsions) {
  if (torsions) {
    // Each torsion needs four atoms, one set of signs and one set of force constants;
    // add_crystal_torsions reads all three arrays by the same torsion number.
    if (w.exp_torsion_atoms.size() != 4 * w.exp_torsion_signs.size() ||
        w.exp_torsion_signs.size() != w.exp_torsion_force_constants.size())
      return fail(field_input_error("torsion atom/angle size mismatch"));
    for (const std::int32_t a : w.exp_torsion_atoms)
      if (!in_range(a, n)) return fail(field_input_error("point index out of range"));
    for (const auto& pair : w.bond_pairs)
      if (pair[0] >= n || pair[1] >= n) return fail(field_input_error("point index out of range"));
    // An empty list means no atom is held. Otherwise it must cover all n points, because
    // add_constraints indexes it by point.
    if (!w.fixed_atoms.empty() && w.fixed_atoms.size() < n)
      return fail(field_input_error("bad constrained atom bitset"));
  }
  if (knowledge) {
    // An improper record is six integers: neighbour, centre, neighbour, neighbour, atomic number
    // and carbonyl flag. Only the first four are point indices, so only those are range-checked.
    if (w.improper_atoms.size() % 6 != 0) return fail(field_input_error("bad improper atom record"));
    for (std::size_t r = 0; r < w.improper_atoms.size(); r += 6)
      for (std::size_t k = 0; k < 4; ++k)
        if (!in_range(w.improper_atoms[r + k], n)) return fail(field_input_error("point index out of range"));
  }
  // The fourth entry of a triple is the linear flag and not an atom, so it is left out of the
  // check.
  for (const auto& angle : w.angle_triples)
    for (std::size_t k = 0; k < 3; ++k)
      if (!in_range(angle[k], n)) return fail(field_input_error("point index out of range"));
  return {};
}

// Bookkeeping shared by the steps that build the field. A marked pair is already governed by a
// torsion, bond or angle and gets no bounds record later. The vectors belong to the caller and
// must be sized and zeroed beforehand.
struct FieldBuild {
  std::vector<std::uint8_t>& pair_mask;  // n x n, entry (min, max)
  std::vector<std::uint8_t>& improper_centres;
  std::uint64_t n = 0;
  // Ordering the indices gives both directions one entry: with n = 4, the pairs (3, 1) and (1, 3)
  // both land on 1 * 4 + 3 = 7.
  void mark(std::uint64_t i, std::uint64_t j) { pair_mask[std::min(i, j) * n + std::max(i, j)] = 1; }
  [[nodiscard]] bool marked(std::uint64_t i, std::uint64_t j) const {
    return pair_mask[std::min(i, j) * n + std::max(i, j)] != 0;
  }
};

double current_distance(std::span<const double> x, std::uint64_t i, std::uint64_t j) {
  const double dx = x[3 * i] - x[3 * j], dy = x[3 * i + 1] - x[3 * j + 1], dz = x[3 * i + 2] - x[3 * j + 2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Copies the flat workspace arrays into one record per torsion and adds a single term for all of
// them. It has to run before add_constraints, which relies on the marks set here.
void add_crystal_torsions(fe::ForceFieldKernel& kernel, const EmbedWorkspace& w, FieldBuild& build) {
  if (w.exp_torsion_atoms.empty()) return;
  std::vector<CrystalTorsion> torsions;
  for (std::size_t t = 0; t < w.exp_torsion_signs.size(); ++t) {
    CrystalTorsion record;
    for (std::size_t k = 0; k < 4; ++k) record.atoms[k] = static_cast<std::uint32_t>(w.exp_torsion_atoms[4 * t + k]);
    record.signs = w.exp_torsion_signs[t];
    record.force_constants = w.exp_torsion_force_constants[t];
    // The end atoms are left to the torsion series alone; a bounds record on the same pair could
    // pull against the preferred angle.
    build.mark(record.atoms[0], record.atoms[3]);
    torsions.push_back(record);
  }
  kernel.add_term(detail::crystal_torsion_term(std::move(torsions)));
}

// Three inversion records per planar centre; carbonyl carbons are held hardest.
void add_impropers(fe::ForceFieldKernel& kernel, const EmbedWorkspace& w, std::vector<std::uint8_t>& centres) {
  for (std::size_t r = 0; r < w.improper_atoms.size(); r += 6) {
    const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(w.improper_atoms[r + k]); };
    const std::uint32_t nbr0 = at(0), centre = at(1), nbr1 = at(2), nbr2 = at(3);
    const std::int32_t z = w.improper_atoms[r + 4];
    const bool carbonyl = w.improper_atoms[r + 5] != 0;
    double k0 = 0.0, c0 = 0.0, c1 = 0.0, c2 = 0.0;
    // With coefficients 1, -1 and 0 the inversion series is zero when the centre is flat and rises
    // as an atom leaves the plane.
    if (z == 6 || z == 7 || z == 8) {
      k0 = carbonyl ? 50.0 : 6.0;
      c0 = 1.0, c1 = -1.0, c2 = 0.0;
    } else {
      const double w0 = z == 15   ? 1.47364955529964
                        : z == 33 ? 1.5179739369832883
                        : z == 51 ? 1.5307357844738707
                        : z == 83 ? 1.5707963267948966
                                  : 0.017453292519943295;
      c2 = 1.0;
      c1 = -4.0 * std::cos(w0);
      c0 = 4.0 * std::cos(w0) * std::cos(w0) - std::cos(2.0 * w0);
      // The sum of the coefficients is the value of the series at a flat centre, so this scales
      // the energy there to 22. For z = 83 the angle is a right angle, the coefficients are about
      // 1, 0 and 1, and k0 comes out near 11.
      k0 = 22.0 / (c0 + c1 + c2);
    }
    // The constant is shared among the three records and then raised tenfold. A carbonyl centre
    // gets 50 / 3 * 10, about 166.7 per record, and another carbon centre gets 20.
    const double k = k0 / 3.0 * 10.0;
    for (const std::array<std::uint32_t, 4> atoms :
         {std::array{nbr0, centre, nbr1, nbr2}, std::array{nbr0, centre, nbr2, nbr1},
          std::array{nbr1, centre, nbr2, nbr0}}) {
      // The centre stays in second place while each neighbour takes the last place once, so all
      // three out-of-plane angles are covered.
      kernel.add_term(std::make_unique<fe::UffInversionTerm>(k, c0, c1, c2, atoms));
      // add_constraints reads this mark to choose how the 1-3 pairs around the centre are held, so
      // the impropers must be added first.
      centres[centre] = 1;
    }
  }
}

Result<void, EmbeddingError> add_distance_records(fe::DistanceConstraintTerm& term, double lower, double upper,
                                                  double k, std::uint64_t i, std::uint64_t j) {
  // Written as a negation so that NaN fails too. A non-finite coordinate gives a NaN distance,
  // which therefore ends as an error and not as a constraint.
  if (!(lower <= upper)) return fail(field_input_error("bad vector"));
  term.add(fe::DistanceConstraint{lower, upper, k, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)});
  return {};
}

// Bonds at their current lengths, 1-3 pairs held (linear angles by an angle record with basic
// knowledge, pairs at planar centres by their bounds), the rest inside the bounds.
Result<void, EmbeddingError> add_constraints(fe::ForceFieldKernel& kernel, const EmbedWorkspace& w,
                                             const BoundsMatrix& bounds, std::span<const double> x, FieldBuild& build,
                                             bool knowledge) {
  auto bonds = std::make_unique<fe::DistanceConstraintTerm>();
  for (const auto& [i, j] : w.bond_pairs) {
    // Marks go in as records are built, and the final pair loop takes what is left. In a chain of
    // four atoms the three bonds, two 1-3 pairs and one torsion end pair cover all six pairs, so
    // no bounds record is added.
    build.mark(i, j);
    // Lengths are measured on the coordinates before minimisation, so the field preserves the
    // geometry it was handed, within 0.01 either way.
    const double d = current_distance(x, i, j);
    QM_TRY_VOID(add_distance_records(*bonds, d - 0.01, d + 0.01, 100.0, i, j));
  }
  if (!bonds->constraints().empty()) kernel.add_term(std::move(bonds));
  auto angles = std::make_unique<fe::AngleConstraintTerm>();
  auto thirteen = std::make_unique<fe::DistanceConstraintTerm>();
  for (const auto& triple : w.angle_triples) {
    const auto i = static_cast<std::uint64_t>(triple[0]);
    const auto j = static_cast<std::uint64_t>(triple[1]);
    const auto k = static_cast<std::uint64_t>(triple[2]);
    build.mark(i, k);
    if (knowledge && triple[3] != 0) {
      // A linear angle is held between 179 and 180 degrees. Its outer pair gets no distance record
      // at all, since the mark above also keeps it out of the final loop.
      angles->add(fe::AngleConstraint{179.0, 180.0, 1.0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                                      static_cast<std::uint32_t>(k)});
    } else if (knowledge && build.improper_centres[j] != 0) {
      // At a planar centre the pair may move anywhere within its bounds, which leaves room for the
      // impropers to flatten the centre.
      QM_TRY_VOID(add_distance_records(*thirteen, bounds.lower(i, k), bounds.upper(i, k), 100.0, i, k));
    } else {
      // Other angles keep their present 1-3 distance. Without basic knowledge every triple comes
      // here, linear ones included.
      const double d = current_distance(x, i, k);
      QM_TRY_VOID(add_distance_records(*thirteen, d - 0.01, d + 0.01, 100.0, i, k));
    }
  }
  if (!angles->constraints().empty()) kernel.add_term(std::move(angles));
  if (!thirteen->constraints().empty()) kernel.add_term(std::move(thirteen));
  auto pairs = std::make_unique<fe::DistanceConstraintTerm>();
  const double scaled = 10.0 * w.bounds_mat_force_scaling;
  // With k below j each unordered pair is visited once, and a single point yields none.
  for (std::uint64_t j = 1; j < build.n; ++j)
    for (std::uint64_t k = 0; k < j; ++k) {
      if (build.marked(j, k)) continue;
      if (!w.fixed_atoms.empty() && w.fixed_atoms[j] != 0 && w.fixed_atoms[k] != 0) {
        // When both atoms are held their distance cannot change, so the record is centred on the
        // present value; bounds that disagree with the held positions would only add a constant
        // penalty.
        const double d = current_distance(x, j, k);
        QM_TRY_VOID(add_distance_records(*pairs, d - 0.01, d + 0.01, 100.0, j, k));
      } else {
        QM_TRY_VOID(add_distance_records(*pairs, bounds.lower(j, k), bounds.upper(j, k), scaled, j, k));
      }
    }
  if (!pairs->constraints().empty()) kernel.add_term(std::move(pairs));
  return {};
}

// Evaluates the impropers alone on the given points, in a separate kernel, so that planarity is
// judged without the torsion and distance energies. The centre marks are needed only to satisfy
// add_impropers and are dropped.
Result<double, EmbeddingError> improper_energy(const EmbedWorkspace& w, std::span<double> x) {
  fe::ForceFieldKernel kernel(3, fe::point_views(x, 3));
  std::vector<std::uint8_t> centres(x.size() / 3, 0);
  add_impropers(kernel, w, centres);
  if (auto ready = kernel.initialize(); !ready) return fail(field_kernel_error(std::move(ready).error()));
  auto energy = kernel.energy();
  if (!energy) return fail(field_kernel_error(std::move(energy).error()));
  return *energy;
}

}  // namespace

namespace detail {

std::unique_ptr<fe::ForceFieldContribution> crystal_torsion_term(std::vector<CrystalTorsion> torsions) {
  return std::make_unique<CrystalTorsionTerm>(std::move(torsions));
}

// Copies the points to three dimensions, builds and minimises the field on the copy, and writes
// the result back. An error leaves the caller's points untouched, whereas a false result still
// comes with the refined coordinates written.
Result<bool, EmbeddingError> refine_with_torsion_terms(const PointBuffer& points, const EmbedWorkContext& context,
                                                       const EmbedParams& params, AttemptWorkspace& buffers) {
  const std::uint64_t n = points.size();
  if (points.dim < 3) return fail(EmbeddingError::Input{"point dimension less than three"});
  std::vector<double>& x = buffers.refined;
  // The kernel below works through views into this buffer, so it must not be resized until the
  // refinement is over.
  x.assign(3 * n, 0.0);
  for (std::uint64_t p = 0; p < n; ++p)
    for (std::size_t c = 0; c < 3; ++c) x[3 * p + c] = points.coords[p * points.dim + c];
  QM_TRY(const std::vector<std::uint32_t> fixed, fixed_points_from_coord_map(params, n));
  if (context.bounds.dimension() != n) return fail(field_input_error("Wrong size metric matrix"));
  if (n == 0) return fail(field_input_error("bad vector"));
  const EmbedWorkspace& w = context.workspace;
  const bool knowledge = params.use_basic_knowledge;
  // The builders index points and masks without further checks, so this has to pass before any
  // term is added.
  QM_TRY_VOID(validate_embed_workspace(w, n, knowledge, true));

  fe::ForceFieldKernel kernel(3, fe::point_views(x, 3));
  buffers.pair_mask.assign(n * n, 0);
  buffers.improper_centres.assign(n, 0);
  FieldBuild build{buffers.pair_mask, buffers.improper_centres, n};
  // The order matters: torsions set pair marks and impropers set centre marks, and add_constraints
  // reads both.
  add_crystal_torsions(kernel, w, build);
  if (knowledge) add_impropers(kernel, w, build.improper_centres);
  QM_TRY_VOID(add_constraints(kernel, w, context.bounds, x, build, knowledge));
  // The extra pair contributions apply only together with basic knowledge. Each value enters as an
  // electrostatic pair, and n lets the term check the indices.
  if (knowledge && params.cpci) {
    auto term = std::make_unique<fe::MmffNonbondedTerm>();
    for (const auto& [pair, value] : *params.cpci) {
      auto pushed =
          term->push_pair(n, pair.first, pair.second, std::nullopt, fe::MmffElectrostaticPair{value, 1, false});
      if (!pushed) return fail(field_kernel_error(std::move(pushed).error()));
    }
    kernel.add_term(std::move(term));
  }
  kernel.fixed_points() = fixed;
  if (auto ready = kernel.initialize(); !ready) return fail(field_kernel_error(std::move(ready).error()));
  auto energy = kernel.energy();
  if (!energy) return fail(field_kernel_error(std::move(energy).error()));
  // Points that already satisfy the field are left as they are, which saves the minimiser run.
  if (*energy > 1e-5) {
    auto pass = fe::minimize_bfgs(kernel, 300, params.optimizer_force_tol, buffers.bfgs);
    if (!pass) return fail(field_kernel_error(std::move(pass).error()));
  }
  bool planar = true;
  if (knowledge) {
    QM_TRY(const double e, improper_energy(w, x));
    // The limit grows with the number of centres, so it bounds the average improper energy. Three
    // six-integer records allow up to 2.1 in total, and one badly bent centre can be offset by
    // flat ones.
    planar = e <= 0.7 * static_cast<double>(w.improper_atoms.size() / 6);
  }
  // Only the first three coordinates of each point are overwritten; a fourth dimension, if
  // present, keeps its old value.
  for (std::uint64_t p = 0; p < n; ++p)
    for (std::size_t c = 0; c < 3; ++c) points.coords[p * points.dim + c] = x[3 * p + c];
  return planar;
}

// Runs the preference matching with the workspace as its working record. Only success or failure
// of the call is used here, and a failure is wrapped as a generation failure with the matching
// error inside.
Result<void, EmbeddingError> prepare_torsion_terms(const model::Topology& topology, const core::SourceRingInfo& rings,
                                                   const core::ValenceRows& valence, const EmbedParams& params,
                                                   EmbedWorkspace& workspace) {
  const TorsionPreferenceOptions options{params.use_exp_torsion_angle_prefs, params.use_small_ring_torsions,
                                         params.use_macrocycle_torsions, params.use_basic_knowledge, params.et_version};
  auto matched = match_torsion_preferences(topology, rings, valence, workspace, options);
  if (!matched)
    return fail(EmbeddingError::GenerationFailed{errors::Box(
        errors::GenerationFailure{errors::GenerationFailure::TorsionPreferences{std::move(matched).error()}})});
  return {};
}

}  // namespace detail

}  // namespace quillmere::conformer
