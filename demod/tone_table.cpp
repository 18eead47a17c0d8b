// The correlation's sine and cosine tables. Entry [n][t] is, as the formula
// reads, sin and cos of the float angle (omega_t * n), evaluated in double by
// the C library and rounded to float. A decode needs some twenty tables of
// 2 x 96 x 16 entries; calling the library for each of them cost about as
// much as the correlation itself.
//
// So the entries are computed eight at a time by a polynomial accurate to
// about 2^-50 relative, and each is rounded to float only where that rounding
// is decided: the polynomial's value lies more than 2^-38 of itself (a
// thousand times both its own error and the library's, which is within a
// few units in the last place of double) away from the nearest rounding
// boundary between two floats. Then the library's value, lying on the same
// side of every boundary, rounds to the same float. The rest (about one
// entry in 16 000) go through the library. Every table is thus the float
// the library would give, on any processor and for any alpha.
#include <cmath>
#include <cstring>

#include "demod_internal.h"

namespace {

using demod_detail::select_lanes;

constexpr float kPi = 3.1415927f;
// Radians per sample per (1 / period in microseconds) at 8000 samples per
// second: 2 * 10^6 / 8000.
constexpr float kPeriodToRadians = 250.0f;

constexpr int kLanes = 8;
typedef double double_lanes __attribute__((vector_size(kLanes * sizeof(double))));
typedef long long mask_lanes __attribute__((vector_size(kLanes * sizeof(long long))));
typedef float float_lanes __attribute__((vector_size(kLanes * sizeof(float))));
typedef int int_lanes __attribute__((vector_size(kLanes * sizeof(int))));

// Angles from 0 up to this are reduced exactly (k below 2^20 in the
// reduction); others (an alpha far outside any speed tried) go to the library.
constexpr int kReducibleAngleBits = 0x44000000;  // 512.0f

// pi/2 in three parts of at most 33 significant bits each, so that k * part
// is exact for k < 2^20; together they fall short of pi/2 by less than
// 10^-31. With an angle below 512 (a float, so a multiple of 2^-32 once it
// is past pi/4), angle - k * part1 is exact too.
constexpr double kPiOver2Part1 = 0x1.921fb544p+0;
constexpr double kPiOver2Part2 = 0x1.0b4611a6p-34;
constexpr double kPiOver2Part3 = 0x1.3198a2ep-69;
constexpr double kTwoOverPi = 0.63661977236758134308;

// Taylor coefficients 1/k!, alternating in sign. On |r| <= 0.8 the sine's
// terms to r^15 and the cosine's to r^16 leave out less than 2^-53 of the
// result.
constexpr double factorial(int k) { return k <= 1 ? 1.0 : k * factorial(k - 1); }
template <int K>
constexpr double kTerm = ((K / 2) % 2 == 0 ? 1.0 : -1.0) / factorial(K);

// All ones where rounding v to float is decided, else 0. Rounding a double
// to float drops the 29 low bits of its significand: below 2^28 it rounds
// down, above up. Their distance from 2^28, in units of v's last place, is
// v's distance from the nearest rounding boundary; decided means more than
// 2^14 such units (2^-38 of v, a thousand times both errors above), so that
// every value that close to v rounds the same way. Tiny values (below
// 2^-60, and so float's subnormals and 0) are left undecided. All in
// integers and sign bits: compiled for the baseline processor and inlined
// into a variant, comparisons of 64-bit lanes would come out lane by lane.
__attribute__((always_inline)) inline mask_lanes rounding_decided(double_lanes v) {
  const mask_lanes bits = reinterpret_cast<mask_lanes>(v);
  const mask_lanes dropped = bits & ((1LL << 29) - 1);
  const mask_lanes from_low_edge = dropped - ((1LL << 28) - (1LL << 14));
  const mask_lanes from_high_edge = from_low_edge - (1LL << 15);
  // Undecided: 0 <= from_low_edge and from_high_edge < 0.
  const mask_lanes near_boundary = ~from_low_edge & from_high_edge;
  const mask_lanes exponent = (bits >> 52) & 0x7FF;
  const mask_lanes tiny = exponent - (1023 - 60);  // negative below 2^-60
  return ~((near_boundary | tiny) >> 63);
}

// sin and cos of eight angles, each 0 <= angle < kReducibleAngle.
__attribute__((always_inline)) inline void sine_cosine(double_lanes angle, double_lanes& sine,
                                                       double_lanes& cosine) {
  const int_lanes k = __builtin_convertvector(angle * kTwoOverPi + 0.5, int_lanes);
  const double_lanes kd = __builtin_convertvector(k, double_lanes);
  const double_lanes r = ((angle - kd * kPiOver2Part1) - kd * kPiOver2Part2) - kd * kPiOver2Part3;
  const double_lanes r2 = r * r;
  const double_lanes sine_r =
      r + r * r2 *
              (kTerm<3> + r2 * (kTerm<5> + r2 * (kTerm<7> + r2 * (kTerm<9> + r2 * (kTerm<11> +
               r2 * (kTerm<13> + r2 * kTerm<15>))))));
  const double_lanes cosine_r =
      1.0 + r2 * (kTerm<2> + r2 * (kTerm<4> + r2 * (kTerm<6> + r2 * (kTerm<8> + r2 * (kTerm<10> +
                  r2 * (kTerm<12> + r2 * (kTerm<14> + r2 * kTerm<16>)))))));
  // Quadrant k mod 4 turns sin and cos of r into those of the angle: odd
  // quadrants swap them, and the sign bits follow bit 1 of k (sine) and of
  // k + 1 (cosine).
  const mask_lanes quadrant = __builtin_convertvector(k, mask_lanes);
  const mask_lanes odd = -(quadrant & 1);
  const mask_lanes sine_sign = ((quadrant >> 1) & 1) << 63;
  const mask_lanes cosine_sign = (((quadrant + 1) >> 1) & 1) << 63;
  sine = reinterpret_cast<double_lanes>(
      reinterpret_cast<mask_lanes>(select_lanes(odd, cosine_r, sine_r)) ^ sine_sign);
  cosine = reinterpret_cast<double_lanes>(
      reinterpret_cast<mask_lanes>(select_lanes(odd, sine_r, cosine_r)) ^ cosine_sign);
}

// Eight entries of one row: angles formed in float, each entry the float the
// library's double sin or cos rounds to.
__attribute__((always_inline)) inline void fill_lanes(const float* angles, float* sine_out,
                                                      float* cosine_out) {
  float_lanes angle_lanes;
  std::memcpy(&angle_lanes, angles, sizeof angle_lanes);
  const double_lanes angle = __builtin_convertvector(angle_lanes, double_lanes);
  // 0 <= angle < kReducibleAngle, compared as the floats' bits (which also
  // leaves out -0 and not-a-number).
  const int_lanes angle_bits = reinterpret_cast<int_lanes>(angle_lanes);
  const mask_lanes reducible = __builtin_convertvector(
      (angle_bits >= 0) & (angle_bits < kReducibleAngleBits), mask_lanes);
  double_lanes sine;
  double_lanes cosine;
  sine_cosine(select_lanes(reducible, angle, double_lanes{}), sine, cosine);
  // Lanes left out were computed at angle 0, whose sine 0 is never decided.
  const mask_lanes decided = rounding_decided(sine) & rounding_decided(cosine);
  const float_lanes sine_float = __builtin_convertvector(sine, float_lanes);
  const float_lanes cosine_float = __builtin_convertvector(cosine, float_lanes);
  std::memcpy(sine_out, &sine_float, sizeof sine_float);
  std::memcpy(cosine_out, &cosine_float, sizeof cosine_float);
  long long lane_decided[kLanes];
  std::memcpy(lane_decided, &decided, sizeof lane_decided);
  long long all_decided = -1;
  for (long long lane : lane_decided) all_decided &= lane;
  if (all_decided != 0) return;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (lane_decided[lane] == 0) {
      sine_out[lane] = static_cast<float>(std::sin(angle[lane]));
      cosine_out[lane] = static_cast<float>(std::cos(angle[lane]));
    }
  }
}

