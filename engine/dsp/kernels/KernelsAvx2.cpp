// The kernels for AVX2: compiled with -mavx2 -mno-fma -ffp-contract=off (see
// CMakeLists.txt), so that the same SSE arithmetic comes in the
// three-operand encoding, with 256-bit loops where they pay, and never a
// fused multiply-add.
#define KIV_KERNEL_ISA avx2
#define KIV_KERNEL_NAME "avx2"
#include "engine/dsp/kernels/Kernels.inc"
