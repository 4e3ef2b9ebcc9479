/*
 * Builds one host-visible parameter from its table descriptor and sends every text and value
 * conversion to the table functions by the parameter's id. The constructor fills the host info
 * (titles, units, steps, flags, default) and then sets the default value. Host strings are 16-bit
 * and the table works in 8-bit text, so widen and the narrowing loop in fromString convert between
 * them.
 */
#include "core/MultiBandParameter.h"

#include "core/model/ParameterTable.h"
#include "core/model/ParameterText.h"

#include <cmath>
#include <string>

namespace Larkvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Widens 8-bit text unit by unit into a host string, always terminated.
void widen(const std::string& text, TChar* out, size_t capacity)
{
    // At most capacity - 1 units are copied, so the terminator always fits: a 200-character name
    // into 128 units keeps 127. Capacity must be at least 1.
    size_t i = 0;
    for (; i + 1 < capacity && i < text.size(); ++i)
        out[i] = static_cast<TChar>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

int32 stepCountOf(int32_t id, const ParameterDescriptor& d)
{
    // A distortion type has kMaxDistortionType steps, a toggle has 1, and 0 marks a continuous
    // parameter.
    if (isDistortionTypeId(id)) return kMaxDistortionType;
    return d.toggle ? 1 : 0;
}

int32 flagsOf(int32_t id)
{
    // Bypass is both automatable and marked as the host's bypass switch.
    if (id == kBypassId) return ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
    // Meters are read-only and not automatable.
    if (isMeterId(id)) return ParameterInfo::kIsReadOnly;
    return ParameterInfo::kCanAutomate;
}

} // namespace

MultiBandParameter::MultiBandParameter(int32_t id)
{
    const ParameterDescriptor d = describeParameter(id);
    info.id = static_cast<ParamID>(id);
    widen(d.name, info.title, sizeof(info.title) / sizeof(info.title[0]));
    widen(d.name, info.shortTitle, sizeof(info.shortTitle) / sizeof(info.shortTitle[0]));
    widen(d.unit, info.units, sizeof(info.units) / sizeof(info.units[0]));
    info.stepCount = stepCountOf(id, d);
    info.defaultNormalizedValue = defaultNormalized(id);
    info.unitId = kRootUnitId;
    info.flags = flagsOf(id);
    // Inside the constructor this calls this class's setNormalized, so a non-finite default is
    // refused like any other value.
    setNormalized(info.defaultNormalizedValue);
}

MultiBandParameter::~MultiBandParameter() = default;

bool MultiBandParameter::setNormalized(ParamValue v)
{
    // NaN or infinity returns false and keeps the current value.
    if (!std::isfinite(v)) return false;
    return Parameter::setNormalized(v);
}

void MultiBandParameter::toString(ParamValue valueNormalized, String128 string) const
{
    if (string == nullptr) return;
    // A String128 holds 128 units, so widen keeps at most 127 characters plus the terminator.
    widen(formatParameterValue(static_cast<int32_t>(info.id), valueNormalized, false), string, 128);
}

bool MultiBandParameter::fromString(const TChar* string, ParamValue& valueNormalized) const
{
    if (string == nullptr) return false;
    // Narrow at most 127 units; anything outside ASCII matches nothing.
    char text[128];
    size_t n = 0;
    // Input longer than 127 units is cut there and the shortened text is parsed.
    for (; n < 127 && string[n] != 0; ++n) {
        // One unit above 0x7F refuses the whole string.
        if (static_cast<uint16_t>(string[n]) > 0x7F) return false;
        text[n] = static_cast<char>(string[n]);
    }
    text[n] = '\0';
    return parseParameterText(static_cast<int32_t>(info.id), text, valueNormalized);
}

ParamValue MultiBandParameter::toPlain(ParamValue valueNormalized) const
{
    // Both conversions use the table functions for this id, so they agree with the meter and
    // preset code that calls them directly.
    return normalizedToPlain(static_cast<int32_t>(info.id), valueNormalized);
}

ParamValue MultiBandParameter::toNormalized(ParamValue plainValue) const
{
    return plainToNormalized(static_cast<int32_t>(info.id), plainValue);
}

} // namespace Larkvane
