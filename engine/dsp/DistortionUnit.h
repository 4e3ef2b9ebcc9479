#pragma once
#include <cstdint>
#include <memory>

namespace Larkvane {

// One band's stereo distortion stage. Holds the state of every distortion
// type so it can switch between them with a short fade.
class DistortionUnit {
public:
    DistortionUnit();
    ~DistortionUnit();

    void setSampleRate(double fs);
    void reset();
    void setParams(int32_t type, bool post, double drive, double mix, double outputGain);
    // Once per frame, before the two processSample calls of that frame.
    void tick();
    // position: 0 before the compressor, 1 after it.
    void processSample(double& left, double& right, int32_t position);
};

std::unique_ptr<DistortionUnit> createDistortionUnit();
void resetDistortionUnit(std::unique_ptr<DistortionUnit>& unit);
void releaseDistortionUnitPtr(std::unique_ptr<DistortionUnit>& unit);

} // namespace Larkvane
