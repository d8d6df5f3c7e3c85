// Table limits of one run, fixed when the build is configured.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef NESCAL_KMAX
#define NESCAL_KMAX 20
#endif
#ifndef NESCAL_IMAX
#define NESCAL_IMAX 500
#endif
#ifndef NESCAL_JMAX
#define NESCAL_JMAX 200
#endif

inline constexpr int32_t kmax = NESCAL_KMAX;   // items of the data file and of the scale
inline constexpr int32_t imax = NESCAL_IMAX;   // objects
inline constexpr int32_t jmax = NESCAL_JMAX;   // subjects of one object
inline constexpr size_t kMaxNameLength = 255;  // characters of a file name
// Steps of an item with ordered categories: its highest score less its lowest.
inline constexpr int32_t kMaxSteps = 20;

static_assert(kmax >= 1 && imax >= 1 && jmax >= 1, "limits must be positive");
// The bytes that the checks of fit's counts of the pairs of items by rest
// score take at most: the pairs are counted a chunk of them at a time.
inline constexpr size_t kFitChunkBytes = size_t{32} << 20;
