// TODO(payload)
#include "packaging/payload_copy.h"
namespace aiq {
std::span<const PayloadFile> payloadFiles() { return {}; }
Error copyPayload(Platform&, const std::string&, std::span<const PayloadFile>) { return std::nullopt; }
std::int64_t dirSizeKB(Platform&, const std::string&) { return 0; }
}  // namespace aiq
