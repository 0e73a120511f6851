/*
 * Signs an HTTP request by adding an Authorization header computed from the request itself. `sign`
 * takes the date and day from one instant, has `canonicalRequest` write the request as one text,
 * and hashes that text into the string to sign. The final HMAC over that string is keyed by
 * `signingKey`. The request returned is the copy whose headers were canonicalised, so changing a
 * signed header, the path or the query afterwards breaks the signature. No state is kept between
 * calls.
 */
#include "core/s3/S3Signer.h"

#include "core/foundation/Digest.h"
#include "core/foundation/Unicode.h"
#include "core/foundation/Url.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

namespace velmora::S3Signer {

namespace {

constexpr std::string_view unsignedHeaders[] = {"user-agent", "authorization"};

// Decoding first keeps escapes from being encoded twice: "a%20b" becomes "a b" and then "a%20b"
// again. A piece that does not decode is encoded as it stands, its "%" becoming "%25".
std::string reencoded(std::string_view piece) {
  const auto decoded = Url::percentDecoded(piece);
  return uriEncode(decoded ? std::string_view(*decoded) : piece);
}

// Empty pieces are kept, so "/a//b" gives "", "a", "", "b" and joining restores every slash. The
// pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string asciiLowercase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return lower;
}

// Trimmed, with every run of spaces inside made one space; tabs stay.
std::string normalisedValue(std::string_view value) {
  const std::string trimmed = Unicode::trimmingWhitespace(value);
  std::string result;
  for (const auto piece : split(trimmed, ' ')) {
    if (piece.empty()) continue;
    if (!result.empty()) result += ' ';
    result += piece;
  }
  return result;
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string text;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    if (index > 0) text += separator;
    text += pieces[index];
  }
  return text;
}

} // namespace

std::string uriEncode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      // The cast gives the byte's value from 0 to 255 whether or not char is signed, so the byte
      // 0xC3 becomes "%C3".
      encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return encoded;
}

std::string canonicalPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string> pieces;
  for (const auto piece : split(path, '/')) pieces.push_back(reencoded(piece));
  return joined(pieces, "/");
}

std::string canonicalQuery(std::optional<std::string_view> query) {
  if (!query || query->empty()) return {};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto piece : split(*query, '&')) {
    if (piece.empty()) continue;
    const auto equals = piece.find('=');
    const auto name = piece.substr(0, equals);
    // Only the first "=" divides, so "a=b=c" has the value "b=c", written "b%3Dc". A parameter
    // without "=" gets an empty value: "uploads" becomes "uploads=".
    const auto value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
    pairs.emplace_back(reencoded(name), reencoded(value));
  }
  // The order is that of the encoded names, then of the encoded values, so sorting has to follow
  // encoding: "b=2&a=2&a=1" becomes "a=1&a=2&b=2".
  std::ranges::stable_sort(pairs);
  std::vector<std::string> items;
  for (const auto& [name, value] : pairs) items.push_back(name + "=" + value);
  return joined(items, "&");
}

std::string sha256Hex(std::string_view bytes) { return Digest::sha256Hex(bytes); }

Dates dates(Timestamp at) {
  const auto seconds = static_cast<std::time_t>(at.seconds());
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  // `tm_year` counts from 1900 and `tm_mon` from 0, so March 2024 arrives as 124 and 2.
  const auto day = fmt::format("{:04}{:02}{:02}", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return {fmt::format("{}T{:02}{:02}{:02}Z", day, parts.tm_hour, parts.tm_min, parts.tm_sec), day};
}

Canonical canonicalRequest(const HTTPRequest& request, std::string_view payloadHash,
                           std::string_view amzDate) {
  Canonical canonical{request, {}, {}};
  // Both fields are set before the headers are collected below, so they are signed too, with the
  // values that are sent.
  canonical.request.headers.set("x-amz-date", std::string(amzDate));
  canonical.request.headers.set("x-amz-content-sha256", std::string(payloadHash));

  const auto url = Url::parse(request.url);
  // The map sorts by lower-case name, the order the signature requires. Fields that share a name
  // gather in their order in the request: "X-A: 1" and "x-a: 2" become "x-a:1,2".
  std::map<std::string, std::vector<std::string>> values;
  if (url && url->hostAndPort()) values["host"] = {*url->hostAndPort()};
  for (const auto& field : canonical.request.headers) {
    auto name = asciiLowercase(field.name);
    // A Host field of the request would otherwise add a second value to the one taken from the
    // URL.
    if (name == "host" || std::ranges::find(unsignedHeaders, name) != std::end(unsignedHeaders)) continue;
    values[std::move(name)].push_back(normalisedValue(field.value));
  }

  std::vector<std::string> names;
  std::string headerLines;
  for (const auto& [name, fieldValues] : values) {
    names.push_back(name);
    headerLines += name + ":" + joined(fieldValues, ",") + "\n";
  }
  canonical.signedHeaders = joined(names, ";");

  const std::string path = url ? url->path() : std::string();
  const auto query = url ? url->query() : std::nullopt;
  // `headerLines` already ends in a newline, so the one after it here makes the blank line that
  // the format requires before the signed names.
  canonical.text = fmt::format("{}\n{}\n{}\n{}\n{}\n{}", request.method, canonicalPath(path),
                               canonicalQuery(query), headerLines, canonical.signedHeaders, payloadHash);
  return canonical;
}

std::string signingKey(std::string_view secret, std::string_view day, std::string_view region,
                       std::string_view service) {
  // Each HMAC is the key of the next, so the order of the parts is part of the result.
  std::string key = "AWS4" + std::string(secret);
  for (const std::string_view part : {day, region, service, std::string_view("aws4_request")})
    key = Digest::hmacSha256(key, part);
  return key;
}

HTTPRequest sign(const HTTPRequest& request, std::string_view payloadHash, const S3Credentials& credentials,
                 std::string_view region, std::string_view service, Timestamp at) {
  // Both strings come from one instant, so the day in the scope matches the request date even
  // around midnight.
  const auto [requestDate, day] = dates(at);
  auto canonical = canonicalRequest(request, payloadHash, requestDate);
  const auto scope = fmt::format("{}/{}/{}/aws4_request", day, region, service);
  const auto stringToSign =
      fmt::format("{}\n{}\n{}\n{}", algorithm, requestDate, scope, sha256Hex(canonical.text));
  const auto signature = Digest::hex(
      Digest::hmacSha256(signingKey(credentials.secretAccessKey(), day, region, service), stringToSign));
  canonical.request.headers.set(
      "Authorization", fmt::format("{} Credential={}/{},SignedHeaders={},Signature={}", algorithm,
                                   credentials.accessKeyID(), scope, canonical.signedHeaders, signature));
  // A member of a local variable is not moved implicitly; without the move the request would be
  // copied.
  return std::move(canonical.request);
}

} // namespace velmora::S3Signer
