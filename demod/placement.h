// Decoding a frame at a placement of the caller's choosing, and weighing
// what a decode is worth. The driver decodes only near the place its search
// settles on; a caller that looks further (a looping transmitter, a strong
// echo) chooses the placements itself and decodes each through these.
//
// Same conventions as demod.h: free functions, no exceptions, arrays
// returned by a function released by the caller with delete[].
#pragma once

#include "demod.h"

// vb_metric of every tone at x: scores[tone], the same floats.
void vb_metrics_at(const demod_store* store, float x, float* scores);

// The magnitudes of the store's N blocks under analysis (and of block 0,
// which vb_metric reads just before the first even when N < 1) block by
// block: rows[b * 16 + tone]. A caller that scores many placements over one
// analysis reads them with the _rows functions below, which give the same
// floats as vb_metrics_at and vb_table over the store.
float* vb_rows(const demod_store* store);
void vb_metrics_at_rows(const float* rows, int n, float x, float* scores);
void vb_table_rows(const float* rows, int n, float start, float spacing, int count,
                   float* scores);

// Branch scores of `count` coded symbols, `spacing` blocks apart from
// `start`: scores[j * 16 + tone] = vb_metric(store, tone, position of symbol
// j), the positions formed as dents forms them. `scores` holds count * 16.
void vb_table(const demod_store* store, float start, float spacing, int count, float* scores);

// peigne at each of `starts` (n of them), into scores[0..n): the same
// floats, the starts taken many at a time.
void peigne_at(const demod_store* store, const float* starts, int n, float spacing, int count,
               float* scores);

// ancnv over a table of branch scores (as vb_table fills it) instead of a
// store and a position list: the same survivors, so the same symbols, or
// null where ancnv gives null. Only the code the driver uses, K = 3; null for
// any other K.
unsigned char* ancnv_table(const float* scores, int l, int g, int k);

// How the tones of a decoded frame stand out in its table of scores, given
// the coded symbols the decode implies (c_conv of its information symbols).
// A transmitter plays one tone at a time at a constant level; noise, speech
// and stray tones give a decode whose tones are barely the strongest, vary
// in level, or are strong everywhere.
struct frame_evidence {
  // Mean score of the coded tones above the mean of every other tone at the
  // same positions, in standard deviations of those others.
  float margin;
  // Standard deviation of the coded tones' scores over their mean: small for
  // a constant level.
  float envelope;
  // Each tone's scores divided by that tone's median where it is not coded
  // (a steady tone present everywhere becomes ordinary); then the coded
  // tones' sum over the sum of each position's largest. 1 when every coded
  // tone is the strongest at its position.
  float contrast;
};

// Evidence of g coded symbols over a table of g * 16 scores. A table of
// zeros (no tone anywhere) gives all three at their worst: margin and
// contrast 0, envelope 1.
frame_evidence weigh_frame(const float* scores, const unsigned char* coded, int g);
