/* The SDK's decoder with its C inner loop, under names of its own, linked beside the
   setup's (the x86-64 assembly loop where the build has it), so that tests decode the same
   bytes through both. */
#define LzmaDec_Allocate aiq_ref_LzmaDec_Allocate
#define LzmaDec_AllocateProbs aiq_ref_LzmaDec_AllocateProbs
#define LzmaDec_DecodeToBuf aiq_ref_LzmaDec_DecodeToBuf
#define LzmaDec_DecodeToDic aiq_ref_LzmaDec_DecodeToDic
#define LzmaDec_Free aiq_ref_LzmaDec_Free
#define LzmaDec_FreeProbs aiq_ref_LzmaDec_FreeProbs
#define LzmaDec_Init aiq_ref_LzmaDec_Init
#define LzmaDec_InitDicAndState aiq_ref_LzmaDec_InitDicAndState
#define LzmaDecode aiq_ref_LzmaDecode
#define LzmaProps_Decode aiq_ref_LzmaProps_Decode
#define aiq_lzma_stream aiq_ref_lzma_stream
#define aiq_lzma_dict_size aiq_ref_lzma_dict_size
#undef Z7_LZMA_DEC_OPT
#include "packaging/lzma_block.c"
