/*
 * Tests how a running application is found and waited for. The record's JSON is decoded, its URL
 * and token become a ping, and status 200 alone means running. Table tests call the decoding,
 * header and host functions directly. Fixture tests put a record into the fake platform's files,
 * queue HTTP statuses and box answers, call appRunning or waitUntilClosed, and then read what
 * happened from posts, boxes, pauses, traces and log.
 */
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "probe/instance_probe.h"
#include "probe/loopback.h"
#include "probe/running_info.h"
#include "shell/places.h"
#include "ui/boxes.h"
#include "ui/close_prompt.h"

namespace aiq {
namespace {

using namespace std::string_literals;

// The text is a std::string so that rows with an embedded NUL keep the bytes after it. The url and
// token are compared only where ok is true, so refused rows leave them out.
struct DecodeCase {
    const char* name;
    std::string text;
    bool ok;
    std::string url = "";
    std::string token = "";
};

// Brackets are closed as often as opened, so nested(3) gives [[[]]] and depth is the only thing
// such a value tests.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Keys match whatever their letter case, and the last string wins even if an earlier key was
// spelled exactly: URL "a" followed by uRl "b" gives "b". A null leaves the value as it was, while
// any other type refuses the whole record. The number rows sit on the edge of double:
// 1.7976931348623158e308 still rounds down to the largest value, and ...159e308 goes to infinity.
// Digit count does not decide, since 1 and 2 followed by 308 zeros both have 309 digits and only
// the second overflows.
TEST(DecodeRunningInfo, Table) {
    const DecodeCase cases[] = {
        {"plain", R"({"URL":"http://127.0.0.1:5000","Token":"abc"})", true, "http://127.0.0.1:5000", "abc"},
        {"white space around", " \t\r\n{\"URL\":\"u\"}\n ", true, "u", ""},
        {"further keys of every kind",
         R"({"pid":4242,"URL":"u","started":true,"x":null,"list":[1,{"URL":"no"}],"obj":{"Token":"no"},"Token":"t"})",
         true, "u", "t"},
        {"other letter case", R"({"url":"u","TOKEN":"t"})", true, "u", "t"},
        {"kelvin sign folds to k", "{\"TO\\u212AEN\":\"t\"}", true, "", "t"},
        {"kelvin sign as raw UTF-8", "{\"to\xE2\x84\xAA" "en\":\"t\"}", true, "", "t"},
        {"escaped key", R"({"\u0055RL":"u"})", true, "u", ""},
        {"null changes nothing", R"({"URL":"u","URL":null,"Token":null})", true, "u", ""},
        {"last string wins", R"({"URL":"a","URL":"b"})", true, "b", ""},
        {"exact after folded", R"({"url":"a","URL":"b"})", true, "b", ""},
        {"folded after exact", R"({"URL":"a","uRl":"b"})", true, "b", ""},
        {"empty object", "{}", true},
        {"null at the top", "null", true},
        {"null at the top with white space", " null\n", true},
        {"missing URL", R"({"Token":"t"})", true, "", "t"},
        {"non-ASCII values kept as UTF-8", "{\"Token\":\"\\u00e9\xC3\xA9\\ud83d\\ude00\"}", true, "",
         "\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"},
        {"deep nesting inside an unknown key", "{\"x\":" + nested(100000) + ",\"URL\":\"u\"}", true, "u"},
        {"key that is a prefix", R"({"URLs":"u","Tok":"t"})", true},

        {"number for URL", R"({"URL":5})", false},
        {"truth value for Token", R"({"Token":true})", false},
        {"object for URL", R"({"URL":{}})", false},
        {"array for folded key", R"({"url":["u"]})", false},
        {"bad value after a good one", R"({"URL":"u","url":1})", false},
        {"array at the top", R"([{"URL":"u"}])", false},
        {"string at the top", R"("u")", false},
        {"number at the top", "1", false},
        {"true at the top", "true", false},
        {"empty input", "", false},
        {"only white space", " \n", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"URL\":\"u\"}", false},
        {"byte-order mark before null", "\xEF\xBB\xBFnull", false},
        {"trailing text", R"({"URL":"u"} x)", false},
        {"second value", R"({"URL":"u"}{})", false},
        {"NUL after the value", "{\"URL\":\"u\"}\0x"s, false},
        {"NUL alone after the value", "{\"URL\":\"u\"}\0"s, false},
        {"invalid UTF-8 in a value", "{\"URL\":\"u\xFF\"}", false},
        {"invalid UTF-8 in an unknown key", "{\"\xC3\":1}", false},
        {"overlong UTF-8", "{\"x\":\"\xC0\xAF\"}", false},
        {"lone high surrogate escape", R"({"x":"\ud800"})", false},
        {"lone low surrogate escape", R"({"x":"\udc00"})", false},
        {"raw line break in a string", "{\"URL\":\"a\nb\"}", false},
        {"comment", R"({"URL":"u"} // c)", false},
        {"trailing comma", R"({"URL":"u",})", false},
        {"single quotes", R"({'URL':'u'})", false},
        {"unterminated", R"({"URL":"u")", false},
        {"form feed is not white space", "\f{}", false},

        // numbers are read as doubles: one that rounds to infinity makes no record
        {"largest double", R"({"x":1.7976931348623157e308,"y":-1.7976931348623158e308})", true},
        {"rounds to infinity", R"({"x":1.7976931348623159e308})", false},
        {"negative infinity", R"({"x":[-1e309]})", false},
        {"309-digit integer", "{\"x\":2" + std::string(308, '0') + "}", false},
        {"308 zeros after a one", "{\"x\":1" + std::string(308, '0') + "}", true},
        {"underflow is zero", R"({"x":1e-99999,"y":0e99999999999999999999})", true},
        {"leading zero", R"({"x":01})", false},
        {"bare fraction", R"({"x":1.})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = decodeRunningInfo(c.text);
        // ASSERT rather than EXPECT, because the lines below read through got and must not run on
        // a row that wrongly failed to decode.
        ASSERT_EQ(got.has_value(), c.ok);
        if (!got) continue;
        EXPECT_EQ(got->URL, c.url);
        EXPECT_EQ(got->Token, c.token);
    }
}

// A letter is raised at the start and right after a hyphen, and lowered elsewhere. In "x-1a" the
// digit takes the place after the hyphen, so the a stays small.
TEST(CanonicalHeaderName, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"X-AIQuillsift-Token", "X-Aiquillsift-Token"},
        {"x-aiquillsift-token", "X-Aiquillsift-Token"},
        {"CONTENT-LENGTH", "Content-Length"},
        {"a--b", "A--B"},
        {"x-1a", "X-1a"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(canonicalHeaderName(in), want) << in;
}

// Bytes from 0x80 up pass, as does the tilde, 0x7E, which is the last character before the refused
// DEL, 0x7F.
TEST(ValidHeaderValue, ControlCharactersButTab) {
    EXPECT_TRUE(validHeaderValue(""));
    EXPECT_TRUE(validHeaderValue("a\tb c~\x80\xFF"));
    // The s suffix keeps "a\0b" at three bytes instead of ending it at the NUL. The offending byte
    // is in the middle of each string, index 1 of three or 0 of one, so the message can print its
    // number.
    for (const std::string& bad : {"a\nb"s, "a\rb"s, "\x01"s, "a\0b"s, "\x1F"s, "\x7F"s})
        EXPECT_FALSE(validHeaderValue(bad)) << int(bad[bad.size() / 2]);
}

// All of 127.x.x.x counts, and ::1 in any spelling, with brackets only as a pair. An IPv4-mapped
// address is judged by the IPv4 address inside: in ::FFFF:7f00:1, 7f00 is 127.0 and 1 is 0.1,
// which makes 127.0.0.1. Names must match whole, so neither a prefix nor a suffix of localhost
// will do.
TEST(IsLoopbackHost, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"[0000::0001]", true},
        {"::ffff:127.0.0.1", true},
        {"[::FFFF:7f00:1]", true},
        {"localhost.example", false},
        {"mylocalhost", false},
        {"128.0.0.1", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.0.0.256", false},
        {"126.0.0.1", false},
        {"::2", false},
        {"::", false},
        {"1::1", false},
        {"::ffff:128.0.0.1", false},
        {"::1:", false},
        {":::1", false},
        {"0:0:0:0:0:0:0:0:1", false},
        {"[::1", false},
        {"", false},
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(isLoopbackHost(host), want) << host;
}

class ProbeTest : public ::testing::Test {
protected:
    test::FakePlatform p;
    std::string record;
    void SetUp() override {
        // The profile comes first because the record's path is derived from it.
        p.useStandardProfile();
        record = runningRecord(p);
    }
};

// Spells the path out in full, since the other tests put the record wherever runningRecord points
// and would not notice if it moved.
TEST_F(ProbeTest, RecordPathFollowsLocalAppData) {
    EXPECT_EQ(record, "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\running.json");
}

// The keys are in small letters and an unknown one is present, so this also shows the tolerant
// decoding reaching the request. The token arrives unchanged, while the header name is in
// canonical letter case.
TEST_F(ProbeTest, BuildsThePing) {
    p.files[record] = R"({"url":"http://127.0.0.1:51234","token":"s3cret","pid":7})";
    p.httpStatuses = {200};
    EXPECT_TRUE(appRunning(p));
    ASSERT_EQ(p.posts.size(), 1u);
    EXPECT_EQ(p.posts[0].url, "http://127.0.0.1:51234/api/ping");
    EXPECT_EQ(p.posts[0].headerName, "X-Aiquillsift-Token");
    EXPECT_EQ(p.posts[0].headerValue, "s3cret");
    EXPECT_EQ(p.posts[0].budgetMs, 2000);
    EXPECT_TRUE(p.posts[0].direct);
}

// Only a ping to this machine bypasses the proxy; the host is read as the HTTP stack reads it.
TEST(PingRequest, DirectOnlyForLoopbackHosts) {
    const struct {
        const char* url;
        const char* host;
        bool direct;
    } cases[] = {
        {"http://127.0.0.1:5000", "127.0.0.1", true},
        {"http://LocalHost:8/", "LocalHost", true},
        {"http://[::1]:5000", "[::1]", true},
        {"http://user:pw@127.0.0.2:1", "127.0.0.2", true},
        {"http://127.0.0.1@example.com:1", "example.com", false},
        {"http://localhost.example:80", "localhost.example", false},
        {"https://venmoor.example", "venmoor.example", false},
        {"http://10.0.0.1?x", "10.0.0.1", false},
        {"localhost:80", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(urlHost(c.url), c.host) << c.url;
        const auto request = pingRequest({c.url, "t"});
        ASSERT_TRUE(request) << c.url;
        EXPECT_EQ(request->direct, c.direct) << c.url;
    }
}

// The ping path is appended as it is, without joining slashes. An empty token does not stop the
// request either; the header goes out with an empty value.
TEST_F(ProbeTest, UrlEndingInSlashKeepsBothSlashes) {
    p.files[record] = R"({"URL":"http://localhost:8/","Token":""})";
    p.httpStatuses = {200};
    EXPECT_TRUE(appRunning(p));
    ASSERT_EQ(p.posts.size(), 1u);
    EXPECT_EQ(p.posts[0].url, "http://localhost:8//api/ping");
    EXPECT_EQ(p.posts[0].headerValue, "");
}

TEST_F(ProbeTest, OnlyStatus200MeansRunning) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1","Token":"t"})";
    for (int status : {0, 199, 201, 204, 302, 404, 500}) {
        p.httpStatuses = {status};
        EXPECT_FALSE(appRunning(p)) << status;
    }
    // The posts pile up over the loop: one for each of the seven statuses means that no answer,
    // 302 included, led to a second request.
    EXPECT_EQ(p.posts.size(), 7u);
}

// Nothing is pinged, and a record that is there says in the trace why it was passed over.
TEST_F(ProbeTest, NoRequestWhenTheRecordCannotBePinged) {
    // The texts are compared whole, which also holds them to naming the reason without quoting the
    // URL or the token.
    const std::string undecodable = "running record: passed over, not decodable";
    const std::string noUrl = "running record: passed over, no URL";
    const std::string badToken = "running record: passed over, a token that cannot travel in a header";
    const struct {
        const char* name;
        std::string content;
        std::string trace;  // empty: none
    } cases[] = {
        {"no record", "", ""},
        {"not JSON", "running", undecodable},
        {"byte-order mark", "\xEF\xBB\xBF{\"URL\":\"http://127.0.0.1:1\"}", undecodable},
        {"URL missing", R"({"Token":"t"})", noUrl},
        {"URL null", R"({"URL":null,"Token":"t"})", noUrl},
        {"URL empty", R"({"URL":"","Token":"t"})", noUrl},
        {"URL a number", R"({"URL":8080})", undecodable},
        {"token with line feed", R"({"URL":"http://127.0.0.1:1","Token":"a\nX-Other: 1"})", badToken},
        {"token with carriage return", R"({"URL":"http://127.0.0.1:1","Token":"a\r"})", badToken},
        {"token with SOH", R"({"URL":"http://127.0.0.1:1","Token":"\u0001"})", badToken},
        {"token with NUL", R"({"URL":"http://127.0.0.1:1","Token":"a\u0000b"})", badToken},
        {"token with DEL", "{\"URL\":\"http://127.0.0.1:1\",\"Token\":\"\x7F\"}", badToken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform is shared by all rows, so traces and record are reset before each one.
        p.traces.clear();
        p.files.erase(record);
        // For this row the file must be absent: an empty one would be a record that does not
        // decode, and would leave a trace.
        if (std::string(c.name) != "no record") p.files[record] = c.content;
        // A 200 is ready, so a ping sent by mistake would make appRunning return true.
        p.httpStatuses = {200};
        EXPECT_FALSE(appRunning(p));
        EXPECT_TRUE(p.posts.empty());
        EXPECT_EQ(p.traces, c.trace.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.trace});
    }
}

// The content is valid JSON at every size, so length alone decides. One byte past the limit is
// enough to know a record is too large, hence at most recordLimit + 1 bytes are read even from one
// five times the limit. Parts of 4093 bytes do not divide the limit evenly: 256 of them leave 768
// bytes, so the last read is a short one.
TEST_F(ProbeTest, RecordLargerThanTheLimitIsUndecodableAndReadNoFurther) {
    const std::string json = R"({"URL":"http://127.0.0.1:1","Token":"t"})";
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t readPart;  // 0: whole reads
        bool pinged;
    };
    const Case cases[] = {
        {"small", json.size(), 0, true},
        {"exactly the limit", recordLimit, 0, true},
        {"exactly the limit, read in short parts", recordLimit, 4093, true},
        {"one byte more", recordLimit + 1, 0, false},
        {"one byte more, read in short parts", recordLimit + 1, 4093, false},
        {"far larger", 5 * recordLimit, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.posts.clear();
        p.traces.clear();
        p.bytesRead = 0;
        p.readPart = c.readPart;
        // Each size must be at least json.size(), as the unsigned subtraction would wrap below it.
        p.files[record] = json + std::string(c.size - json.size(), ' ');  // trailing blanks are valid JSON
        p.httpStatuses = {200};
        EXPECT_EQ(appRunning(p), c.pinged);
        EXPECT_EQ(p.posts.size(), c.pinged ? 1u : 0u);
        EXPECT_LE(p.bytesRead, recordLimit + 1);
        const std::vector<std::string> oversized = {"running record: passed over, larger than 1048576 bytes"};
        EXPECT_EQ(p.traces, c.pinged ? std::vector<std::string>{} : oversized);
    }
}

TEST_F(ProbeTest, RecordWhoseReadFailsHalfwayMeansNotOpen) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1","Token":"t"})";
    // Ten bytes reach only as far as {"URL":"ht, and what was read before the failure must not be
    // used.
    p.readFailAfter[record] = 10;
    p.httpStatuses = {200};
    EXPECT_FALSE(appRunning(p));
    EXPECT_TRUE(p.posts.empty());
}

// Either way nothing is pinged; only a record there that cannot be opened leaves a line,
// since the application may well be running behind it.
TEST_F(ProbeTest, RecordThatCannotBeOpenedIsNotRunningButTraced) {
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "there, locked" : "not there");
        p.traces.clear();
        p.files.erase(record);
        if (there) {
            p.files[record] = R"({"URL":"http://127.0.0.1:1","Token":"t"})";
            // The error holds its text first and its code second; the trace expected below gives
            // the code first.
            p.openFailures[record] = {"open " + record + ": The process cannot access the file.", 32};
        }
        p.httpStatuses = {200};
        EXPECT_FALSE(appRunning(p));
        EXPECT_TRUE(p.posts.empty());
        const std::vector<std::string> want =
            there ? std::vector<std::string>{"running record: passed over, code 32: open " + record +
                                             ": The process cannot access the file."}
                  : std::vector<std::string>{};
        EXPECT_EQ(p.traces, want);
    }
}

// The JSON escape becomes a real tab, the one control character that validHeaderValue lets
// through.
TEST_F(ProbeTest, TabInTokenIsSent) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1","Token":"a\tb"})";
    p.httpStatuses = {200};
    EXPECT_TRUE(appRunning(p));
    ASSERT_EQ(p.posts.size(), 1u);
    EXPECT_EQ(p.posts[0].headerValue, "a\tb");
}

TEST_F(ProbeTest, RecordIsReadAfreshEachProbe) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1"})";
    p.httpStatuses = {200, 200};
    EXPECT_TRUE(appRunning(p));
    // Only the port changes, so the second post shows whether the record was read again or
    // remembered.
    p.files[record] = R"({"URL":"http://127.0.0.1:2"})";
    EXPECT_TRUE(appRunning(p));
    ASSERT_EQ(p.posts.size(), 2u);
    EXPECT_EQ(p.posts[1].url, "http://127.0.0.1:2/api/ping");
}

// Covers both ways of not being open, no record and a refused ping; neither may show a box or
// pause.
TEST_F(ProbeTest, WaitReturnsAtOnceWhenNotOpen) {
    EXPECT_TRUE(waitUntilClosed(p, appRunning));  // no record at all
    p.files[record] = R"({"URL":"http://127.0.0.1:1"})";
    p.httpStatuses = {500};
    EXPECT_TRUE(waitUntilClosed(p, appRunning));
    EXPECT_TRUE(p.boxes.empty());
    EXPECT_TRUE(p.pauses.empty());
}

TEST_F(ProbeTest, WaitAsksAgainAfterEachOkWhileOpen) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1"})";
    // Three pings find the application open and the fourth does not, which ends the wait without
    // another box.
    p.httpStatuses = {200, 200, 200, 0};
    p.answers = {IDOK_, IDOK_, IDOK_};
    EXPECT_TRUE(waitUntilClosed(p, appRunning));
    const std::string stillOpen = "box " + std::to_string(boxes::box(boxes::BoxId::stillOpen).style | MB_TOPMOST_) +
                                  " AI Quillsift is open. Close the AI Quillsift window, then click OK.";
    const std::vector<std::string> want = {
        "post http://127.0.0.1:1/api/ping", stillOpen, "pause 1000",
        "post http://127.0.0.1:1/api/ping", stillOpen, "pause 1000",
        "post http://127.0.0.1:1/api/ping", stillOpen, "pause 1000",
        "post http://127.0.0.1:1/api/ping",
    };
    // The common log is compared rather than the separate lists, because the order matters: the
    // pause comes after OK and before the next ping.
    EXPECT_EQ(p.log, want);
    for (const auto& b : p.boxes) EXPECT_EQ(b.caption, "AI Quillsift Setup");
}

class WaitAnswer : public ProbeTest, public ::testing::WithParamInterface<int> {};

// The first OK earns one more round, and the second answer ends the wait. The single pause shows
// that pausing follows OK only.
TEST_P(WaitAnswer, GivesUpOnAnyAnswerButOk) {
    p.files[record] = R"({"URL":"http://127.0.0.1:1"})";
    p.httpStatuses = {200, 200, 200};
    p.answers = {IDOK_, GetParam()};
    EXPECT_FALSE(waitUntilClosed(p, appRunning));
    EXPECT_EQ(p.posts.size(), 2u);  // no probe after the last answer
    EXPECT_EQ(p.boxes.size(), 2u);
    EXPECT_EQ(p.pauses, std::vector<int>{1000});
}

// MessageBox returns 0 when it fails, so a box that could not be shown gives up too instead of
// looping.
INSTANTIATE_TEST_SUITE_P(ProbeTest, WaitAnswer, ::testing::Values(IDCANCEL_, 0, IDYES_, IDNO_));

}  // namespace
}  // namespace aiq
