// The setup file checked whole before anything is written: every byte but the packed
// blocks (each checked by its own CRC-32 as it is unpacked) against the seal written at
// build time.
#pragma once

#include "packaging/payload_set.h"
#include "platform/platform.h"

namespace aiq {

// Reads the setup file once through the platform's one reader of it: the image, the table
// and the seal against the seal's CRC, the blob's place against the file's size, and after
// the sealed bytes nothing but a signature where the PE header says. kPayloadDamaged on any
// mismatch (a file cut short too) and on a table whose names are not all plain file
// names; the platform's error when the file cannot be read.
Error checkSetupFile(Platform& platform, const PayloadSet& set);
Error checkSetupFile(Platform& platform);

// Offsets in the PE header, from the start of the NT headers (PE32+): the CheckSum field
// and the certificate table's entry of the data directory.
inline constexpr std::uint64_t kPeChecksumAt = 4 + 20 + 64;
inline constexpr std::uint64_t kPeCertEntryAt = 4 + 20 + 112 + 4 * 8;

}  // namespace aiq
