#pragma once
// Connects the connection points of two plug-in objects to each other
// directly, as hosts do with a processor and its controller, and
// disconnects them when it goes.

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Larkvane {

// Connects `first` to `firstPeer`, then `second` to `secondPeer`; when the
// second connection fails the first is undone. True when both hold.
bool connectPair(Steinberg::Vst::IConnectionPoint* first, Steinberg::Vst::IConnectionPoint* firstPeer,
                 Steinberg::Vst::IConnectionPoint* second, Steinberg::Vst::IConnectionPoint* secondPeer);

class ConnectionLink {
public:
    ConnectionLink() = default;
    ~ConnectionLink() { disconnect(); }
    ConnectionLink(const ConnectionLink&) = delete;
    ConnectionLink& operator=(const ConnectionLink&) = delete;

    // True when both objects answer IConnectionPoint and accept each other.
    // On failure nothing stays connected.
    bool connect(Steinberg::FUnknown* first, Steinberg::FUnknown* second);
    void disconnect();
    bool isConnected() const { return static_cast<bool>(firstPoint); }

private:
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> firstPoint;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> secondPoint;
};

} // namespace Larkvane
