// The block unpacker against a reference: the LZMA SDK's one-shot LzmaDecode with the SDK's
// C inner loop (tests/lzma_reference.c; the unpacker runs the x86-64 assembly loop where the
// build has it) over the whole block, then the x86 filter undone over all of it at once. The
// unpacker streams the same packed bytes through a window, an input and an output buffer of
// arbitrary sizes and must give the same bytes, or call the block damaged where the
// reference does not get exactly its size out of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "check.h"
#include "reach.h"
#include "packaging/block_codec.h"

using namespace aiq;

// The SDK's one-shot decoder with its C loop, linked in beside the streaming one (its ABI:
// sizes as size_t, enums as int, the allocator as a pair of function pointers).
namespace {

aiq::fuzz::Reach reach{"a block unpacked as the reference", "an x86 block unpacked as the reference", "a block called damaged",
                       "a block the reference's loop refuses for bad data called damaged"};
constexpr int kErrorData = 1;  // the SDK's SZ_ERROR_DATA: a bad match distance and the like

struct Allocator {
    void* (*alloc)(const Allocator*, std::size_t);
    void (*free)(const Allocator*, void*);
};
const Allocator heap{[](const Allocator*, std::size_t n) { return std::malloc(n); },
                     [](const Allocator*, void* p) { std::free(p); }};
}  // namespace
extern "C" int aiq_ref_LzmaDecode(unsigned char* dest, std::size_t* destLen, const unsigned char* src,
                                  std::size_t* srcLen, const unsigned char* props, unsigned propsSize, int finishMode,
                                  int* status, const Allocator* alloc);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reach.input(data, size);
    FuzzedDataProvider in(data, size);
    std::array<unsigned char, 5> props{};
    props[0] = in.ConsumeIntegralInRange<unsigned char>(0, 224);
    const std::uint32_t dict = in.ConsumeIntegralInRange<std::uint32_t>(4096, 1 << 16);
    for (int i = 0; i < 4; ++i) props[static_cast<std::size_t>(1 + i)] = static_cast<unsigned char>(dict >> (8 * i));
    const bool x86 = in.ConsumeBool();
    const std::uint32_t blockSize = in.ConsumeIntegralInRange<std::uint32_t>(0, 1 << 16);
    const std::size_t window = lzmaWindowSize(props) + in.ConsumeIntegralInRange<std::size_t>(0, 5000);
    const std::size_t inputSize = in.ConsumeIntegralInRange<std::size_t>(1, 3000);
    const std::size_t outputSize = in.ConsumeIntegralInRange<std::size_t>(5, 3000);
    const std::vector<unsigned char> packed = in.ConsumeRemainingBytes<unsigned char>();

    // Reference: exactly blockSize bytes with the end mark after them.
    std::vector<unsigned char> want(blockSize + 1);
    std::size_t wantLen = blockSize, srcLen = packed.size();
    int status = 0;
    const int rc = aiq_ref_LzmaDecode(want.data(), &wantLen, packed.data(), &srcLen, props.data(), 5,
                                      /*LZMA_FINISH_END*/ 1, &status, &heap);
    // Finished with its end mark right after blockSize bytes (status 1), or at the mark
    // that lzma allows to be left out when the size is known (status 4) -- either way
    // exactly blockSize bytes.
    bool reference = rc == 0 && wantLen == blockSize && (status == 1 || status == 4);
    want.resize(wantLen);
    if (reference && x86) {
        X86Unfilter unfilter;
        unfilter.run(want);
    }

    std::vector<unsigned char> w(window), input(inputSize), output(outputSize), got;
    std::size_t at = 0;
    const Unpacked result = unpackLzma(
        props, x86, {w, input, output}, blockSize,
        [&](std::span<unsigned char> into) {
            const std::size_t n = std::min(into.size(), packed.size() - at);
            std::copy_n(packed.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
            at += n;
            return n;
        },
        [&](std::span<const unsigned char> bytes) {
            got.insert(got.end(), bytes.begin(), bytes.end());
            return true;
        });
    FUZZ_CHECK(result == Unpacked::ok || result == Unpacked::damaged, "");
    // A block the reference takes whole, every packed byte used, the unpacker takes too.
    if (reference && srcLen == packed.size())
        FUZZ_CHECK(result == Unpacked::ok, "the unpacker refuses what the reference takes");
    if (result == Unpacked::ok) {
        FUZZ_CHECK(got.size() == blockSize, std::to_string(got.size()));
        FUZZ_CHECK(reference, "the unpacker took what the reference refuses");
        FUZZ_CHECK(got == want, "bytes differ from the reference");
        if (blockSize > 0) reach(x86 ? "an x86 block unpacked as the reference" : "a block unpacked as the reference");
    } else {
        reach("a block called damaged");
        // Bytes came out before the bad data: the refusal is the inner loop's, not the
        // stream header's, and the unpacker's loop (assembly where built) must refuse it too.
        if (rc == kErrorData && wantLen > 0) reach("a block the reference's loop refuses for bad data called damaged");
    }
    return 0;
}
