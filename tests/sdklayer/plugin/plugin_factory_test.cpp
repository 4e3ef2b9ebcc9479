// The class factory with stand-in classes: class listing in the three info
// forms, creation by class ID with interface checks, reference counting and
// the module pointer that the last release clears.
#include "sdklayer/plugin/PluginFactory.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Steinberg;
using Steinberg::CPluginFactory;

namespace {

// Counts StandIn objects constructed minus those destroyed. SetUp zeroes it and TearDown expects
// zero, so an instance that the factory or a test never releases shows up as a leak.
int gLiveObjects = 0;
// Holds the context pointer that createBase last received, so a test can check that the pointer
// given at registration reaches the create function.
void* gLastContext = nullptr;

// A stand-in plug-in class answering FUnknown, IPluginBase and one more
// interface chosen by the template argument.
template <typename Extra>
class StandIn : public Extra {
public:
    StandIn() { ++gLiveObjects; }
    virtual ~StandIn() { --gLiveObjects; }

    // Answers only FUnknown and the Extra interface, both through the same Extra pointer, and adds
    // a reference on success. Any other iid writes null and returns kNoInterface, which the
    // "interface the class lacks" case depends on.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, Extra::iid)) {
            addRef();
            *obj = static_cast<Extra*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // Example: an object is created with refs 1 and one successful queryInterface makes it 2. Two
    // releases then return 1 and 0, and the second one deletes the object and lowers gLiveObjects.
    uint32 PLUGIN_API release() override
    {
        // The remaining count is taken before the delete, because refs cannot be read once this
        // object is gone.
        const uint32 left = --refs;
        if (left == 0) delete this;
        return left;
    }
    // Creation counts as the first reference, so whoever receives a new object owns one release.
    uint32 refs = 1;
};

// IPluginBase stand-in with no-op methods.
class BaseStandIn : public StandIn<IPluginBase> {
public:
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }
};

// Registered for kFirstId with &gContextTag as its context. The upcast goes through IPluginBase,
// the single path from BaseStandIn to FUnknown.
FUnknown* createBase(void* context)
{
    gLastContext = context;
    return static_cast<IPluginBase*>(new BaseStandIn);
}
// Always returns null. It is registered for kSecondId, so creating that class exercises the
// kOutOfMemory path.
FUnknown* createNothing(void*) { return nullptr; }

// SetUp registers the first two IDs. kUnknownId is never registered, and the refusal tests use it.
const FUID kFirstId(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const FUID kSecondId(0x55555555, 0x66666666, 0x77777777, 0x88888888);
const FUID kUnknownId(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
// Only the address of gContextTag matters: it is passed at registration and compared with
// gLastContext.
int gContextTag = 0;

// Sets the vendor, leaves url and email empty and sets flags to kUnicode; FactoryInfoIsCopied
// checks all four fields.
PFactoryInfo makeFactoryInfo() { return PFactoryInfo("Larkvane", "", "", PFactoryInfo::kUnicode); }

class FactoryTest : public ::testing::Test {
protected:
    // The globals are file-scope and keep their values between tests, so they are reset here
    // first. Classes are registered First and then Second, and the listing test expects them at
    // indices 0 and 1 in that order.
    void SetUp() override
    {
        gLiveObjects = 0;
        gLastContext = nullptr;
        factory = new CPluginFactory(makeFactoryInfo());
        // The first class has classFlags 1 and a subcategory string. The second has 0 and an empty
        // string, so the row table covers both shapes.
        ASSERT_TRUE(factory->registerClass(PClassInfo2(kFirstId.toTUID(), PClassInfo::kManyInstances,
                                                       "Audio Module Class", "First", 1, "Fx|Distortion", "",
                                                       "1.2.3.4", "VST 3.7.2"),
                                           createBase, &gContextTag));
        // No context is passed here, and createNothing ignores its argument anyway.
        ASSERT_TRUE(factory->registerClass(PClassInfo2(kSecondId.toTUID(), PClassInfo::kManyInstances,
                                                       "Component Controller Class", "Second", 0, "", "",
                                                       "1.2.3.4", "VST 3.7.2"),
                                           createNothing));
    }
    // Drops the reference that new gave the factory, then checks that no StandIn object outlived
    // the test.
    void TearDown() override
    {
        if (factory) factory->release();
        EXPECT_EQ(gLiveObjects, 0) << "an instance leaked";
    }
    CPluginFactory* factory = nullptr;
};

// Narrows each char16 to char by truncation and stops at the first zero. This is exact only for
// ASCII, and every expected string here is ASCII.
std::string fromUtf16(const char16* text)
{
    std::string out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text));
    return out;
}