// The whole table, compiled once per instruction set below.
__attribute__((always_inline)) inline void build_rows(float alpha, int length,
                                                      demod_detail::tone_table& table) {
  float omega[16];
  for (int tone = 0; tone < 16; ++tone) {
    omega[tone] = ((alpha * kPi) * kPeriodToRadians) / static_cast<float>(tper[tone]);
  }
  // sin(+-0) = +-0 and cos(+-0) = 1 in any C library.
  for (int tone = 0; tone < 16; ++tone) {
    const float angle = omega[tone] * 0.0f;
    const bool zero = angle == 0.0f;
    table.sine[0][tone] = zero ? angle : static_cast<float>(std::sin(static_cast<double>(angle)));
    table.cosine[0][tone] = zero ? 1.0f : static_cast<float>(std::cos(static_cast<double>(angle)));
  }
  for (int n = 1; n < length; ++n) {
    float angles[16];
    for (int tone = 0; tone < 16; ++tone) angles[tone] = omega[tone] * static_cast<float>(n);
    for (int first = 0; first < 16; first += kLanes) {
      fill_lanes(angles + first, table.sine[n] + first, table.cosine[n] + first);
    }
  }
}

using build_function = void (*)(float, int, demod_detail::tone_table&);

void build_baseline(float alpha, int length, demod_detail::tone_table& table) {
  build_rows(alpha, length, table);
}

