// The one rule of the scalability coefficients.
#include "scaling/coefficients.h"

#include <limits>

#include "state/guards.h"

namespace {
constexpr double kTiny = 1e-20;  // an E at or below this expects no errors
}

double Coefficient(ItemKind kind, double F, double E) {
  if (E > kTiny) return 1 - F / E;
  return kind == ItemKind::kYesNo ? 1.0 : std::numeric_limits<double>::quiet_NaN();
}

void StoreCoefficients(AnalysisState& st, const ScaleCoefficients& h) {
  st.hWithinPair = h.within.pair;
  st.hWithinItem = h.within.item;
  st.hWithinScale = h.within.scale;
  st.hBetweenPair = h.between.pair;
  st.hBetweenItem = h.between.item;
  st.hBetweenScale = h.between.scale;
  st.hRatioItem = h.ratio;
}
