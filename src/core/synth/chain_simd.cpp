#include "core/synth/chain_simd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define GREETCARD_WIDE_CHAIN 1
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif

#ifdef __FAST_MATH__
#error "a card's numbers are rounded at every step: build without -ffast-math"
#endif

namespace greetcard {
namespace {

// Values a vector of the vector path holds.
constexpr std::size_t kLanes = 4;

#ifdef GREETCARD_WIDE_CHAIN
// glibc's vector math functions for AVX2 (libmvec), four doubles at a time,
// declared here by their vector-function names. Only these functions are
// compiled for AVX2; everything else in the chain stays plain x86-64 code, so
// a copy of a shared inline function can never carry AVX2 instructions onto a
// processor without them.
#pragma GCC push_options
#pragma GCC target("avx2")
extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_atan(__m256d);
}

// Sines and cosines of x[0, n), n a multiple of four.
void sinCosAvx2(const double* x, double* sines, double* cosines, std::size_t n) {
  for (std::size_t k = 0; k < n; k += kLanes) {
    const __m256d v = _mm256_loadu_pd(x + k);
    _mm256_storeu_pd(sines + k, _ZGVdN4v_sin(v));
    _mm256_storeu_pd(cosines + k, _ZGVdN4v_cos(v));
  }
}

// Arctangents of x[0, n), n a multiple of four.
void atanAvx2(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; k += kLanes) _mm256_storeu_pd(out + k, _ZGVdN4v_atan(_mm256_loadu_pd(x + k)));
}

// The polar terms of positions [0, n) of a row, n a multiple of four, as
// polarTerms computes them one at a time: the distance to the orbiting
// centre, and the tangent of the angle where it is defined (a zero or
// unordered x difference, or a quotient that is not finite, leaves it
// unassigned, with 0 stored). Each operation is the IEEE one the scalar code
// performs, a multiply and a subtraction apart, never fused.
void polarTermsAvx2(double r0, double y, const double* cosFit, const double* sinFit, const double* columnX,
                    std::size_t n, double* r, double* quotient, unsigned char* assigned) {
  const __m256d centre = _mm256_set1_pd(r0), rowY = _mm256_set1_pd(y), zero = _mm256_setzero_pd();
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  for (std::size_t k = 0; k < n; k += kLanes) {
    const __m256d relx = _mm256_sub_pd(_mm256_mul_pd(centre, _mm256_loadu_pd(cosFit + k)), _mm256_loadu_pd(columnX + k));
    const __m256d rely = _mm256_sub_pd(_mm256_mul_pd(centre, _mm256_loadu_pd(sinFit + k)), rowY);
    _mm256_storeu_pd(r + k, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(relx, relx), _mm256_mul_pd(rely, rely))));
    const __m256d q = _mm256_div_pd(rely, relx);
    // relx != 0 (true when unordered, as in C++) and |q| < infinity (false for NaN).
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(relx, zero, _CMP_NEQ_UQ),
                                     _mm256_cmp_pd(_mm256_and_pd(q, magnitude), infinity, _CMP_LT_OQ));
    _mm256_storeu_pd(quotient + k, _mm256_and_pd(ok, q));
    const int bits = _mm256_movemask_pd(ok);
    for (std::size_t lane = 0; lane < kLanes; ++lane) assigned[k + lane] = static_cast<unsigned char>((bits >> lane) & 1);
  }
}

