// The running-instance record decoder on arbitrary bytes, and two rules checked by
// changing a record that decodes: a member with an unknown key changes nothing whatever
// its value (however deep, long or odd), and a later member for a field wins.
#include <fuzzer/FuzzedDataProvider.h>

#define JSON_NO_IO
#include <nlohmann/json.hpp>

#include "check.h"
#include "reach.h"
#include "text/unicode_case.h"
#include "text/utf16.h"
#include "probe/running_info.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"a record that decodes", "an unknown member put into a record", "a field's key put last"};


bool validUtf8(std::string_view s) { return toUtf8(toUtf16(s)) == s; }

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON string literal for any text that is valid UTF-8.
std::string literal(const std::string& text) { return nlohmann::json(text).dump(); }

// The record's object braces: the offsets of its "{" and its "}", when the record is an object.
bool objectBounds(std::string_view text, std::size_t& open, std::size_t& close) {
    open = 0;
    while (open < text.size() && isJsonSpace(text[open])) ++open;
    close = text.size();
    while (close > open && isJsonSpace(text[close - 1])) --close;
    if (open >= text.size() || text[open] != '{' || close == open) return false;
    --close;
    return text[close] == '}';
}

bool emptyObject(std::string_view text, std::size_t open, std::size_t close) {
    for (std::size_t i = open + 1; i < close; ++i)
        if (!isJsonSpace(text[i])) return false;
    return true;
}

// A value that the fuzzer shaped, made larger than any input could be.
std::string grown(int shape, std::size_t n, const std::string& value) {
    switch (shape) {
        case 1: return std::string(n, '[') + value + std::string(n, ']');
        case 2: {
            std::string s;
            for (std::size_t i = 0; i < n; ++i) s += "{\"URL\":";
            return s + value + std::string(n, '}');
        }
        case 3: return literal(std::string(n, 'x') + "\xC3\xA9\xF0\x9F\x98\x80");
        case 4: return "[" + std::string(n, '0').replace(0, 1, "1") + "e-99999," + value + "]";
        default: return value;
    }
}

bool knownKey(const std::string& key) {
    const std::string folded = foldUtf8(key);
    return folded == foldUtf8("URL") || folded == foldUtf8("Token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    const std::string base = in.ConsumeRandomLengthString(4096);
    const std::string key = in.ConsumeRandomLengthString(256);
    const int shape = in.ConsumeIntegralInRange(0, 4);
    // mostly small, now and then far beyond any record the application writes
    const std::size_t n = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, 200000)
                                           : in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const bool forToken = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();

    const std::optional<RunningInfo> info = decodeRunningInfo(base);
    (void)decodeRunningInfo(rest);  // the whole tail as a record of its own

    if (info) {
        reach("a record that decodes");
        FUZZ_CHECK(validUtf8(base), shown(base));
        FUZZ_CHECK(base.find('\0') == std::string::npos, shown(base));
        FUZZ_CHECK(!base.starts_with("\xEF\xBB\xBF"), shown(base));
        FUZZ_CHECK(validUtf8(info->URL) && validUtf8(info->Token), shown(base));
    }

    std::size_t open, close;
    if (!info || !objectBounds(base, open, close)) return 0;
    const bool empty = emptyObject(base, open, close);

    // An unknown key first: skipped whatever its value, so the result stays the same.
    const std::string value = grown(shape, n, rest);
    // nlohmann skips a byte-order mark at the start of its input, which inside a record is
    // no JSON; such a value is not one to insert.
    if (validUtf8(key) && !knownKey(key) && value.find('\0') == std::string::npos &&
        !value.starts_with("\xEF\xBB\xBF") && nlohmann::json::accept(value)) {
        const std::string member = literal(key) + ":" + value + (empty ? "" : ",");
        std::string changed = base;
        changed.insert(open + 1, member);
        const auto again = decodeRunningInfo(changed);
        reach("an unknown member put into a record");
        FUZZ_CHECK(again.has_value(), shown(base) + " with key " + shown(key) + " and value " + shown(value.substr(0, 200)));
        FUZZ_CHECK(again->URL == info->URL && again->Token == info->Token, shown(changed.substr(0, 400)));
    }

    // A field's key in any letter case last: its string wins, the other field stays.
    if (validUtf8(rest)) {
        static const char* const urlKeys[] = {"URL", "url", "Url", "uRl"};
        static const char* const tokenKeys[] = {"Token", "TOKEN", "token", "TO\u212AEN"};  // with the Kelvin sign
        const std::string fieldKey = forToken ? tokenKeys[n % 4] : urlKeys[n % 4];
        std::string changed = base;
        changed.insert(close, std::string(empty ? "" : ",") + literal(fieldKey) + ":" + literal(rest));
        const auto again = decodeRunningInfo(changed);
        reach("a field's key put last");
        FUZZ_CHECK(again.has_value(), shown(changed.substr(0, 400)));
        FUZZ_CHECK((forToken ? again->Token : again->URL) == rest, shown(changed.substr(0, 400)));
        FUZZ_CHECK((forToken ? again->URL == info->URL : again->Token == info->Token), shown(changed.substr(0, 400)));
    }
    return 0;
}
