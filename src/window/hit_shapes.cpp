#include "window/hit_shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace window::hit_shapes {

std::optional<Shape> accept(const Shape& published) {
  const Shape& s = published;
  const bool finite = std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) &&
                      std::isfinite(s.y1) && std::isfinite(s.r);
  if (!finite || !(s.x1 > s.x0) || !(s.y1 > s.y0)) return std::nullopt;
  return Shape{s.x0 - margin, s.y0 - margin, s.x1 + margin, s.y1 + margin,
               std::max(s.r, 0.0) + margin};
}

std::vector<Shape> accept_all(std::span<const Shape> published) {
  std::vector<Shape> kept;
  kept.reserve(published.size());
  for (const Shape& shape : published) {
    if (std::optional<Shape> stored = accept(shape)) kept.push_back(*stored);
  }
  return kept;
}

namespace {

bool contains(const Shape& s, Point p) {
  if (p.x < s.x0 || p.x > s.x1 || p.y < s.y0 || p.y > s.y1) return false;
  const double half = std::min((s.x1 - s.x0) / 2, (s.y1 - s.y0) / 2);
  // A NaN radius cannot round anything: the corners are as round as the size allows.
  const double radius = std::max(std::isnan(s.r) ? half : std::min(s.r, half), 0.0);
  if (radius == 0) return true;
  // Within the straight part of either axis: inside the cross the corners leave.
  if ((p.x >= s.x0 + radius && p.x <= s.x1 - radius) ||
      (p.y >= s.y0 + radius && p.y <= s.y1 - radius)) {
    return true;
  }
  // In a corner square: inside that corner's quarter circle.
  const double cx = (p.x - s.x0 < s.x1 - p.x) ? s.x0 + radius : s.x1 - radius;
  const double cy = (p.y - s.y0 < s.y1 - p.y) ? s.y0 + radius : s.y1 - radius;
  return std::hypot(p.x - cx, p.y - cy) <= radius;
}

}  // namespace

bool any_contains(std::span<const Shape> shapes, Point point) {
  return std::any_of(shapes.begin(), shapes.end(),
                     [point](const Shape& s) { return contains(s, point); });
}

double nearest_distance(std::span<const Shape> shapes, Point point) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const Shape& s : shapes) {
    const double dx = std::max({s.x0 - point.x, point.x - s.x1, 0.0});
    const double dy = std::max({s.y0 - point.y, point.y - s.y1, 0.0});
    const double distance = std::hypot(dx, dy);
    if (!std::isnan(distance) && distance < nearest) nearest = distance;
  }
  return nearest;
}

}  // namespace window::hit_shapes

namespace core::json {

namespace {
constexpr std::size_t shape_numbers = 5;
constexpr std::string_view shape_expectation = "an array of length 5";
}  // namespace

Status Codec<window::hit_shapes::Shape>::read(Value value, window::hit_shapes::Shape& out) {
  if (value.kind() != Kind::array) return error(invalid_type(value, shape_expectation));
  const std::size_t n = value.size();
  if (n < shape_numbers) return error(invalid_length(n, shape_expectation));
  if (n > shape_numbers) return error(invalid_length(n, "fewer elements in array"));
  std::array<double, shape_numbers> numbers{};
  for (std::size_t i = 0; i < shape_numbers; ++i) {
    BV_TRY(Codec<double>::read(value.at(i), numbers[i]));
  }
  out = {numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]};
  return {};
}

void Codec<window::hit_shapes::Shape>::write(Writer& writer, const window::hit_shapes::Shape& in) {
  writer.begin_array();
  for (const double number : {in.x0, in.y0, in.x1, in.y1, in.r}) writer.floating(number);
  writer.end_array();
}

}  // namespace core::json
