/*
 * Builds a table of a module's parameters and translates between written values and the normalised
 * values a host parameter takes. A ModuleNode makes the module through its wrapper and copies each
 * ranged parameter's id, range, default, kind and choice names. For a written value, findParameter
 * resolves the key, parsePlainValue splits the text into a word or a number with a unit, and
 * toNormalised checks that against the parameter and converts it. Failures in these three come
 * back as a false or null result with a message in error. toPlain and describe go the other way,
 * to plain values and readable text.
 */
#include "tools/rackc/ModuleTables.h"

#include "module-host/CppFxModuleProcessor.h"
#include "module-host/FxModuleProcessorWrapper.h"
#include "module-host/ModuleRegistry.h"

#include <cmath>

namespace Quorvex::RackCompiler
{

namespace
{
    /** The choice names of each list parameter of a module, by parameter id. */
    std::map<juce::String, juce::StringArray> readChoices (const juce::String& typeId)
    {
        std::map<juce::String, juce::StringArray> result;
        const auto module = CppFx::createModule (typeId);

        if (module == nullptr)
            return result;

        auto info = std::make_unique<CppModuleParameterInfo>();

        for (int i = 0; i < module->getNumParameters(); ++i)
        {
            // One record serves the whole loop, so it is cleared before each query to keep the
            // previous parameter's data out of this one.
            clearModuleRecord (*info);

            if (! module->getParameterInfo (i, info.get()) || info->numChoices <= 0)
                continue;

            juce::StringArray names;

            // The reported count is capped at cppModuleMaxChoices, so the loop does not index
            // choices beyond that limit.
            for (int c = 0; c < juce::jmin ((int) info->numChoices, cppModuleMaxChoices); ++c)
                names.add (juce::String::fromUTF8 (info->choices[c]));

            result[juce::String::fromUTF8 (info->paramId)] = names;
        }

        return result;
    }

    juce::String formatNumber (double value)
    {
        auto text = juce::String (value, 6);

        // Only text with a point is trimmed, as 100 would otherwise shrink to 1. 20.000000 becomes
        // 20 and 0.250000 becomes 0.25.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // A tiny negative such as -0.0000001 rounds to -0.000000 and is trimmed to -0, which is
        // shown as 0.
        return text == "-0" ? juce::String ("0") : text;
    }

    bool isWordCharacter (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '+' || c == '.' || c == ' ';
    }
}

//==============================================================================
ModuleNode::ModuleNode (const juce::String& typeId)
{
    // The constructor reports no error: an unknown type id leaves holder null and the table empty,
    // which callers see through isValid.
    if (! CppFx::isRegistryTypeId (typeId.toRawUTF8()))
        return;

    holder = std::make_unique<FxRack::FxModuleProcessorWrapper> (typeId, nullptr, nullptr, std::function<bool()>());

    auto* node = holder->getNode();

    if (node == nullptr)
        return;

    const auto choices = readChoices (typeId);
    const auto& list = node->getParameters();

    for (int i = 0; i < list.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[i]);

        if (ranged == nullptr)
            continue;

        ModuleParameter p;
        // The position in the node's full list, not in parameters: the two differ once a parameter
        // that is not ranged has been skipped. getHostParameter expects this index.
        p.index = i;
        p.id = ranged->getParameterID();
        p.name = ranged->getName (255);
        p.unit = ranged->getLabel();
        p.range = ranged->getNormalisableRange();
        // The host parameter gives its default normalised; it is kept here as a plain value, like
        // the range's ends.
        p.defaultValue = p.range.convertFrom0to1 (ranged->getDefaultValue());
        p.saved = node->isSavedParameter (p.id);

        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
        {
            p.kind = ModuleParameter::Kind::toggle;
        }
        else if (dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr)
        {
            // Integer parameters count as choices even when the module names none. The list then
            // stays empty, so toNormalised accepts numbers for them but no word.
            p.kind = ModuleParameter::Kind::choice;

            if (auto found = choices.find (p.id); found != choices.end())
                p.choices = found->second;
        }

        parameters.push_back (p);
    }
}

ModuleNode::~ModuleNode() = default;

bool ModuleNode::isValid() const noexcept
{
    return holder != nullptr && holder->getNode() != nullptr;
}

FxRack::CppFxModuleProcessor* ModuleNode::getNode() const noexcept
{
    return holder != nullptr ? holder->getNode() : nullptr;
}

