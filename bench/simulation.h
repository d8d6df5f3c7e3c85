// A seeded two-level data set whose items form a cumulative scale, for the
// example data and the benchmarks.
//
// Object o has a latent level b_o ~ N(0, tau^2); each of its subjects has
// theta = b_o + e with e ~ N(0, 1). Item k has a difficulty d_k, evenly spread
// over [-spread, spread], and C - 1 ordered category boundaries around it.
// A subject passes boundary c of item k with probability
//   1 / (1 + exp(-slope * (theta - d_k - step * (c - C/2)))),
// and the response is 1 + the number of boundaries passed, so 1..C. Subjects
// of one object share b_o, which is why coefficients over pairs of different
// subjects come out below those within one subject.
//
// Only std::mt19937_64 and our own uniform and normal transforms are used, so
// a seed gives the same file on every run on one platform.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

struct SimulationOptions {
  int32_t objects = 60;
  int32_t minSubjects = 5;
  int32_t maxSubjects = 40;
  int32_t items = 8;
  int32_t categories = 5;
  uint64_t seed = 1;
  double tau = 1.5;     // standard deviation of the object levels
  double slope = 1.0;   // discrimination of every boundary
  double spread = 1.5;  // difficulties run from -spread to +spread
  double step = 0.8;    // distance between neighbouring boundaries of one item
};

class Simulator {
 public:
  explicit Simulator(uint64_t seed) : rng_(seed) {}

  // Uniform on [0, 1) with 53 random bits.
  double Uniform() { return static_cast<double>(rng_() >> 11) * 0x1.0p-53; }

  // Uniform integer in [lo, hi].
  int32_t UniformInt(int32_t lo, int32_t hi) {
    const auto range = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(rng_() % range));
  }

  // Standard normal by the Box-Muller transform; the second value is kept.
  double Normal() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    constexpr double kTwoPi = 6.283185307179586476925;
    const double u1 = 1.0 - Uniform();  // in (0, 1], so the log is finite
    const double u2 = Uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    spare_ = r * std::sin(kTwoPi * u2);
    haveSpare_ = true;
    return r * std::cos(kTwoPi * u2);
  }

 private:
  std::mt19937_64 rng_;
  bool haveSpare_ = false;
  double spare_ = 0;
};

// Appends the data lines of a whole data set to `out`: objects 1..objects in
// turn, each with its subjects' lines, LF line ends.
inline void SimulateDataSet(const SimulationOptions& opt, std::string& out) {
  Simulator sim(opt.seed);
  const int32_t K = opt.items;
  const int32_t C = opt.categories;
  const double half = 0.5 * C;
  for (int32_t o = 1; o <= opt.objects; ++o) {
    const double level = opt.tau * sim.Normal();
    const int32_t n = sim.UniformInt(opt.minSubjects, opt.maxSubjects);
    for (int32_t j = 0; j < n; ++j) {
      const double theta = level + sim.Normal();
      out += std::to_string(o);
      for (int32_t k = 0; k < K; ++k) {
        const double d = K > 1 ? opt.spread * (2.0 * k / (K - 1) - 1.0) : 0.0;
        // One uniform per response: the boundaries passed are those whose
        // probability exceeds it, and these decrease with c.
        const double u = sim.Uniform();
        int32_t response = 1;
        for (int32_t c = 1; c < C; ++c) {
          const double x = opt.slope * (theta - d - opt.step * (c - half));
          if (u < 1.0 / (1.0 + std::exp(-x))) ++response;
        }
        out += ' ';
        out += std::to_string(response);
      }
      out += '\n';
    }
  }
}

inline std::string SimulateDataSet(const SimulationOptions& opt) {
  std::string out;
  SimulateDataSet(opt, out);
  return out;
}
