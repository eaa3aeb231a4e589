/* The streaming LZMA decoder of the LZMA SDK (third_party/lzma-sdk), behind one plain
   function. Compiled as C without unwind tables: nothing may throw through it. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include "LzmaDec.c"

#include "packaging/lzma_block.h"

static void* allocate(ISzAllocPtr unused, size_t size) {
    (void)unused;
    return malloc(size);
}
static void release(ISzAllocPtr unused, void* address) {
    (void)unused;
    free(address);
}

uint32_t aiq_lzma_dict_size(const unsigned char props[5]) {
    CLzmaProps p;
    if (LzmaProps_Decode(&p, props, LZMA_PROPS_SIZE) != SZ_OK) return 0;
    return p.dicSize < LZMA_DIC_MIN ? LZMA_DIC_MIN : p.dicSize;
}

static int unpack(CLzmaDec* dec, unsigned char* input, size_t inputSize, uint64_t outSize,
                  aiq_lzma_read read, aiq_lzma_emit emit, void* context) {
    size_t inPos = 0, inEnd = 0;
    int more = 1;
    for (;;) {
        if (dec->dicPos == dec->dicBufSize) dec->dicPos = 0;
        if (inPos == inEnd && more) {
            inEnd = read(context, input, inputSize);
            inPos = 0;
            more = inEnd != 0;
        }
        const size_t room = dec->dicBufSize - dec->dicPos;
        const size_t want = outSize < room ? (size_t)outSize : room;
        const size_t from = dec->dicPos;
        SizeT used = inEnd - inPos;
        ELzmaStatus status;
        /* Once the rest of the block fits, the decoder must also find its end. */
        const SRes res = LzmaDec_DecodeToDic(dec, from + want, input + inPos, &used,
                                             want == outSize ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
        inPos += used;
        const size_t produced = dec->dicPos - from;
        outSize -= produced;
        if (produced && !emit(context, dec->dic + from, produced)) return AIQ_LZMA_STOPPED;
        if (res != SZ_OK) return AIQ_LZMA_DAMAGED;
        if (outSize == 0) {
            /* Every packed byte up to the end mark. The decoder may stop short of a mark
               when its range coder happens to end at zero. */
            if (status == LZMA_STATUS_FINISHED_WITH_MARK) return inPos == inEnd && read(context, input, 1) == 0;
            if (status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK) return AIQ_LZMA_OK;
        }
        if (status == LZMA_STATUS_FINISHED_WITH_MARK) return AIQ_LZMA_DAMAGED; /* ended early */
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT && !more) return AIQ_LZMA_DAMAGED;
    }
}

int aiq_lzma_stream(const unsigned char props[5], unsigned char* window, size_t windowSize,
                    unsigned char* input, size_t inputSize, uint64_t outSize, aiq_lzma_read read,
                    aiq_lzma_emit emit, void* context) {
    ISzAlloc alloc = {allocate, release};
    CLzmaDec dec;
    const uint32_t dictSize = aiq_lzma_dict_size(props);
    if (dictSize == 0 || windowSize < dictSize || inputSize == 0) return AIQ_LZMA_DAMAGED;
    LzmaDec_Construct(&dec);
    const SRes res = LzmaDec_AllocateProbs(&dec, props, LZMA_PROPS_SIZE, &alloc);
    if (res != SZ_OK) return res == SZ_ERROR_MEM ? AIQ_LZMA_NO_MEMORY : AIQ_LZMA_DAMAGED;
    dec.dic = window;
    dec.dicBufSize = windowSize;
    LzmaDec_Init(&dec);
    const int result = unpack(&dec, input, inputSize, outSize, read, emit, context);
    LzmaDec_FreeProbs(&dec, &alloc);
    return result;
}
