/*
 * Lets a test describe a module and get back a live node and editor for it. EditorFixture stores
 * the test's Description in one shared object, has the factory make an EditorTestModule inside a
 * node, then builds the editor on that node. The module holds no state, so its answers come from
 * the shared description at the moment of the call. The description must therefore be in place
 * before the node is built, and a second fixture replaces it for the first one too.
 */
#pragma once

#include "module-editor/CppFxModuleEditor.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/CppModuleFactory.h"
#include "module-host/ModuleRegistry.h"
#include "support/MessageLoop.h"

#include <cstring>
#include <memory>
#include <vector>

/*  A module whose parameter rows, category, auxiliary names, oversampling and gain
    reduction each test sets, and a node factory that makes it: the editor tests build
    exactly the element records they need. */
namespace QeltaTest::ModuleEditor
{
    using Quorvex::CppModuleParameterRow;

    // The default value is the minimum: a row ranging from -24 to 24 starts at -24, and one with
    // no range given starts at 0 in 0..1. Fields not assigned here keep the value-initialised
    // state from the empty braces.
    inline CppModuleParameterRow row (const char* id, const char* name, int order, const char* style = "slider",
                                      const char* styleKey = nullptr, double minimum = 0.0, double maximum = 1.0,
                                      double step = 0.0, const char* unit = "")
    {
        CppModuleParameterRow r {};
        r.paramId = id;
        r.name = name;
        r.unit = unit;
        r.defaultValue = minimum;
        r.minimum = minimum;
        r.maximum = maximum;
        r.step = step;
        r.order = order;
        r.style = style;
        r.styleKey = styleKey;
        return r;
    }

    // The position in `rows` is the parameter index. Category, auxiliary names and custom element
    // names are kept as bare pointers, so the text must outlive the module's use of it, as string
    // literals do.
    struct Description
    {
        std::vector<CppModuleParameterRow> rows;
        const char* category = "Dynamics";
        std::vector<const char*> auxiliaryNames;
        // Matched to `rows` by index and may be shorter; a missing or null entry means no custom
        // element.
        std::vector<const char*> customElements;   // per row: the custom element that shows it, or none
        bool oversampling = false;
        bool gainReduction = false;
        double reductionDecibels = 0.0;   // what the module writes into its gain-reduction channel
        // Shares channel index 2 with the gain reduction, which wins when both flags are set.
        bool stepChannel = false;         // a third channel carrying the module's current step
        double step = 0.0;
    };

    // The object is created on the first call and lives until the program ends. Writing through
    // the reference changes what an existing module reports from its next call on.
    inline Description& testDescription()
    {
        static Description d;
        return d;
    }

    class EditorTestModule final : public Quorvex::CppModuleProcessor
    {
    public:
        static constexpr const char* typeIdText = "qx_cppfx_editorTest";

        const char* getTypeId() const override              { return typeIdText; }
        const char* getName() const override                { return "Editor Test"; }
        const char* getCategory() const override            { return testDescription().category; }
        int getNumInputChannels() const override            { return 2; }
        // One extra channel serves both flags, so setting both still gives three channels, not
        // four.
        int getNumOutputChannels() const override           { return testDescription().gainReduction || testDescription().stepChannel ? 3 : 2; }
        bool hasGainReductionOutput() const override        { return testDescription().gainReduction; }
        // Index 2 is the third channel, the one process() fills; -1 stands for no such channel.
        int getGainReductionChannel() const override        { return testDescription().gainReduction ? 2 : -1; }
        bool hasSidechainInput() const override             { return false; }
        int getSidechainLeftChannel() const override        { return -1; }
        int getSidechainRightChannel() const override       { return -1; }
        bool supportsOversampling() const override          { return testDescription().oversampling; }
        // With one factor on offer, getOversamplingFactor can ignore its index and answer 2.
        int getNumOversamplingFactors() const override      { return testDescription().oversampling ? 1 : 0; }
        int getOversamplingFactor (int) const override      { return 2; }
        int getNumAuxiliaryNames() const override           { return (int) testDescription().auxiliaryNames.size(); }
        // The index is not checked here, so it must lie below getNumAuxiliaryNames().
        const char* getAuxiliaryName (int i) const override { return testDescription().auxiliaryNames[(size_t) i]; }
        int getNumParameters() const override               { return (int) testDescription().rows.size(); }

