// Viridis: a perceptually uniform colour map that keeps its order for
// readers with the common colour-vision deficiencies and in grey.
#pragma once

#include "plot/canvas.h"

namespace plot {

// x in [0, 1] (clamped): dark blue through green to yellow.
Colour viridis(double x);

}  // namespace plot
