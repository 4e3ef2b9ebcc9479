#pragma once
#include "core/model/SpectrumAnalyser.h"
#include "core/state/MeterMessage.h"

#include "public.sdk/source/vst/vsteditcontroller.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Larkvane {

// The plug-in's edit controller: owns the 65 parameter objects, takes the
// processor's state, keeps the preset strings in its own state and turns the
// processor's meter answers into meter parameters and a spectrum display.
class DialbenchController : public Steinberg::Vst::EditControllerEx1 {
public:
    DialbenchController();
    ~DialbenchController() override;

    static Steinberg::FUnknown* createInstance(void* context);

    // IPluginBase / IEditController
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    // Refuses a value that is not finite (kResultFalse, parameter unchanged).
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) override;

    // IConnectionPoint: handles "KVX7.Meters"; everything else goes to the base.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // Asks the connected processor for meter values and captured frames.
    Steinberg::tresult sendMeterRequest();

    // Preset operations (defined in core/FactoryPresets.cpp and core/UserPresetFile.cpp)
    // Sets parameters 0..58 as one grouped edit; a null pointer or a value
    // that is not finite or outside 0..1 refuses the whole set.
    void applyPresetValues(const double* values);
    // Row 0..31 of the factory table; false with nothing changed otherwise.
    bool loadFactoryPreset(Steinberg::int32 index);
    // Writes the current values as a .vstpreset file at the UTF-8 path and
    // makes it the current preset; false with nothing changed on any failure.
    bool saveUserPreset(const char* path);
    // Reads a .vstpreset file at the UTF-8 path, applies its values and makes
    // it the current preset; false with nothing changed on any failure.
    bool loadUserPreset(const char* path);
    // -- end of preset operations --

    OBJ_METHODS(DialbenchController, EditControllerEx1)

    std::string presetName;   // UTF-8
    std::string presetFolder; // UTF-8
    std::string presetPath;   // UTF-8
    SpectrumAnalyser analyser;
    float spectrumDisplay[SpectrumAnalyser::kBands];
    std::atomic<int32_t> spectrumBusy;

    // Monotonic seconds for the spectrum intake; tests may replace it.
    double (*clockSeconds)();

private:
    // Frames of one answer, copied out of the message (kept off the stack).
    StereoFrame intakeFrames[SpectrumAnalyser::kMaxIntakeFrames];

    void takeMeterValues(Steinberg::Vst::IAttributeList* attributes);
    void takeSpectrum(const MeterMessage::SpectrumPart& spectrum);
};

} // namespace Larkvane
