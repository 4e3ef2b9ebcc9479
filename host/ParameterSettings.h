#pragma once
// Parameter values given as text the way a user types them into a host
// ("1=-6", "15=Tape Saturation"), turned into normalised values by the
// parameter's own text conversion in the controller.

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>
#include <vector>

namespace Larkvane {

struct ParameterSetting {
    Steinberg::Vst::ParamID id = 0;
    std::string name; // from the controller's parameter info
    std::string text; // as given
    Steinberg::Vst::ParamValue normalized = 0.0;
};

// Splits "ID=VALUE" at the first '='; the ID is a decimal number.
// False with an error text when the form is wrong.
bool splitSetting(const std::string& argument, Steinberg::Vst::ParamID& id, std::string& text,
                  std::string& error);

// Looks the parameter up and converts the text. False with an error text
// naming the parameter when it is unknown, read-only, or refuses the text.
bool resolveSetting(Steinberg::Vst::IEditController* controller, const std::string& argument,
                    ParameterSetting& setting, std::string& error);

// Finds the info of parameter id among the controller's parameters.
bool findParameterInfo(Steinberg::Vst::IEditController* controller, Steinberg::Vst::ParamID id,
                       Steinberg::Vst::ParameterInfo& info);

} // namespace Larkvane
