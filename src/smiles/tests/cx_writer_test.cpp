// CX number and coordinate text: printf "%g" numbers and the coordinate record body.
#include "quillmere/smiles/cx_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace quillmere::smiles {
namespace {

using types::AtomId;

TEST(FormatCxNumber, GeneralFormatWithSixSignificantDigits) {
  constexpr double k_inf = std::numeric_limits<double>::infinity();
  const double negative_nan = std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0);
  const struct {
    double value;
    std::string_view text;
  } k_cases[] = {
      {1234567, "1.23457e+06"},
      {123456, "123456"},
      {999999.5, "1e+06"},  // rounding carries into the exponent
      {100, "100"},
      {12.5, "12.5"},
      {-2.25, "-2.25"},
      {1e100, "1e+100"},
      {0.5, "0.5"},
      {1.0 / 3.0, "0.333333"},
      {2.0 / 3.0, "0.666667"},
      {0.0001, "0.0001"},
      {0.00012345678, "0.000123457"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {123456.7, "123457"},
      {0.00012345, "0.00012345"},
      {1234565, "1.23456e+06"},  // an exact tie goes to the even digit
      {1234575, "1.23458e+06"},
      {-1e-300, "-1e-300"},
      {0.0, "0"},
      {-0.0, "-0"},
      {k_inf, "inf"},
      {-k_inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {negative_nan, "-nan"},
  };
  for (const auto& c : k_cases) {
    EXPECT_EQ(format_cx_number(c.value), c.text) << c.text;
  }
}

TEST(FormatCxNumber, ReadsBackToTheSameText) {
  // A reader of plain decimal and exponent notation gets the six-digit value back.
  for (double v : {1234567.0, 0.00012345678, -2.25, 1.0 / 3.0, 1.5e-7, 6.02214076e23, -987654.321}) {
    const std::string text = format_cx_number(v);
    double back = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    EXPECT_EQ(format_cx_number(back), text);
    EXPECT_NEAR(back, v, std::fabs(v) * 5e-6) << text;
  }
}

std::vector<AtomId> order_of(std::initializer_list<std::uint64_t> atoms) {
  std::vector<AtomId> out;
  for (std::uint64_t a : atoms) out.push_back(AtomId{a});
  return out;
}

model::Conformer3D three_d(std::vector<model::Point3D> points, bool is_3d) {
  return {.id = 0, .coords = std::move(points), .is_3d = is_3d, .props = {}};
}

TEST(WriteCxAtomValues, FlatAndDeepBodies) {
  const model::Conformer2D flat{.id = 0, .coords = {{0, 0}, {1.5, 0}, {2.25, -1.299}}, .props = {}};
  const std::vector<model::Point3D> points{{0, 0, 1}, {1.5, 0, 1}, {2.25, -1.299, 1}};
  const struct {
    std::string_view name;
    Result<std::string, errors::SmilesWriteError> body;
    std::string_view text;
  } k_cases[] = {
      {"2D", write_cx_atom_values(flat, order_of({0, 1, 2})), "0,0,;1.5,0,;2.25,-1.299,"},
      {"2D in output order", write_cx_atom_values(flat, order_of({2, 0})), "2.25,-1.299,;0,0,"},
      {"3D", write_cx_atom_values(three_d(points, true), order_of({0, 1, 2})), "0,0,1;1.5,0,1;2.25,-1.299,1"},
      {"flat 3D set drops z", write_cx_atom_values(three_d(points, false), order_of({0, 1, 2})),
       "0,0,;1.5,0,;2.25,-1.299,"},
      {"empty order", write_cx_atom_values(flat, order_of({})), ""},
      {"snapping", write_cx_atom_values(three_d({{-0.0, 0.00009, 0.00005}, {0.0001, -0.0001, -0.0}}, true), order_of({0, 1})),
       "0,0,;0.0001,-0.0001,"},
      {"depth below the snap is left out", write_cx_atom_values(three_d({{1, 2, -0.00005}, {1, 2, -3}}, true), order_of({0, 1})),
       "1,2,;1,2,-3"},
  };
  for (const auto& c : k_cases) {
    ASSERT_TRUE(c.body.has_value()) << c.name << ": " << c.body.error().message();
    EXPECT_EQ(*c.body, c.text) << c.name;
  }
}

TEST(WriteCxAtomValues, AtomWithoutPointFailsEvenAfterGoodAtoms) {
  const model::Conformer2D flat{.id = 0, .coords = {{0, 0}, {1, 1}}, .props = {}};
  const auto body = write_cx_atom_values(flat, order_of({0, 1, 5, 0}));
  ASSERT_FALSE(body.has_value());
  const errors::SmilesWriteError expected = errors::SmilesWriteError::CxCoordinateAtomOutOfRange{AtomId{5}, 2};
  EXPECT_EQ(body.error(), expected);
  EXPECT_EQ(body.error().message(), "CX conformer atom 5 is outside 2 coordinate rows");

  const auto deep = write_cx_atom_values(three_d({}, true), order_of({0}));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message(), "CX conformer atom 0 is outside 0 coordinate rows");
}

}  // namespace
}  // namespace quillmere::smiles
