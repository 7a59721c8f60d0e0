#include "core/platform/vector_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace greetcard {

#if defined(__x86_64__) || defined(__i386__)
namespace {
__attribute__((target("avx"))) void zeroUpper() noexcept { _mm256_zeroupper(); }
bool hasAvx() noexcept {
  __builtin_cpu_init();  // may run before the library's own initialisation
  return __builtin_cpu_supports("avx");
}
}  // namespace

void clearWideRegisterState() noexcept {
  static const bool avx = hasAvx();
  if (avx) zeroUpper();
}
#else
void clearWideRegisterState() noexcept {}
#endif

}  // namespace greetcard
