// The LV2 entry points of the plug-in: JUCE's LV2 client, with the parameters' control ports
// (shell/Lv2ControlPorts.h) added behind its own ports. Compiled into the LV2 target only;
// the client's own entry points are compiled there under the names declared below.
//
// The host's handles stay the client's own (its UI reaches the plug-in through the
// instance-access feature, and its state interface through the same handle): what belongs to
// an instance here is found by that handle.

#include "shell/Lv2ControlPorts.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>

extern "C" const LV2_Descriptor* qelta_juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* qelta_juce_lv2ui_descriptor (uint32_t index);

namespace Quorvex::Lv2Entry
{
namespace
{
    const LV2_Descriptor& client() { return *qelta_juce_lv2_descriptor (0); }
    const LV2UI_Descriptor& clientUi() { return *qelta_juce_lv2ui_descriptor (0); }

    /** The control ports of the live instances, by the client's handle. A fixed table of
        atomics: the audio thread finds its instance without a lock. */
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        std::atomic<Lv2ControlPorts*> ports { nullptr };
    };

    std::array<Instance, 256> instances;

    Lv2ControlPorts* portsOf (LV2_Handle handle) noexcept
    {
        if (handle != nullptr)
            for (auto& instance : instances)
                if (instance.handle.load() == handle)
                    return instance.ports.load();

        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
    {
        Lv2ControlPorts::takeCreatedProcessor();
        auto* handle = client().instantiate (&client(), rate, bundle, features);
        auto* processor = Lv2ControlPorts::takeCreatedProcessor();

        if (handle == nullptr || processor == nullptr)
            return handle;

        auto ports = std::make_unique<Lv2ControlPorts> (*processor);

        for (auto& instance : instances)
        {
            LV2_Handle empty = nullptr;

            if (instance.handle.load() == nullptr && instance.handle.compare_exchange_strong (empty, handle))
            {
                instance.ports.store (ports.release());
                return handle;
            }
        }

        // More instances than the table holds: this one has no control ports to follow.
        jassertfalse;
        return handle;
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        if (auto* ports = portsOf (handle); ports != nullptr && ports->connect ((int) port, static_cast<float*> (data)))
            return;

        client().connect_port (handle, port, data);
    }

    void activate (LV2_Handle handle)
    {
        if (client().activate != nullptr)
            client().activate (handle);
    }

    void run (LV2_Handle handle, uint32_t numSamples)
    {
        if (auto* ports = portsOf (handle))
            ports->applyHostChanges();

        client().run (handle, numSamples);
    }

    void deactivate (LV2_Handle handle)
    {
        if (client().deactivate != nullptr)
            client().deactivate (handle);
    }

    void cleanup (LV2_Handle handle)
    {
        std::unique_ptr<Lv2ControlPorts> ports;

        for (auto& instance : instances)
        {
            if (instance.handle.load() == handle)
            {
                ports.reset (instance.ports.exchange (nullptr));
                instance.handle.store (nullptr);
                break;
            }
        }

        client().cleanup (handle);
    }

    const void* extensionData (const char* uri)
    {
        return client().extension_data != nullptr ? client().extension_data (uri) : nullptr;
    }

    //==============================================================================
    /** What an open UI needs to write the host's ports; UI thread only. */
    struct UiLink
    {
        Lv2ControlPorts* ports = nullptr;
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
    };

    std::map<LV2UI_Handle, UiLink>& uiLinks()
    {
        static std::map<LV2UI_Handle, UiLink> links;
        return links;
    }

    const LV2UI_Idle_Interface* clientIdle()
    {
        static const auto* idle = clientUi().extension_data != nullptr
                                    ? static_cast<const LV2UI_Idle_Interface*> (clientUi().extension_data (LV2_UI__idleInterface))
                                    : nullptr;
        return idle;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                                LV2UI_Write_Function write, LV2UI_Controller controller,
                                LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        auto* ui = clientUi().instantiate (&clientUi(), pluginUri, bundle, write, controller, widget, features);

        if (ui == nullptr || write == nullptr || features == nullptr)
            return ui;

        for (auto* const* feature = features; *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0)
                if (auto* ports = portsOf ((*feature)->data))
                    uiLinks()[ui] = { ports, write, controller };

        return ui;
    }

    void cleanupUi (LV2UI_Handle ui)
    {
        uiLinks().erase (ui);
        clientUi().cleanup (ui);
    }

    void portEvent (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (clientUi().port_event != nullptr)
            clientUi().port_event (ui, port, size, protocol, buffer);
    }

    int idle (LV2UI_Handle ui)
    {
        const auto result = clientIdle() != nullptr ? clientIdle()->idle (ui) : 0;

        if (const auto link = uiLinks().find (ui); link != uiLinks().end())
        {
            const auto& [ports, write, controller] = link->second;
            ports->reportPluginChanges ([&, write = write, controller = controller] (int port, float value) { write (controller, (uint32_t) port, sizeof (float), 0, &value); });
        }

        return result;
    }

    const void* uiExtensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface ownIdle { idle };

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0 && clientIdle() != nullptr)
            return &ownIdle;

        return clientUi().extension_data != nullptr ? clientUi().extension_data (uri) : nullptr;
    }
}
} // namespace Quorvex::Lv2Entry

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace Quorvex::Lv2Entry;

    if (index != 0 || qelta_juce_lv2_descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { qelta_juce_lv2_descriptor (0)->URI, instantiate, connectPort, activate,
                                             run, deactivate, cleanup, extensionData };
    return &descriptor;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace Quorvex::Lv2Entry;

    if (index != 0 || qelta_juce_lv2ui_descriptor (0) == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor { qelta_juce_lv2ui_descriptor (0)->URI, instantiateUi, cleanupUi, portEvent,
                                               uiExtensionData };
    return &descriptor;
}
