// Fuzz targets of the robustness suite: cases that feed a reader a run of
// mutated copies of good inputs (support/mutate.h). A fuzz target is a case
// of a suite whose name ends in "Fuzz" (TarReaderFuzz, KeystrokeScriptFuzz
// ...): `make fuzz` runs every case the filter "*Fuzz.*" picks, in every
// test program. In `make test` each runs its quick, fixed run of a few
// seconds; two settings, read here only, make a run longer or different:
//   KIVO_FUZZ_SCALE  a whole number each target's rounds are multiplied by
//                    (1 when unset; `make fuzz` sets FUZZ_SCALE, 100 unless
//                    given)
//   KIVO_FUZZ_SEED   a number mixed into each target's own fixed seed (the
//                    fixed seed alone when unset; `make fuzz FUZZ_SEED=n`)
// A target names the seed and the round of an input that fails, so that
// `KIVO_FUZZ_SEED=... --gtest_filter=Suite.Case` runs it again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

// The rounds a target runs: its quick count times KIVO_FUZZ_SCALE.
inline int fuzz_rounds(int quick) {
  const char* v = std::getenv("KIVO_FUZZ_SCALE");
  const long scale = v != nullptr ? std::strtol(v, nullptr, 10) : 1;
  return scale > 1 && scale < 1000000 ? int(std::min<long>(long(quick) * scale, 1L << 30)) : quick;
}

// The seed a target's mutator starts from: its fixed seed, with
// KIVO_FUZZ_SEED mixed in when set.
inline uint32_t fuzz_seed(uint32_t fixed) {
  const char* v = std::getenv("KIVO_FUZZ_SEED");
  if (v == nullptr || *v == '\0') return fixed;
  return fixed ^ (uint32_t(std::strtoul(v, nullptr, 10)) * 2654435761u);
}

// "seed S, round R" of an input, for a failure's message.
inline std::string fuzz_where(uint32_t seed, int round) {
  const char* v = std::getenv("KIVO_FUZZ_SEED");
  return std::string("KIVO_FUZZ_SEED=") + (v != nullptr ? v : "") + " (seed " + std::to_string(seed) + "), round " +
         std::to_string(round);
}
