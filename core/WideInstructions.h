#pragma once

// A voice's block run and the converter's bursts also come compiled for AVX2 (the same SSE
// arithmetic in the three-operand encoding, with no fused multiply-add, so
// every result is bit for bit the baseline's). The baseline x86-64 build
// takes that path only where the processor has AVX2.
#define KIV_WIDE_TARGET __attribute__ ((target ("avx2")))

namespace WideInstructions
{
inline bool available() noexcept { return __builtin_cpu_supports ("avx2") != 0; }
} // namespace WideInstructions
