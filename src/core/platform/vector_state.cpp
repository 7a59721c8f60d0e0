#include "core/platform/vector_state.h"

// The processor is asked as the chain's vector path asks it: through glibc's
// view of its features (GLIBC_TUNABLES counts).
#if defined(__x86_64__) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
#define GREETCARD_CLEAR_UPPER 1
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif

namespace greetcard {

#ifdef GREETCARD_CLEAR_UPPER
namespace {
__attribute__((target("avx"))) void zeroUpper() noexcept { _mm256_zeroupper(); }
}  // namespace

void clearWideRegisterState() noexcept {
  static const bool avx = CPU_FEATURE_ACTIVE(AVX);
  if (avx) zeroUpper();
}
#else
void clearWideRegisterState() noexcept {}
#endif

}  // namespace greetcard
