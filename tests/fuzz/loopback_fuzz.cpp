// The loopback-host test against the C library's address parser, and the ping built from
// a record: its URL, its header, and that only a record that decodes is ever pinged.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "check.h"
#include "reach.h"
#include "fake_platform.h"
#include "probe/instance_probe.h"
#include "probe/loopback.h"
#include "probe/running_info.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

// Each label is passed word for word to reach() in the branch it names, so rewording one means
// changing both places.
aiq::fuzz::Reach reach{"a host", "a header name and value", "a record pinged", "a record not pinged"};


// Folds only A to Z, so bytes beyond ASCII must match exactly.
bool asciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// inet_pton takes no leading zeros in dotted decimal; the host test does (as WinHTTP).
std::string withoutLeadingZeros(const std::string& host) {
    const std::size_t colon = host.rfind(':');
    const std::size_t from = colon == std::string::npos ? 0 : colon + 1;
    if (host.find('.', from) == std::string::npos) return host;
    std::string out = host.substr(0, from);
    std::size_t i = from;
    while (i <= host.size()) {
        std::size_t j = host.find('.', i);
        if (j == std::string::npos) j = host.size();
        std::string part = host.substr(i, j - i);
        while (part.size() > 1 && part[0] == '0') part.erase(0, 1);
        out += part;
        // A dot is copied only where the host had one, so a trailing dot survives and the parser
        // still refuses the result.
        if (j < host.size()) out += '.';
        i = j + 1;
    }
    return out;
}

// What the C library says: 1 loopback, 0 another address, -1 not an address.
int reference(const std::string& host) {
    if (host.find('\0') != std::string::npos) return -1;
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
        static const std::uint8_t zeros[10] = {};
        // Both ::1 and an IPv4-mapped address begin with ten zero bytes; the last six tell them
        // apart.
        if (std::memcmp(a6.s6_addr, zeros, 10) != 0) return 0;
        const std::uint8_t* t = a6.s6_addr + 10;
        const bool one = t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0 && t[4] == 0 && t[5] == 1;
        const bool mapped = t[0] == 0xFF && t[1] == 0xFF && t[2] == 127;
        return one || mapped;
    }
    return -1;
}

void checkHost(const std::string& host) {
    const bool loop = isLoopbackHost(host);
    // A name, not an address: the parser would answer -1, so it is settled first.
    if (asciiNoCase(host, "localhost")) {
        FUZZ_CHECK(loop, shown(host));
        return;
    }
    // The length is tested first because front() and back() need a non-empty string.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    const std::string bare = bracketed ? host.substr(1, host.size() - 2) : host;
    // The brackets belong to IPv6 only.
    if (bracketed && bare.find(':') == std::string::npos) {
        FUZZ_CHECK(!loop, shown(host));
        return;
    }
    const int plain = reference(bare);
    if (plain >= 0) FUZZ_CHECK(loop == (plain == 1), shown(host));
    if (loop) FUZZ_CHECK(reference(withoutLeadingZeros(bare)) == 1, shown(host));
}

// Reading the bytes as unsigned lets 0x80 and above pass; as negative chars they would fall below
// 0x20. An empty value is valid.
bool validHeaderReference(std::string_view v) {
    for (unsigned char c : v)
        if (c == 0x7F || (c < 0x20 && c != '\t')) return false;
    return true;
}

// The record and the status reach appRunning only through the fake platform; the record is decoded
// again here to work out which post to expect.
void checkPing(FuzzedDataProvider& in) {
    test::FakePlatform p;
    p.useStandardProfile();
    const std::string record = in.ConsumeRandomLengthString(2048);
    const int status = in.PickValueInArray({0, 200, 200, 204, 404, 500});
    p.files["C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\running.json"] = record;
    p.httpStatuses.push_back(status);

    const bool running = appRunning(p);
    const auto info = decodeRunningInfo(record);
    FUZZ_CHECK(p.posts.size() <= 1, shown(record));
    // Testing info first keeps the other two conditions from reading an empty result. A token that
    // can't be a header value stops the ping just as a bad record does.
    if (!info || info->URL.empty() || !validHeaderReference(info->Token)) {
        FUZZ_CHECK(p.posts.empty() && !running, shown(record));
        reach("a record not pinged");
        return;
    }
    FUZZ_CHECK(p.posts.size() == 1, shown(record));
    reach("a record pinged");
    const HttpPost& post = p.posts.front();
    FUZZ_CHECK(post.url == info->URL + "/api/ping", shown(post.url));
    FUZZ_CHECK(post.headerName == "X-Aiquillsift-Token", shown(post.headerName));
    FUZZ_CHECK(post.headerValue == info->Token, shown(post.headerValue));
    FUZZ_CHECK(post.budgetMs == pingBudgetMs, "");
    // Only 200 counts as running; 204 does not, though the post was made.
    FUZZ_CHECK(running == (status == 200), shown(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    // Integers are taken from the end of the input and strings from its front, so the choice of
    // case leaves the host text at the start. Empty input gives case 0 with an empty host.
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
            const std::string host = in.ConsumeRemainingBytesAsString();
            checkHost(host);
            checkHost("[" + host + "]");
            reach("a host");
            break;
        }
        case 1: {
            // canonicalHeaderName and validHeaderValue on their own
            const std::string name = in.ConsumeRandomLengthString(64);
            const std::string canon = canonicalHeaderName(name);
            // Only letter case may change, and a second pass must change nothing.
            FUZZ_CHECK(canon.size() == name.size() && asciiNoCase(canon, name), shown(name));
            FUZZ_CHECK(canonicalHeaderName(canon) == canon, shown(name));
            const std::string value = in.ConsumeRemainingBytesAsString();
            FUZZ_CHECK(validHeaderValue(value) == validHeaderReference(value), shown(value));
            reach("a header name and value");
            break;
        }
        default: checkPing(in);
    }
    return 0;
}
