#include "core/foundation/SvgPath.h"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

namespace velmora::SvgPath {

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }
bool isAsciiLetter(char byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool isSeparator(char byte) { return byte == '\n' || byte == ' ' || byte == ','; }

// A run of digits with at most one point, as a magnitude. The conversion is
// the library's own, so the user's locale never changes the decimal separator.
double magnitude(std::string_view run) {
  double value = 0;
  const auto result = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc::result_out_of_range) return value;
  // Out of range means too many digits before the point or too many zeros
  // after it.
  const bool tooLarge = run.find_first_of("123456789") < run.find('.');
  return tooLarge ? std::numeric_limits<double>::infinity() : 0.0;
}

class Reader {
public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::vector<Command> read() {
    while (const auto command = next()) {
      result_.push_back(*command);
      std::visit([this](const auto& drawn) { follow(drawn); }, *command);
    }
    return std::move(result_);
  }

private:
  std::optional<Command> next() {
    skipSeparators();
    if (position_ == text_.size()) return std::nullopt;
    if (isAsciiLetter(text_[position_])) {
      current_ = text_[position_++];
      letterNeeded_ = false;
    } else if (letterNeeded_) {
      return std::nullopt;
    }
    return commandOfCurrentLetter();
  }

  // Lower-case letters are relative commands, which the outlines never use.
  std::optional<Command> commandOfCurrentLetter() {
    switch (current_) {
    case 'M':
      if (const auto to = point()) return Move{*to};
      break;
    case 'L':
      if (const auto to = point()) return Line{*to};
      break;
    case 'H':
      if (const auto x = number()) return Line{{*x, point_.y}};
      break;
    case 'V':
      if (const auto y = number()) return Line{{point_.x, *y}};
      break;
    case 'Q':
      if (const auto control = point())
        if (const auto to = point()) return Quad{*control, *to};
      break;
    case 'Z':
      return Close{};
    }
    return std::nullopt;
  }

  // Further coordinate pairs after a move are lines.
  void follow(const Move& move) {
    point_ = subpathStart_ = move.to;
    current_ = 'L';
  }
  void follow(const Line& line) { point_ = line.to; }
  void follow(const Quad& quad) { point_ = quad.to; }
  void follow(const Close&) {
    point_ = subpathStart_;
    letterNeeded_ = true;
  }

  std::optional<Point> point() {
    const auto x = number();
    const auto y = x ? number() : std::nullopt;
    if (!y) return std::nullopt;
    return Point{*x, *y};
  }

  // An optional sign, then digits with at most one point and at least one
  // digit; no exponent. A failed number leaves the position where it was.
  std::optional<double> number() {
    const std::size_t start = position_;
    skipSeparators();
    const bool negative = position_ < text_.size() && text_[position_] == '-';
    if (position_ < text_.size() && (text_[position_] == '-' || text_[position_] == '+')) ++position_;
    const std::size_t runStart = position_;
    bool sawPoint = false;
    bool sawDigit = false;
    for (; position_ < text_.size(); ++position_) {
      const char byte = text_[position_];
      if (isDigit(byte)) {
        sawDigit = true;
      } else if (byte == '.' && !sawPoint) {
        sawPoint = true;
      } else {
        break;
      }
    }
    if (!sawDigit) {
      position_ = start;
      return std::nullopt;
    }
    const double value = magnitude(text_.substr(runStart, position_ - runStart));
    return negative ? -value : value;
  }

  void skipSeparators() {
    while (position_ < text_.size() && isSeparator(text_[position_])) ++position_;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  char current_ = 0;
  Point point_;
  Point subpathStart_;
  bool letterNeeded_ = true;
  std::vector<Command> result_;
};

} // namespace

std::vector<Command> commands(std::string_view text) { return Reader(text).read(); }

} // namespace velmora::SvgPath
