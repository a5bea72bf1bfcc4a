// Everything lives in aeffect.h; see there why kivhost has its own copy.
#pragma once
#include "aeffect.h"
