// Which address a request comes from, through trusted proxies.
#include "board/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace rebote::board {

namespace {

// Finds a request's client by putting addresses into one canonical text form and comparing those
// strings. The trusted list holds only that form and each lookup normalises its argument first, so
// two spellings of one address match. client_of then walks the forwarded list from the right and
// stops at the first entry that is not a trusted proxy.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string normal_address(std::string_view text) {
  constexpr std::size_t LONGEST_ADDRESS = INET6_ADDRSTRLEN;
  // INET6_ADDRSTRLEN counts the closing NUL, so the longest text accepted is one character
  // shorter.
  if (text.empty() || text.size() >= LONGEST_ADDRESS) return {};
  const std::string address(text);
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  std::array<char, INET6_ADDRSTRLEN> shown{};
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1)
    return inet_ntop(AF_INET, bytes.data(), shown.data(), shown.size());
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return {};
  const in6_addr* six = reinterpret_cast<const in6_addr*>(bytes.data());
  // A mapped address keeps its IPv4 part in the last four of its 16 bytes, hence the offset of 12.
  if (IN6_IS_ADDR_V4MAPPED(six)) return inet_ntop(AF_INET, bytes.data() + 12, shown.data(), shown.size());
  return inet_ntop(AF_INET6, bytes.data(), shown.data(), shown.size());
}

bool TrustedProxies::add(std::string_view address, std::string& error) {
  const std::string normal = normal_address(address);
  if (normal.empty()) {
    error = "'" + std::string(address) + "' is not an IP address";
    return false;
  }
  proxies_.push_back(normal);
  return true;
}

bool TrustedProxies::trusts(std::string_view address) const {
  const std::string normal = normal_address(address);
  return !normal.empty() && std::find(proxies_.begin(), proxies_.end(), normal) != proxies_.end();
}

std::string TrustedProxies::client_of(const std::string& peer, std::string_view forwarded_for) const {
  // Anyone can write the header, so it is not read from a peer that is no trusted proxy.
  if (!trusts(peer)) return peer;
  // With P trusted, the list "X, C, P" skips P and returns C; X is never looked at.
  while (!forwarded_for.empty()) {
    const auto comma = forwarded_for.rfind(',');
    const std::string_view last = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    const std::string address = normal_address(trimmed(last));
    if (address.empty()) return peer;  // a value that is no address: nothing to its left can be trusted
    if (!trusts(address)) return address;
  }
  return peer;
}

}  // namespace rebote::board
