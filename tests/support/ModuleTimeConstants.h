#pragma once

#include <functional>
#include <string>
#include <vector>

/*  Each module's own time constants, measured on what it renders at a rate: how long its
    reverb rings and how loud each octave of it comes out, where its delays put an impulse,
    how fast and how deep it moves a sine, how fast it follows a step in level. A module
    measures the same at every rate as at 44.1 kHz, the rate its constants were written
    for: times within 5 %, delays within a sample, levels within 1 dB.

    Shared by the unit test (tests/modules/ModuleRateTest.cpp) and the tool that prints the
    whole table (tools/ratecheck).
*/
namespace QeltaTest::TimeConstants
{
    enum class Tolerance
    {
        fivePercent,  // a time
        oneSample,    // a delay: within one sample at the rate
        oneDecibel,   // a level
        reportedTime, // a time measured for the table, not held to a tolerance
        reportedLevel // a level measured for the table, not held to a tolerance
    };

    struct Figure
    {
        std::string name;
        double value = 0.0; // seconds for times and delays, dB for levels
        Tolerance tolerance = Tolerance::fivePercent;
    };

    struct Case
    {
        const char* module;   // the type's name in core/ModuleTypes.h
        const char* measures; // what is measured, in a few words
        std::function<std::vector<Figure> (double sampleRate)> measure;
    };

    /** Every case, a module type at a time (some types twice, for two of their parts). */
    const std::vector<Case>& cases();

    inline constexpr double rates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    inline constexpr double referenceRate = 44100.0;

    /** The rates the unit test checks every case at (the whole table takes the tool): the
        lowest, the other common one and the highest. */
    inline constexpr double testedRates[] { 22050.0, 48000.0, 192000.0 };

    /** How a figure measured at a rate compares with the same figure at 44.1 kHz: the
        difference in the figure's own terms (%, samples at the rate, dB) and whether it is
        within its tolerance (a reported figure always is). */
    struct Comparison
    {
        double difference = 0.0;
        bool agrees = false;
    };

    Comparison compare (const Figure& atReference, const Figure& figure, double sampleRate);

    /** The figure's value and its difference, as "1.234 s (+0.4 %)". */
    std::string describe (const Figure& figure, const Comparison& comparison);
}