// The palette values and colours of positions [0, n) of a row, n a multiple
// of four, from their limited blend values, as paletteValues gives them one
// at a time (the roundings to whole numbers, the floor and the cuts to
// integers are the IEEE operations its scalar code performs), and the
// strokes' angles, the values over the stroke radius.
void paletteValuesAvx2(const Params& p, const Palette& pal, const double* barva, const double* sinR, const double* cosR,
                       const double* sinFit, std::size_t n, PaletteValues* values, double* redAngle,
                       double* greenAngle) {
  constexpr int kRound = _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC;
  const __m256d offset = _mm256_set1_pd(static_cast<double>(p.pozic0)), one = _mm256_set1_pd(1.0);
  const __m256d radius = _mm256_set1_pd(kStrokeRadius);
  for (std::size_t k = 0; k < n; k += kLanes) {
    alignas(16) std::int32_t cycle[kLanes], rows[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(cycle),
                    _mm256_cvttpd_epi32(_mm256_round_pd(_mm256_loadu_pd(barva + k), kRound)));
    for (std::size_t lane = 0; lane < kLanes; ++lane) cycle[lane] %= kPaletteCycle;
    const __m256d sum = _mm256_add_pd(offset, _mm256_cvtepi32_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(cycle))));
    _mm_store_si128(reinterpret_cast<__m128i*>(rows), _mm256_cvttpd_epi32(_mm256_floor_pd(sum)));
    alignas(32) double red[kLanes], green[kLanes], blue[kLanes];
    alignas(32) std::int64_t inside[kLanes];
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const bool found = rows[lane] >= 0 && rows[lane] < kPaletteRows;
      const PaletteRow row = found ? pal.rows[static_cast<std::size_t>(rows[lane])] : PaletteRow{};
      red[lane] = row.red, green[lane] = row.green, blue[lane] = row.blue;
      inside[lane] = found ? -1 : 0;
    }
    // A position without a palette row has values of exactly zero.
    const __m256d mask = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(inside)));
    const __m256d rval =
        _mm256_and_pd(mask, _mm256_mul_pd(_mm256_load_pd(red), _mm256_add_pd(one, _mm256_loadu_pd(sinR + k))));
    const __m256d gval =
        _mm256_and_pd(mask, _mm256_mul_pd(_mm256_load_pd(green), _mm256_add_pd(one, _mm256_loadu_pd(sinFit + k))));
    const __m256d bval =
        _mm256_and_pd(mask, _mm256_mul_pd(_mm256_load_pd(blue), _mm256_add_pd(one, _mm256_loadu_pd(cosR + k))));
    alignas(16) std::int32_t r[kLanes], g[kLanes], b[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm256_cvttpd_epi32(_mm256_round_pd(rval, kRound)));
    _mm_store_si128(reinterpret_cast<__m128i*>(g), _mm256_cvttpd_epi32(_mm256_round_pd(gval, kRound)));
    _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm256_cvttpd_epi32(_mm256_round_pd(bval, kRound)));
    alignas(32) double rs[kLanes], gs[kLanes];
    _mm256_store_pd(rs, rval);
    _mm256_store_pd(gs, gval);
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      values[k + lane] = {rs[lane], gs[lane], composeColour(r[lane], g[lane], b[lane])};
    }
    _mm256_storeu_pd(redAngle + k, _mm256_div_pd(rval, radius));
    _mm256_storeu_pd(greenAngle + k, _mm256_div_pd(gval, radius));
  }
}

// Four stroke coordinates: each double passed as a single and rounded to the
// nearest whole pixel, halves to even, as strokeCoordinate does one at a
// time. The conversion to a single, the rounding (in the default mode, as
// nearbyintf rounds) and the cut to an integer are each one IEEE operation
// that gives every lane what the scalar instruction gives.
__m128i strokeCoordinates(__m256d v) {
  return _mm_cvttps_epi32(_mm_round_ps(_mm256_cvtpd_ps(v), _MM_FROUND_CUR_DIRECTION | _MM_FROUND_NO_EXC));
}

