#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "text/unicode_case.h"

namespace aiq {
namespace {

std::string hex(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

struct CaseRow {
    char32_t cp, lower, fold;
};

TEST(UnicodeCase, HardCodePoints) {
    const CaseRow rows[] = {
        {U'A', U'a', U'a'},
        {U'Z', U'z', U'z'},
        {U'a', U'a', U'a'},
        {U'@', U'@', U'@'},  // just below 'A'
        {U'[', U'[', U'['},  // just after 'Z'
        {0, 0, 0},
        {0xC0, 0xE0, 0xE0},      // À
        {0xDE, 0xFE, 0xFE},      // Þ
        {0xD7, 0xD7, 0xD7},      // × sits inside the Latin-1 capitals
        {0xDF, 0xDF, 0xDF},      // ß: its full folding "ss" is not a simple one
        {0xB5, 0xB5, 0x3BC},     // micro sign folds to Greek mu, lowers to itself
        {0x178, 0xFF, 0xFF},     // Ÿ
        {0x100, 0x101, 0x101},   // alternating Latin Extended-A
        {0x101, 0x101, 0x101},
        {0x130, U'i', 0x130},    // İ lowers to ASCII i, has no simple folding
        {0x131, 0x131, 0x131},   // dotless ı
        {0x17F, 0x17F, U's'},    // long s folds to ASCII s only
        {0x1C4, 0x1C6, 0x1C6},   // DŽ
        {0x1C5, 0x1C6, 0x1C6},   // title-case Dž
        {0x345, 0x345, 0x3B9},   // combining ypogegrammeni
        {0x3A3, 0x3C3, 0x3C3},   // Σ
        {0x3C2, 0x3C2, 0x3C3},   // final ς folds to σ
        {0x3F4, 0x3B8, 0x3B8},   // ϴ
        {0x1F88, 0x1F80, 0x1F80},
        {0x400, 0x450, 0x450},   // Ѐ
        {0x410, 0x430, 0x430},   // А
        {0x460, 0x461, 0x461},   // Ѡ
        {0x10A0, 0x2D00, 0x2D00},  // Georgian Asomtavruli
        {0x1C90, 0x10D0, 0x10D0},  // Georgian Mtavruli
        {0x10D0, 0x10D0, 0x10D0},  // Mkhedruli has no upper-case mapping here
        {0x13A0, 0xAB70, 0x13A0},  // Cherokee folds to upper case...
        {0xAB70, 0xAB70, 0x13A0},  // ...its small letters too
        {0x13F8, 0x13F8, 0x13F0},
        {0x1E9B, 0x1E9B, 0x1E61},
        {0x1E9E, 0xDF, 0xDF},      // capital sharp s
        {0x2126, 0x3C9, 0x3C9},    // ohm sign
        {0x212A, U'k', U'k'},      // Kelvin sign
        {0x212B, 0xE5, 0xE5},      // Ångström sign
        {0x2C2F, 0x2C5F, 0x2C5F},  // Glagolitic, added in Unicode 14
        {0xFF21, 0xFF41, 0xFF41},  // fullwidth A
        {0x4E00, 0x4E00, 0x4E00},
        {0xD800, 0xD800, 0xD800},  // a lone surrogate value stays
        {0x10400, 0x10428, 0x10428},  // Deseret
        {0x10428, 0x10428, 0x10428},
        {0x1E900, 0x1E922, 0x1E922},  // Adlam
        {0x10FFFF, 0x10FFFF, 0x10FFFF},
        {0x110000, 0x110000, 0x110000},  // beyond Unicode: unchanged
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hex(simpleLower(r.cp)), hex(r.lower)) << "lower of " << hex(r.cp);
        EXPECT_EQ(hex(simpleFold(r.cp)), hex(r.fold)) << "fold of " << hex(r.cp);
    }
}

struct TextRow {
    std::string in, lower, fold;
};

TEST(UnicodeCase, Utf8Texts) {
    const TextRow rows[] = {
        {"", "", ""},
        {"/UnInStAlL", "/uninstall", "/uninstall"},
        {"/UN\xC4\xB0NSTALL", "/uninstall", "/un\xC4\xB0nstall"},  // İ
        {"\xE2\x84\xAA", "k", "k"},                                  // Kelvin sign
        {"\xC5\xBF", "\xC5\xBF", "s"},                               // long s
        {"\xCE\xA3\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83\xCF\x82", "\xCF\x83\xCF\x83\xCF\x83"},  // ΣΣς
        {"\xF0\x90\x90\x80x", "\xF0\x90\x90\xA8x", "\xF0\x90\x90\xA8x"},                       // Deseret
        {std::string("A\0B", 3), std::string("a\0b", 3), std::string("a\0b", 3)},            // NUL kept
        // Invalid UTF-8 becomes U+FFFD, one per maximal invalid sequence.
        {"A\xFF" "B", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC4", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},                    // truncated at the end
        {"\xE2\x84Q", "\xEF\xBF\xBDq", "\xEF\xBF\xBDq"},             // truncated in the middle
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    };
    for (const auto& r : rows) {
        EXPECT_EQ(lowerUtf8(r.in), r.lower) << ::testing::PrintToString(r.in);
        EXPECT_EQ(foldUtf8(r.in), r.fold) << ::testing::PrintToString(r.in);
    }
}

// The compact tables against the data files they were made from, over every code point.
TEST(UnicodeCase, MatchesUnicodeDataFiles) {
    const std::string folder = "/usr/share/unicode/";
    std::ifstream unicodeData(folder + "UnicodeData.txt");
    std::ifstream caseFolding(folder + "CaseFolding.txt");
    if (!unicodeData || !caseFolding) GTEST_SKIP() << "unicode-data is not installed";
    // The mappings are frozen at one Unicode version (names compare the same on every build);
    // a newer unicode-data (Debian 13's 15.1.0 newly folds U+1FD3, U+1FE3, U+FB05) is no reference.
    std::string header;
    std::getline(caseFolding, header);
    const std::string want = "# CaseFolding-" + std::string(unicodeVersion()) + ".txt";
    if (header != want) GTEST_SKIP() << "unicode-data is \"" << header << "\", the tables are of " << unicodeVersion();

    std::map<char32_t, char32_t> lower, fold;
    for (std::string line; std::getline(unicodeData, line);) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, ';');) fields.push_back(f);
        if (fields.size() > 13 && !fields[13].empty())
            lower[std::stoul(fields[0], nullptr, 16)] = std::stoul(fields[13], nullptr, 16);
    }
    for (std::string line; std::getline(caseFolding, line);) {
        line = line.substr(0, line.find('#'));
        std::stringstream s(line);
        std::string code, status, mapping;
        if (!std::getline(s, code, ';') || !std::getline(s, status, ';') || !std::getline(s, mapping, ';'))
            continue;
        if (status == " C" || status == " S") fold[std::stoul(code, nullptr, 16)] = std::stoul(mapping, nullptr, 16);
    }
    ASSERT_GT(lower.size(), 1000u);
    ASSERT_GT(fold.size(), 1000u);

    int wrong = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF && wrong < 20; ++cp) {
        const auto l = lower.find(cp);
        const auto f = fold.find(cp);
        const char32_t wantLower = l == lower.end() ? cp : l->second;
        const char32_t wantFold = f == fold.end() ? cp : f->second;
        if (simpleLower(cp) != wantLower) {
            ++wrong;
            ADD_FAILURE() << "lower of " << hex(cp) << ": " << hex(simpleLower(cp)) << ", want " << hex(wantLower);
        }
        if (simpleFold(cp) != wantFold) {
            ++wrong;
            ADD_FAILURE() << "fold of " << hex(cp) << ": " << hex(simpleFold(cp)) << ", want " << hex(wantFold);
        }
    }
}

}  // namespace
}  // namespace aiq
