/* One raw LZMA block with an end mark, unpacked as a stream through a circular window. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills buffer with up to size packed bytes; 0 when there are no more. */
typedef size_t (*aiq_lzma_read)(void* context, unsigned char* buffer, size_t size);
/* Takes the next unpacked bytes; 0 stops the unpacking. */
typedef int (*aiq_lzma_emit)(void* context, const unsigned char* bytes, size_t size);

enum { AIQ_LZMA_OK = 1, AIQ_LZMA_DAMAGED = 0, AIQ_LZMA_NO_MEMORY = -1, AIQ_LZMA_STOPPED = -2 };

/* Unpacks a block of exactly outSize bytes. The window (at least the dictionary size in
   props) is the decoder's history; input is a buffer for packed bytes read in parts. */
int aiq_lzma_stream(const unsigned char props[5], unsigned char* window, size_t windowSize,
                    unsigned char* input, size_t inputSize, uint64_t outSize, aiq_lzma_read read,
                    aiq_lzma_emit emit, void* context);

/* The dictionary size that props ask for; 0 when props are invalid. */
uint32_t aiq_lzma_dict_size(const unsigned char props[5]);

#ifdef __cplusplus
}
#endif
