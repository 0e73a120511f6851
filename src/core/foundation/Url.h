#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A URL reference split into its RFC 3986 components. Parsing is strict: a
// text with a character that no component allows (a blank, a non-ASCII byte,
// a bad percent escape) or a port that is not a number up to 65535 does not
// parse. Components are kept as written, percent escapes included; an empty
// query or fragment ("?" or "#" at the end) is told apart from an absent one.
class Url {
public:
  static std::optional<Url> parse(std::string_view text);

  const std::optional<std::string>& scheme() const { return scheme_; }
  bool hasAuthority() const { return host_.has_value(); }
  const std::optional<std::string>& user() const { return user_; }
  const std::optional<std::string>& password() const { return password_; }
  // Present, possibly empty, exactly when there is an authority; an IP
  // literal keeps its brackets.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The host followed by ":" and the port when the reference names one
  // (whatever its value): the Host line of a request to this URL. None
  // without an authority.
  std::optional<std::string> hostAndPort() const;
  // An http or https address (scheme in any case) with a host and neither
  // query nor fragment: what a service's request address must be.
  bool isHTTPService() const;

  // The reference put back together from its components.
  std::string text() const;

  // How percentDecoded reads "+".
  enum class Plus { kept, space };

  // The bytes that the percent escapes stand for, with "+" read as `plus`
  // says; none for a stray "%" or a result that is not UTF-8.
  static std::optional<std::string> percentDecoded(std::string_view text, Plus plus = Plus::kept);

  // RFC 3986 section 5.2.4: resolves "." and ".." segments of a path.
  static std::string removeDotSegments(std::string_view path);

  bool operator==(const Url&) const = default;

private:
  Url() = default;
  bool parseAuthority(std::string_view authority);

  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

} // namespace velmora
