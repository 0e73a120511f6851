#pragma once

#include <string_view>
#include <variant>
#include <vector>

namespace velmora::SvgPath {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// Begins a new subpath at the point.
struct Move {
  Point to;
  bool operator==(const Move&) const = default;
};
// A straight line from the current point.
struct Line {
  Point to;
  bool operator==(const Line&) const = default;
};
// A quadratic curve from the current point to `to`, bent towards `control`.
struct Quad {
  Point control;
  Point to;
  bool operator==(const Quad&) const = default;
};
// Closes the current subpath.
struct Close {
  bool operator==(const Close&) const = default;
};

using Command = std::variant<Move, Line, Quad, Close>;

// Reads the subset of SVG path data made of the absolute commands M, L, H, V,
// Q and Z, numbers without exponents, and separators made of line feeds,
// blanks and commas. Never fails: reading ends where the text stops making
// sense, and the commands read so far are the result. H and V come back as
// lines with both coordinates.
std::vector<Command> commands(std::string_view text);

} // namespace velmora::SvgPath
