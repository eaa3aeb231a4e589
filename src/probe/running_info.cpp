#include "probe/running_info.h"

#include <cstdint>

#include "text/unicode_case.h"
#include "text/utf16.h"

namespace aiq {

namespace {

enum class Field { none, url, token };

Field fieldFor(const std::string& key) {
    if (key == "URL") return Field::url;
    if (key == "Token") return Field::token;
    const std::string folded = foldUtf8(key);
    if (folded == foldUtf8("URL")) return Field::url;
    if (folded == foldUtf8("Token")) return Field::token;
    return Field::none;
}

// The smallest magnitude that a double rounds to infinity (2^1024 - 2^970), as d.ddd e308.
// A number this large is no number at all to the application's writer, so the record fails.
constexpr std::string_view kOverflowDigits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
    "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
    "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
    "699508093042880177904174497792";

// Strict JSON (RFC 8259) over the record's bytes, one token at a time.
class Cursor {
public:
    explicit Cursor(std::string_view text) : s_(text) {}

    bool atEnd() const { return i_ == s_.size(); }
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++i_;
        return true;
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    // A string literal, decoded to UTF-8; raw bytes must be valid UTF-8 already.
    bool string(std::string& out) {
        out.clear();
        if (!take('"')) return false;
        for (;;) {
            const int b = peek();
            if (b < 0x20) return false;  // the end, or a raw control character
            ++i_;
            if (b == '"') return true;
            if (b == '\\') {
                if (!escape(out)) return false;
            } else if (b < 0x80) {
                out += static_cast<char>(b);
            } else if (!utf8Tail(b, out)) {
                return false;
            }
        }
    }

    // A number's syntax, and whether it stays finite as a double.
    bool number() {
        take('-');
        const std::size_t intStart = i_;
        if (take('0')) {
        } else if (!digits()) {
            return false;
        }
        const std::size_t intLen = i_ - intStart;
        std::size_t fracStart = i_, fracLen = 0;
        if (take('.')) {
            fracStart = i_;
            if (!digits()) return false;
            fracLen = i_ - fracStart;
        }
        std::int64_t exp = 0;
        if (take('e') || take('E')) {
            const bool negative = take('-');
            if (!negative) take('+');
            const std::size_t start = i_;
            if (!digits()) return false;
            for (std::size_t k = start; k < i_; ++k)
                if (exp < 1'000'000'000'000) exp = exp * 10 + (s_[k] - '0');  // far past any double
            if (negative) exp = -exp;
        }
        const auto digit = [&](std::size_t k) { return k < intLen ? s_[intStart + k] : s_[fracStart + k - intLen]; };
        const std::size_t count = intLen + fracLen;
        std::size_t first = 0;
        while (first < count && digit(first) == '0') ++first;
        if (first == count) return true;  // zero
        const std::int64_t magnitude = static_cast<std::int64_t>(intLen) - 1 - static_cast<std::int64_t>(first) + exp;
        if (magnitude != 308) return magnitude < 308;
        for (std::size_t k = 0; first + k < count || k < kOverflowDigits.size(); ++k) {
            const char a = first + k < count ? digit(first + k) : '0';
            const char b = k < kOverflowDigits.size() ? kOverflowDigits[k] : '0';
            if (a != b) return a < b;
        }
        return false;  // exactly halfway rounds to even, which is infinity
    }

private:
    bool digits() {
        const std::size_t start = i_;
        while (peek() >= '0' && peek() <= '9') ++i_;
        return i_ != start;
    }

    bool hex4(std::uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int c = peek();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            ++i_;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    bool escape(std::string& out) {
        const int c = peek();
        ++i_;
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, static_cast<char32_t>(cp));
        return true;
    }

    // The continuation bytes of a sequence that starts with lead: no overlong forms, no
    // surrogates, nothing above U+10FFFF.
    bool utf8Tail(int lead, std::string& out) {
        int more, lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead == 0xE0)
            more = 2, lo = 0xA0;
        else if (lead == 0xED)
            more = 2, hi = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            more = 2;
        else if (lead == 0xF0)
            more = 3, lo = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            more = 3;
        else if (lead == 0xF4)
            more = 3, hi = 0x8F;
        else
            return false;
        out += static_cast<char>(lead);
        for (int k = 0; k < more; ++k) {
            const int c = peek();
            if (c < lo || c > hi) return false;
            ++i_;
            out += static_cast<char>(c);
            lo = 0x80, hi = 0xBF;
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<RunningInfo> decodeRunningInfo(std::string_view text) {
    Cursor in(text);
    RunningInfo info;
    in.space();
    if (in.word("null")) {  // a null record: both fields stay empty
        in.space();
        if (!in.atEnd()) return std::nullopt;
        return info;
    }
    if (!in.take('{')) return std::nullopt;

    // The closers of the open containers, the record's own first: at depth 1 a member
    // belongs to the record, anything deeper to a skipped value. On the heap, as a
    // skipped value may nest as deep as the record is long.
    std::string open = "}";
    std::string scratch;
    bool closeAllowed = true;  // just after an opening bracket
    while (!open.empty()) {
        in.space();
        if (closeAllowed && in.take(open.back())) {
            open.pop_back();
        } else {
            Field field = Field::none;
            if (open.back() == '}') {
                if (!in.string(scratch)) return std::nullopt;
                in.space();
                if (!in.take(':')) return std::nullopt;
                in.space();
                if (open.size() == 1) field = fieldFor(scratch);
            }
            const int c = in.peek();
            if (c == '{' || c == '[') {
                if (field != Field::none) return std::nullopt;
                in.take(static_cast<char>(c));
                open += c == '{' ? '}' : ']';
                closeAllowed = true;
                continue;
            }
            if (c == '"') {
                if (!in.string(scratch)) return std::nullopt;
                if (field == Field::url) info.URL = scratch;
                if (field == Field::token) info.Token = scratch;
            } else if (!in.word("null")) {  // null changes nothing
                if (field != Field::none) return std::nullopt;
                const bool number = c == '-' || (c >= '0' && c <= '9');
                if (!(number ? in.number() : in.word("true") || in.word("false"))) return std::nullopt;
            }
        }
        // After a value: a comma, or the closers of the containers that it ends.
        closeAllowed = false;
        while (!open.empty()) {
            in.space();
            if (in.take(',')) break;
            if (!in.take(open.back())) return std::nullopt;
            open.pop_back();
        }
    }
    in.space();
    if (!in.atEnd()) return std::nullopt;
    return info;
}

}  // namespace aiq