juce::RangedAudioParameter* ModuleNode::getHostParameter (int index) const
{
    // JUCE's array gives null for an index out of range, and the cast passes that null on.
    if (auto* node = getNode())
        return dynamic_cast<juce::RangedAudioParameter*> (node->getParameters()[index]);

    return nullptr;
}

const ModuleParameter* ModuleNode::findParameter (const juce::String& key, juce::String& error) const
{
    // A full id wins outright, before short ids are compared, so it can settle a key that would be
    // ambiguous as a short id. The pointer returned refers into parameters and lives no longer
    // than that list.
    for (const auto& p : parameters)
        if (p.id == key)
            return &p;

    const ModuleParameter* match = nullptr;

    for (const auto& p : parameters)
    {
        if (p.getShortId() != key)
            continue;

        // A second parameter with the same short id makes the key an error instead of letting the
        // first one win; the message offers both full ids.
        if (match != nullptr)
        {
            error = "'" + key + "' is ambiguous: write \"" + match->id + "\" or \"" + p.id + "\"";
            return nullptr;
        }

        match = &p;
    }

    if (match == nullptr)
    {
        juce::StringArray known;

        for (const auto& p : parameters)
            known.add (p.id);

        error = "no parameter '" + key + "' (the module has " + known.joinIntoString (", ") + ")";
    }

    return match;
}

