#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace Quorvex::FxRack { class CppFxModuleProcessor; class FxModuleProcessorWrapper; }

/*  What the rack compiler knows of the modules: their host parameters as the plug-in
    builds them. Everything here comes from a real module node of the type, so ranges,
    skews, steps, choice names and the order of the parameter list are the product's own.
*/
namespace Quorvex::RackCompiler
{
    /** One host parameter of a module node. */
    struct ModuleParameter
    {
        enum class Kind { number, choice, toggle };

        int index = -1;                 // position in the node's parameter list
        juce::String id, name, unit;
        Kind kind = Kind::number;
        juce::NormalisableRange<float> range;
        float defaultValue = 0.0f;      // in plain units
        juce::StringArray choices;      // choice parameters: the module's names, by value from range.start
        bool saved = true;              // written into the node's state

        /** The id's last segment ("threshold" for "compressor/threshold"). */
        juce::String getShortId() const { return id.fromLastOccurrenceOf ("/", false, false); }
    };

    /** A module node of a registry type, held outside any rack. */
    class ModuleNode
    {
    public:
        /** Null node when the type id is not a registry id. */
        explicit ModuleNode (const juce::String& typeId);
        ~ModuleNode();

        bool isValid() const noexcept;
        FxRack::CppFxModuleProcessor* getNode() const noexcept;

        const std::vector<ModuleParameter>& getParameters() const noexcept { return parameters; }

        /** The parameter a key names: its id, else the only parameter whose last id
            segment is the key. Null with a message in 'error' otherwise. */
        const ModuleParameter* findParameter (const juce::String& key, juce::String& error) const;

        /** The host parameter object at a list index. */
        juce::RangedAudioParameter* getHostParameter (int index) const;

    private:
        std::unique_ptr<FxRack::FxModuleProcessorWrapper> holder;
        std::vector<ModuleParameter> parameters;
    };

    /** A plain value read from the source: a number with an optional unit, a word or a string. */
    struct PlainValue
    {
        enum class Type { number, word };
        Type type = Type::number;
        double number = 0.0;
        juce::String unit;   // number: the unit written after it, possibly empty
        juce::String word;   // word: on, off, true, false or a choice name
    };

    /** Parses "-3", "-3dB", "6.5 kHz" is not accepted (no space), "50%", "on", "Mix", "\"Sum\"". */
    bool parsePlainValue (const juce::String& text, PlainValue& value, juce::String& error);

    /** The normalised value (0..1, as the parameter stores it) of a plain value. Numbers must
        lie inside the range and on its step grid (to within a thousandth of a step); a
        unit, when written, must be the parameter's (case-insensitive; "ms"/"s", "Hz"/"kHz"
        are converted). Choice parameters take a choice name or its index; toggles on/off. */
    bool toNormalised (const ModuleParameter& parameter, const PlainValue& value, float& normalised, juce::String& error);

    /** The plain value of a normalised one, snapped to the parameter's grid. */
    float toPlain (const ModuleParameter& parameter, float normalised);

    /** A one-line description of a parameter for the 'params' listing. */
    juce::String describe (const ModuleParameter& parameter);
}
