// mariadb://user:password@host:port/database?socket=/path
//
// Every part but the host is optional; user and password may carry
// percent-escapes (a password with '@' or ':' is written %40, %3A).

#include <string>

#include "server/SqlBackend.h"

namespace quor::server {
namespace {

[[noreturn]] void Invalid(std::string_view uri, const std::string& why) {
  throw SqlError("Invalid MariaDB URI: " + std::string(uri) + " (" + why +
                 "; expected mariadb://user:password@host:port/database)");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view uri, std::string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      out += part[i];
      continue;
    }
    if (i + 2 >= part.size()) Invalid(uri, "cut percent escape");
    const int high = HexDigit(part[i + 1]);
    const int low = HexDigit(part[i + 2]);
    if (high < 0 || low < 0) Invalid(uri, "bad percent escape");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

MariaDbAddress ParseMariaDbUri(std::string_view uri) {
  MariaDbAddress address;
  std::string_view rest = uri;
  bool schemeFound = false;
  for (const std::string_view scheme : {"mariadb://", "mysql://"}) {
    if (rest.substr(0, scheme.size()) == scheme) {
      rest.remove_prefix(scheme.size());
      schemeFound = true;
      break;
    }
  }
  if (!schemeFound) Invalid(uri, "it must start with mariadb://");

  std::string_view query;
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  std::string_view path;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    const auto colon = credentials.find(':');
    address.user = Decode(uri, credentials.substr(0, colon));
    if (colon != std::string_view::npos) {
      address.password = Decode(uri, credentials.substr(colon + 1));
    }
  }

  std::string_view host = rest;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {  // [::1]:3306
    const auto close = host.find(']');
    if (close == std::string_view::npos) Invalid(uri, "unclosed [ in the host");
    port = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!port.empty()) {
      if (port.front() != ':') Invalid(uri, "text after the host");
      port.remove_prefix(1);
    }
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!host.empty()) address.host = std::string(host);
  if (!port.empty()) {
    unsigned long value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') Invalid(uri, "the port is not a number");
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) Invalid(uri, "the port is above 65535");
    }
    if (value == 0) Invalid(uri, "the port is 0");
    address.port = static_cast<unsigned>(value);
  }
  if (path.find('/') != std::string_view::npos) Invalid(uri, "a '/' in the database name");
  address.database = Decode(uri, path);

  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = item.find('=');
    const std::string_view key = item.substr(0, eq);
    const std::string value =
        eq == std::string_view::npos ? std::string() : Decode(uri, item.substr(eq + 1));
    if (key == "socket") {
      address.socket = value;
    } else if (!key.empty()) {
      Invalid(uri, "unknown option " + std::string(key));
    }
  }
  if (host.empty() && address.socket.empty()) Invalid(uri, "no host");
  return address;
}

}  // namespace quor::server
