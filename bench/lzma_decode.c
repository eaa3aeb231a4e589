/* Native decode speed of the setup's LZMA block decoder (src/packaging/lzma_block.c with
   whichever decoder sources it is compiled against): one raw LZMA1 block with an end mark,
   unpacked whole again and again through the same streaming call the setup makes.
   Usage: lzma_decode PACKED ORIGINAL DICT_SIZE RUNS   (lc=3 lp=0 pb=2, as the payload packer) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "packaging/lzma_block.h"

typedef struct {
    const unsigned char* packed;
    size_t packedSize, at;
    unsigned char* check; /* the first run's output goes here, later runs only count */
    size_t out;
} Run;

static size_t readPacked(void* context, unsigned char* buffer, size_t size) {
    Run* r = context;
    size_t n = r->packedSize - r->at < size ? r->packedSize - r->at : size;
    memcpy(buffer, r->packed + r->at, n);
    r->at += n;
    return n;
}

static int emit(void* context, const unsigned char* bytes, size_t size) {
    Run* r = context;
    if (r->check) memcpy(r->check + r->out, bytes, size);
    r->out += size;
    return 1;
}

static unsigned char* slurp(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) { perror(path); exit(2); }
    fseek(f, 0, SEEK_END);
    *size = (size_t)ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* data = malloc(*size ? *size : 1);
    if (!data || fread(data, 1, *size, f) != *size) { perror(path); exit(2); }
    fclose(f);
    return data;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int compareDoubles(const void* a, const void* b) {
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s PACKED ORIGINAL DICT_SIZE RUNS\n", argv[0]);
        return 2;
    }
    size_t packedSize, originalSize;
    unsigned char* packed = slurp(argv[1], &packedSize);
    unsigned char* original = slurp(argv[2], &originalSize);
    const uint32_t dict = (uint32_t)strtoul(argv[3], NULL, 10);
    const int runs = atoi(argv[4]);
    unsigned char props[5] = {(2 * 5 + 0) * 9 + 3, (unsigned char)dict, (unsigned char)(dict >> 8),
                              (unsigned char)(dict >> 16), (unsigned char)(dict >> 24)};
    unsigned char* window = malloc(dict);
    unsigned char input[1 << 16];
    double* seconds = malloc(sizeof(double) * (size_t)(runs + 1));
    for (int i = 0; i <= runs; ++i) {
        Run r = {packed, packedSize, 0, i == 0 ? malloc(originalSize + 1) : NULL, 0};
        const double start = now();
        const int result = aiq_lzma_stream(props, window, dict, input, sizeof input, originalSize,
                                           readPacked, emit, &r);
        seconds[i] = now() - start;
        if (result != AIQ_LZMA_OK || r.out != originalSize ||
            (r.check && memcmp(r.check, original, originalSize) != 0)) {
            fprintf(stderr, "decode failed (result %d, %zu of %zu bytes)\n", result, r.out, originalSize);
            return 1;
        }
        free(r.check);
    }
    /* The first run checks the bytes and warms the caches; it is not counted. */
    qsort(seconds + 1, (size_t)runs, sizeof(double), compareDoubles);
    const double mib = (double)originalSize / (1 << 20);
    printf("%zu -> %zu bytes, %d runs: median %.1f MiB/s (best %.1f, worst %.1f)\n", packedSize,
           originalSize, runs, mib / seconds[1 + runs / 2], mib / seconds[1], mib / seconds[runs]);
    return 0;
}
