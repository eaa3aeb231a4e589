// The bytes of tests/fixtures/payload, which the host build carries as its payload set.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "packaging/payload_set.h"
#include "packaging/setup_check.h"

extern "C" const unsigned char aiq_payload_head[];
extern "C" const unsigned char aiq_payload_blob[];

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

// The host build's stand-in for the setup file: a bare PE header with the seal, then the
// packed bytes, sealed as the Windows build seals its image.
inline std::string hostSetupFile() {
    const Seal& seal = payloadSet().seal;
    std::string file(reinterpret_cast<const char*>(aiq_payload_head), seal.blobOffset);
    file.append(reinterpret_cast<const char*>(aiq_payload_blob), seal.blobSize);
    return file;
}

// The same, signed: a certificate table of the given size after the sealed bytes and the
// zeros that align it to 8 bytes (or as many zeros as asked), named by the PE header's
// entry (which the seal leaves out), as a signing tool appends it.
inline std::string signedSetupFile(std::size_t tableSize, char fill = 'S', int padding = -1) {
    std::string file = hostSetupFile();
    file.append(padding >= 0 ? static_cast<std::size_t>(padding) : (8 - file.size() % 8) % 8, '\0');
    const std::uint32_t entry[2] = {static_cast<std::uint32_t>(file.size()), static_cast<std::uint32_t>(tableSize)};
    std::memcpy(file.data() + 64 + kPeCertEntryAt, entry, sizeof entry);
    file.append(tableSize, fill);
    return file;
}

}  // namespace aiq::test
