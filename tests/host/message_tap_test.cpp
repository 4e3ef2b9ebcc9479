// The message tap between two connection points: messages pass unchanged in
// both directions, the observer sees each one, and nothing stays connected
// after a failed connect or a disconnect.
#include "host/HostedPlugin.h"
#include "host/MessageTap.h"

#include "base/source/fobject.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Larkvane::MessageDirection;
using Larkvane::MessageTap;

// A connection point that records its peer and every message it receives.
class RecordingPoint : public FObject, public IConnectionPoint {
public:
    explicit RecordingPoint(tresult answer = kResultOk, tresult connectResult = kResultOk)
        : answer(answer), connectResult(connectResult)
    {}

    tresult PLUGIN_API connect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        if (connectResult == kResultOk) peer = other;
        return connectResult;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) SMTG_OVERRIDE
    {
        if (other != peer) return kResultFalse;
        peer = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) SMTG_OVERRIDE
    {
        received.push_back(message);
        return answer;
    }

    // Sends to the peer, as a plug-in object does.
    tresult send(IMessage* message) { return peer ? peer->notify(message) : kResultFalse; }

    OBJ_METHODS(RecordingPoint, FObject)
    REFCOUNT_METHODS(FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)

    IPtr<IConnectionPoint> peer;
    std::vector<IMessage*> received;

private:
    tresult answer;
    tresult connectResult;
};

struct Seen {
    MessageDirection direction;
    IMessage* message;
    tresult result;
};

FUnknown* asUnknown(RecordingPoint* point) { return static_cast<IConnectionPoint*>(point); }

IPtr<HostMessage> makeMessage(const char* id)
{
    IPtr<HostMessage> message = owned(new HostMessage);
    message->setMessageID(id);
    return message;
}

TEST(MessageTap, ForwardsBothWaysUnchangedAndShowsEachMessage)
{
    IPtr<RecordingPoint> first = owned(new RecordingPoint(kResultOk));
    IPtr<RecordingPoint> second = owned(new RecordingPoint(kResultFalse));
    MessageTap tap;
    std::vector<Seen> seen;
    tap.setObserver([&seen](MessageDirection d, IMessage* m, tresult r) { seen.push_back({d, m, r}); });
    ASSERT_TRUE(tap.connect(asUnknown(first), asUnknown(second)));
    ASSERT_TRUE(first->peer);
    ASSERT_TRUE(second->peer);
    EXPECT_NE(first->peer, second->peer);

    IPtr<HostMessage> there = makeMessage("there");
    there->getAttributes()->setInt("n", 7);
    IPtr<HostMessage> back = makeMessage("back");
    EXPECT_EQ(first->send(there), kResultFalse) << "the receiver's result comes back";
    EXPECT_EQ(second->send(back), kResultOk);

    // The very same objects arrive, attributes and all.
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_EQ(second->received[0], there.get());
    int64 n = 0;
    EXPECT_EQ(second->received[0]->getAttributes()->getInt("n", n), kResultOk);
    EXPECT_EQ(n, 7);
    ASSERT_EQ(first->received.size(), 1u);
    EXPECT_EQ(first->received[0], back.get());

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].direction, MessageDirection::firstToSecond);
    EXPECT_EQ(seen[0].message, there.get());
    EXPECT_EQ(seen[0].result, kResultFalse);
    EXPECT_EQ(seen[1].direction, MessageDirection::secondToFirst);
    EXPECT_EQ(seen[1].message, back.get());
    EXPECT_EQ(seen[1].result, kResultOk);

    // A null message still reaches the receiver, which decides; the
    // observer only sees real messages.
    EXPECT_EQ(first->send(nullptr), kResultFalse);
    EXPECT_EQ(second->received.size(), 2u);
    EXPECT_EQ(seen.size(), 2u);

    // Ends refuse being wired by anyone but the tap.
    EXPECT_EQ(first->peer->connect(second), kResultFalse);

    IPtr<IConnectionPoint> oldEnd = first->peer;
    tap.disconnect();
    EXPECT_FALSE(tap.isConnected());
    EXPECT_FALSE(first->peer);
    EXPECT_FALSE(second->peer);
    EXPECT_EQ(oldEnd->notify(there), kResultFalse) << "a stale end delivers nothing";
    EXPECT_EQ(second->received.size(), 2u);
}

TEST(MessageTap, FailedConnectLeavesNothingConnected)
{
    IPtr<RecordingPoint> good = owned(new RecordingPoint);
    IPtr<RecordingPoint> refusing = owned(new RecordingPoint(kResultOk, kResultFalse));
    IPtr<HostMessage> notAPoint = makeMessage("x");
    MessageTap tap;
    EXPECT_FALSE(tap.connect(asUnknown(good), asUnknown(refusing)));
    EXPECT_FALSE(good->peer) << "the first object is disconnected again";
    EXPECT_FALSE(tap.connect(asUnknown(refusing), asUnknown(good)));
    EXPECT_FALSE(good->peer);
    EXPECT_FALSE(tap.connect(asUnknown(good), notAPoint));
    EXPECT_FALSE(tap.connect(nullptr, asUnknown(good)));
    EXPECT_FALSE(good->peer);
    EXPECT_FALSE(tap.isConnected());
}

// With the real plug-in: the processor's answer to a meter request reaches
// the controller through the tap, and the observer sees it on its way.
TEST(MessageTap, HostedPluginShowsTheMeterAnswer)
{
    std::vector<std::string> ids;
    std::vector<int64> frameCounts;
    std::string error;
    auto plugin =
        Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error, [&](MessageDirection d, IMessage* m, tresult) {
            if (d != MessageDirection::firstToSecond) return;
            ids.push_back(m->getMessageID());
            int64 n = -1;
            if (m->getAttributes()->getInt("spectrumFrames", n) == kResultOk) frameCounts.push_back(n);
        });
    ASSERT_TRUE(plugin) << error;
    FUnknownPtr<IConnectionPoint> processor(plugin->component());
    ASSERT_TRUE(processor);
    IPtr<HostMessage> request = makeMessage("KVX7.MeterRequest");
    EXPECT_EQ(processor->notify(request), kResultOk);
    ASSERT_EQ(ids, std::vector<std::string>{"KVX7.Meters"});
    EXPECT_EQ(frameCounts, std::vector<int64>{0}) << "nothing captured before any audio";

    // The plain connection still works for everyone else.
    auto plain = Larkvane::HostedPlugin::open(KVX7_BUNDLE_PATH, error);
    ASSERT_TRUE(plain) << error;
    FUnknownPtr<IConnectionPoint> plainProcessor(plain->component());
    EXPECT_EQ(plainProcessor->notify(request), kResultOk);
    EXPECT_EQ(ids.size(), 1u);
}

} // namespace
