// The kernels for the baseline x86-64.
#define KIV_KERNEL_ISA baseline
#define KIV_KERNEL_NAME "baseline"
#include "engine/dsp/kernels/Kernels.inc"
