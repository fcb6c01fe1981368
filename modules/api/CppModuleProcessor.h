#pragma once

#include "modules/api/CppModuleRecords.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace Quorvex
{

/** The module API: the whole contract between an effect module and the rest of the
    product.

    Every effect module is a `CppFx::<Module>::Processor` deriving from this class alone.
    The operations pass plain values, C strings, arrays of double channel pointers and the
    fixed-layout records of CppModuleRecords.h; a module knows nothing of buses, host
    parameters, trees or threads.

    The base keeps the module's description text (compiled in, not owned), the tool tips
    parsed from it on first use, and eight output values. The virtual operations below
    are in slot order; those without a body here are the ones every module implements.

    Calling contract, in short: modules are made by their registry creator and deleted
    through this class; `prepare` and `reset` never overlap processing; `setParameter`
    takes plain (not normalised) values that the module clamps and snaps itself;
    `processWithPosition`, `setParameter` and `applyOutputCeiling` run on the audio thread
    and must not allocate, lock or wait.
*/
class CppModuleProcessor
{
public:
    /** A module's creator hands in its description JSON (compiled-in text, not owned;
        null when the module has none) and its length in bytes.
    */
    explicit CppModuleProcessor (const char* descriptionJsonText = nullptr, int descriptionJsonTextLength = 0) noexcept;

    // clang-format off
    //==============================================================================
    // 1
    virtual ~CppModuleProcessor();

    // Identity: constant texts that live as long as the program.
    virtual const char* getTypeId() const = 0;                                  // 2
    virtual const char* getName() const = 0;                                    // 3
    virtual const char* getCategory() const = 0;                                // 4

    // Channel layout.
    virtual int getNumInputChannels() const = 0;                                // 5
    virtual int getNumOutputChannels() const = 0;                               // 6

    // Output parameters (meters and gain reduction).
    virtual bool hasGainReductionOutput() const;                                // 7
    virtual int getGainReductionChannel() const;                                // 8
    virtual int getNumOutputParameters() const;                                 // 9
    virtual bool hasOutputParameters() const;                                   // 10
    virtual int getOutputParameterChannel (int index) const;                    // 11
    virtual bool getOutputParameterInfo (int index, CppModuleOutputParameterInfo* info) const; // 12

    // Sidechain (or, for the receiving routing module, the send bus) on channels 2 and 3.
    virtual bool hasSidechainInput() const = 0;                                 // 13
    virtual int getSidechainLeftChannel() const = 0;                            // 14
    virtual int getSidechainRightChannel() const = 0;                           // 15

    // Oversampling.
    virtual bool supportsOversampling() const;                                  // 16
    virtual int getNumOversamplingFactors() const;                              // 17
    virtual int getOversamplingFactor (int index) const;                        // 18

    // Special editor components the module asks its node for.
    virtual int getNumAuxiliaryNames() const;                                   // 19
    virtual const char* getAuxiliaryName (int index) const;                     // 20

    // Parameters.
    virtual int getNumParameters() const = 0;                                   // 21
    virtual bool getParameterInfo (int index, CppModuleParameterInfo* info) const = 0; // 22

    // Tool tips from the description text.
    virtual int getNumParameterDescriptions();                                  // 23
    virtual bool getParameterDescription (int index, CppModuleParameterDescription* description); // 24

    // Processing.
    virtual void prepare (double sampleRate, int maximumBlockSize) = 0;         // 25
    virtual void reset() = 0;                                                   // 26
    virtual void setParameter (int index, float value) = 0;                     // 27
    virtual void process (double** channels, int numChannels, int numSamples) = 0; // 28
    virtual void processWithPosition (double** channels, int numChannels, int numSamples,
                                      const CppModuleTimeInfo* position);      // 29

    // Output ceiling: a last per-block stage that depends only on its arguments and the
    // parameter values.
    virtual bool hasOutputCeiling() const;                                      // 30
    virtual void applyOutputCeiling (double** channels, int numChannels,
                                     int numSamples, double sampleRate);        // 31

    // Latency and tail.
    virtual int getProcessingLatencySamples() const;                            // 32
    virtual int getLatencySamples() const;                                      // 33
    virtual double getTailLengthSeconds() const;                                // 34

    // Named binary blobs kept in the host's saved state.
    virtual int getCustomStateSize (const char* stateId) const;                 // 35
    virtual bool getCustomState (const char* stateId, void* buffer, int size) const; // 36
    virtual void setCustomState (const char* stateId, const void* data, int size); // 37
    virtual int getNumCustomStates() const;                                     // 38
    virtual bool getCustomStateId (int index, char* out, int outSize) const;    // 39

    // Preset membership of a saved parameter.
    virtual bool isPresetParameter (const char* paramId) const;                 // 40

    // Offline rendering: told before prepare, and whenever it changes (any thread). A
    // module that hands work to a background thread does it on the processing thread
    // while offline, so that a render does not depend on that thread's timing.
    virtual void setNonRealtime (bool isNonRealtime);                           // 41

    // Memory sized by the settings: called off the audio thread when a parameter takes
    // a plain value, before that value reaches setParameter, so a module can allocate
    // what the value needs. It may run while the module processes: the module hands
    // what it allocates to the audio thread without a lock, and until it arrives the
    // audio thread works within what it holds.
    virtual void reserveForParameter (int index, float value);                  // 42

    // Rest: true only when process() at the present settings would leave every channel
    // of every block bit for bit as it came and change nothing that later output or the
    // read-outs depend on (no ramp moving, no running state, no output values), so that
    // the host may stop calling it until a setting reaches it. Asked on the audio thread
    // after a block. False unless a module knows better.
    virtual bool passesBlocksUnchanged() const noexcept;                        // 43
    // clang-format on

    //==============================================================================
    /** Parses the description text once per instance; later calls do nothing, whatever
        the first one found. A missing, empty or invalid text leaves an empty description
        and no tool tips. What a text parses to is kept for the process and shared by
        every module with the same text, so each text is parsed once per process.
    */
    void parseDescriptionJson();

    /** The top-level "description" of the description text (parsed on first use). */
    const juce::String& getModuleDescription();

    /** Fills a parameter-info record from one compiled-in row: clears the record, copies
        the texts (cut to 255 bytes), narrows the numbers to float and copies the choice
        names up to the first null pointer (at most 32). Does nothing for null arguments.
    */
    static void copyParameterInfo (CppModuleParameterInfo* info, const CppModuleParameterRow* row) noexcept;

    /** Appends a visibility entry naming one parameter (or "NONE") for the next value of
        a list or toggle; dropped once 16 entries exist.
    */
    static void appendVisibilityEntry (CppModuleParameterInfo* info, const char* paramId) noexcept;

    /** Appends a visibility entry naming several parameters (the first 16 of them) for the
        next value of a list or toggle; dropped once 16 entries exist.
    */
    static void appendVisibilityList (CppModuleParameterInfo* info, const char* const* paramIds, int numIds) noexcept;

    static void appendVisibilityList (CppModuleParameterInfo* info,
                                      std::initializer_list<const char*> paramIds) noexcept
    {
        appendVisibilityList (info, paramIds.begin(), (int) paramIds.size());
    }

protected:
    //==============================================================================
    const char* descriptionJson = nullptr; // compiled-in text, not owned; may be null
    int32_t descriptionJsonLength = 0;     // in bytes
    bool descriptionParsed = false;        // set by the first parse, never reset

    /** The description and tool tips of a text; shared, never changed once made. */
    struct ParsedDescription
    {
        juce::String description;
        std::vector<CppModuleParameterDescription> parameters;
    };

    std::shared_ptr<const ParsedDescription> parsedDescription; // set by the first parse

public:
    /** Value of output parameter i for output parameters without an output channel,
        written by the module while processing and read by the host after each block.
    */
    double outputParameterValues[cppModuleMaxOutputParameters] {};

private:
    static std::shared_ptr<const ParsedDescription> parseDescriptionText (const char* text, int length);

    JUCE_DECLARE_NON_COPYABLE (CppModuleProcessor)
};

} // namespace Quorvex
