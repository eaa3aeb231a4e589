// The running-instance record decoder against the same rules built on nlohmann/json's
// SAX parser, the library it replaced: the same decision and the same fields on every
// input. Each input is tried as a record of its own and inside a few records, so that
// the bytes land where a field's value, a skipped value and a string's body go.
#include <optional>
#include <string>
#include <string_view>

#define JSON_NO_IO
#include <nlohmann/json.hpp>

#include "check.h"
#include "reach.h"
#include "probe/running_info.h"
#include "text/unicode_case.h"

using namespace aiq;
using aiq::fuzz::shown;

namespace {

aiq::fuzz::Reach reach{"the input a record to both", "the input no record to either"};


using json = nlohmann::json;

enum class Field { none, url, token };

Field fieldFor(const std::string& key) {
    const std::string folded = foldUtf8(key);
    if (key == "URL" || folded == foldUtf8("URL")) return Field::url;
    if (key == "Token" || folded == foldUtf8("Token")) return Field::token;
    return Field::none;
}

// The reader that the setup had: depth 1 is the record's own members.
class Reference final : public nlohmann::json_sax<json> {
public:
    RunningInfo info;

    bool null() override {
        if (depth_ == 0) return true;
        pending_ = Field::none;
        return true;
    }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 0) return false;
        if (depth_ == 1) {
            if (pending_ == Field::url) info.URL = value;
            if (pending_ == Field::token) info.Token = value;
            pending_ = Field::none;
        }
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return depth_ != 0 && open(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) pending_ = fieldFor(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool scalar() { return depth_ != 0 && pending_ == Field::none; }
    bool open() {
        if (pending_ != Field::none) return false;
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::uint64_t depth_ = 0;
    Field pending_ = Field::none;
};

std::optional<RunningInfo> reference(std::string_view text) {
    // The library skips a byte-order mark and stops at a NUL byte.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
    Reference r;
    if (!json::sax_parse(text.begin(), text.end(), &r, json::input_format_t::json, true, false)) return std::nullopt;
    return r.info;
}

// Whether both took it for a record.
bool same(const std::string& text) {
    const auto ours = decodeRunningInfo(text);
    const auto theirs = reference(text);
    FUZZ_CHECK(ours.has_value() == theirs.has_value(),
               shown(text.substr(0, 400)) + (theirs ? " is a record" : " is no record"));
    if (!ours) return false;
    FUZZ_CHECK(ours->URL == theirs->URL && ours->Token == theirs->Token, shown(text.substr(0, 400)));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    const std::string in(reinterpret_cast<const char*>(data), size);
    reach(same(in) ? "the input a record to both" : "the input no record to either");
    same("{\"URL\":" + in + "}");
    same("{\"x\":" + in + ",\"Token\":\"t\"}");
    same("[" + in + "]");
    same("{\"Token\":\"" + in + "\"}");
    same("{\"" + in + "\":\"v\"}");
    return 0;
}
