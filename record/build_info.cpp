// Build provenance from the generated headers and the predefined macros.
#include "record/build_info.h"

#include <cstdio>

#include "generated/build_config.h"
#include "generated/build_revision.h"

namespace {

// Reports what built this binary, from facts fixed when this source was compiled and not probed at
// run time. The helpers in the unnamed namespace pick their answers through preprocessor branches,
// quorvex_build_info gathers them with the generated macros into one BuildInfo, and
// quorvex_version_text lays that out as text. Clang is tested before GCC, here and in the version
// helper, because Clang defines __GNUC__ too and would otherwise be reported as GCC.
const char* compiler_name() {
#if defined(__clang__)
  return "Clang";
#elif defined(__GNUC__)
  return "GCC";
#elif defined(_MSC_VER)
  return "MSVC";
#else
  return "unknown compiler";
#endif
}

std::string compiler_version_number() {
  char version[64];
#if defined(__clang__)
  // Clang's own numbers are needed here: its __GNUC__ macros state a GCC version it claims
  // compatibility with, not its own.
  std::snprintf(version, sizeof version, "%d.%d.%d", __clang_major__, __clang_minor__,
                __clang_patchlevel__);
#elif defined(__GNUC__)
  std::snprintf(version, sizeof version, "%d.%d.%d", __GNUC__, __GNUC_MINOR__,
                __GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
  std::snprintf(version, sizeof version, "%d", _MSC_VER);
#else
  std::snprintf(version, sizeof version, "unknown");
#endif
  return version;
}

// Names the target compiled for, which can differ from the processor's native mode: a 32-bit x86
// build on a 64-bit machine still says "x86".
const char* target_architecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86-64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "AArch64";
#elif defined(__arm__)
  return "ARM";
#elif defined(__riscv)
  return "RISC-V";
#elif defined(__powerpc64__)
  return "POWER";
#elif defined(__s390x__)
  return "IBM Z";
#else
  return "unknown architecture";
#endif
}

// The instruction-set extensions the compiler was allowed to use.
std::vector<std::string> target_features() {
  // Each test stands alone, so a build for AVX2 lists the older extensions as well, in the order
  // of the tests below. The macros reflect the options this source file was compiled with.
  std::vector<std::string> features;
#if defined(__SSE__)
  features.emplace_back("sse");
#endif
#if defined(__SSE2__)
  features.emplace_back("sse2");
#endif
#if defined(__SSE3__)
  features.emplace_back("sse3");
#endif
#if defined(__SSSE3__)
  features.emplace_back("ssse3");
#endif
#if defined(__SSE4_1__)
  features.emplace_back("sse4.1");
#endif
#if defined(__SSE4_2__)
  features.emplace_back("sse4.2");
#endif
#if defined(__POPCNT__)
  features.emplace_back("popcnt");
#endif
#if defined(__AVX__)
  features.emplace_back("avx");
#endif
#if defined(__AVX2__)
  features.emplace_back("avx2");
#endif
#if defined(__FMA__)
  features.emplace_back("fma");
#endif
#if defined(__F16C__)
  features.emplace_back("f16c");
#endif
#if defined(__BMI__)
  features.emplace_back("bmi");
#endif
#if defined(__BMI2__)
  features.emplace_back("bmi2");
#endif
#if defined(__AVX512F__)
  features.emplace_back("avx512f");
#endif
#if defined(__AVX512BW__)
  features.emplace_back("avx512bw");
#endif
#if defined(__AVX512VL__)
  features.emplace_back("avx512vl");
#endif
#if defined(__ARM_NEON)
  features.emplace_back("neon");
#endif
#if defined(__ARM_FEATURE_FMA)
  // Shares its name with the x86 entry, but one target cannot match both, so the list holds no
  // duplicate.
  features.emplace_back("fma");
#endif
#if defined(__ARM_FEATURE_SVE)
  features.emplace_back("sve");
#endif
#if defined(__ARM_FEATURE_CRC32)
  features.emplace_back("crc32");
#endif
#if defined(__riscv_vector)
  features.emplace_back("rvv");
#endif
#if defined(__ALTIVEC__)
  features.emplace_back("altivec");
#endif
#if defined(__VSX__)
  features.emplace_back("vsx");
#endif
  return features;
}

// GCC announces sanitizers with macros of its own, Clang through __has_feature. That query sits in
// a nested #if because a preprocessor without it could not parse the call, even behind a defined()
// check on the same line.
constexpr bool built_with_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

const char* quorvex_version() { return QUORVEX_BUILD_VERSION; }

const char* quorvex_revision() { return QUORVEX_REVISION; }

BuildInfo quorvex_build_info() {
  BuildInfo info;
  info.compiler = compiler_name();
  info.compiler_version = compiler_version_number();
  info.build_type = QUORVEX_BUILD_TYPE;
  info.flags = QUORVEX_BUILD_FLAGS;
  info.architecture = target_architecture();
  info.features = target_features();
#if defined(NDEBUG)
  info.assertions = false;
#else
  info.assertions = true;
#endif
  info.sanitizers = built_with_sanitizer();
  return info;
}

std::string quorvex_version_text() {
  const BuildInfo info = quorvex_build_info();
  std::string text = "quorvex ";
  text += quorvex_version();
  // An empty revision drops the whole parenthesis, leaving just the version on the first line.
  if (quorvex_revision()[0] != '\0') {
    text += " (revision ";
    text += quorvex_revision();
    text += ')';
  }
  text += "\nBuilt by " + info.compiler + ' ' + info.compiler_version + " for " +
          info.architecture;
  if (!info.features.empty()) {
    text += " (";
    for (std::size_t i = 0; i < info.features.size(); ++i) {
      // The space goes before every feature but the first, giving "(sse sse2)" without a trailing
      // space.
      if (i > 0) text += ' ';
      text += info.features[i];
    }
    text += ')';
  }
  // An empty build type reads ", no build"; "Release" reads ", Release build".
  text +=
      ", " + (info.build_type.empty() ? std::string("no") : info.build_type) + " build";
  if (info.assertions) text += " with assertions";
  // The joining word depends on the line before: both checks give " with assertions and
  // sanitizers", sanitizers alone " with sanitizers".
  if (info.sanitizers) text += info.assertions ? " and sanitizers" : " with sanitizers";
  text += "\nFlags: " + (info.flags.empty() ? std::string("(none)") : info.flags) + '\n';
  return text;
}
