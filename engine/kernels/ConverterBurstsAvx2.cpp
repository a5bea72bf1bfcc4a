// The converter's bursts for AVX2 (compiled with -mavx2 -mno-fma
// -ffp-contract=off, see CMakeLists.txt).
#define KIV_KERNEL_ISA avx2
#include "engine/kernels/ConverterBursts.inc"
