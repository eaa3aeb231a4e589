/* The one-call LZMA decoder of Debian's lzma-dev, behind one plain function. Compiled as
   C without unwind tables: nothing may throw through it. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
/* The SDK's Types.h pulls in <windows.h> on Windows for types the decoder never uses;
   keep it out of the logic. */
#undef _WIN32
#include <lzma/LzmaDec.c>

#include "packaging/lzma_block.h"

static void* allocate(void* unused, size_t size) {
    (void)unused;
    return malloc(size);
}
static void release(void* unused, void* address) {
    (void)unused;
    free(address);
}

int aiq_lzma_unpack(unsigned char* out, size_t outSize, const unsigned char* in, size_t inSize,
                    const unsigned char props[5]) {
    ISzAlloc alloc = {allocate, release};
    SizeT outLen = outSize, inLen = inSize;
    ELzmaStatus status;
    const SRes res = LzmaDecode(out, &outLen, in, &inLen, props, LZMA_PROPS_SIZE, LZMA_FINISH_END,
                                &status, &alloc);
    /* Exactly the block: every output byte, and every input byte up to the end mark. The
       decoder may stop short of a mark when its range coder happens to end at zero. */
    if (res != SZ_OK || outLen != outSize) return 0;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return inLen == inSize;
    return status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK;
}
