/* One raw LZMA block with an end mark, unpacked in one call. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when in unpacks to exactly outSize bytes, every input byte used; 0 otherwise. */
int aiq_lzma_unpack(unsigned char* out, size_t outSize, const unsigned char* in, size_t inSize,
                    const unsigned char props[5]);

#ifdef __cplusplus
}
#endif
