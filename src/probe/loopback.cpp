/*
 * Decides from the text of a URL alone, without any name lookup, whether its host is this machine.
 * urlHost cuts the host out and leaves an IPv6 literal in its brackets; isLoopbackHost takes these
 * off and tries the name, then IPv4, then IPv6. Text that fits none of them counts as not
 * loopback.
 */
#include "probe/loopback.h"

#include <array>
#include <cstdint>
#include <optional>

#include "text/ascii.h"

namespace aiq {

namespace {

// Takes exactly four decimal parts: "127.1" is refused, and "010" reads as 10.
std::optional<std::array<std::uint8_t, 4>> parseIpv4(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    std::size_t part = 0, pos = 0;
    while (true) {
        std::size_t digits = 0;
        unsigned value = 0;
        // Stopping at four digits keeps value small, yet still lets the check below see that a
        // part is too long.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        out[part++] = static_cast<std::uint8_t>(value);
        if (part == 4) break;
        if (pos >= text.size() || text[pos] != '.') return std::nullopt;
        ++pos;
    }
    if (pos != text.size()) return std::nullopt;
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Eight 16-bit groups; "::" once; an IPv4 tail in the last 32 bits.
std::optional<std::array<std::uint16_t, 8>> parseIpv6(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    std::size_t count = 0, pos = 0;
    std::optional<std::size_t> gap;  // index where "::" stands
    if (text.starts_with("::")) {
        gap = 0;
        pos = 2;
        if (pos == text.size()) return groups;
    }
    while (pos < text.size()) {
        if (count == 8) return std::nullopt;
        // An IPv4 tail takes the last two groups.
        const std::size_t next = text.find_first_of(":.", pos);
        if (next != std::string_view::npos && text[next] == '.') {
            // The tail fills two groups, so at most six may stand before it.
            if (count > 6) return std::nullopt;
            const auto v4 = parseIpv4(text.substr(pos));
            if (!v4) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
            groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
            break;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (pos < text.size() && hexValue(text[pos]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hexValue(text[pos]));
            ++pos;
            if (++digits > 4) return std::nullopt;
        }
        if (digits == 0) return std::nullopt;
        groups[count++] = static_cast<std::uint16_t>(value);
        if (pos == text.size()) break;
        if (text[pos] != ':') return std::nullopt;
        ++pos;
        if (pos < text.size() && text[pos] == ':') {
            // With a second "::" the number of zero groups in each would be ambiguous.
            if (gap) return std::nullopt;
            gap = count;
            ++pos;
        } else if (pos == text.size()) {
            return std::nullopt;  // a single trailing colon
        }
    }
    if (gap) {
        // A "::" must stand for at least one group.
        if (count == 8) return std::nullopt;
        // Move the groups after the gap to the end.
        const std::size_t tail = count - *gap;
        // Goes from the last group backwards so that no group is overwritten before it has moved.
        // "1::2:3" has count 3 and gap 1, so tail is 2: groups 2 and 1 move to 7 and 6.
        for (std::size_t i = 0; i < tail; ++i) {
            groups[7 - i] = groups[count - 1 - i];
            groups[count - 1 - i] = 0;
        }
        for (std::size_t i = *gap; i < 8 - tail; ++i) groups[i] = 0;
    } else if (count != 8) {
        return std::nullopt;
    }
    return groups;
}

}  // namespace

std::string_view urlHost(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        // An unclosed bracket stays in the result, which no parser here accepts.
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

bool isLoopbackHost(std::string_view host) {
    if (equalsAsciiNoCase(host, "localhost")) return true;
    if (const auto v4 = parseIpv4(host)) return (*v4)[0] == 127;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const auto v6 = parseIpv6(host);
    if (!v6) return false;
    const auto& g = *v6;
    for (int i = 0; i < 5; ++i)
        if (g[i] != 0) return false;
    if (g[5] == 0 && g[6] == 0 && g[7] == 1) return true;  // ::1
    return g[5] == 0xFFFF && (g[6] >> 8) == 127;           // ::ffff:127.x.y.z
}

}  // namespace aiq
