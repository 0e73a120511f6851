/*
 * Splits a URL reference into checked components, joins them again, and offers percent decoding
 * and dot-segment removal as separate helpers. parse takes off the scheme, fragment, query and
 * authority in that order and keeps the remainder as the path, checking each piece before storing
 * it. Components stay escaped as written, and parse does not resolve dots. For the host, query and
 * fragment an empty value still means that the delimiter was there, which the other methods rely
 * on.
 */
#include "core/foundation/Url.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/Unicode.h"

#include <algorithm>
#include <charconv>

namespace velmora {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part
// of a well-formed percent escape.
bool consistsOf(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
      if (i + 2 >= text.size()) return false;
      if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text.front())) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool isIpLiteral(std::string_view text) {
  // "[" (IPv6address / IPvFuture) "]"; the inside is checked for its alphabet only.
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  auto inside = text.substr(1, text.size() - 2);
  if (inside.front() == 'v' || inside.front() == 'V') return consistsOf(inside, ":");
  return std::all_of(inside.begin(), inside.end(),
                     [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

// Empty digits and overflowing values fail in from_chars; 65536 still fits the unsigned value and
// is caught by the last test. "0080" gives 80, so leading zeros are not kept.
std::optional<std::uint16_t> parsePort(std::string_view digits) {
  if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
  Url url;
  auto rest = text;

  // scheme: everything before the first ":" when no "/", "?" or "#" comes first.
  auto colon = rest.find(':');
  // With no delimiter the search gives npos, which is greater than any colon position. In "/a:b"
  // the slash comes first, so there is no scheme, while "1a:b" is refused by isScheme rather than
  // read as a path.
  if (colon != std::string_view::npos && rest.find_first_of("/?#") > colon) {
    auto scheme = rest.substr(0, colon);
    if (!isScheme(scheme)) return std::nullopt;
    url.scheme_ = std::string(scheme);
    rest.remove_prefix(colon + 1);
  }

  // The fragment is cut off first because it may hold "?", which must not start a query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = rest.substr(hash + 1);
    if (!consistsOf(fragment, ":@/?")) return std::nullopt;
    url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    auto query = rest.substr(question + 1);
    if (!consistsOf(query, ":@/?")) return std::nullopt;
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Query and fragment are already gone, so the authority runs to the first slash or the end.
    // The slash stays with the path: "//h/a" gives the host "h" and the path "/a".
    auto slash = rest.find('/');
    if (!url.parseAuthority(rest.substr(0, slash))) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }

  if (!consistsOf(rest, ":@/")) return std::nullopt;
  // Without a scheme, a first segment holding ":" would read as a scheme.
  if (!url.scheme_ && !url.host_) {
    auto firstSegment = rest.substr(0, rest.find('/'));
    if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
  }
  url.path_ = std::string(rest);
  return url;
}

// Fills the members as it goes and sets host_ last; after false the half-filled Url must be
// dropped, as parse does.
bool Url::parseAuthority(std::string_view authority) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userInfo = authority.substr(0, at);
    if (!consistsOf(userInfo, ":")) return false;
    // The first colon divides, so "a:b:c" gives the user "a" and the password "b:c".
    auto colon = userInfo.find(':');
    user_ = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) password_ = std::string(userInfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::optional<std::string_view> port;
  // An IP literal holds colons of its own, so its port is looked for only after the closing
  // bracket.
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    if (!isIpLiteral(host)) return false;
  } else {
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!consistsOf(host, "")) return false;
  }

  // A bare colon, as in "h:", counts as no port, and text() then writes the host without it.
  if (port && !port->empty()) {
    port_ = parsePort(*port);
    if (!port_) return false;
  }
  host_ = std::string(host);
  return true;
}

bool Url::isHTTPService() const {
  // query_ and fragment_ are tested for presence, so a lone "?" at the end is enough to refuse.
  if (!scheme_ || !host_ || host_->empty() || query_ || fragment_) return false;
  const auto scheme = asciiLowercased(*scheme_);
  return scheme == "http" || scheme == "https";
}

std::optional<std::string> Url::hostAndPort() const {
  if (!host_) return std::nullopt;
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

std::string Url::text() const {
  std::string out;
  if (scheme_) out += *scheme_ + ":";
  if (host_) {
    out += "//";
    if (user_) {
      out += *user_;
      if (password_) out += ":" + *password_;
      out += "@";
    }
    out += *host_;
    if (port_) out.append(":").append(std::to_string(*port_));
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::optional<std::string> Url::percentDecoded(std::string_view text, Plus plus) {
  const auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    if (c != '%') {
      // Only a literal "+" can become a blank; "%2B" gives "+" in both modes.
      bytes.push_back(plus == Plus::space && c == '+' ? ' ' : c);
      continue;
    }
    if (index + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[index + 1]);
    const int low = hexValue(text[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    index += 2;
  }
  // Checked once at the end because one character can span several escapes, as in "%C3%A9".
  if (!Unicode::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

// Moves one segment at a time from input to output, each with its leading slash. For "/a/./b/../c"
// the output grows to "/a", then "/a/b", falls back to "/a" at "/../" and ends as "/a/c".
std::string Url::removeDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  auto dropLastOutputSegment = [&output] {
    auto slash = output.rfind('/');
    // With no slash left the whole output goes, so ".." cannot climb above the top: "/../x" gives
    // "/x".
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.erase(0, 3);
    } else if (input.starts_with("./")) {
      input.erase(0, 2);
    } else if (input.starts_with("/./")) {
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.erase(0, 3);
      dropLastOutputSegment();
    } else if (input == "/..") {
      input = "/";
      dropLastOutputSegment();
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // The search skips a leading slash; starting at 0 would find that slash, move nothing and
      // loop forever.
      auto next = input.find('/', input.front() == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

} // namespace velmora
