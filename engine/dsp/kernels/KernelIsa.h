#pragma once

// The instruction set a kernel source is compiled for. The kernel sources are
// compiled twice, once for the baseline x86-64 and once for AVX2 (with no
// fused multiply-add, so every result is bit for bit the baseline's); each
// build puts its code, and every inline helper of this folder it uses, into
// a namespace of its own, so that the linker can never hand one build's copy
// of a helper to the other. Everything else includes these headers with the
// baseline's namespace.
#ifndef KIV_KERNEL_ISA
 #define KIV_KERNEL_ISA baseline
#endif
