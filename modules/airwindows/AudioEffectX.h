#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace Quorvex::Airwindows
{

/** The plug-in-style interface that the ported Airwindows effects keep: a sample rate
    written by the owner, channel counts, an id, a program name and a set of capability
    texts, plus the effect's virtual operations.

    Header-only: every ported effect includes it, none owns it.
*/
class AudioEffectX
{
public:
    AudioEffectX() noexcept = default;
    virtual ~AudioEffectX() = default;

    AudioEffectX (const AudioEffectX&) = delete;
    AudioEffectX& operator= (const AudioEffectX&) = delete;

    virtual bool getEffectName (char* name) = 0;
    virtual int32_t getPlugCategory() = 0;
    virtual bool getProductString (char* text) = 0;
    virtual bool getVendorString (char* text) = 0;
    virtual int32_t getVendorVersion() = 0;
    virtual void processReplacing (float** inputs, float** outputs, int32_t sampleFrames) = 0;
    virtual void processDoubleReplacing (double** inputs, double** outputs, int32_t sampleFrames) = 0;

    virtual void getProgramName (char* name)
    {
        if (name == nullptr)
            return;

        name[0] = 0;
        copyAtMost (name, programName, programNameSize - 1);
        name[programNameSize - 1] = 0;
    }

    virtual void setProgramName (const char* name)
    {
        std::memset (programName, 0, sizeof (programName));

        if (name != nullptr)
            copyAtMost (programName, name, programNameSize - 1);
    }

    virtual int32_t getChunk (void** data, bool isPreset) = 0;
    virtual int32_t setChunk (void* data, int32_t byteSize, bool isPreset) = 0;
    virtual float getParameter (int32_t index) = 0;
    virtual void setParameter (int32_t index, float value) = 0;
    virtual void getParameterLabel (int32_t index, char* text) = 0;
    virtual void getParameterName (int32_t index, char* text) = 0;
    virtual void getParameterDisplay (int32_t index, char* text) = 0;

    virtual int32_t canDo (const char* text) { return text != nullptr && capabilities.count (text) > 0 ? 1 : -1; }

    double getSampleRate() const noexcept { return sampleRate; }
    void setSampleRate (double newRate) noexcept { sampleRate = newRate; }

    int32_t getNumInputs() const noexcept { return numInputs; }
    int32_t getNumOutputs() const noexcept { return numOutputs; }
    int32_t getUniqueId() const noexcept { return uniqueId; }

protected:
    static constexpr int programNameSize = 24;
    static constexpr int effectTextSize = 64;
    static constexpr int parameterTextSize = 32;

    /** Writes a text into a zero-filled field of `fieldSize` bytes, always terminated. */
    static void writeText (char* field, const char* text, int fieldSize) noexcept
    {
        if (field == nullptr)
            return;

        std::memset (field, 0, (size_t) fieldSize);
        copyAtMost (field, text, fieldSize - 1);
        field[fieldSize - 1] = 0;
    }

    /** Copies the text up to its terminator or `maximum` characters, whichever comes
        first, and terminates the copy when there is room (the field holds maximum + 1).
    */
    static void copyAtMost (char* field, const char* text, int maximum) noexcept
    {
        int i = 0;

        for (; i < maximum && text[i] != 0; ++i)
            field[i] = text[i];

        field[i] = 0;
    }

    static void writeValue (char* field, float value) noexcept
    {
        if (field != nullptr)
            std::snprintf (field, (size_t) parameterTextSize, "%.4f", (double) value);
    }

    /** The set-up every port does at the end of its constructor. */
    void initialiseEffect (int32_t id)
    {
        capabilities.insert ("plugAsChannelInsert");
        capabilities.insert ("plugAsSend");
        capabilities.insert ("x2in2out");
        numInputs = 2;
        numOutputs = 2;
        uniqueId = id;
        flag = 1;
        setProgramName ("Default");
    }

    double sampleRate = 44100.0;
    int32_t numInputs = 0, numOutputs = 0;
    int32_t uniqueId = 0;
    uint8_t flag = 0;
    char programName[programNameSize] {};
    std::set<std::string> capabilities;
};

} // namespace Quorvex::Airwindows
