// A fake machine with a usual profile, on which the flows run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>

#include "fake_platform.h"
#include "flows/install.h"
#include "flows/uninstall.h"
#include "ui/boxes.h"
#include "ui/msg.h"

namespace aiq::test {

inline constexpr const char* kInstall = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift";
inline constexpr const char* kAppExe = "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift\\AIQuillsift.exe";
inline constexpr const char* kUninstaller =
    "C:\\Users\\user\\AppData\\Local\\Programs\\AI Quillsift\\Uninstall AI Quillsift.exe";
inline constexpr const char* kStartLink =
    "C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\AI Quillsift.lnk";
inline constexpr const char* kDesktopLink = "C:\\Users\\user\\Desktop\\AI Quillsift.lnk";
inline constexpr const char* kRecord = "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\running.json";
inline constexpr const char* kSettings = "C:\\Users\\user\\AppData\\Roaming\\Venmoor\\AI Quillsift\\settings.json";
inline constexpr const char* kWindowData = "C:\\Users\\user\\AppData\\Local\\Venmoor\\AI Quillsift\\Window";
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\AIQuillsift";

class FlowTest : public ::testing::Test {
protected:
    FakePlatform p;

    void SetUp() override {
        p.useStandardProfile();
        p.folders.insert("C:\\Users\\user\\AppData\\Local");
        p.files[p.exe] = std::string(3000, 'S');  // the setup's own bytes
    }

    // The application answers the ping while it runs.
    void appOpen(int answeredPings) {
        p.files[kRecord] = R"({"URL":"http://127.0.0.1:5000","Token":"t"})";
        for (int i = 0; i < answeredPings; ++i) p.httpStatuses.push_back(200);
    }

    int runInstall(bool silent) { return static_cast<int>(install(p, silent)); }
    int runUninstall(bool silent) { return static_cast<int>(uninstall(p, silent)); }

    // The log lines that start with one of the prefixes, in order.
    std::vector<std::string> effects(std::initializer_list<std::string_view> prefixes) const {
        std::vector<std::string> out;
        for (const auto& line : p.log)
            for (auto pre : prefixes)
                if (line.rfind(pre, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
    std::vector<std::uint32_t> boxStyles() const {
        std::vector<std::uint32_t> s;
        for (const auto& b : p.boxes) s.push_back(b.style);
        return s;
    }
    bool changedAnything() const {
        return !effects({"mkdir", "write", "rename", "remove", "regWrite", "regDelete", "notify", "start", "run"})
                    .empty();
    }
};

// The style a box of the table is shown with, and the start of its line in the log.
inline std::uint32_t shownStyle(boxes::BoxId id) { return boxes::box(id).style | MB_TOPMOST_; }
inline std::string boxEffect(boxes::BoxId id) { return "box " + std::to_string(shownStyle(id)) + " "; }

// Names a parameterised case after its `name` member, as GoogleTest allows it.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        std::string s = info.param.name;
        for (char& c : s)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return s;
    }
};

// The test files keep their cases in this namespace: a failure prints the case's name,
// not its bytes.
namespace {
template <class Case>
requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
}  // namespace

}  // namespace aiq::test