TEST_F(FactoryTest, FactoryInfoIsCopied)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Larkvane");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // A null target is refused instead of being written through.
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);
}

TEST_F(FactoryTest, ClassesListInRegistrationOrderInAllThreeForms)
{
    ASSERT_EQ(factory->countClasses(), 2);
    struct Row {
        const FUID* id;
        const char* category;
        const char* name;
        uint32 flags;
        const char* subCategories;
    };
    const Row rows[] = {
        {&kFirstId, "Audio Module Class", "First", 1, "Fx|Distortion"},
        {&kSecondId, "Component Controller Class", "Second", 0, ""},
    };
    for (int32 i = 0; i < 2; ++i) {
        // Tags any failure with the index, because both rows go through the same assertions.
        SCOPED_TRACE(i);
        const Row& row = rows[i];

        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
        EXPECT_TRUE(FUnknownPrivate::iidEqual(info.cid, row.id->toTUID()));
        EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(info.category, row.category);
        EXPECT_STREQ(info.name, row.name);

        PClassInfo2 info2;
        ASSERT_EQ(factory->getClassInfo2(i, &info2), kResultOk);
        EXPECT_TRUE(FUnknownPrivate::iidEqual(info2.cid, row.id->toTUID()));
        EXPECT_STREQ(info2.category, row.category);
        EXPECT_STREQ(info2.name, row.name);
        EXPECT_EQ(info2.classFlags, row.flags);
        EXPECT_STREQ(info2.subCategories, row.subCategories);
        EXPECT_STREQ(info2.vendor, "");
        EXPECT_STREQ(info2.version, "1.2.3.4");
        EXPECT_STREQ(info2.sdkVersion, "VST 3.7.2");

        PClassInfoW infoW;
        ASSERT_EQ(factory->getClassInfoUnicode(i, &infoW), kResultOk);
        EXPECT_TRUE(FUnknownPrivate::iidEqual(infoW.cid, row.id->toTUID()));
        EXPECT_EQ(infoW.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ(infoW.category, row.category);
        // In the Unicode form, name, vendor, version and sdkVersion are char16 and are compared
        // through fromUtf16. Category and subCategories stay narrow and use STREQ.
        EXPECT_EQ(fromUtf16(infoW.name), row.name);
        EXPECT_EQ(infoW.classFlags, row.flags);
        EXPECT_STREQ(infoW.subCategories, row.subCategories);
        EXPECT_EQ(fromUtf16(infoW.vendor), "");
        EXPECT_EQ(fromUtf16(infoW.version), "1.2.3.4");
        EXPECT_EQ(fromUtf16(infoW.sdkVersion), "VST 3.7.2");
    }
}

TEST_F(FactoryTest, BadIndexOrNullRecordIsRefused)
{
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW infoW;
    // Covers an index below zero, 2 (one past the last of two classes) and one far out of range.
    for (int32 index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(factory->getClassInfoUnicode(index, &infoW), kInvalidArgument);
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
}

TEST_F(FactoryTest, CreatesByClassIdWithTheRequestedInterface)
{
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kFirstId.toTUID(), IPluginBase::iid.toTUID(), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // Shows that the context registered with the class reached createBase.
    EXPECT_EQ(gLastContext, &gContextTag);
    auto* base = static_cast<IPluginBase*>(obj);
    EXPECT_EQ(base->initialize(nullptr), kResultOk);
    // The caller holds the only reference.
    EXPECT_EQ(gLiveObjects, 1);
    // A release returning 0 shows the factory kept no reference of its own to the new instance.
    EXPECT_EQ(base->release(), 0u);
    EXPECT_EQ(gLiveObjects, 0);
}

TEST_F(FactoryTest, CreationFailuresLeaveNothingBehind)
{
    struct Case {
        const char* what;
        const FUID* cid;
        const FUID* iid;
        tresult expected;
    };
    const Case cases[] = {
        {"interface the class lacks", &kFirstId, &Vst::IAudioProcessor::iid, kNoInterface},
        {"unknown class", &kUnknownId, &IPluginBase::iid, kNoInterface},
        {"create function gives null", &kSecondId, &FUnknown::iid, kOutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // obj starts non-null, so the check below proves createInstance writes null on failure
        // instead of leaving the old value in place.
        void* obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(factory->createInstance(c.cid->toTUID(), c.iid->toTUID(), &obj), c.expected);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(gLiveObjects, 0);
    }
    // Each null argument (out pointer, class ID, interface ID) is refused with kInvalidArgument
    // before anything is created.
    EXPECT_EQ(factory->createInstance(kFirstId.toTUID(), FUnknown::iid.toTUID(), nullptr), kInvalidArgument);
    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(nullptr, FUnknown::iid.toTUID(), &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(kFirstId.toTUID(), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(gLiveObjects, 0);
}

TEST_F(FactoryTest, AnswersTheThreeFactoryInterfaces)
{
    for (const FUID* iid :
         {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* obj = nullptr;
        ASSERT_EQ(factory->queryInterface(iid->toTUID(), &obj), kResultOk);
        // All four interfaces resolve to one pointer, the object viewed as IPluginFactory3.
        EXPECT_EQ(obj, static_cast<IPluginFactory3*>(factory));
        // Balances the reference that the successful query added, so TearDown's single release
        // still matches the count.
        factory->release();
    }
    // Starts non-null again, to show the refused query writes null.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->queryInterface(Vst::IEditController::iid.toTUID(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->setHostContext(nullptr), kResultOk);
}

TEST_F(FactoryTest, RegistrationRefusesNullCreateFunction)
{
    // A null create function is refused, and count and lookup stay as SetUp left them.
    EXPECT_FALSE(
        factory->registerClass(PClassInfo2(kUnknownId.toTUID(), 1, "x", "x", 0, "", "", "", ""), nullptr));
    EXPECT_EQ(factory->countClasses(), 2);
    EXPECT_TRUE(factory->isRegistered(kFirstId.toTUID()));
    EXPECT_FALSE(factory->isRegistered(kUnknownId.toTUID()));
}

// Uses no fixture, because it sets the module-wide gPluginFactory itself and releases each factory
// by hand.
TEST(FactoryLifetime, LastReleaseClearsModulePointerOnlyForItself)
{
    auto* first = new CPluginFactory(makeFactoryInfo());
    Steinberg::gPluginFactory = first;
    // The count goes from 1 to 2 and back to 1, and the pointer survives; only the release that
    // reaches 0 clears it.
    first->addRef();
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(Steinberg::gPluginFactory, first);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(Steinberg::gPluginFactory, nullptr);

    // A factory that is not the module's leaves the pointer alone.
    auto* current = new CPluginFactory(makeFactoryInfo());
    Steinberg::gPluginFactory = current;
    // other is never stored in gPluginFactory, so its last release must leave current in place.
    auto* other = new CPluginFactory(makeFactoryInfo());
    other->release();
    EXPECT_EQ(Steinberg::gPluginFactory, current);
    current->release();
    EXPECT_EQ(Steinberg::gPluginFactory, nullptr);
}

} // namespace
