// Pieces of the demodulator shared between its files, not part of its API.
#pragma once

#include "demod.h"

namespace demod_detail {

using correl_function = float (*)(demod_store*, float, int);

// doree_correl over a chosen correlation pass.
float doree_correl_using(correl_function correl_pass, demod_store* store, float a, float b,
                         float c, float tolerance, int block_length);

// The instruction-set variants of the correlation pass. Every variant gives
// the same floats; x86-64 builds have all three (the processor permitting),
// other builds the baseline only.
enum class correl_variant { avx512, avx2, baseline };
bool correl_variant_available(correl_variant variant);
// correl through one variant (the baseline when it is not available).
float correl_using(correl_variant variant, demod_store* store, float alpha, int block_length);

}  // namespace demod_detail
