#include "support/ModuleTimeConstants.h"

#include "module-host/ModuleRegistry.h"
#include "support/AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace QeltaTest::TimeConstants
{

namespace
{
    namespace Measure = QeltaTest::Measure;
    using Quorvex::CppModuleProcessor;

    constexpr double pi = 3.14159265358979323846;
    constexpr int blockSize = 256;

    struct Setting
    {
        const char* id;
        double value;
    };

    /** A setting that reaches the module when the render gets to `atSeconds`. */
    struct Change
    {
        double atSeconds;
        Setting setting;
    };

    int parameterIndex (CppModuleProcessor& module, const char* id)
    {
        for (int i = 0; i < module.getNumParameters(); ++i)
        {
            Quorvex::CppModuleParameterInfo info {};

            if (module.getParameterInfo (i, &info) && std::strcmp (info.paramId, id) == 0)
                return i;
        }

        throw std::invalid_argument (std::string ("no parameter ") + id);
    }

    void apply (CppModuleProcessor& module, const Setting& setting)
    {
        module.setParameter (parameterIndex (module, setting.id), (float) setting.value);
    }

    /** A new module of the type with the settings. */
    std::unique_ptr<CppModuleProcessor> make (const char* type, const std::vector<Setting>& settings)
    {
        auto module = Quorvex::CppFx::createModule (juce::String ("qx_cppfx_") + type);

        if (module == nullptr)
            throw std::invalid_argument (std::string ("no module ") + type);

        for (const auto& setting : settings)
            apply (*module, setting);

        return module;
    }

    using Channels = std::vector<std::vector<double>>;

    /** Prepares the module at the rate and plays the input through it (the same on both
        channels; any further channel silent, for the module to write into) in blocks of
        256, a block cut short where a change lands. Every channel, as long as the input. */
    Channels play (CppModuleProcessor& module, double rate, const std::vector<double>& input,
                   std::vector<Change> changes = {})
    {
        const auto numChannels = std::max ({ 2, module.getNumInputChannels(), module.getNumOutputChannels() });
        const auto length = (int) input.size();
        Channels channels ((size_t) numChannels, std::vector<double> ((size_t) length, 0.0));
        channels[0] = channels[1] = input;

        module.prepare (rate, blockSize);

        std::vector<double*> pointers ((size_t) numChannels);
        size_t nextChange = 0;
        const auto changeAt = [&] (size_t i) { return (int) std::lround (changes[i].atSeconds * rate); };

        for (int at = 0; at < length;)
        {
            for (; nextChange < changes.size() && changeAt (nextChange) <= at; ++nextChange)
                apply (module, changes[nextChange].setting);

            auto end = std::min (at + blockSize, length);

            if (nextChange < changes.size())
                end = std::min (end, changeAt (nextChange));

            for (size_t c = 0; c < pointers.size(); ++c)
                pointers[c] = channels[c].data() + at;

            module.process (pointers.data(), numChannels, end - at);
            at = end;
        }

        return channels;
    }

    int samplesFor (double seconds, double rate) { return (int) std::lround (seconds * rate); }

    /** Silence with one sample of `amplitude` at `at` seconds, `length` seconds long. */
    std::vector<double> impulse (double rate, double at, double length, double amplitude)
    {
        std::vector<double> x ((size_t) samplesFor (length, rate), 0.0);
        x[(size_t) samplesFor (at, rate)] = amplitude;
        return x;
    }

    /** A sine of `hz` in stretches of (seconds, amplitude), from phase 0. */
    std::vector<double> sineSteps (double rate, double hz, std::initializer_list<std::pair<double, double>> stretches)
    {
        std::vector<double> x;

        for (const auto& [seconds, amplitude] : stretches)
            for (int i = samplesFor (seconds, rate); --i >= 0;)
                x.push_back (amplitude * std::sin (2.0 * pi * hz * (double) x.size() / rate));

        return x;
    }

    double decibels (double amplitude) { return 20.0 * std::log10 (std::max (amplitude, 1.0e-15)); }

    Figure time (std::string name, double seconds) { return { std::move (name), seconds, Tolerance::fivePercent }; }
    Figure delay (std::string name, double seconds) { return { std::move (name), seconds, Tolerance::oneSample }; }
    Figure level (std::string name, double db) { return { std::move (name), db, Tolerance::oneDecibel }; }

    //==============================================================================
    /** An impulse into a reverb, both channels, after it has settled: the reverberation time
        of the whole as a pink burst would ring (the octaves summed, each weighted to the same
        energy going in), the tail the module reports, each octave's level against the
        impulse's, and the reverberation time of three octaves (reported). Octaves from
        `reportedFrom` up are reported, not held to their tolerance. */
    std::vector<Figure> reverb (CppModuleProcessor& module, double rate, double settle, double ring, double amplitude,
                                double reportedFrom = 1.0e9)
    {
        const auto y = play (module, rate, impulse (rate, settle, settle + ring, amplitude));
        const auto from = samplesFor (settle, rate);
        const std::vector<double> left (y[0].begin() + from, y[0].end()), right (y[1].begin() + from, y[1].end());

        const auto powerOf = [] (const std::vector<double>& l, const std::vector<double>& r) {
            std::vector<double> power (l.size());

            for (size_t i = 0; i < l.size(); ++i)
                power[i] = l[i] * l[i] + r[i] * r[i];

            return power;
        };

        std::vector<Figure> figures { time ("T60", 0.0), time ("reported tail", module.getTailLengthSeconds()) };
        std::vector<double> unit (left.size(), 0.0), pink (left.size(), 0.0);
        unit[0] = amplitude;

        for (const auto centre : { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 })
        {
            // An octave the rate cannot hold whole is left out.
            if (centre * std::sqrt (2.0) > 0.45 * rate)
                continue;

            const auto held = centre < reportedFrom;
            const auto bandPower = powerOf (Measure::octaveBand (left, rate, centre),
                                            Measure::octaveBand (right, rate, centre));
            const auto in = Measure::octaveBand (unit, rate, centre);
            double energyIn = 0.0, energyOut = 0.0;

            for (const auto v : in)
                energyIn += 2.0 * v * v;

            for (const auto p : bandPower)
                energyOut += p;

            // The octaves the pink burst's decay is read from: up to 4 kHz, at every rate.
            if (centre <= 4000.0)
                for (size_t i = 0; i < pink.size(); ++i)
                    pink[i] += bandPower[i] / energyIn;

            const auto label = centre < 1000.0 ? std::to_string ((int) centre) + " Hz"
                                               : std::to_string ((int) centre / 1000) + " kHz";
            auto bandLevel = level ("level " + label, 10.0 * std::log10 (energyOut / energyIn));
            bandLevel.tolerance = held ? Tolerance::oneDecibel : Tolerance::reportedLevel;
            figures.push_back (bandLevel);

            if (centre == 250.0 || centre == 1000.0 || centre == 4000.0)
                figures.push_back ({ "T60 " + label, Measure::reverberationTime (bandPower, rate),
                                     Tolerance::reportedTime });
        }

        figures[0].value = Measure::reverberationTime (pink, rate);
        return figures;
    }

    /** Where the output first rises above a thousandth of its peak after an impulse, from
        the impulse on (the impulse's own sample left out: a mix still gliding to full leaves
        a trace of the dry input there). */
    double onsetSeconds (const Channels& y, double rate, double at)
    {
        const auto from = samplesFor (at, rate);
        double peak = 0.0;

        for (auto i = (size_t) from + 1; i < y[0].size(); ++i)
            peak = std::max (peak, std::abs (y[0][i]));

        for (auto i = (size_t) from + 1; i < y[0].size(); ++i)
            if (std::abs (y[0][i]) > 1.0e-3 * peak)
                return (double) ((int) i - from) / rate;

        return -1.0;
    }

    /** How much a reverb's pre-delay of 30 ms holds its output back beyond one of 10 ms
        after an impulse (so its own first paths, the same in both, drop out): 20 ms. */
    double preDelaySeconds (const char* type, const char* mixId, const char* preDelayId, double rate, double settle)
    {
        const auto onsetWith = [&] (double ms) {
            auto module = make (type, { { mixId, 100.0 }, { preDelayId, ms } });
            return onsetSeconds (play (*module, rate, impulse (rate, settle, settle + 0.2, 0.25)), rate, settle);
        };

        return onsetWith (30.0) - onsetWith (10.0);
    }

    /** Where an impulse at `at` seconds comes out on a channel (as a fractional delay). */
    double echoSeconds (const std::vector<double>& y, double rate, double at)
    {
        const auto from = samplesFor (at, rate);
        return (Measure::impulsePosition (y, from + 1, (int) y.size()) - from) / rate;
    }

    /** A sine's modulation on a channel from `from` seconds on: its period (of the phase,
        or of the level when the phase stands still), how far its phase swings (as a delay of
        the sine) and its lowest and highest level. */
    std::vector<Figure> modulation (const std::vector<double>& y, double rate, double hz, double from, bool byPhase)
    {
        const auto d = Measure::demodulate (y, rate, hz, std::min (100.0, 0.5 * hz));
        std::vector<double> levels (d.amplitude.size());

        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = decibels (d.amplitude[i]);

        const auto start = samplesFor (from, rate), end = (int) y.size();
        const auto phase = Measure::swingOf (d.phase, start, end);
        const auto amplitude = Measure::swingOf (levels, start, end);
        std::vector<Figure> figures { time ("period", (byPhase ? phase.period : amplitude.period) / rate) };

        if (byPhase)
            figures.push_back (time ("phase swing", (phase.highest - phase.lowest) / (2.0 * pi * hz)));

        figures.push_back (level ("lowest level", amplitude.lowest));
        figures.push_back (level ("highest level", amplitude.highest));
        return figures;
    }

    /** How long a curve takes after a step at `stepAt` seconds to cover 90 % of its way from
        where it stood before the step to where it stands at `endAt`. */
    double settleSeconds (const std::vector<double>& curve, double rate, double stepAt, double endAt)
    {
        const auto step = samplesFor (stepAt, rate), end = samplesFor (endAt, rate);
        const auto before = curve[(size_t) step - 1], after = curve[(size_t) end - 1];
        const auto crossed = Measure::crossing (curve, before + 0.9 * (after - before), step - 1, after < before);
        return crossed < 0.0 ? -1.0 : (crossed - step) / rate;
    }

    /** The level of a channel's sine of `hz`, sample by sample (dB). */
    std::vector<double> levelCurve (const std::vector<double>& y, double rate, double hz)
    {
        auto amplitude = Measure::demodulate (y, rate, hz, std::min (100.0, 0.3 * hz)).amplitude;

        for (auto& v : amplitude)
            v = decibels (v);

        return amplitude;
    }

    /** The amplitude of the component of `hz` in [start, end) (a Hann-windowed transform at
        that frequency), in dB. */
    double toneLevel (const std::vector<double>& y, double rate, double hz, int start, int end)
    {
        double re = 0.0, im = 0.0, weights = 0.0;

        for (int i = start; i < end; ++i)
        {
            const auto w = 0.5 - 0.5 * std::cos (2.0 * pi * (i - start) / (double) (end - start));
            re += w * y[(size_t) i] * std::cos (2.0 * pi * hz * i / rate);
            im += w * y[(size_t) i] * std::sin (2.0 * pi * hz * i / rate);
            weights += w;
        }

        return decibels (2.0 * std::hypot (re, im) / weights);
    }

    /** A step response read on a curve: the time to settle after a step up at 0.5 s and
        after a step down at 1 s (the curve standing at its end before each next step). */
    std::vector<Figure> stepTimes (const std::vector<double>& curve, double rate, double downEndsAt)
    {
        return { time ("after the rise", settleSeconds (curve, rate, 0.5, 1.0)),
                 time ("after the fall", settleSeconds (curve, rate, 1.0, downEndsAt)) };
    }

    /** The steps a dynamics case plays: a sine quiet for 0.5 s, loud for 0.5 s, quiet again. */
    std::vector<double> levelSteps (double rate, double hz, double quiet, double loud, double fallFor)
    {
        return sineSteps (rate, hz, { { 0.5, quiet }, { 0.5, loud }, { fallFor, quiet } });
    }

    /** A modulator's case: a sine of `hz` for `seconds` through the module with the
        settings, its sweep read from `from` seconds on (by its phase, or by its level). */
    Case sweep (const char* type, const char* measures, std::vector<Setting> settings, double hz, double seconds,
                double from, bool byPhase)
    {
        return { type, measures, [=] (double rate) {
                    auto m = make (type, settings);
                    const auto y = play (*m, rate, sineSteps (rate, hz, { { seconds, 0.25 } }));
                    return modulation (y[0], rate, hz, from, byPhase);
                } };
    }

    /** A dynamics module's case: the reduction it writes to channel 2 as a sine of `hz`
        steps from `quiet` to `loud` and back, read after each step. */
    Case reductionSteps (const char* type, const char* measures, std::vector<Setting> settings, double hz,
                         double quiet)
    {
        return { type, measures, [=] (double rate) {
                    auto m = make (type, settings);
                    const auto y = play (*m, rate, levelSteps (rate, hz, quiet, 0.5, 0.5));
                    return stepTimes (y[2], rate, 1.5);
                } };
    }

    //==============================================================================
    std::vector<Case> makeCases()
    {
        std::vector<Case> list;

        list.push_back ({ "pureVerb", "an impulse's decay and octaves", [] (double rate) {
                             auto m = make ("pureVerb", { { "pureVerb/decay", 50.0 },
                                                          { "pureVerb/size", 50.0 },
                                                          { "pureVerb/mix", 100.0 },
                                                          { "pureVerb/lowpass", 20000.0 },
                                                          { "pureVerb/highpass", 20.0 } });
                             return reverb (*m, rate, 1.0, 2.0, 0.25);
                         } });

        list.push_back ({ "pureVerb", "pre-delay 30 ms against 10 ms", [] (double rate) {
                             // The pre-delay glides in (a 100 ms half-life): after 1.5 s it is within
                             // a tenth of a sample at 192 kHz.
                             return std::vector<Figure> { delay (
                                 "pre-delay", preDelaySeconds ("pureVerb", "pureVerb/mix", "pureVerb/preDelayTime", rate, 1.5)) };
                         } });

        list.push_back ({ "adaptiveHall", "an impulse's decay and octaves", [] (double rate) {
                             auto m = make ("adaptiveHall", { { "adaptiveHall/size", 50.0 },
                                                              { "adaptiveHall/mix", 100.0 } });
                             return reverb (*m, rate, 0.2, 2.5, 0.1);
                         } });

        list.push_back ({ "trevane", "an impulse's decay and octaves", [] (double rate) {
                             // Its many reads between samples (linearly interpolated) take more
                             // off the highs at 44.1 kHz than at higher rates: the octaves from
                             // 4 kHz up are reported, not held.
                             auto m = make ("trevane", { { "trevane/decay", 40.0 }, { "trevane/mix", 100.0 } });
                             return reverb (*m, rate, 0.2, 2.0, 0.25, 4000.0);
                         } });

        list.push_back ({ "trevane", "pre-delay 30 ms against 10 ms", [] (double rate) {
                             return std::vector<Figure> { delay (
                                 "pre-delay", preDelaySeconds ("trevane", "trevane/mix", "trevane/preDelayTime", rate, 0.2)) };
                         } });

        list.push_back ({ "delay", "the echo of an impulse, 50 ms", [] (double rate) {
                             auto m = make ("delay", { { "delay/delaySync", 0.0 },
                                                       { "delay/delayTime", 50.0 },
                                                       { "delay/feedback", 0.0 },
                                                       { "delay/mix", 100.0 },
                                                       { "delay/blur", 0.0 },
                                                       { "delay/pingPong", 0.0 } });
                             const auto y = play (*m, rate, impulse (rate, 0.1, 0.2, 0.5));
                             return std::vector<Figure> { delay ("echo", echoSeconds (y[0], rate, 0.1)) };
                         } });

        list.push_back ({ "simpleDelay", "the echo of an impulse, 37.3 ms", [] (double rate) {
                             auto m = make ("simpleDelay", { { "simpleDelay/delayTime", 37.3 },
                                                             { "simpleDelay/feedback", 0.0 },
                                                             { "simpleDelay/mix", 100.0 } });
                             const auto y = play (*m, rate, impulse (rate, 0.1, 0.2, 0.5));
                             return std::vector<Figure> { delay ("echo", echoSeconds (y[0], rate, 0.1)) };
                         } });

        list.push_back ({ "timeOffset", "the left offset of an impulse, 10 ms", [] (double rate) {
                             auto m = make ("timeOffset", { { "timeOffset/leftOffset", 10.0 } });
                             const auto y = play (*m, rate, impulse (rate, 0.1, 0.2, 0.5));
                             return std::vector<Figure> { delay ("echo", echoSeconds (y[0], rate, 0.1)) };
                         } });

        // The narrowest swing keeps the three voices within a sample of their centre (at
        // 44.1 kHz); their mean delay is read over a window that holds all three at any rate.
        list.push_back ({ "chorusWave", "its voices' delay on an impulse", [] (double rate) {
                             auto m = make ("chorusWave", { { "chorusWave/center", 50.0 },
                                                            { "chorusWave/spread", 0.0 },
                                                            { "chorusWave/bandwidth", 0.0 },
                                                            { "chorusWave/feedback", 0.0 },
                                                            { "chorusWave/mix/mix", 100.0 } });
                             const auto y = play (*m, rate, impulse (rate, 0.5, 0.6, 0.5));
                             const auto from = samplesFor (0.5, rate);
                             const auto window = (int) std::ceil (4.0 * rate / 44100.0);
                             const auto at = Measure::impulsePosition (y[0], from + 1, (int) y[0].size(), window);
                             return std::vector<Figure> { delay ("voices", (at - from) / rate) };
                         } });

        list.push_back (sweep ("chorus", "the sweep of a 200 Hz sine",
                               { { "chorus/depth", 50.0 }, { "chorus/rate", 50.0 }, { "chorus/spread", 0.0 },
                                 { "chorus/mix/mix", 100.0 } },
                               200.0, 2.5, 0.3, true));

        list.push_back (sweep ("flanger", "the sweep of a 500 Hz sine",
                               { { "flanger/depth", 0.0 }, { "flanger/rate", 60.0 }, { "flanger/spread", 0.0 },
                                 { "flanger/color", 0.0 }, { "flanger/mix/mix", 100.0 } },
                               500.0, 3.5, 0.5, true));

        list.push_back (sweep ("phaser", "the sweep of a 1 kHz sine",
                               { { "phaser/time/lfoHz", 1.0 }, { "phaser/depth", 50.0 }, { "phaser/spread", 0.0 },
                                 { "phaser/mix/mix", 100.0 } },
                               1000.0, 3.0, 1.0, true));

        list.push_back (sweep ("motionPan", "the level of a 150 Hz sine",
                               { { "motionPan/amount", 50.0 }, { "motionPan/time/lfoSync", 0.0 },
                                 { "motionPan/time/lfoHz", 2.0 } },
                               150.0, 1.5, 0.2, false));

        for (const auto [mode, measures] : { std::pair { 1.0, "its reduction after steps, RMS" },
                                             { 0.0, "its reduction after steps, peak" } })
            list.push_back (reductionSteps ("compressor", measures,
                                            { { "compressor/mode", mode }, { "compressor/threshold", -30.0 },
                                              { "compressor/ratio", 4.0 }, { "compressor/attack", 5.0 },
                                              { "compressor/release", 80.0 } },
                                            1000.0, 0.01));

        list.push_back (reductionSteps ("multiband4", "its reduction after steps, RMS",
                                        { { "multiband4/bandB/modeB", 1.0 }, { "multiband4/bandB/thresholdB", -30.0 },
                                          { "multiband4/bandB/ratioB", 4.0 }, { "multiband4/bandB/attackB", 5.0 },
                                          { "multiband4/bandB/releaseB", 80.0 } },
                                        1000.0, 0.01));

        list.push_back (reductionSteps ("deesser", "its reduction after steps of 6 kHz",
                                        { { "clipper/frequency", 6000.0 }, { "clipper/deesser/threshold", -30.0 },
                                          { "clipper/deesser/range", -12.0 }, { "clipper/responseTime", 50.0 } },
                                        6000.0, 0.003));

        list.push_back ({ "ambienceReducer", "a 150 Hz sine's level after steps", [] (double rate) {
                             auto m = make ("ambienceReducer", { { "ambienceReducer/amount", 100.0 } });
                             const auto y = play (*m, rate, levelSteps (rate, 150.0, 0.003, 0.3, 0.5));
                             return stepTimes (levelCurve (y[0], rate, 150.0), rate, 1.5);
                         } });

        list.push_back ({ "transientSculptor", "a 1 kHz sine's level after steps", [] (double rate) {
                             auto m = make ("transientSculptor", { { "transientSculptor/sustain", -60.0 },
                                                                   { "transientSculptor/attack", 60.0 } });
                             const auto y = play (*m, rate, levelSteps (rate, 1000.0, 0.01, 0.3, 0.5));
                             return stepTimes (levelCurve (y[0], rate, 1000.0), rate, 1.5);
                         } });

        list.push_back ({ "clipper", "the true-peak look-ahead on an impulse", [] (double rate) {
                             auto m = make ("clipper", { { "clipper/Ceiling/truePeak", 1.0 } });
                             const auto y = play (*m, rate, impulse (rate, 0.1, 0.2, 0.25));
                             return std::vector<Figure> { delay ("delay", echoSeconds (y[0], rate, 0.1)) };
                         } });

        list.push_back ({ "clipper", "its meter's release after a push", [] (double rate) {
                             auto m = make ("clipper", { { "clipper/Push/push", 12.0 } });
                             const auto y = play (*m, rate, levelSteps (rate, 1000.0, 0.01, 0.5, 0.5));
                             return std::vector<Figure> { time ("after the fall", settleSeconds (y[2], rate, 1.0, 1.5)) };
                         } });

        list.push_back ({ "saturatorMk2", "Omega's peak hold after a fall", [] (double rate) {
                             auto m = make ("saturatorMk2", { { "saturatorMk2/saturationDSP/circuit", 8.0 },
                                                              { "saturatorMk2/inputStage/drive", 6.0 },
                                                              { "saturatorMk2/dcFilter", 0.0 } });
                             const auto y = play (*m, rate, sineSteps (rate, 150.0, { { 0.5, 0.5 }, { 0.2, 0.05 } }));

                             // The offset Omega's even part gives, averaged over each period: the
                             // part the peak hold still holds up after the fall (its integral over
                             // the fall's first 0.1 s, above where it settles) lasts as long as the
                             // hold does.
                             const auto period = samplesFor (1.0 / 150.0, rate);
                             std::vector<double> offset (y[0].size(), 0.0);
                             double sum = 0.0;

                             for (size_t i = 0; i < y[0].size(); ++i)
                             {
                                 sum += y[0][i] - (i >= (size_t) period ? y[0][i - (size_t) period] : 0.0);
                                 offset[i] = sum / period;
                             }

                             const auto fall = samplesFor (0.5, rate);
                             const auto settled = offset.back();
                             double held = 0.0;

                             for (auto i = fall; i < fall + samplesFor (0.1, rate); ++i)
                                 held += (offset[(size_t) i] - settled) / rate;

                             return std::vector<Figure> { time ("held after the fall", held) };
                         } });

        list.push_back ({ "harmonicGenerator", "the harmonics of sines", [] (double rate) {
                             std::vector<Figure> figures;

                             // The 3rd harmonic alone, without the fundamental: a quadrature that
                             // is off leaves some of the fundamental in it.
                             for (const auto hz : { 40.0, 100.0, 1000.0, 2000.0 })
                             {
                                 auto m = make ("harmonicGenerator", { { "harmonicGenerator/fundamental", 0.0 },
                                                                       { "harmonicGenerator/h3", 100.0 },
                                                                       { "harmonicGenerator/softclip", 0.0 } });
                                 const auto y = play (*m, rate, sineSteps (rate, hz, { { 0.5, 0.3 } }));
                                 const auto from = samplesFor (0.2, rate), to = (int) y[0].size();
                                 const auto name = std::to_string ((int) hz) + " Hz";
                                 figures.push_back (level ("3rd of " + name, toneLevel (y[0], rate, 3.0 * hz, from, to)));
                                 figures.push_back (level ("1st left by the 3rd of " + name, toneLevel (y[0], rate, hz, from, to)));
                             }

                             return figures;
                         } });

        list.push_back ({ "gain", "its ramp to -20 dB", [] (double rate) {
                             auto m = make ("gain", {});
                             const auto y =
                                 play (*m, rate, std::vector<double> ((size_t) samplesFor (0.2, rate), 1.0),
                                       { { 0.1, { "gain/gain", -20.0 } } });
                             return std::vector<Figure> { time ("ramp", settleSeconds (y[0], rate, 0.1, 0.2)) };
                         } });

        return list;
    }
}

const std::vector<Case>& cases()
{
    static const auto list = makeCases();
    return list;
}

Comparison compare (const Figure& atReference, const Figure& figure, double sampleRate)
{
    Comparison c;

    switch (figure.tolerance)
    {
        case Tolerance::fivePercent:
        case Tolerance::reportedTime:
            c.difference = 100.0 * (figure.value / atReference.value - 1.0);
            c.agrees = std::abs (c.difference) <= 5.0;
            break;
        case Tolerance::oneSample:
            c.difference = (figure.value - atReference.value) * sampleRate;
            c.agrees = std::abs (c.difference) <= 1.0;
            break;
        case Tolerance::oneDecibel:
        case Tolerance::reportedLevel:
            c.difference = figure.value - atReference.value;
            c.agrees = std::abs (c.difference) <= 1.0;
            break;
    }

    const auto reported = figure.tolerance == Tolerance::reportedTime || figure.tolerance == Tolerance::reportedLevel;
    c.agrees = reported || (c.agrees && std::isfinite (figure.value) && std::isfinite (atReference.value));
    return c;
}

std::string describe (const Figure& figure, const Comparison& comparison)
{
    char text[96];

    switch (figure.tolerance)
    {
        case Tolerance::fivePercent:
        case Tolerance::reportedTime:
            std::snprintf (text, sizeof (text), "%.4g s (%+.1f %%)", figure.value, comparison.difference);
            break;
        case Tolerance::oneSample:
            std::snprintf (text, sizeof (text), "%.4f ms (%+.2f samples)", 1000.0 * figure.value,
                           comparison.difference);
            break;
        case Tolerance::oneDecibel:
        case Tolerance::reportedLevel:
            std::snprintf (text, sizeof (text), "%.2f dB (%+.2f dB)", figure.value, comparison.difference);
            break;
    }

    return text;
}

} // namespace QeltaTest::TimeConstants
