#pragma once

#include "engine/KivDacResampler.h"

// KivDacResampler::appendBursts in the kernels' two builds (the baseline
// and AVX2, see Kernels.h): engine/kernels/ConverterBursts.inc, compiled
// once for each.
namespace Kernels
{
namespace baseline
{
int appendBursts (KivDacResampler& converter, float ratio, float stretchFactor, const KivDacResampler::BurstSettings& settings,
                  int wanted) noexcept;
}
namespace avx2
{
int appendBursts (KivDacResampler& converter, float ratio, float stretchFactor, const KivDacResampler::BurstSettings& settings,
                  int wanted) noexcept;
}
} // namespace Kernels
