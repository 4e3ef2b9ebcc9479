#pragma once
// Write access to the controller's preset strings and spectrum intake, for
// tests that plant a value and check what the controller makes of it.
#include "core/DialbenchController.h"

namespace Larkvane {

class DialbenchControllerTestAccess {
public:
    static std::string& presetName(DialbenchController& c) { return c.presetName; }
    static std::string& presetFolder(DialbenchController& c) { return c.presetFolder; }
    static std::string& presetPath(DialbenchController& c) { return c.presetPath; }
    static SpectrumAnalyser& analyser(DialbenchController& c) { return c.analyser; }
    static float* spectrumDisplay(DialbenchController& c) { return c.spectrumDisplay; }
    static std::atomic<int32_t>& spectrumBusy(DialbenchController& c) { return c.spectrumBusy; }
    static void setClock(DialbenchController& c, double (*clock)()) { c.clockSeconds = clock; }
};

} // namespace Larkvane
