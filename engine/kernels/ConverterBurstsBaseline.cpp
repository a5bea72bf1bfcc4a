// The converter's bursts for the baseline x86-64.
#define KIV_KERNEL_ISA baseline
#include "engine/kernels/ConverterBursts.inc"