        bool getParameterInfo (int index, Quorvex::CppModuleParameterInfo* info) const override
        {
            if (index < 0 || index >= getNumParameters() || info == nullptr)
                return false;

            // The row is copied first and the custom element name laid over it afterwards, so the
            // copy cannot overwrite that name.
            copyParameterInfo (info, &testDescription().rows[(size_t) index]);

            // The size test allows a list shorter than the rows: with three rows and one custom
            // element, indices 1 and 2 skip this step.
            if ((size_t) index < testDescription().customElements.size() && testDescription().customElements[(size_t) index] != nullptr)
            {
                info->hasAlternativeText = 1;
                std::strncpy (info->alternativeText, testDescription().customElements[(size_t) index], sizeof (info->alternativeText) - 1);
            }

            return true;
        }

        void prepare (double, int) override {}
        void reset() override {}
        void setParameter (int, float) override {}
        // Channels 0 and 1 are left as they came in, so the audio passes through unchanged.
        void process (double** channels, int numChannels, int numSamples) override
        {
            const auto& d = testDescription();

            // A buffer of two channels has no index 2 to write to, whatever the flags say.
            // Otherwise the whole block gets one constant: with gainReduction set and
            // reductionDecibels at -6, each sample of channel 2 becomes -6.
            if (numChannels > 2 && (d.gainReduction || d.stepChannel))
                for (int i = 0; i < numSamples; ++i)
                    channels[2][i] = d.gainReduction ? d.reductionDecibels : d.step;
        }
    };

    // Three callbacks make up the factory: whether it knows a type id, how to create the module,
    // and how to fill in its info. The object is static, so the returned reference stays valid for
    // nodes built with it.
    inline const Quorvex::FxRack::CppModuleFactory& factory()
    {
        static const Quorvex::FxRack::CppModuleFactory f
        {
            [] (const char* typeId) noexcept { return typeId != nullptr && std::strcmp (typeId, EditorTestModule::typeIdText) == 0; },
            [] (const char* typeId) -> std::unique_ptr<Quorvex::CppModuleProcessor>
            {
                // The null test comes first because strcmp must not be given a null pointer. An
                // unknown id yields no module.
                if (typeId != nullptr && std::strcmp (typeId, EditorTestModule::typeIdText) == 0)
                    return std::make_unique<EditorTestModule>();

                return nullptr;
            },
            [] (const juce::String& typeId, Quorvex::CppModuleInfo* info)
            {
                if (typeId != EditorTestModule::typeIdText || info == nullptr)
                    return false;

                // The info is read from a temporary module, so it reflects the description as it
                // stands at this call.
                EditorTestModule module;
                Quorvex::CppFx::fillModuleInfo (module, *info);
                return true;
            }
        };
        return f;
    }

    /** A node of the test module as described, and its editor at a size. */
    struct EditorFixture
    {
        explicit EditorFixture (Description d, int width = 600, int height = 300)
        {
            // This must come before the node is made: the module reads its rows and channel count
            // from the shared description, and would otherwise show those of the previous test.
            testDescription() = std::move (d);
            node = std::make_unique<Quorvex::FxRack::CppFxModuleProcessor> (EditorTestModule::typeIdText, nullptr, nullptr,
                                                                             Quorvex::FxRack::FxModuleProcessor::ModuleHostCallbacks {}, factory());
            editor = std::make_unique<Quorvex::FxRack::CppFxModuleEditor> (*node, nullptr);
            editor->setSize (width, height);
        }

        ~EditorFixture()
        {
            // The editor was built on a reference to the node, so it has to go first.
            editor.reset();
            node.reset();
        }

        Quorvex::FxRack::ModuleUiElement* element (const juce::String& id) const { return editor->findUiElement (id); }
        // Null when the element is null or is not a component, so tests can check the result
        // directly.
        juce::Component* widget (const juce::String& id) const { return dynamic_cast<juce::Component*> (element (id)); }

        std::unique_ptr<Quorvex::FxRack::CppFxModuleProcessor> node;
        std::unique_ptr<Quorvex::FxRack::CppFxModuleEditor> editor;
    };
}
