#include "probe/running_info.h"

#include <cstdint>

// The setup never reads or writes JSON through streams; keep the stream code out.
#define JSON_NO_IO
#include <nlohmann/json.hpp>

#include "text/unicode_case.h"

namespace aiq {

namespace {

using json = nlohmann::json;

enum class Field { none, url, token };

Field fieldFor(const std::string& key) {
    if (key == "URL") return Field::url;
    if (key == "Token") return Field::token;
    const std::string folded = foldUtf8(key);
    if (folded == foldUtf8("URL")) return Field::url;
    if (folded == foldUtf8("Token")) return Field::token;
    return Field::none;
}

// Walks the events of one document: depth 1 is the record's own members, anything
// deeper belongs to a skipped value.
class RecordReader final : public nlohmann::json_sax<json> {
public:
    RunningInfo info;

    bool null() override {
        if (depth_ == 0) return true;  // a null record: both fields stay empty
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
            if (pending_ == Field::url) info.URL = std::move(value);
            if (pending_ == Field::token) info.Token = std::move(value);
            pending_ = Field::none;
        }
        return true;
    }
    bool binary(binary_t&) override { return false; }  // never produced from JSON text

    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return depth_ != 0 && open(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) pending_ = fieldFor(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // A number or a truth value is fine anywhere but at the top or for a field.
    bool scalar() {
        if (depth_ == 0 || pending_ != Field::none) return false;
        return true;
    }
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
    Field pending_ = Field::none;  // the field that the current member's value fills
};

}  // namespace

std::optional<RunningInfo> decodeRunningInfo(std::string_view text) {
    // The library skips a byte-order mark by itself, and stops at a NUL byte as if the
    // text ended there; neither may stand in a record.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (text.find('\0') != std::string_view::npos) return std::nullopt;

    RecordReader reader;
    const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return std::nullopt;
    return std::move(reader.info);
}

}  // namespace aiq
