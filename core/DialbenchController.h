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
    // Index queries check the index (kInvalidArgument outside the list) where
    // the SDK base would throw; text queries refuse a null text.
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    // Only the root unit exists; selecting any other is refused.
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    // Refuses a value that is not finite (kResultFalse, parameter unchanged).
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID tag,
                                                     Steinberg::Vst::ParamValue value) override;

    // IConnectionPoint: handles "KVX7.Meters"; everything else goes to the base.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // The rest of what a host can call, answered by the SDK base inside the
    // guard (DialbenchControllerHostCalls.cpp): every host-reachable method
    // of this controller runs its body through hostCall, so no exception
    // reaches the host.
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API
    plainParamToNormalized(Steinberg::Vst::ParamID tag, Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID tag) override;
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;
    Steinberg::tresult PLUGIN_API setKnobMode(Steinberg::Vst::KnobMode mode) override;
    Steinberg::tresult PLUGIN_API openHelp(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API openAboutBox(Steinberg::TBool onlyCheck) override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID listId,
                                                 Steinberg::int32 programIndex,
                                                 Steinberg::Vst::CString attributeId,
                                                 Steinberg::Vst::String128 attributeValue) override;
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID listId,
                                                       Steinberg::int32 programIndex) override;
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID listId,
                                                      Steinberg::int32 programIndex,
                                                      Steinberg::int16 midiPitch,
                                                      Steinberg::Vst::String128 name) override;
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type,
                                               Steinberg::Vst::BusDirection dir, Steinberg::int32 busIndex,
                                               Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32 listOrUnitId,
                                                     Steinberg::int32 programIndex,
                                                     Steinberg::IBStream* data) override;
    void PLUGIN_API update(Steinberg::FUnknown* changedUnknown, Steinberg::int32 message) override;

    // Asks the connected processor for meter values and captured frames.
    Steinberg::tresult sendMeterRequest();

    // Preset operations (in DialbenchControllerPresets.cpp)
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

    // The current preset (UTF-8): its name, the folder of its file and the
    // whole path; kept in the controller's state.
    const std::string& getPresetName() const { return presetName; }
    const std::string& getPresetFolder() const { return presetFolder; }
    const std::string& getPresetPath() const { return presetPath; }
    // The name the user gave the current preset in the editor (the name
    // field's commit); folder and path stay.
    void setPresetName(const std::string& name) { presetName = name; }

    // Output spectrum levels in dB (kFloorDb..), one per display band, as of
    // the last meter answer that carried frames.
    const float (&getSpectrumDisplay() const)[SpectrumAnalyser::kBands] { return spectrumDisplay; }

private:
    // Tests that plant preset strings, spectrum levels or a clock
    // (tests/DialbenchControllerTestAccess.h).
    friend class DialbenchControllerTestAccess;

    std::string presetName;
    std::string presetFolder;
    std::string presetPath;
    SpectrumAnalyser analyser;
    float spectrumDisplay[SpectrumAnalyser::kBands];
    // Held by the answer feeding the analyser; a second one meanwhile drops its frames.
    std::atomic<int32_t> spectrumBusy;
    // Monotonic seconds for the spectrum intake.
    double (*clockSeconds)();

    // Frames of one answer, copied out of the message (kept off the stack).
    StereoFrame intakeFrames[SpectrumAnalyser::kMaxIntakeFrames];

    void takeMeterValues(Steinberg::Vst::IAttributeList* attributes);
    void takeSpectrum(const MeterMessage::SpectrumPart& spectrum);
};

} // namespace Larkvane
