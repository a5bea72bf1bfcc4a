#include "engine/KivGrainVco.h"

#include "samples/MappedSample.h"

KivGrainVco::KivGrainVco (ParamHelper* ph, int layerIndex) noexcept
    : mainReader (ph, layerIndex, layerIndex),
      paramHelper (ph),
      layer (layerIndex)
{
}

void KivGrainVco::setNoteOn (MappedSample* m) noexcept
{
    mapping = m;
    mainReader.setNoteOn (m, 0);
}

bool KivGrainVco::process (float*, float*, float, float) noexcept
{
    return mainReader.ended;
}
