// Hosts that are this machine: a ping to them never goes through a proxy.
#pragma once

#include <string_view>

namespace aiq {

// "localhost" in any letter case, an IPv4 address in 127.0.0.0/8 (dotted decimal), or
// the IPv6 loopback address, also IPv4-mapped, with or without square brackets.
bool isLoopbackHost(std::string_view host);

}  // namespace aiq
