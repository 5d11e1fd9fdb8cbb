// Which address a request comes from: the connection's own, or, when that is a trusted proxy, the client's
// address the proxies gave in X-Forwarded-For.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rebote::board {

class TrustedProxies {
 public:
  TrustedProxies() = default;
  // Addresses in their text form (IPv4 dotted, or IPv6); false with `error` set when one is not an address.
  bool add(std::string_view address, std::string& error);
  bool empty() const { return proxies_.empty(); }
  bool trusts(std::string_view address) const;

  // The client's address: `peer` itself unless it is a trusted proxy, else the right-most address of
  // `forwarded_for` (the header's values, in order, joined by commas) that is not a trusted proxy. A header
  // that holds no address (or only proxies) leaves `peer`.
  std::string client_of(const std::string& peer, std::string_view forwarded_for) const;

 private:
  std::vector<std::string> proxies_;  // normalised text forms
};

// An address in its canonical text form (IPv4-mapped IPv6 as IPv4), or empty when it is not an address.
std::string normal_address(std::string_view text);

}  // namespace rebote::board
