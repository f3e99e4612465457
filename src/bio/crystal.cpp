// Unit-cell derivation, space-group lookup by name, symmetry images and the nearest-image search.
#include <cmath>
#include <limits>
#include <string>

#include "quillmere/bio/space_group.hpp"
#include "space_group_table.hpp"

namespace quillmere::bio {

namespace {

// Turns cell lengths and angles into transforms between fractional and Cartesian coordinates,
// looks up the space group, and lists the symmetry copies that the nearest-image search goes
// through. Order matters: set_cell fills the matrices, set_fractional_matrix compares a given
// matrix with them, and setup_symmetry_images reads the final pair when it adds NCS operators.
// Once a given matrix has been taken over, explicit_matrices makes later set_cell calls leave the
// transforms alone.
constexpr double k_pi = 3.14159265358979323846;

struct AngleTrig {
  double cos, sin;
};

// Angles of exactly 90 degrees get exact values, so right-angled cells have exact zeros off the
// diagonal of their transforms; 0 and 180 degrees get a sine of exactly 0, so such cells are refused.
AngleTrig trig(double degrees) noexcept {
  if (degrees == 90.0) return {0.0, 1.0};
  if (degrees == 0.0) return {1.0, 0.0};
  if (degrees == 180.0) return {-1.0, 0.0};
  double r = degrees * (k_pi / 180.0);
  return {std::cos(r), std::sin(r)};
}

// An underscore counts as a blank, so "P_21_21_21" reads like "P 21 21 21".
constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '_'; }

// Reading past the end gives a NUL, so callers can look ahead without checking the length first.
char at(std::string_view s, std::size_t i) noexcept { return i < s.size() ? s[i] : '\0'; }

std::size_t skip_blanks(std::string_view s, std::size_t i) noexcept {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

// Compares name[ni..] with hm[hi..] skipping blanks on both sides; a name "3" matches hm's "-3"
// when the bar is hm's fifth character (older cubic symbols). Leaves both positions after the
// compared part and answers whether hm was used up with every character matched.
bool match_rest(std::string_view name, std::size_t& ni, std::string_view hm, std::size_t hi) noexcept {
  while (true) {
    ni = skip_blanks(name, ni);
    hi = skip_blanks(hm, hi);
    // Tested before the end of the name, so a name with text left over still matches here; tail()
    // then judges what remains.
    if (hi >= hm.size()) return true;
    if (ni >= name.size()) return false;
    // Example: "F m 3 m" against "F m -3 m". The bar at index 4 is stepped over, and the two 3s
    // are compared next.
    if (hi == 4 && hm[hi] == '-' && name[ni] == '3' && at(hm, hi + 1) == '3') ++hi;
    if (name[ni] != hm[hi]) return false;
    ++ni;
    ++hi;
  }
}

// After a matched symbol the name may end, or go on with ":" and the setting's ext.
enum class Tail { End, ExtMatches, NoMatch };
Tail tail(std::string_view name, std::size_t ni, char ext) noexcept {
  ni = skip_blanks(name, ni);
  if (ni >= name.size()) return Tail::End;
  if (name[ni] != ':') return Tail::NoMatch;
  ni = skip_blanks(name, ni + 1);
  // A row whose ext is 0 has no setting to name, so a name with a colon cannot match it. One
  // character after the colon is compared.
  return ext != 0 && at(name, ni) == ext ? Tail::ExtMatches : Tail::NoMatch;
}

SpaceGroup entry(std::size_t i) noexcept {
  const auto& r = detail::k_space_groups[i];
  // The row number travels with the result because operation_count() and operation() use it to
  // find the row again.
  return {r.hm, r.hall, r.number, r.ccp4, r.ext, static_cast<std::uint32_t>(i)};
}

// The text must consist of digits to its end; even a trailing blank is refused. The number is
// compared with the ccp4 column, and the first row that has it wins.
std::optional<SpaceGroup> find_by_number(std::string_view digits) noexcept {
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    if (n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  if (n == 0) return entry(0);
  for (std::size_t i = 0; i < k_space_group_count; ++i)
    if (detail::k_space_groups[i].ccp4 == n) return entry(i);
  return std::nullopt;
}

// Clamped to a range symmetric about zero: the caller answers the negated shift, and the lowest
// int32 has no negation (a far-off coordinate of a hostile file reaches it).
std::int32_t round_to_i32(double v) noexcept {
  // Converting NaN to an integer is undefined, so it is answered with no shift at all.
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483647.0) return -std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::size_t SpaceGroup::operation_count() const noexcept { return detail::k_space_groups[index].op_count; }

SpaceGroupOp SpaceGroup::operation(std::size_t i) const noexcept {
  // The operations of all groups lie in one table, and op_begin is where this group's run starts.
  // Neither i nor index is checked, so i must be below operation_count().
  const auto& row = detail::k_space_group_ops[detail::k_space_groups[index].op_begin + i];
  SpaceGroupOp op{};
  for (int r = 0; r < 3; ++r) {
    // Rotations are scaled to 24ths, the unit the translations are used in, so one divisor serves
    // both later: a translation of 12 is half a cell.
    for (int c = 0; c < 3; ++c) op.rot[r][c] = 24 * row.rot[3 * r + c];
    op.tran[r] = row.tran[r];
  }
  return op;
}

SpaceGroup space_group(std::size_t index) noexcept { return entry(index); }

std::optional<SpaceGroup> find_space_group_by_name(std::string_view raw, double alpha, double gamma) {
  // Cuts the name at an embedded NUL. Without one, find() answers npos and the whole text is kept.
  raw = raw.substr(0, raw.find('\0'));
  std::size_t start = skip_blanks(raw, 0);
  if (start >= raw.size()) return std::nullopt;
  raw.remove_prefix(start);
  if (raw[0] >= '0' && raw[0] <= '9') return find_by_number(raw);

  std::string name(raw);
  // Clearing this bit makes an ASCII letter upper case, so 'p' becomes 'P'.
  char lattice = static_cast<char>(name[0] & ~0x20);
  if (lattice == 0) return std::nullopt;
  // A name that starts with H is looked up among the R symbols.
  if (lattice == 'H') lattice = 'R';
  std::size_t p = skip_blanks(name, 1);
  bool after_colon = false;
  for (std::size_t i = p; i < name.size(); ++i) {
    char& c = name[i];
    if (c == ':') after_colon = true;
    if (after_colon && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // The symbol is lowered up to the colon and the setting after it is raised, which is how the
    // comparisons below expect them: "P 21/C:h" becomes "P 21/c:H".
    if (!after_colon && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  // R3r reads as R3:R.
  if (name.size() > p && (name.back() == 'r' || name.back() == 'h')) {
    // Letters after a colon are upper case by now, so a final lower-case r or h can only be a
    // setting written without its colon.
    char last = static_cast<char>(name.back() - 32);
    name.back() = ':';
    name += last;
  }
  // The view is taken after the last change to the string, since appending can move its buffer.
  std::string_view n = name;
  const char at_p = at(n, p);

  for (std::size_t i = 0; i < k_space_group_count; ++i) {
    const auto& row = detail::k_space_groups[i];
    std::string_view hm = row.hm;
    if (hm.empty() || hm[0] != lattice) continue;
    // Index 2 of a table symbol is the first character after the lattice letter and its blank.
    // Comparing it first passes over most rows cheaply, and match_rest() goes on from index 3.
    if (at(hm, 2) == at_p) {
      std::size_t ni = p + 1;
      if (at_p == '\0') ni = p;
      if (!match_rest(n, ni, hm, 3)) continue;
      switch (tail(n, ni, row.ext)) {
        case Tail::End:
          // With no setting named, the angles choose. For alpha 90 and gamma 120 the limit is
          // 101.25, so the H row stays; for 80 and 80 it is 90, so the next row is answered. The
          // table must therefore keep the other setting directly behind its H row.
          if (row.ext == 'H' && alpha != 0 && gamma < 1.125 * alpha) return entry(i + 1);
          return entry(i);
        case Tail::ExtMatches:
          // A setting given in the name decides by itself, whatever the angles are.
          return entry(i);
        case Tail::NoMatch:
          continue;
      }
    }
    // Short monoclinic forms: P 21 finds "P 1 21 1", B 2 finds "B 1 1 2".
    if (at(hm, 2) == '1' && at(hm, 3) == ' ') {
      std::string_view rest = n.substr(std::min(p, n.size()));
      while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
      if (at(hm, 4) == '1') {
        // For "B 1 1 2" the part from index 6 is "2", which must equal the rest of the name. Other
        // lattices get no short form of this kind.
        if (lattice == 'B' && at(hm, 5) == ' ' && at(hm, 6) != '1' && hm.size() > 6 && rest == hm.substr(6))
          return entry(i);
        continue;
      }
      std::string_view y = hm.substr(4);
      // Keeps the middle part alone: "P 1 21 1" gives "21 1" and then "21".
      y = y.substr(0, y.find(' '));
      if (rest == y) return entry(i);
    }
  }
  // Alternative names are tried after the whole main table, so a main symbol wins when both would
  // match.
  for (const auto& alt : detail::k_space_group_alt_names) {
    std::string_view an = alt.name;
    if (at(an, 0) != lattice || at(an, 2) != at_p) continue;
    std::size_t ni = at_p == '\0' ? p : p + 1;
    // The alternative name must be used up exactly like an hm.
    std::size_t hi = 3;
    bool ok = true;
    while (true) {
      ni = skip_blanks(n, ni);
      hi = skip_blanks(an, hi);
      if (hi >= an.size()) break;
      if (ni >= n.size() || n[ni] != an[hi]) {
        ok = false;
        break;
      }
      ++ni;
      ++hi;
    }
    if (!ok) continue;
    Tail t = tail(n, ni, alt.ext);
    // The alternative row names its entry outright, so the cell angles play no part here.
    if (t != Tail::NoMatch) return entry(alt.entry);
  }
  return std::nullopt;
}

std::optional<SpaceGroup> find_space_group(const BioCrystalInfo& crystal) {
  if (!crystal.is_crystal()) return std::nullopt;
  if (!crystal.space_group_hm || crystal.space_group_hm->empty()) return std::nullopt;
  return find_space_group_by_name(*crystal.space_group_hm, crystal.cell.alpha, crystal.cell.gamma);
}

Result<void, BioStructureError> BioCrystalInfo::set_cell(double a, double b, double c, double alpha, double beta,
                                                         double gamma) {
  // A gamma of zero is taken as no cell given: the call succeeds and changes nothing.
  if (gamma == 0.0) return {};
  cell = {a, b, c, alpha, beta, gamma};
  AngleTrig ta = trig(alpha), tb = trig(beta), tg = trig(gamma);
  if (ta.sin == 0.0 || tb.sin == 0.0 || tg.sin == 0.0) return fail(BioStructureError::ImpossibleCrystalAngle{});
  // The root is 1 when all angles are 90 degrees, so a 10 x 20 x 30 cell has a volume of 6000 and
  // a first reciprocal length of 20 * 30 / 6000 = 0.1.
  volume =
      a * b * c * std::sqrt(1 - ta.cos * ta.cos - tb.cos * tb.cos - tg.cos * tg.cos + 2 * ta.cos * tb.cos * tg.cos);
  reciprocal_lengths = {b * c * ta.sin / volume, a * c * tb.sin / volume, a * b * tg.sin / volume};
  double cos_alpha_star = (tb.cos * tg.cos - ta.cos) / (tb.sin * tg.sin);
  reciprocal_cosines = {cos_alpha_star, (ta.cos * tg.cos - tb.cos) / (ta.sin * tg.sin),
                        (ta.cos * tb.cos - tg.cos) / (ta.sin * tb.sin)};
  // Given matrices are kept, while the volume and the reciprocal values above still follow the new
  // cell.
  if (!explicit_matrices) {
    double sin_alpha_star = std::sqrt(1 - cos_alpha_star * cos_alpha_star);
    // Puts the a axis along x and b in the xy plane, which makes the matrix upper triangular; the
    // fractional matrix below is its inverse written out.
    orthogonal.matrix = {{{a, b * tg.cos, c * tb.cos},
                          {0, b * tg.sin, -c * tb.sin * cos_alpha_star},
                          {0, 0, c * tb.sin * sin_alpha_star}}};
    orthogonal.translation = {0, 0, 0};
    fractional.matrix = {
        {{1 / a, -tg.cos / (a * tg.sin),
          -(tg.cos * tb.sin * cos_alpha_star + tb.cos * tg.sin) / (a * tb.sin * sin_alpha_star * tg.sin)},
         {0, 1 / (b * tg.sin), cos_alpha_star / (b * tg.sin * sin_alpha_star)},
         {0, 0, 1 / (c * tb.sin * sin_alpha_star)}}};
    fractional.translation = {0, 0, 0};
  }
  return {};
}

void BioCrystalInfo::set_fractional_matrix(const BioTransform& f) {
  bool same = true;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      if (std::fabs(f.matrix[i][j] - fractional.matrix[i][j]) > 1e-4) same = false;
    // Written as a negated comparison so that a NaN in the translation counts as a difference.
    if (!(std::fabs(f.translation[i] - fractional.translation[i]) <= 1e-6)) same = false;
  }
  // A matrix that agrees within these tolerances brings nothing new, so the derived pair stays and
  // later cells may still replace it.
  if (same) return;
  // A corner of exactly 1.0 is what a cell with a length a of 1 gives. In that state a new matrix
  // whose corner is 0 or above 1 is ignored.
  if (fractional.matrix[0][0] == 1.0 && (f.matrix[0][0] == 0.0 || f.matrix[0][0] > 1.0)) return;
  const auto& m = f.matrix;
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3 inv{};
  // The inverse is built from cofactors divided by the determinant, with rows and columns
  // exchanged.
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  fractional = f;
  orthogonal.matrix = inv;
  // Undoing f means subtracting its translation before applying the inverse, so the new
  // translation is minus the inverse times the old one. On one axis, a scale of 0.1 with a shift
  // of 0.5 turns into 10 and -5.
  for (int i = 0; i < 3; ++i)
    orthogonal.translation[i] =
        -(inv[i][0] * f.translation[0] + inv[i][1] * f.translation[1] + inv[i][2] * f.translation[2]);
  // Must be set together with the two transforms, or the next set_cell would overwrite them.
  explicit_matrices = true;
}

void BioCrystalInfo::setup_symmetry_images(const std::vector<BioNcsOperator>& ncs) {
  // Starts from nothing, so a repeated call replaces the images instead of adding to them.
  symmetry_images.clear();
  cs_count = 0;
  if (auto sg = find_space_group(*this)) {
    cs_count = static_cast<std::int16_t>(sg->operation_count() - 1);
    for (std::size_t i = 0; i < sg->operation_count(); ++i) {
      SpaceGroupOp op = sg->operation(i);
      bool identity = op.tran == std::array<std::int32_t, 3>{0, 0, 0};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) identity = identity && op.rot[r][c] == (r == c ? 24 : 0);
      // The identity would only repeat the original position, which nearest_image_distance tries
      // separately.
      if (identity) continue;
      BioTransform t;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) t.matrix[r][c] = op.rot[r][c] / 24.0;
        t.translation[r] = op.tran[r] / 24.0;
      }
      symmetry_images.push_back(t);
    }
  }
  // Remembers how many images come from the space group, so that the loop below combines NCS
  // operators with those and not with each other. Three such images and one operator that is not
  // given make 3 + 1 + 3 = 7.
  const std::size_t cs = symmetry_images.size();
  for (const auto& op : ncs) {
    if (op.given) continue;
    // The operator works on Cartesian coordinates, so it is wrapped: fractional to Cartesian, then
    // the operator, then back to fractional.
    BioTransform f = fractional.combine(op.transform.combine(orthogonal));
    symmetry_images.push_back(f);
    for (std::size_t i = 0; i < cs; ++i) symmetry_images.push_back(symmetry_images[i].combine(f));
  }
}

// Same answers the plain distance at once. Different starts from infinity, so that the unmoved
// point cannot win. The remaining case starts from the plain distance and lets a closer image
// replace it.
NearestImage nearest_image_distance(const BioCrystalInfo& crystal, const Position& r, const Position& p, BioAsu kind) {
  NearestImage best;
  auto sq = [](const Position& d) { return d[0] * d[0] + d[1] * d[1] + d[2] * d[2]; };
  if (kind == BioAsu::Different) {
    best.dist_sq = std::numeric_limits<double>::infinity();
  } else {
    best.dist_sq = sq({p[0] - r[0], p[1] - r[1], p[2] - r[2]});
    if (kind == BioAsu::Same) return best;
  }
  const Position fr = crystal.fractional.apply(r);
  const Position fp = crystal.fractional.apply(p);
  const bool lattice = crystal.is_crystal();
  // Reduces a fractional difference to the nearest lattice copy; answers its squared length.
  auto reduce = [&](Position d, std::array<std::int32_t, 3>& shift) {
    shift = {0, 0, 0};
    if (lattice)
      for (int i = 0; i < 3; ++i) {
        // A difference of 0.7 rounds to a shift of 1 and leaves -0.3, so each component ends
        // within half a cell.
        shift[i] = round_to_i32(d[i]);
        d[i] -= shift[i];
      }
    // The translation is left out because a difference between two points is converted, and it
    // would cancel.
    Position c{};
    for (int i = 0; i < 3; ++i)
      c[i] = crystal.orthogonal.matrix[i][0] * d[0] + crystal.orthogonal.matrix[i][1] * d[1] +
             crystal.orthogonal.matrix[i][2] * d[2];
    return sq(c);
  };
  std::array<std::int32_t, 3> shift{};
  double d = reduce({fp[0] - fr[0], fp[1] - fr[1], fp[2] - fr[2]}, shift);
  if (d < best.dist_sq) {
    best.dist_sq = d;
    // The negated shift is the move that p needs. With r at 0.1 and p at 0.9 the shift is 1, and
    // moving p by -1 puts it at -0.1, which is 0.2 away.
    best.pbc_shift = {-shift[0], -shift[1], -shift[2]};
  }
  // A zero shift means the candidate was p itself and not another copy, so it is discarded before
  // the symmetry images compete.
  if (kind == BioAsu::Different && best.pbc_shift == std::array<std::int32_t, 3>{0, 0, 0})
    best.dist_sq = std::numeric_limits<double>::infinity();
  for (std::size_t n = 0; n < crystal.symmetry_images.size(); ++n) {
    Position ip = crystal.symmetry_images[n].apply(fp);
    d = reduce({ip[0] - fr[0], ip[1] - fr[1], ip[2] - fr[2]}, shift);
    // The strict comparison keeps the earlier candidate on a tie, so the lowest image index wins.
    if (d < best.dist_sq) {
      best.dist_sq = d;
      best.pbc_shift = {-shift[0], -shift[1], -shift[2]};
      // Counted from 1, so image n of the list is reported as n + 1.
      best.sym_idx = static_cast<std::int32_t>(n + 1);
    }
  }
  return best;
}

}  // namespace quillmere::bio
