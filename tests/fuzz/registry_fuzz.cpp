// The registry byte forms, the subkeys that reach the platform, and the entry layout for
// any install folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>

#include "check.h"
#include "reach.h"
#include "fake_platform.h"
#include "text/utf16.h"
#include "shell/registry_entries.h"
#include "platform/registry_bytes.h"
#include "shell/registry_writer.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

// The status picked for the write decides which of the first two marks a usable subkey reaches.
// The third needs a subkey that is empty or holds a NUL.
aiq::fuzz::Reach reach{"a subkey written and removed", "a subkey whose write fails", "a subkey refused"};


// Reads the units as little-endian: the bytes 41 00 give U+0041. A last odd byte would be dropped
// silently, so checkForm tests for an even size before it calls this.
std::u16string unitsOf(const std::vector<std::uint8_t>& d) {
    std::u16string u;
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) u.push_back(static_cast<char16_t>(d[i] | d[i + 1] << 8));
    return u;
}

// Checks one value in both forms, first as a RegValue and then as the bytes to be stored. An empty
// name must become no name at all, which in the registry means the key's default value. The fuzzed
// name and text come through here, and so does every value of the entry layout.
void checkForm(const std::string& name, const RegData& data) {
    const RegValue v = toRegValue(name, data);
    FUZZ_CHECK(v.name.has_value() == !name.empty(), shown(name));
    if (v.name) FUZZ_CHECK(*v.name == name, shown(name));
    const RegistryBytes b = registryBytes(v);
    if (const auto* text = std::get_if<std::string>(&data)) {
        FUZZ_CHECK(b.type == 1, "");
        // Even empty text takes two bytes, the terminating NUL unit. The next check counts back
        // from the end and relies on that minimum.
        FUZZ_CHECK(b.data.size() % 2 == 0 && b.data.size() >= 2, shown(*text));
        FUZZ_CHECK(b.data[b.data.size() - 1] == 0 && b.data[b.data.size() - 2] == 0, shown(*text));
        const std::u16string u = unitsOf(b.data);
        // Only the terminator is cut off, so a NUL inside the text has to survive as a unit of its
        // own.
        FUZZ_CHECK(u.substr(0, u.size() - 1) == toUtf16(*text), shown(*text));
    } else {
        // A number is stored as its low 32 bits: -1 becomes 0xFFFFFFFF, and 0x100000001 becomes 1.
        const auto n = static_cast<std::uint32_t>(std::get<std::int64_t>(data));
        FUZZ_CHECK(b.type == 4 && b.data.size() == 4, "");
        // The top byte is widened before its shift, because a byte of 0x80 or more moved up by 24
        // as an int would reach the sign bit.
        FUZZ_CHECK((b.data[0] | b.data[1] << 8 | b.data[2] << 16 | std::uint32_t{b.data[3]} << 24) == n, "");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    const std::string name = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRandomLengthString(256);
    const std::int64_t number = in.ConsumeIntegral<std::int64_t>();
    const std::string subkey = in.ConsumeRandomLengthString(128);
    // Zero stands in two of the four places, so successful writes get as large a share as failing
    // ones.
    const long status = in.PickValueInArray({0L, 0L, 5L, 2L});
    const std::string folder = in.ConsumeRemainingBytesAsString();

    checkForm(name, text);
    checkForm(name, number);

    // A subkey reaches the platform whole, or not at all when empty or holding a NUL.
    test::FakePlatform p;
    p.regCreateStatus[subkey] = status;
    const Error e = regSet(p, subkey, {{name, text}, {"n", number}});
    // The delete runs even after a failed write, which is why the log below must hold both calls
    // whatever the status was.
    const Error removed = regDelete(p, subkey);
    const bool usable = !subkey.empty() && subkey.find('\0') == std::string::npos;
    FUZZ_CHECK(static_cast<bool>(removed) == !usable, shown(subkey));
    if (!usable) {
        // The refusal has to come before any platform call: an error alone is not enough, the log
        // must be empty too.
        FUZZ_CHECK(static_cast<bool>(e) && p.log.empty(), shown(subkey));
        reach("a subkey refused");
    } else {
        const std::string& key = subkey;
        FUZZ_CHECK(p.log.size() == 2 && p.log[0] == "regWrite " + key && p.log[1] == "regDelete " + key, shown(subkey));
        FUZZ_CHECK(static_cast<bool>(e) == (status != 0), shown(subkey));
        reach(e ? "a subkey whose write fails" : "a subkey written and removed");
    }

    // The layout: the same 13 keys and 7 removals for every folder, the folder only in values.
    const auto writes = entryWrites(folder, number);
    const auto removals = entryRemovals();
    FUZZ_CHECK(writes.size() == 13 && removals.size() == 7, "");
    // Built once, with a folder and a number that do not come from the input. Comparing keys with
    // it row by row shows that neither one leaks into a key or changes the order.
    static const auto fixed = entryWrites("C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift", 0);
    std::set<std::string> keys;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        FUZZ_CHECK(writes[i].key == fixed[i].key, shown(writes[i].key));
        keys.insert(writes[i].key);
        for (const auto& [n, d] : writes[i].values) checkForm(n, d);
    }
    // The set drops duplicates, so 13 entries mean that no two writes share a key.
    FUZZ_CHECK(keys.size() == 13, "");
    // Nothing may be removed that the install did not write itself.
    for (const auto& r : removals) FUZZ_CHECK(keys.count(r) == 1, shown(r));
    const auto& entry = writes[0].values;
    bool sawLocation = false;
    for (const auto& [n, d] : entry)
        if (n == "InstallLocation") sawLocation = std::get<std::string>(d) == folder;
    FUZZ_CHECK(sawLocation, shown(folder));
    return 0;
}
