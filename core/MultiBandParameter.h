#pragma once
#include "public.sdk/source/vst/vstparameters.h"

#include <cstdint>

namespace Larkvane {

// One host-visible parameter; its texts and conversions come from the
// parameter table and the parameter texts.
class MultiBandParameter : public Steinberg::Vst::Parameter {
public:
    explicit MultiBandParameter(int32_t id);
    ~MultiBandParameter() override;

    // Refuses a value that is not finite and keeps the current one.
    bool setNormalized(Steinberg::Vst::ParamValue v) override;

    void toString(Steinberg::Vst::ParamValue valueNormalized,
                  Steinberg::Vst::String128 string) const override;
    bool fromString(const Steinberg::Vst::TChar* string,
                    Steinberg::Vst::ParamValue& valueNormalized) const override;
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

    OBJ_METHODS(MultiBandParameter, Parameter)
};

} // namespace Larkvane
