// Hit shapes: which published shapes are kept and how they grow, containment
// with rounded corners, the distance to the nearest shape, and the five-number
// form a page publishes them in.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "window/hit_shapes.h"

namespace {

using window::hit_shapes::Point;
using window::hit_shapes::Shape;

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so it stands only in inputs here: an
// expected value holding it could not match.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// accept refuses a shape with a non-finite number or without positive width and height. What it
// keeps has each edge moved outwards by 0.5 and the radius raised by 0.5. A negative radius is cut
// to 0 first, so -4 is stored as 0.5 and not as -3.5.
TEST(hit_shapes, publication_keeps_finite_shapes_with_an_area_and_grows_them) {
  struct Case {
    const char* name;
    Shape published;
    // Empty means that the shape must be refused.
    std::optional<Shape> stored;
  };
  const Case cases[] = {
      {"an ordinary shape grows by half a point",
       {10, 20, 110, 60, 8},
       Shape{9.5, 19.5, 110.5, 60.5, 8.5}},
      {"no radius", {0, 0, 1, 1, 0}, Shape{-0.5, -0.5, 1.5, 1.5, 0.5}},
      {"a negative radius counts as none", {0, 0, 10, 10, -4}, Shape{-0.5, -0.5, 10.5, 10.5, 0.5}},
      {"no width", {5, 0, 5, 10, 0}, std::nullopt},
      {"no height", {0, 5, 10, 5, 0}, std::nullopt},
      {"reversed", {10, 10, 0, 0, 0}, std::nullopt},
      {"a NaN edge", {nan, 0, 10, 10, 0}, std::nullopt},
      {"an infinite edge", {0, 0, inf, 10, 0}, std::nullopt},
      {"a NaN radius", {0, 0, 10, 10, nan}, std::nullopt},
      {"an infinite radius", {0, 0, 10, 10, inf}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact equality is fine for these doubles, since the expected values are multiples of 0.5,
    // which binary holds without rounding.
    EXPECT_EQ(window::hit_shapes::accept(c.published), c.stored);
  }
  // Only the acceptable ones are kept, in the published order.
  const std::vector<Shape> published = {{0, 0, 10, 10, 0}, {5, 0, 5, 10, 0}, {20, 0, 30, 10, 2}};
  // The middle shape starts and ends at x = 5, so it has no width and drops out. The other two
  // keep their order, each grown by 0.5.
  EXPECT_EQ(window::hit_shapes::accept_all(published),
            (std::vector<Shape>{{-0.5, -0.5, 10.5, 10.5, 0.5}, {19.5, -0.5, 30.5, 10.5, 2.5}}));
}

// Edges count as inside, and a corner cuts off what lies beyond its circle. With radius 10 the
// top-left circle is centred on (10, 10): (3, 3) gives 49 + 49 = 98, within 100, while (2.9, 2.9)
// gives 100.82 and is outside.
TEST(hit_shapes, containment) {
  // A stored 100 x 40 shape with corners of radius 10.
  const std::vector<Shape> rounded = {{0, 0, 100, 40, 10}};
  struct Case {
    const char* name;
    std::vector<Shape> shapes;
    Point point;
    bool inside;
  };
  // The radius is limited to half the shorter side. For the 100 x 10 shape, 50 becomes 5, so (0.2,
  // 0.2) is 4.8 from the centre on both axes: 46.08 against 25, outside. A NaN radius on a 10 x 10
  // shape ends up at the same 5.
  const Case cases[] = {
      {"the middle", rounded, {50, 20}, true},
      {"the left edge", rounded, {0, 20}, true},
      {"the top edge between the corners", rounded, {50, 0}, true},
      {"left of the box", rounded, {-0.01, 20}, false},
      {"below the box", rounded, {50, 40.01}, false},
      {"the corner square's far corner, outside the circle", rounded, {0.5, 0.5}, false},
      {"the corner square, just inside the circle", rounded, {3, 3}, true},
      {"the corner square, just outside the circle", rounded, {2.9, 2.9}, false},
      {"the bottom-right corner, outside the circle", rounded, {99.5, 39.5}, false},
      {"the bottom-right corner, inside the circle", rounded, {96, 36}, true},
      {"the straight part of x alone suffices", rounded, {10, 1}, true},
      {"a square shape's very corner", {{0, 0, 10, 10, 0}}, {0, 0}, true},
      {"a radius larger than half the height is cut to it", {{0, 0, 100, 10, 50}}, {50, 0}, true},
      {"so the ends are half circles", {{0, 0, 100, 10, 50}}, {0.2, 0.2}, false},
      {"a NaN radius rounds as much as the size allows", {{0, 0, 10, 10, nan}}, {0.2, 0.2}, false},
      {"a NaN radius keeps the middle", {{0, 0, 10, 10, nan}}, {5, 5}, true},
      {"a negative radius is square", {{0, 0, 10, 10, -3}}, {0, 0}, true},
      {"the second of two shapes", {{0, 0, 10, 10, 0}, {20, 0, 30, 10, 0}}, {25, 5}, true},
      {"the gap between two shapes", {{0, 0, 10, 10, 0}, {20, 0, 30, 10, 0}}, {15, 5}, false},
      {"no shapes", {}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window::hit_shapes::any_contains(c.shapes, c.point), c.inside);
  }
}

// Ties the growth to containment: 10..50 by 10..30 is stored as 9.5..50.5 by 9.5..30.5. The points
// lie halfway along the edges, away from the corners, which the growth has rounded by 0.5.
TEST(hit_shapes, a_point_on_the_grown_edge_of_a_published_shape_is_inside) {
  const std::optional<Shape> stored = window::hit_shapes::accept({10, 10, 50, 30, 0});
  // The optional is dereferenced next, which is undefined when it is empty, so the test must stop
  // here on a refusal.
  ASSERT_TRUE(stored.has_value());
  const std::vector<Shape> shapes = {*stored};
  EXPECT_TRUE(window::hit_shapes::any_contains(shapes, {9.5, 20}));
  EXPECT_TRUE(window::hit_shapes::any_contains(shapes, {50.5, 20}));
  EXPECT_TRUE(window::hit_shapes::any_contains(shapes, {30, 30.5}));
  EXPECT_FALSE(window::hit_shapes::any_contains(shapes, {9.49, 20}));
  EXPECT_FALSE(window::hit_shapes::any_contains(shapes, {30, 30.51}));
}

// The distance is taken to the plain rectangle, and the radius plays no part. From (13, 14) to the
// corner (10, 10) it is 3 across and 4 down, so 5, although that shape has a radius of 5. With no
// shapes or a NaN point the answer is infinity.
TEST(hit_shapes, distance_to_the_nearest_shape) {
  const std::vector<Shape> two = {{0, 0, 10, 10, 5}, {100, 0, 110, 10, 0}};
  struct Case {
    const char* name;
    std::vector<Shape> shapes;
    Point point;
    double distance;
  };
  const Case cases[] = {
      {"inside", two, {5, 5}, 0},
      {"straight right of the first", two, {13, 5}, 3},
      {"diagonal from a corner, taken square", two, {13, 14}, 5},
      {"nearer the second", two, {90, 5}, 10},
      {"no shapes", {}, {0, 0}, inf},
      {"a NaN point gives no distance", two, {nan, 0}, inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This comparison allows a few units of rounding from the square root and still accepts
    // infinity against infinity.
    EXPECT_DOUBLE_EQ(window::hit_shapes::nearest_distance(c.shapes, c.point), c.distance);
  }
}

// Reading checks only the form: exactly five numbers in an array. It neither grows the shape nor
// judges its area, which is left to accept.
TEST(hit_shapes, read_from_five_numbers) {
  struct Case {
    const char* json;
    std::optional<Shape> shape;
    // Compared only when no shape is expected, so the good cases leave it empty.
    std::string error;
  };
  const Case cases[] = {
      {"[1, 2, 3.5, 4, 0]", Shape{1, 2, 3.5, 4, 0}, ""},
      {"[-1, -2, 3, 4, 8]", Shape{-1, -2, 3, 4, 8}, ""},
      {"[1, 2, 3, 4]", std::nullopt, "invalid length 4, expected an array of length 5"},
      {"[1, 2, 3, 4, 5, 6]", std::nullopt, "invalid length 6, expected fewer elements in array"},
      {"[]", std::nullopt, "invalid length 0, expected an array of length 5"},
      {R"({"x0": 1})", std::nullopt, "invalid type: map, expected an array of length 5"},
      {"[1, 2, 3, \"4\", 5]", std::nullopt, "invalid type: string \"4\", expected f64"},
      {"[1, 2, 3, 4, null]", std::nullopt, "invalid type: null, expected f64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Result<Shape> read = core::json::read_text<Shape>(c.json);
    if (c.shape) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.shape);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

}  // namespace
