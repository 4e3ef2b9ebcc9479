#pragma once
// A plug-in opened the way a host opens it: module loaded, processor created
// by class ID from the factory, its controller created by the class ID the
// processor names, both initialised with a host context, connected to each
// other (directly, or through a message tap when an observer is given), and
// the processor's state handed to the controller.

#include "host/ConnectionLink.h"
#include "host/MessageTap.h"
#include "host/PluginModule.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <memory>
#include <string>

namespace Larkvane {

class HostedPlugin {
public:
    // Returns null with a readable error text when any step fails.
    static std::unique_ptr<HostedPlugin> open(const std::string& bundlePath, std::string& error);
    // As above, with the two objects connected through a tap that shows
    // `observer` every message between them.
    static std::unique_ptr<HostedPlugin> open(const std::string& bundlePath, std::string& error,
                                              MessageTap::Observer observer);

    // Disconnects and terminates both objects before the module goes.
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    Steinberg::Vst::IComponent* component() const { return componentPtr.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr.get(); }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr.get(); }
    Steinberg::IPluginFactory* factory() const { return module->factory(); }
    Steinberg::Vst::HostApplication* hostContext() const { return host.get(); }
    // The class ID the processor was created by.
    const Steinberg::TUID& processorClassId() const { return processorId; }

    // Processor getState into a memory stream, then controller
    // setComponentState from it. Returns the first result that is not ok.
    Steinberg::tresult transferState();

private:
    HostedPlugin() = default;
    bool connectObjects(MessageTap::Observer observer);

    std::unique_ptr<PluginModule> module;
    // The SDK's host application does not count references: owned here and
    // deleted once both objects have let go of it.
    std::unique_ptr<Steinberg::Vst::HostApplication> host;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPtr;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
    Steinberg::TUID processorId{};
    bool componentInitialized = false;
    bool controllerInitialized = false;
    ConnectionLink link;
    MessageTap tap;
};

} // namespace Larkvane
