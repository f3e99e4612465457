// The indexes of the label clash pass: they must find every box that a full scan finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "../../draw/box_index.hpp"

namespace quillmere::depict::detail {
namespace box_index_test {
namespace {

// Boxes of mixed sizes, some touching the query only at a border, some not finite.
std::vector<Bounds> random_boxes(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> at(-50.0, 50.0), side(0.0, 6.0), wide(0.0, 400.0);
  std::vector<Bounds> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = at(rng), y = at(rng);
    const double w = i % 17 == 0 ? wide(rng) : side(rng), h = i % 13 == 0 ? 0.0 : side(rng);
    out.push_back({x, y, x + w, y + h});
  }
  out[3] = {std::nan(""), 0, 1, 1};
  out[5] = {0, 0, std::numeric_limits<double>::infinity(), 1};
  return out;
}

// The boxes a full scan finds meeting `q`; a box that is (or, in a tree, ever was) not finite meets
// every question.
std::set<std::uint32_t> meeting(const std::vector<Bounds>& boxes, const Bounds& q, const std::vector<bool>* marks,
                                const std::set<std::uint32_t>& strays = {}) {
  std::set<std::uint32_t> out;
  for (std::uint32_t i = 0; i < boxes.size(); ++i)
    if ((marks == nullptr || (*marks)[i]) && (boxes[i].meets(q) || !boxes[i].finite() || strays.count(i)))
      out.insert(i);
  return out;
}

TEST(BoxGrid, VisitsEveryBoxThatMeetsTheQuestion) {
  std::mt19937_64 rng(7);
  const std::vector<Bounds> boxes = random_boxes(rng, 400);
  std::uniform_real_distribution<double> at(-60.0, 60.0), side(0.0, 10.0);
  for (const double cell : {0.5, 3.0, 40.0, 0.0, std::nan("")}) {
    const BoxGrid grid(boxes, cell);
    for (int t = 0; t < 300; ++t) {
      const double x = at(rng), y = at(rng);
      // Every fifth question sits exactly on the corner of a box.
      const Bounds q = t % 5 == 0 ? Bounds{boxes[t].x1, boxes[t].y1, boxes[t].x1, boxes[t].y1}
                                  : Bounds{x, y, x + side(rng), y + side(rng)};
      std::set<std::uint32_t> seen;
      grid.visit_near(q, [&](std::uint32_t i) {
        seen.insert(i);
        return false;
      });
      for (std::uint32_t i : meeting(boxes, q, nullptr)) EXPECT_TRUE(seen.count(i)) << "cell " << cell << " box " << i;
    }
  }
}

TEST(BoxTree, VisitsExactlyTheBoxesThatMeetAsBoxesChangeAndMarksComeAndGo) {
  std::mt19937_64 rng(11);
  std::vector<Bounds> boxes = random_boxes(rng, 500);
  BoxTree tree(boxes);
  std::vector<bool> marks(boxes.size(), true);
  std::set<std::uint32_t> strays{3, 5};
  std::uniform_real_distribution<double> at(-60.0, 60.0), side(0.0, 12.0);
  std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(boxes.size() - 1));
  for (int t = 0; t < 2000; ++t) {
    const std::uint32_t i = pick(rng);
    if (t % 3 == 0) {
      marks[i] = !marks[i];
      tree.set_marked(i, marks[i]);
    } else if (t % 3 == 1) {
      // A box moves, grows or shrinks; now and then one stops being finite.
      const double x = at(rng), y = at(rng);
      boxes[i] = t % 97 == 1 ? Bounds{x, std::nan(""), x, y} : Bounds{x, y, x + side(rng), y + side(rng)};
      if (!boxes[i].finite()) strays.insert(i);
      tree.set_box(i, boxes[i]);
    }
    const double x = at(rng), y = at(rng);
    const Bounds q{x, y, x + side(rng), y + side(rng)};
    for (const bool marked_only : {false, true}) {
      std::multiset<std::uint32_t> seen;
      tree.visit(q, marked_only, [&](std::uint32_t k) {
        seen.insert(k);
        return false;
      });
      const std::set<std::uint32_t> want = meeting(boxes, q, marked_only ? &marks : nullptr, strays);
      ASSERT_EQ(std::set<std::uint32_t>(seen.begin(), seen.end()), want) << "step " << t;
      ASSERT_EQ(seen.size(), want.size()) << "each box once";
      for (std::uint32_t k = 0; k < boxes.size(); ++k) ASSERT_EQ(tree.marked(k), marks[k]);
    }
  }
  // A visit stops at the first box the visitor accepts.
  std::size_t calls = 0;
  EXPECT_TRUE(tree.visit({-100, -100, 100, 100}, false, [&](std::uint32_t) { return ++calls == 2; }));
  EXPECT_EQ(calls, 2U);
}

TEST(BoxTree, EmptyAndAllStray) {
  const BoxTree none(std::vector<Bounds>{});
  EXPECT_FALSE(none.visit({0, 0, 1, 1}, false, [](std::uint32_t) { return true; }));
  const std::vector<Bounds> strays{{std::nan(""), 0, 0, 0}, {0, 0, 0, std::nan("")}};
  const BoxTree tree(strays);
  std::size_t calls = 0;
  tree.visit({5, 5, 6, 6}, false, [&](std::uint32_t) { return ++calls, false; });
  EXPECT_EQ(calls, 2U);
}

// The scan of every later atom, as the close contacts are defined.
std::vector<std::size_t> every_later_atom(const std::vector<DrawPoint>& px, double d) {
  std::vector<std::size_t> out;
  std::vector<bool> taken(px.size(), false);
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (taken[i]) continue;
    for (std::size_t k = i + 1; k < px.size(); ++k) {
      const double dx = px[k].x - px[i].x, dy = px[k].y - px[i].y;
      if (taken[k] || dx * dx + dy * dy > d * d) continue;
      taken[i] = taken[k] = true;
      out.push_back(i);
      break;
    }
  }
  return out;
}

TEST(CloseContacts, TheSamePairsAsTheScanOfEveryLaterAtom) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> at(0.0, 60.0), near(-3.0, 3.0);
  for (int round = 0; round < 40; ++round) {
    std::vector<DrawPoint> px;
    for (int i = 0; i < 300; ++i) {
      if (i > 0 && i % 4 == 0) {
        px.push_back({px[i / 2].x + near(rng), px[i / 2].y + near(rng)});  // a neighbour of an earlier atom
      } else {
        px.push_back({at(rng), at(rng)});
      }
    }
    px.push_back(px[7]);  // atoms at one point, and exactly 3 apart
    px.push_back({px[9].x + 3.0, px[9].y});
    for (const double d : {3.0, 0.0, 10.0})
      EXPECT_EQ(close_contacts(px, d), every_later_atom(px, d)) << round << " " << d;
  }
  const std::vector<DrawPoint> one_point(500, DrawPoint{1.5, -2.5});
  EXPECT_EQ(close_contacts(one_point, 3.0), every_later_atom(one_point, 3.0));
  // A point that is no number is near every atom, as the scan finds it: the first atom takes it.
  const std::vector<DrawPoint> with_nan{{0, 0}, {50, 50}, {std::nan(""), 0}, {100, 100}};
  EXPECT_EQ(close_contacts(with_nan, 3.0), (std::vector<std::size_t>{0}));
  EXPECT_EQ(close_contacts(with_nan, 3.0), every_later_atom(with_nan, 3.0));
}

}  // namespace
}  // namespace box_index_test
}  // namespace quillmere::depict::detail
