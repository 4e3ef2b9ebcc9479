/*
 * Stores a gradient as colour stops keyed by position in a multimap, so stops stay sorted by
 * position and two stops may share one position; both factories fill that map, and addColorStop
 * inserts into it later.
 */
#pragma once
#include "CColor.h"
#include "VSTGUIBase.h"

#include <map>

namespace VSTGUI {

// Colour stops at positions 0..1 for gradient fills.
class CGradient : public CBaseObject {
public:
    using ColorStopMap = std::multimap<double, CColor>;

    static CGradient* create(const ColorStopMap& stops) { return new CGradient(stops); }
    static CGradient* create(double color1Start, double color2Start, const CColor& color1,
                             const CColor& color2)
    {
        ColorStopMap stops;
        stops.emplace(color1Start, color1);
        stops.emplace(color2Start, color2);
        return new CGradient(stops);
    }

    void addColorStop(double start, const CColor& color) { stops.emplace(start, color); }
    const ColorStopMap& getColorStops() const { return stops; }

protected:
    explicit CGradient(const ColorStopMap& s) : stops(s) {}
    ColorStopMap stops;
};

} // namespace VSTGUI