#ifdef DEMOD_X86_VARIANTS
__attribute__((target("avx512f"))) void build_avx512(float alpha, int length,
                                                             demod_detail::tone_table& table) {
  build_rows(alpha, length, table);
}

__attribute__((target("avx2"))) void build_avx2(float alpha, int length,
                                                demod_detail::tone_table& table) {
  build_rows(alpha, length, table);
}
#endif

build_function build_variant(demod_detail::correl_variant variant) {
  return demod_detail::pick_variant<build_function>(variant, DEMOD_X86_ONLY(build_avx512),
                                                    DEMOD_X86_ONLY(build_avx2), build_baseline);
}

}  // namespace

namespace demod_detail {

void build_tone_table_using(correl_variant variant, float alpha, int length, tone_table& table) {
  build_variant(variant)(alpha, length, table);
}

void build_tone_table(float alpha, int length, tone_table& table) {
  static const build_function build = build_variant(best_correl_variant());
  build(alpha, length, table);
}

namespace {

// Every decode correlates at 1 and at each speed of the sweep; their tables
// (both block lengths read a prefix of the longer one) are made once.
struct shared_tables {
  shared_tables() {
    const speed_list& sweep = sweep_speeds();
    alpha[0] = 1.0f;
    count = 1;
    for (int i = 0; i < sweep.count; ++i) alpha[count++] = sweep.alpha[i];
    for (int i = 0; i < count; ++i) build_tone_table(alpha[i], kMaxCorrelationLength, table[i]);
  }
  float alpha[1 + sizeof(speed_list::alpha) / sizeof(float)];
  int count;
  tone_table table[1 + sizeof(speed_list::alpha) / sizeof(float)];
};

}  // namespace

const tone_table& tone_table_for(float alpha, int length, tone_table& scratch) {
  static const shared_tables shared;
  if (length <= kMaxCorrelationLength) {
    for (int i = 0; i < shared.count; ++i) {
      if (shared.alpha[i] == alpha) return shared.table[i];
    }
  }
  build_tone_table(alpha, length, scratch);
  return scratch;
}

}  // namespace demod_detail