// The strokes of positions i0 .. i0 + n - 1 of row j into out[0, n), as
// strokesFrom gives them, from the sines and cosines of their palette angles
// and their colours; whole vectors are computed, and a vector's lanes past
// n are not written.
void strokeEndsAvx2(int i0, int j, double radius, const double* sinRed, const double* cosRed, const double* sinGreen,
                    const double* cosGreen, const PaletteValues* values, std::size_t n, PixelStrokes* out) {
  const __m256d rowJ = _mm256_set1_pd(j), scale = _mm256_set1_pd(radius);
  for (std::size_t k = 0; k < n; k += kLanes) {  // the arrays hold whole vectors
    const int i = i0 + static_cast<int>(k);
    const __m256d column = _mm256_cvtepi32_pd(_mm_setr_epi32(i, i + 1, i + 2, i + 3));
    const __m256d sx1 = _mm256_mul_pd(scale, _mm256_loadu_pd(sinRed + k));
    const __m256d sy1 = _mm256_mul_pd(scale, _mm256_loadu_pd(cosRed + k));
    const __m256d sx2 = _mm256_mul_pd(scale, _mm256_loadu_pd(sinGreen + k));
    const __m256d sy2 = _mm256_mul_pd(scale, _mm256_loadu_pd(cosGreen + k));
    alignas(16) std::int32_t lanes[8][kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), strokeCoordinates(_mm256_add_pd(column, sx1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), strokeCoordinates(_mm256_add_pd(rowJ, sy1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), strokeCoordinates(_mm256_sub_pd(column, sx2)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), strokeCoordinates(_mm256_sub_pd(rowJ, sy2)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[4]), strokeCoordinates(_mm256_sub_pd(column, sx1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[5]), strokeCoordinates(_mm256_sub_pd(rowJ, sy1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[6]), strokeCoordinates(_mm256_add_pd(column, sx2)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[7]), strokeCoordinates(_mm256_add_pd(rowJ, sy2)));
    for (std::size_t lane = 0; lane < kLanes && k + lane < n; ++lane) {
      out[k + lane] = {values[k + lane].colour,
                       {lanes[0][lane], lanes[1][lane], lanes[2][lane], lanes[3][lane]},
                       {lanes[4][lane], lanes[5][lane], lanes[6][lane], lanes[7][lane]}};
    }
  }
}
#pragma GCC pop_options

// Each lane of a vector function depends on its own value alone, so one value
// (in every lane) gives what it gives among others.
void sinCosOne(double x, double& sine, double& cosine) {
  alignas(32) double in[kLanes] = {x, x, x, x}, s[kLanes], c[kLanes];
  sinCosAvx2(in, s, c, kLanes);
  sine = s[0];
  cosine = c[0];
}

// n rounded up to whole vectors.
std::size_t wholeVectors(std::size_t n) { return (n + kLanes - 1) / kLanes * kLanes; }

double atanOne(double x) {
  alignas(32) double in[kLanes] = {x, x, x, x}, out[kLanes];
  atanAvx2(in, out, kLanes);
  return out[0];
}
#endif

// The vector path where the processor has it: the art of every distinct
// picture has been checked through it against the scalar path's.
ChainPath fastestAvailable() { return chainPathAvailable(ChainPath::Avx2) ? ChainPath::Avx2 : ChainPath::Scalar; }

ChainPath fromEnvironment() {
  const ChainPath fastest = fastestAvailable();
  const char* value = std::getenv("GREETCARD_CHAIN");
  if (value == nullptr || *value == '\0' || std::string_view(value) == "auto") return fastest;
  const std::optional<ChainPath> named = chainPathNamed(value);
  if (!named) {
    std::fprintf(stderr, "GREETCARD_CHAIN=%s is not a way of computing the chain (scalar, avx2 or auto); taking %s\n",
                 value, chainPathName(fastest).data());
    return fastest;
  }
  if (!chainPathAvailable(*named)) {
    std::fprintf(stderr, "GREETCARD_CHAIN=%s: this processor cannot take that path; taking %s\n", value,
                 chainPathName(fastest).data());
    return fastest;
  }
  return *named;
}

// The path useChainPath() chose, or -1 for the environment's.
std::atomic<int> chosenPath{-1};

}  // namespace

std::string_view chainPathName(ChainPath path) { return path == ChainPath::Avx2 ? "avx2" : "scalar"; }

std::optional<ChainPath> chainPathNamed(std::string_view name) {
  for (const ChainPath path : kChainPaths) {
    if (chainPathName(path) == name) return path;
  }
  return std::nullopt;
}

bool chainPathAvailable(ChainPath path) {
  if (path == ChainPath::Scalar) return true;
#ifdef GREETCARD_WIDE_CHAIN
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
#else
  return false;
#endif
}

ChainPath chainPath() {
  const int chosen = chosenPath.load(std::memory_order_relaxed);
  if (chosen >= 0) return static_cast<ChainPath>(chosen);
  static const ChainPath environment = fromEnvironment();
  return environment;
}

bool useChainPath(ChainPath path) {
  if (!chainPathAvailable(path)) return false;
  chosenPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

bool multiplyAddRoundsTwice() {
  // a x b = 1 - 2^-60 exactly, which rounds to 1, and 1 - 1 = 0; fused into
  // one rounding, the sum would be -2^-60. Read through volatile, so that the
  // compiler cannot work it out beforehand.
  volatile double a = 1 + 0x1p-30, b = 1 - 0x1p-30, c = -1;
  const double x = a, y = b, z = c;
  return x * y + z == 0.0;
}

bool polarStep(ChainPath path, PixelFields& f, const Params& p, double step, PixelTrig& t) {
#ifdef GREETCARD_WIDE_CHAIN
  if (path == ChainPath::Avx2) {
    f.fi1 = f.fi1 + step;
    f.fit = p.fi0 + f.fi1;
    sinCosOne(f.fit, t.sinFit, t.cosFit);
    const double r0 = p.r0;
    const double relx = r0 * t.cosFit - f.x;
    const double rely = r0 * t.sinFit - f.y;
    f.r = std::sqrt(relx * relx + rely * rely);
    sinCosOne(f.r, t.sinR, t.cosR);
    if (relx != 0.0) {
      const double q = rely / relx;
      if (finite(q)) {
        f.fi = atanOne(q);
        return true;
      }
    }
    return false;
  }
#endif
  (void)path;
  orbitStep(f, p, step, t);
  return polarTerms(f, p, t);
}

WideRowChain::WideRowChain(const Params& p, const Palette& pal, const ScanGeometry& geometry)
    : params_(p),
      palette_(pal),
      geometry_(geometry),
      orbitStep_(geometry.orbitStep(p.korakfi1)),
      formulas_(formulasOf(p)),
      columnX_(static_cast<std::size_t>(geometry.columns)),
      rowY_(static_cast<std::size_t>(geometry.rows)) {
  for (int i = 0; i < geometry.columns; ++i) columnX_[i] = geometry.planeX(i);
  for (int j = 0; j < geometry.rows; ++j) rowY_[j] = geometry.planeY(j);
  // Room for the last vector of a row that starts anywhere.
  columnX_.resize(static_cast<std::size_t>(geometry.columns) + kLanes, 0.0);
  const std::size_t n = static_cast<std::size_t>(geometry.columns) + kLanes;
  for (std::vector<double>* v : {&fi1_, &fit_, &sinFit_, &cosFit_, &r_, &sinR_, &cosR_, &quotient_, &atan_, &barva_,
                                 &redAngle_, &greenAngle_, &sinRed_, &cosRed_, &sinGreen_, &cosGreen_}) {
    v->assign(n, 0.0);
  }
  fiAssigned_.assign(n, 0);
  values_.resize(n);
}

void WideRowChain::runRow(PixelFields& f, int j, int begin, int end, PixelStrokes* out) {
#ifdef GREETCARD_WIDE_CHAIN
  const std::size_t from = static_cast<std::size_t>(begin);
  const std::size_t count = wholeVectors(static_cast<std::size_t>(end - begin));
  // The orbit: the angle travelled is the scan's running sum, position after position.
  double fi1 = f.fi1;
  for (int i = begin; i < end; ++i) {
    fi1 = fi1 + orbitStep_;
    fi1_[i] = fi1;
    fit_[i] = params_.fi0 + fi1;
  }
  sinCosAvx2(&fit_[from], &sinFit_[from], &cosFit_[from], count);
  // The polar terms of polarTerms(): distance and, where it is defined, the angle's tangent.
  const double r0 = params_.r0;
  const double y = rowY_[j];
  polarTermsAvx2(r0, y, &cosFit_[from], &sinFit_[from], &columnX_[from], count, &r_[from], &quotient_[from],
                 &fiAssigned_[from]);
  sinCosAvx2(&r_[from], &sinR_[from], &cosR_[from], count);
  atanAvx2(&quotient_[from], &atan_[from], count);
  // The statements that carry fields on, pixel after pixel, up to the limited barva.
  f.y = y;
  for (int i = begin; i < end; ++i) {
    f.x = columnX_[i];
    f.fi1 = fi1_[i];
    f.fit = fit_[i];
    f.r = r_[i];
    if (fiAssigned_[i]) f.fi = atan_[i];
    const PixelTrig t{sinR_[i], cosR_[i], sinFit_[i], cosFit_[i]};
    shapeval(f, formulas_.shape, t);
    channels(f, params_, formulas_.channelSet, t);
    mixcolor(f, formulas_.blend, t);
    limitBarva(f);
    barva_[i] = f.barva;
  }
  // Palette values and colours from the limited barva; then the strokes' angles.
  paletteValuesAvx2(params_, palette_, &barva_[from], &sinR_[from], &cosR_[from], &sinFit_[from], count, &values_[from],
                    &redAngle_[from], &greenAngle_[from]);
  sinCosAvx2(&redAngle_[from], &sinRed_[from], &cosRed_[from], count);
  sinCosAvx2(&greenAngle_[from], &sinGreen_[from], &cosGreen_[from], count);
  strokeEndsAvx2(begin, j, geometry_.strokeRadius, &sinRed_[from], &cosRed_[from], &sinGreen_[from], &cosGreen_[from],
                 &values_[from], static_cast<std::size_t>(end - begin), out);
#else
  (void)f, (void)j, (void)begin, (void)end, (void)out;
  std::abort();  // never made where the vector path is not available
#endif
}

}  // namespace greetcard
