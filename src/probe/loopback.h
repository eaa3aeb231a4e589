// Hosts that are this machine: a ping to them never goes through a proxy.
#pragma once

#include <string_view>

namespace aiq {

// "localhost" in any letter case, an IPv4 address in 127.0.0.0/8 (dotted decimal), or
// the IPv6 loopback address, also IPv4-mapped, with or without square brackets.
bool isLoopbackHost(std::string_view host);

// The host of an absolute URL as the HTTP stack reads it: after "scheme://" and any
// "user@", up to the port, path, query or fragment; an IPv6 literal keeps its brackets.
// Empty when the URL has no "://".
std::string_view urlHost(std::string_view url);

}  // namespace aiq
