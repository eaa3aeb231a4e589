// The bytes of tests/fixtures/payload, which the host build carries as its payload set.
#pragma once

#include <map>
#include <string>

namespace aiq::test {

inline const std::map<std::string, std::string>& fixturePayload() {
    static const std::map<std::string, std::string> files = {
        {"AIQuillsift.exe", "MZ fixture application\n"},
        {"License Agreement.txt", "Fixture licence.\r\n"},  // line ends exactly as in the folder
        {"Read Me.txt", "Fixture read-me.\n"},
        {"THIRD-PARTY-NOTICES.txt", "Fixture notices.\n"},
    };
    return files;
}

}  // namespace aiq::test
