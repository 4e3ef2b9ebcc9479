#pragma once
// Connects two plug-in objects through a pair of host-side connection points,
// as a host's connection proxy does: every message is forwarded unchanged in
// both directions, and an optional observer sees each one after delivery.

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <functional>

namespace Larkvane {

enum class MessageDirection {
    firstToSecond,
    secondToFirst,
};

class MessageTap {
public:
    // Called on the sending thread with each non-null message and the
    // receiver's result.
    using Observer = std::function<void(MessageDirection, Steinberg::Vst::IMessage*, Steinberg::tresult)>;

    MessageTap();
    ~MessageTap();
    MessageTap(const MessageTap&) = delete;
    MessageTap& operator=(const MessageTap&) = delete;

    // Set while disconnected; the observer is not guarded against senders.
    void setObserver(Observer callback) { observer = std::move(callback); }

    // True when both objects answer IConnectionPoint and accept their end of
    // the tap. On failure nothing stays connected.
    bool connect(Steinberg::FUnknown* first, Steinberg::FUnknown* second);
    void disconnect();
    bool isConnected() const { return static_cast<bool>(firstPoint); }

private:
    class End;

    void observe(MessageDirection direction, Steinberg::Vst::IMessage* message, Steinberg::tresult result);

    Observer observer;
    // firstEnd is the peer the first object talks to; it delivers to the second.
    Steinberg::IPtr<End> firstEnd;
    Steinberg::IPtr<End> secondEnd;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> firstPoint;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> secondPoint;
};

} // namespace Larkvane
