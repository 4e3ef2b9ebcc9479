/*
 * Turns one ID=VALUE argument into a checked setting: the text is split, the ID is matched against
 * the controller's parameter list, read-only parameters are turned away, and the controller's own
 * getParamValueByString does the conversion.
 */
#include "host/ParameterSettings.h"

#include "host/HostText.h"

#include <cerrno>
#include <cstdlib>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

bool splitSetting(const std::string& argument, ParamID& id, std::string& text, std::string& error)
{
    const size_t equals = argument.find('=');
    // equals == 0 rejects an empty ID such as "=5"; splitting at the first '=' lets the value hold
    // more, so "3=a=b" gives text "a=b", and "3=" gives empty text.
    if (equals == std::string::npos || equals == 0) {
        error = "expected ID=VALUE, got \"" + argument + "\"";
        return false;
    }
    const std::string idText = argument.substr(0, equals);
    // Only digits pass, which keeps strtoull from accepting a sign or leading spaces; an overlong
    // digit run still reaches the errno check, and 4294967296 fails the 32-bit limit.
    for (char c : idText) {
        if (c < '0' || c > '9') {
            error = "parameter id \"" + idText + "\" is not a number";
            return false;
        }
    }
    errno = 0;
    const unsigned long long value = std::strtoull(idText.c_str(), nullptr, 10);
    if (errno != 0 || value > 0xFFFFFFFFull) {
        error = "parameter id \"" + idText + "\" is out of range";
        return false;
    }
    id = static_cast<ParamID>(value);
    text = argument.substr(equals + 1);
    return true;
}

bool findParameterInfo(IEditController* controller, ParamID id, ParameterInfo& info)
{
    if (controller == nullptr) return false;
    const int32 count = controller->getParameterCount();
    // Parameters are listed by index, not by ID, so this scans them in order; an index whose info
    // cannot be read is skipped, and the first match wins.
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo candidate{};
        if (controller->getParameterInfo(i, candidate) == kResultOk && candidate.id == id) {
            info = candidate;
            return true;
        }
    }
    return false;
}

bool resolveSetting(IEditController* controller, const std::string& argument, ParameterSetting& setting,
                    std::string& error)
{
    ParamID id = 0;
    std::string text;
    if (!splitSetting(argument, id, text, error)) return false;
    ParameterInfo info{};
    if (!findParameterInfo(controller, id, info)) {
        error = "there is no parameter " + std::to_string(id);
        return false;
    }
    const std::string label = "parameter " + std::to_string(id) + " (" + toUtf8(info.title) + ")";
    if (info.flags & ParameterInfo::kIsReadOnly) {
        error = label + " is read-only";
        return false;
    }
    String128 wide{};
    toUtf16(text, wide, 128);
    ParamValue normalized = 0.0;
    // The range check also turns away NaN, since every comparison with NaN is false.
    if (controller->getParamValueByString(id, wide, normalized) != kResultOk ||
        !(normalized >= 0.0 && normalized <= 1.0)) {
        error = label + " does not accept \"" + text + "\"";
        return false;
    }
    setting.id = id;
    setting.name = toUtf8(info.title);
    setting.text = text;
    setting.normalized = normalized;
    return true;
}

} // namespace Larkvane
