// Hit shapes: the interactive areas of the assist bar, as its page publishes
// them. A shape is a rectangle with quarter-circle corners in the main window's
// logical coordinates (points, origin at the top left of its content). The
// click-through logic (window/click_through.h) asks whether the cursor lies in
// one of them and how far it is from the nearest.
//
// Pure computation on plain values: any thread, no blocking, nothing fails. A
// shape that cannot describe an area (a number that is not finite, no width or
// no height) is dropped by accept(), never reported.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "core/json.h"

namespace window::hit_shapes {

struct Shape {
  double x0 = 0;  // left
  double y0 = 0;  // top
  double x1 = 0;  // right
  double y1 = 0;  // bottom
  double r = 0;   // corner radius
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Point {
  double x = 0;
  double y = 0;
};

// How much a stored shape is larger than the published one on every side (and
// in its radius), so a cursor on the drawn edge still counts as inside.
inline constexpr double margin = 0.5;

// The shape as stored: grown by `margin` on every side, radius max(r, 0) +
// margin. None when a number is not finite, x1 <= x0 or y1 <= y0.
std::optional<Shape> accept(const Shape& published);
// Every shape accept() keeps, in the published order.
std::vector<Shape> accept_all(std::span<const Shape> published);

// Whether the point lies in at least one shape; edges count as inside.
bool any_contains(std::span<const Shape> shapes, Point point);

// The distance from the point to the nearest shape, corners taken square;
// positive infinity for no shapes.
double nearest_distance(std::span<const Shape> shapes, Point point);

}  // namespace window::hit_shapes

// A published shape is a JSON array of exactly five numbers: x0, y0, x1, y1, r.
template <>
struct core::json::Codec<window::hit_shapes::Shape> {
  static Status read(Value value, window::hit_shapes::Shape& out);
  static void write(Writer& writer, const window::hit_shapes::Shape& in);
};
