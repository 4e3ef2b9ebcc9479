#include "engine/dsp/DistortionUnit.h"

namespace Larkvane {

// Placeholder until the distortion types land: every band passes dry.
DistortionUnit::DistortionUnit() = default;
DistortionUnit::~DistortionUnit() = default;
void DistortionUnit::setSampleRate(double) {}
void DistortionUnit::reset() {}
void DistortionUnit::setParams(int32_t, bool, double, double, double) {}
void DistortionUnit::tick() {}
void DistortionUnit::processSample(double&, double&, int32_t) {}

std::unique_ptr<DistortionUnit> createDistortionUnit() { return std::make_unique<DistortionUnit>(); }
void resetDistortionUnit(std::unique_ptr<DistortionUnit>& unit) { if (unit) unit->reset(); }
void releaseDistortionUnitPtr(std::unique_ptr<DistortionUnit>& unit) { unit.reset(); }

} // namespace Larkvane
