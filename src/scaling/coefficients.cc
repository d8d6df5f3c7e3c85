// The one rule of the scalability coefficients.
#include "scaling/coefficients.h"

#include <cmath>
#include <limits>

#include "state/guards.h"

namespace {
// RuleOf fixes a run's item kind and rounding tolerance once; Coefficient then applies them alike
// to pairs, items and the scale.
constexpr double kTiny = 1e-20;  // an E at or below this expects no errors
}

CoefficientRule RuleOf(ItemKind kind, int64_t objects, int32_t K, int32_t m) {
  const double side = m + 1.0;
  // For 100 objects and 5 yes/no items: 100 + 2 * 2 * 5 * 5 + 8 = 208 terms, a tolerance near
  // 1.8e-13. The double side keeps the products out of integer arithmetic.
  const double terms = static_cast<double>(objects) + side * side * K * K + 8;
  return {kind, 4 * terms * std::numeric_limits<double>::epsilon()};
}

CoefficientRule RuleOf(const AnalysisState& st) {
  return st.setUp.polytomous ? RuleOf(ItemKind::kSteps, st.nObjects, st.nItems, st.steps.m)
                             : RuleOf(ItemKind::kYesNo, st.nObjects, st.nItems, 1);
}

double Coefficient(const CoefficientRule& rule, double F, double E) {
  if (E > kTiny) return std::abs(E - F) <= rule.rounding * E ? 0.0 : 1 - F / E;
  return rule.kind == ItemKind::kYesNo ? 1.0 : std::numeric_limits<double>::quiet_NaN();
}