//==============================================================================
bool parsePlainValue (const juce::String& source, PlainValue& value, juce::String& error)
{
    auto text = source.trim();
    value = {};

    if (text.isEmpty())
    {
        error = "missing value";
        return false;
    }

    if (text.startsWithChar ('"'))
    {
        // There are no escapes, so a quote inside the string is refused. The length check rejects
        // a lone quote, while an empty pair gives an empty word.
        if (text.length() < 2 || ! text.endsWithChar ('"') || text.substring (1, text.length() - 1).containsChar ('"'))
        {
            error = "bad string " + text;
            return false;
        }

        value.type = PlainValue::Type::word;
        value.word = text.substring (1, text.length() - 1);
        return true;
    }

    auto p = text.getCharPointer();
    const auto start = p;

    if (*p == '+' || *p == '-')
        ++p;

    // A sign alone does not make a number: -6 is one, but -abc goes on to the word check below,
    // which uses the whole text including its sign.
    if (juce::CharacterFunctions::isDigit (*p) || (*p == '.' && juce::CharacterFunctions::isDigit (p[1])))
    {
        while (juce::CharacterFunctions::isDigit (*p))
            ++p;

        if (*p == '.')
            for (++p; juce::CharacterFunctions::isDigit (*p);)
                ++p;

        // An e counts as an exponent only when digits follow, with or without a sign. 1e3 is 1000,
        // whereas in 3em the e begins the unit.
        if ((*p == 'e' || *p == 'E')
            && (juce::CharacterFunctions::isDigit (p[1]) || ((p[1] == '-' || p[1] == '+') && juce::CharacterFunctions::isDigit (p[2]))))
        {
            p += 2;

            while (juce::CharacterFunctions::isDigit (*p))
                ++p;
        }

        const auto numberText = juce::String (start, p);
        const auto unit = juce::String (p);

        // What follows the number must be letters or percent signs, or nothing. 10Hz passes; 10
        // Hz, with its space, and 1.2.3 do not. A name that begins with a digit therefore has to
        // be quoted.
        if (! unit.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ%"))
        {
            error = "bad number " + text;
            return false;
        }

        value.type = PlainValue::Type::number;
        value.number = numberText.getDoubleValue();
        value.unit = unit;
        return true;
    }

    for (auto c : text)
    {
        if (! isWordCharacter (c) || c == ' ')
        {
            error = "bad value " + text + " (quote names that hold other characters)";
            return false;
        }
    }

    value.type = PlainValue::Type::word;
    value.word = text;
    return true;
}

bool toNormalised (const ModuleParameter& parameter, const PlainValue& value, float& normalised, juce::String& error)
{
    const auto& range = parameter.range;

    if (parameter.kind == ModuleParameter::Kind::toggle)
    {
        const auto word = value.word.toLowerCase();

        // A switch takes a bare 1 or 0 only; 1Hz is refused.
        const auto isNumber = value.type == PlainValue::Type::number && value.unit.isEmpty();

        if ((value.type == PlainValue::Type::word && (word == "on" || word == "true")) || (isNumber && value.number == 1.0))
            normalised = 1.0f;
        else if ((value.type == PlainValue::Type::word && (word == "off" || word == "false")) || (isNumber && value.number == 0.0))
            normalised = 0.0f;
        else
        {
            error = parameter.id + " is a switch: write on or off (or 1, 0)";
            return false;
        }

        return true;
    }

    if (parameter.kind == ModuleParameter::Kind::choice && value.type == PlainValue::Type::word)
    {
        const auto index = parameter.choices.indexOf (value.word, true);

        if (index < 0)
        {
            error = parameter.id + " has no choice \"" + value.word + "\" (choices: "
                  + parameter.choices.joinIntoString (", ") + ")";
            return false;
        }

        // Choices count from the start of the range: with a start of 1, the third name, index 2,
        // is the plain value 3.
        normalised = range.convertTo0to1 (range.start + (float) index);
        return true;
    }

    if (value.type != PlainValue::Type::number)
    {
        error = parameter.id + " takes a number, not " + value.word;
        return false;
    }

    auto number = value.number;

    // A number without a unit is taken to be in the parameter's own. Units compare without regard
    // to case, and two are scaled: 2.5kHz becomes 2500 for a parameter in Hz, 0.25s becomes 250
    // for one in ms.
    if (value.unit.isNotEmpty())
    {
        const auto unit = value.unit.toLowerCase();
        const auto own = parameter.unit.trim().toLowerCase();

        if (unit == own)
            ;
        else if (own == "hz" && unit == "khz")
            number *= 1000.0;
        else if (own == "ms" && unit == "s")
            number *= 1000.0;
        else
        {
            error = parameter.id + " is in " + (own.isEmpty() ? juce::String ("no unit") : "'" + parameter.unit + "'")
                  + ", not '" + value.unit + "'";
            return false;
        }
    }

    // The slack allows for rounding at the ends and grows with the span: 1e-6 for 0..1, about 0.02
    // for 20..20000.
    const auto tolerance = 1.0e-6 * juce::jmax (1.0, (double) std::abs (range.end - range.start));

    if (number < range.start - tolerance || number > range.end + tolerance)
    {
        error = parameter.id + " = " + formatNumber (number) + " is outside " + formatNumber (range.start)
              + " .. " + formatNumber (range.end) + " " + parameter.unit;
        return false;
    }

    if (range.interval > 0.0f)
    {
        // A value off the grid is refused, not rounded. With a start of 0 and an interval of 0.5,
        // 2.5 is 5 steps and passes, while 2.3 is 4.6 steps and fails. The thousandth of a step
        // allowed covers floating-point error.
        const auto steps = (number - range.start) / range.interval;

        if (std::abs (steps - std::round (steps)) > 1.0e-3)
        {
            error = parameter.id + " = " + formatNumber (number) + " is not on its grid of " + formatNumber (range.interval)
                  + " from " + formatNumber (range.start);
            return false;
        }
    }

    // Snapping removes the remainder the two tolerances let through, before the range applies its
    // skew.
    normalised = range.convertTo0to1 (range.snapToLegalValue ((float) number));
    return true;
}

// The value is snapped after conversion, so it lies on the same grid toNormalised demands.
float toPlain (const ModuleParameter& parameter, float normalised)
{
    return parameter.range.snapToLegalValue (parameter.range.convertFrom0to1 (normalised));
}

juce::String describe (const ModuleParameter& p)
{
    juce::String line;
    line << p.id << "  \"" << p.name << "\"  ";

    switch (p.kind)
    {
        case ModuleParameter::Kind::toggle:
            line << "on/off, default " << (p.defaultValue > 0.5f ? "on" : "off");
            break;

        case ModuleParameter::Kind::choice:
        {
            juce::StringArray names;

            for (int i = 0; i < p.choices.size(); ++i)
                names.add (p.choices[i]);

            line << "choice " << formatNumber (p.range.start) << ".." << formatNumber (p.range.end);

            if (! names.isEmpty())
                line << " {" << names.joinIntoString (", ") << "}";

            line << ", default " << formatNumber (p.defaultValue);
            break;
        }

        case ModuleParameter::Kind::number:
            // A number might read: 0 .. 100 % step 0.1, default 50. The skew is added only when it
            // is not 1.
            line << formatNumber (p.range.start) << " .. " << formatNumber (p.range.end) << " " << p.unit
                 << " step " << formatNumber (p.range.interval);

            if (p.range.skew != 1.0f)
                line << " skew " << formatNumber (p.range.skew);

            line << ", default " << formatNumber (p.defaultValue);
            break;
    }

    if (! p.saved)
        line << "  (not saved)";

    return line;
}

} // namespace Quorvex::RackCompiler
