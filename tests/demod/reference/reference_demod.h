// Straightforward scalar forms of the demodulator's heavy passes: each
// formula written out block by block, tone by tone and branch by branch. The
// production passes must give bit-identical results. The correlation reads
// each sample less the store's sample mean.
#pragma once

#include "demod/demod.h"

void reference_energie(demod_store* store, int block_length);
float reference_correl(demod_store* store, float alpha, int block_length);
unsigned char* reference_ancnv(const demod_store* store, const float* positions, int l, int g,
                               int k);

extern const demod_kernels reference_kernels;
