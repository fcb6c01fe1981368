/*
 * Checks the parameter records of each module the registry can create in three ways: against a
 * hand-kept table of ids and ranges, for fields that depend on what the memory held before, and
 * for fields that contradict each other. Each test walks moduleRegistry, passes over rows without
 * a create function, makes a fresh module and asks it for records by index, calling nothing else
 * on it, so a module must answer right after creation. The first and third tests collect records
 * through readParameters, while the second compares two fills of one record through describe. Only
 * the first test uses savedParameters, so a new module type needs an entry there. The tests share
 * no mutable state and can run in any order.
 */
#include "module-host/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The parameter table of every registered module as its node, a host and the editor read
// it through getParameterInfo, one record per parameter in index order.

namespace
{
using Quorvex::CppModuleParameterInfo;

/** What a saved node relies on of one parameter. A node saves each parameter's value
    normalised, with its id and its index, and reads it back into the parameter at that
    index with that id: the id at its index, and the range, step and skew that turn the
    saved value back into a setting, must stay as they are for saved racks and presets to
    load as they were made. */
struct SavedParameter
{
    // Compared in full, prefix included. The prefix need not match the module's type id:
    // qx_cppfx_send lists "output" and "gain/gain", and qx_cppfx_gain lists "gain/gain" too. An id
    // therefore has to be unique only within its own module, and tidying a prefix here or in a
    // module breaks the match with what was saved.
    const char* id;
    // Compared for exact equality, with no tolerance, so a value here has to be the same float the
    // module reports. Widening a range changes what an old value means: on a linear control a
    // saved 0.5 is 50 over 0 to 100, but 100 over 0 to 200.
    float minimum, maximum, step;
    // Empty means the record must report no skew centre at all, which differs from a centre of 0.
    // For gain/gain, from -70 to 24 with its centre at 0, the middle of the control is 0; without
    // the centre it would be -23, the plain midpoint, and a saved 0.5 would load as a different
    // gain.
    std::optional<float> skewCentre; // the value at the middle of a skewed control
};

// Stands for an empty skewCentre in the rows below. It is not interchangeable with a centre at the
// plain midpoint: eqPeakV2/gain runs from -24 to 24 and lists 0.0f, so its record must set
// hasSkewCentre, while compressor/outputGain has the same range, is listed as linear and must
// leave it unset.
constexpr std::nullopt_t linear = std::nullopt;

// Per module type id, its parameters in index order: id, minimum, maximum, step, skew
// centre (or linear).
const std::map<std::string, std::vector<SavedParameter>> savedParameters
{
    { "qx_cppfx_adaptiveHall", {
        { "adaptiveHall/size", 0.0f, 100.0f, 1.0f, linear },
        { "adaptiveHall/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_ambienceReducer", {
        { "ambienceReducer/crossover", 40.0f, 5000.0f, 1.0f, 250.0f },
        { "ambienceReducer/highThreshold", -60.0f, 0.0f, 0.01f, -18.0f },
        { "ambienceReducer/amount", 0.0f, 100.0f, 1.0f, linear },
        { "ambienceReducer/lowThreshold", -60.0f, 0.0f, 0.01f, -18.0f },
    } },
    { "qx_cppfx_channelSplit", {
        { "channelSplit/channel", 0.0f, 4.0f, 1.0f, linear },
    } },
    { "qx_cppfx_chorus", {
        { "chorus/depth", 0.0f, 100.0f, 1.0f, linear },
        { "chorus/spread", 0.0f, 100.0f, 1.0f, linear },
        { "chorus/rate", 0.0f, 100.0f, 1.0f, linear },
        { "chorus/mix/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_chorusWave", {
        { "chorusWave/center", 0.0f, 100.0f, 1.0f, linear },
        { "chorusWave/rate", 0.0f, 100.0f, 1.0f, linear },
        { "chorusWave/feedback", 0.0f, 100.0f, 1.0f, linear },
        { "chorusWave/spread", 0.0f, 100.0f, 1.0f, linear },
        { "chorusWave/bandwidth", 0.0f, 100.0f, 1.0f, linear },
        { "chorusWave/mix/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_clipper", {
        { "clipper/mix", 0.0f, 100.0f, 0.01f, linear },
        { "clipper/Ceiling/ceiling", -48.0f, 0.0f, 0.01f, -6.0f },
        { "clipper/Ceiling/shape", 0.0f, 100.0f, 1.0f, linear },
        { "clipper/Push/push", 0.0f, 48.0f, 0.01f, 12.0f },
        { "clipper/Ceiling/truePeak", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_compressor", {
        { "compressor/mode", 0.0f, 1.0f, 1.0f, linear },
        { "compressor/mix", 0.0f, 100.0f, 0.01f, linear },
        { "compressor/outputGain", -24.0f, 24.0f, 0.01f, linear },
        { "compressor/inputGain", -24.0f, 24.0f, 0.01f, linear },
        { "compressor/lookahead", 0.0f, 10.0f, 0.01f, linear },
        { "compressor/release", 1.0f, 3000.0f, 0.01f, 500.0f },
        { "compressor/attack", 0.0f, 1000.0f, 0.1f, 5.0f },
        { "compressor/threshold", -60.0f, 0.0f, 0.01f, -18.0f },
        { "compressor/knee", 0.0f, 24.0f, 0.01f, 4.0f },
        { "compressor/ratio", 1.0f, 100.0f, 0.01f, 4.0f },
        { "compressor/dsp_sidechaintoggle/enableSidechain", 0.0f, 1.0f, 1.0f, linear },
        { "compressor/stereoLink", 0.0f, 100.0f, 1.0f, linear },
        { "compressor/autoMakeup", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_crunchBox", {
        { "crunchBox/preLowCut", 20.0f, 20000.0f, 1.0f, linear },
        { "crunchBox/preHighCut", 20.0f, 20000.0f, 1.0f, linear },
        { "crunchBox/drive", 0.0f, 100.0f, 1.0f, linear },
        { "crunchBox/postBassGain", -18.0f, 18.0f, 0.01f, linear },
        { "crunchBox/postMidGain", -18.0f, 18.0f, 0.01f, linear },
        { "crunchBox/output", -18.0f, 18.0f, 0.01f, linear },
        { "crunchBox/postMidFreq", -100.0f, 100.0f, 1.0f, linear },
        { "crunchBox/postTrebleGain", -18.0f, 18.0f, 0.01f, linear },
        { "crunchBox/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_deesser", {
        { "clipper/monitor", 0.0f, 1.0f, 1.0f, linear },
        { "clipper/frequency", 1000.0f, 16000.0f, 1.0f, linear },
        { "clipper/responseTime", 0.0f, 100.0f, 1.0f, linear },
        { "clipper/deesser/range", -18.0f, 0.0f, 0.01f, linear },
        { "clipper/deesser/threshold", -60.0f, 0.0f, 0.01f, linear },
        { "clipper/deesser/mode", 0.0f, 1.0f, 1.0f, linear },
        { "clipper/deesser/fullRangeFrequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "clipper/deesser/focusType", 0.0f, 3.0f, 1.0f, linear },
        { "clipper/deesser/relativeThreshold", 0.0f, 1.0f, 1.0f, linear },
        { "clipper/deesser/holdLevel", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_delay", {
        { "delay/mix", 0.0f, 100.0f, 0.01f, linear },
        { "delay/duck", 0.0f, 100.0f, 1.0f, linear },
        { "delay/color", -100.0f, 100.0f, 1.0f, linear },
        { "delay/delayTime", 0.0f, 2000.0f, 0.1f, 250.0f },
        { "delay/delayBeats", 0.0f, 6.0f, 1.0f, linear },
        { "delay/feedback", 0.0f, 100.0f, 1.0f, linear },
        { "delay/delaySync", 0.0f, 3.0f, 1.0f, linear },
        { "delay/blur", 0.0f, 100.0f, 1.0f, linear },
        { "delay/pingPong", -100.0f, 100.0f, 1.0f, linear },
        { "delay/timeChangeMode", 0.0f, 1.0f, 1.0f, linear },
        { "delay/glide", 10.0f, 2000.0f, 1.0f, 250.0f },
    } },
    { "qx_cppfx_eqHighCut", {
        { "eqHighCut/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqHighCut/q", 0.1f, 2.0f, 0.001f, 0.707f },
        { "eqHighCut/slope", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqHighCutV2", {
        { "eqHighCutV2/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqHighCutV2/q", 0.1f, 10.0f, 0.001f, 1.0f },
        { "eqHighCutV2/slope", 0.0f, 8.0f, 1.0f, linear },
        { "eqHighCutV2/linearPhase", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqHighShelfV2", {
        { "eqHighShelfV2/frequency", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "eqHighShelfV2/gain", -24.0f, 24.0f, 0.01f, 0.0f },
        { "eqHighShelfV2/q", 0.1f, 10.0f, 0.001f, 1.0f },
        { "eqHighShelfV2/slope", 0.0f, 8.0f, 1.0f, linear },
        { "eqHighShelfV2/linearPhase", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqLowCut", {
        { "eqLowCut/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqLowCut/q", 0.1f, 2.0f, 0.001f, 0.707f },
        { "eqLowCut/slope", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqLowCutV2", {
        { "eqLowCutV2/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqLowCutV2/q", 0.1f, 10.0f, 0.001f, 1.0f },
        { "eqLowCutV2/slope", 0.0f, 8.0f, 1.0f, linear },
        { "eqLowCutV2/linearPhase", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqLowShelf", {
        { "eqLowShelf/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqLowShelf/gain", -12.0f, 12.0f, 0.01f, linear },
        { "eqLowShelf/gainB", -24.0f, 24.0f, 0.01f, linear },
        { "eqLowShelf/gainC", -48.0f, 48.0f, 0.01f, linear },
        { "eqLowShelf/qC", 0.1f, 1.1f, 0.001f, 0.707f },
        { "eqLowShelf/qB", 0.1f, 1.8f, 0.001f, 0.707f },
        { "eqLowShelf/q", 0.1f, 2.0f, 0.001f, 0.707f },
        { "eqLowShelf/shelfType", 0.0f, 2.0f, 1.0f, linear },
    } },
    { "qx_cppfx_eqPeakV2", {
        { "eqPeakV2/frequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "eqPeakV2/gain", -24.0f, 24.0f, 0.01f, 0.0f },
        { "eqPeakV2/q", 0.1f, 20.0f, 0.001f, 1.0f },
        { "eqPeakV2/linearPhase", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_flanger", {
        { "flanger/depth", 0.0f, 100.0f, 1.0f, linear },
        { "flanger/modulation", 0.0f, 1.0f, 1.0f, linear },
        { "flanger/spread", 0.0f, 100.0f, 1.0f, linear },
        { "flanger/rate", 0.0f, 100.0f, 1.0f, linear },
        { "flanger/color", -100.0f, 100.0f, 1.0f, linear },
        { "flanger/mix/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_gain", {
        { "gain/gain", -70.0f, 24.0f, 0.01f, 0.0f },
    } },
    { "qx_cppfx_grainPitch", {
        { "grainPitch/pitch", -24.0f, 24.0f, 0.01f, linear },
        { "grainPitch/pitchWindow", 25.0f, 250.0f, 1.0f, linear },
        { "grainPitch/noteLock", 0.0f, 1.0f, 1.0f, linear },
        { "grainPitch/mix/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_harmonicGenerator", {
        { "harmonicGenerator/fundamental", 0.0f, 100.0f, 1.0f, linear },
        { "harmonicGenerator/h2", 0.0f, 100.0f, 1.0f, linear },
        { "harmonicGenerator/softclip", 0.0f, 1.0f, 1.0f, linear },
        { "harmonicGenerator/h3", 0.0f, 100.0f, 1.0f, linear },
        { "harmonicGenerator/h4", 0.0f, 100.0f, 1.0f, linear },
        { "harmonicGenerator/mix", 0.0f, 100.0f, 0.01f, linear },
        { "harmonicGenerator/h5", 0.0f, 100.0f, 1.0f, linear },
        { "harmonicGenerator/output/output", -24.0f, 24.0f, 0.01f, linear },
        { "harmonicGenerator/intensity", 0.0f, 100.0f, 0.1f, 25.0f },
    } },
    { "qx_cppfx_motionPan", {
        { "motionPan/amount", 0.0f, 100.0f, 1.0f, linear },
        { "motionPan/time/lfoHz", 0.0f, 30.0f, 0.01f, linear },
        { "motionPan/time/lfoBeats", 0.0f, 5.0f, 1.0f, linear },
        { "motionPan/time/lfoSync", 0.0f, 1.0f, 1.0f, linear },
        { "motionPan/lfoType", 0.0f, 3.0f, 1.0f, linear },
        { "motionPan/phase", 0.0f, 360.0f, 1.0f, linear },
    } },
    { "qx_cppfx_multiband4", {
        { "multiband4/powerD", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/powerC", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/powerB", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/powerA", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/soloD", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/soloC", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/soloB", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/soloA", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/enableSidechain", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/crossover1", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multiband4/crossover2", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multiband4/showBand", 0.0f, 3.0f, 1.0f, linear },
        { "multiband4/crossover3", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multiband4/lookahead", 0.0f, 10.0f, 0.01f, linear },
        { "multiband4/bandA/kneeA", 0.0f, 24.0f, 0.01f, 4.0f },
        { "multiband4/bandA/inputGainA", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandA/modeA", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/bandA/outputGainA", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandA/mixA", 0.0f, 100.0f, 1.0f, linear },
        { "multiband4/bandA/attackA", 0.0f, 1000.0f, 0.1f, 5.0f },
        { "multiband4/bandA/releaseA", 1.0f, 3000.0f, 0.01f, 500.0f },
        { "multiband4/bandA/ratioA", 1.0f, 100.0f, 0.01f, 4.0f },
        { "multiband4/bandA/thresholdA", -60.0f, 0.0f, 0.01f, -18.0f },
        { "multiband4/bandB/kneeB", 0.0f, 24.0f, 0.01f, 4.0f },
        { "multiband4/bandB/ratioB", 1.0f, 100.0f, 0.01f, 4.0f },
        { "multiband4/bandB/inputGainB", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandB/modeB", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/bandB/outputGainB", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandB/mixB", 0.0f, 100.0f, 1.0f, linear },
        { "multiband4/bandB/attackB", 0.0f, 1000.0f, 0.1f, 5.0f },
        { "multiband4/bandB/releaseB", 1.0f, 3000.0f, 0.01f, 500.0f },
        { "multiband4/bandB/thresholdB", -60.0f, 0.0f, 0.01f, -18.0f },
        { "multiband4/bandC/kneeC", 0.0f, 24.0f, 0.01f, 4.0f },
        { "multiband4/bandC/ratioC", 1.0f, 100.0f, 0.01f, 4.0f },
        { "multiband4/bandC/inputGainC", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandC/modeC", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/bandC/outputGainC", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandC/mixC", 0.0f, 100.0f, 1.0f, linear },
        { "multiband4/bandC/attackC", 0.0f, 1000.0f, 0.1f, 5.0f },
        { "multiband4/bandC/releaseC", 1.0f, 3000.0f, 0.01f, 500.0f },
        { "multiband4/bandC/thresholdC", -60.0f, 0.0f, 0.01f, -18.0f },
        { "multiband4/bandD/kneeD", 0.0f, 24.0f, 0.01f, 4.0f },
        { "multiband4/bandD/ratioD", 1.0f, 100.0f, 0.01f, 4.0f },
        { "multiband4/bandD/inputGainD", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandD/modeD", 0.0f, 1.0f, 1.0f, linear },
        { "multiband4/bandD/outputGainD", -24.0f, 24.0f, 0.01f, linear },
        { "multiband4/bandD/mixD", 0.0f, 100.0f, 1.0f, linear },
        { "multiband4/bandD/attackD", 0.0f, 1000.0f, 0.1f, 5.0f },
        { "multiband4/bandD/releaseD", 1.0f, 3000.0f, 0.01f, 500.0f },
        { "multiband4/bandD/thresholdD", -60.0f, 0.0f, 0.01f, -18.0f },
    } },
    { "qx_cppfx_multisat4", {
        { "multisat4/powerD", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/powerC", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/powerB", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/powerA", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/soloD", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/soloC", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/soloB", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/soloA", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/crossover1", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multisat4/crossover2", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multisat4/showBand", 0.0f, 3.0f, 1.0f, linear },
        { "multisat4/crossover3", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "multisat4/bandA/evenA", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandA/driveA", 0.0f, 48.0f, 0.01f, linear },
        { "multisat4/bandA/gainCompensationA", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/bandA/mixA", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandA/circuitA", 0.0f, 8.0f, 1.0f, linear },
        { "multisat4/bandA/outputA", -24.0f, 12.0f, 0.01f, 0.0f },
        { "multisat4/bandB/outputB", -24.0f, 12.0f, 0.01f, 0.0f },
        { "multisat4/bandB/driveB", 0.0f, 48.0f, 0.01f, linear },
        { "multisat4/bandB/gainCompensationB", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/bandB/mixB", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandB/circuitB", 0.0f, 8.0f, 1.0f, linear },
        { "multisat4/bandB/evenB", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandC/evenC", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandC/outputC", -24.0f, 12.0f, 0.01f, 0.0f },
        { "multisat4/bandC/driveC", 0.0f, 48.0f, 0.01f, linear },
        { "multisat4/bandC/gainCompensationC", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/bandC/mixC", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandC/circuitC", 0.0f, 8.0f, 1.0f, linear },
        { "multisat4/bandD/evenD", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandD/outputD", -24.0f, 12.0f, 0.01f, 0.0f },
        { "multisat4/bandD/driveD", 0.0f, 48.0f, 0.01f, linear },
        { "multisat4/bandD/gainCompensationD", 0.0f, 1.0f, 1.0f, linear },
        { "multisat4/bandD/mixD", 0.0f, 100.0f, 1.0f, linear },
        { "multisat4/bandD/circuitD", 0.0f, 8.0f, 1.0f, linear },
    } },
    { "qx_cppfx_pan", {
        { "pan/pan", -100.0f, 100.0f, 1.0f, linear },
    } },
    { "qx_cppfx_parametricEq", {
        { "parametricEq/highshelfHz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/peak4hz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/peak3hz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/peak2hz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/peak1hz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/lowshelfHz", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "parametricEq/highshelfGain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/peak4gain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/peak3gain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/peak2gain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/peak1gain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/lowshelfGain", -24.0f, 24.0f, 0.01f, linear },
        { "parametricEq/highshelfq", -100.0f, 100.0f, 1.0f, linear },
        { "parametricEq/peak4q", -100.0f, 100.0f, 1.0f, linear },
        { "parametricEq/peak3q", -100.0f, 100.0f, 1.0f, linear },
        { "parametricEq/peak2q", -100.0f, 100.0f, 1.0f, linear },
        { "parametricEq/peak1q", -100.0f, 100.0f, 1.0f, linear },
        { "parametricEq/lowshelfq", -100.0f, 100.0f, 1.0f, linear },
    } },
    { "qx_cppfx_phaser", {
        { "phaser/time/lfoHz", 0.0f, 15.0f, 0.01f, 2.0f },
        { "phaser/time/lfoBeats", 0.0f, 5.0f, 1.0f, linear },
        { "phaser/time/lfoSync", 0.0f, 1.0f, 1.0f, linear },
        { "phaser/depth", 0.0f, 100.0f, 1.0f, linear },
        { "phaser/modulation", 0.0f, 1.0f, 1.0f, linear },
        { "phaser/spread", 0.0f, 100.0f, 1.0f, linear },
        { "phaser/tone", 0.0f, 100.0f, 1.0f, linear },
        { "phaser/color", 0.0f, 100.0f, 1.0f, linear },
        { "phaser/mix/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_pureVerb", {
        { "pureVerb/decay", 0.0f, 100.0f, 1.0f, linear },
        { "pureVerb/lowpass", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "pureVerb/highpass", 20.0f, 20000.0f, 1.0f, 2000.0f },
        { "pureVerb/size", 0.0f, 100.0f, 1.0f, linear },
        { "pureVerb/mix", 0.0f, 100.0f, 0.01f, linear },
        { "pureVerb/stereo", 0.0f, 100.0f, 1.0f, linear },
        { "pureVerb/preDelayTime", 0.0f, 250.0f, 0.1f, 25.0f },
        { "pureVerb/preDelayBeats", 0.0f, 4.0f, 1.0f, linear },
        { "pureVerb/preDelaySync", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_receive", {
        { "gain/mix", 0.0f, 100.0f, 0.01f, linear },
        { "gain/receiveGain", -70.0f, 24.0f, 0.01f, 0.0f },
        { "gain/outputMode", 0.0f, 2.0f, 1.0f, linear },
    } },
    { "qx_cppfx_sampleDelay", {
        { "delaySamples", 0.0f, 999999.0f, 1.0f, linear },
    } },
    { "qx_cppfx_saturator", {
        { "saturator/autoGain", 0.0f, 1.0f, 1.0f, linear },
        { "saturator/drive", 0.0f, 30.0f, 0.01f, 6.0f },
        { "saturator/circuit", 0.0f, 5.0f, 1.0f, linear },
        { "saturator/mix", 0.0f, 100.0f, 0.01f, linear },
        { "saturator/output", -24.0f, 12.0f, 0.01f, 0.0f },
    } },
    { "qx_cppfx_saturatorMk2", {
        { "saturatorMk2/dcFilter", 0.0f, 1.0f, 1.0f, linear },
        { "saturatorMk2/showTab", 0.0f, 3.0f, 1.0f, linear },
        { "saturatorMk2/compensate/gainCompensation", 0.0f, 1.0f, 1.0f, linear },
        { "saturatorMk2/mixStage/mix", 0.0f, 100.0f, 0.01f, linear },
        { "saturatorMk2/preFilter/preLpPower", 0.0f, 1.0f, 1.0f, linear },
        { "saturatorMk2/preFilter/preHpPower", 0.0f, 1.0f, 1.0f, linear },
        { "saturatorMk2/preFilter/preHighpass", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "saturatorMk2/preFilter/preLowpass", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "saturatorMk2/saturationDSP/circuit", 0.0f, 8.0f, 1.0f, linear },
        { "saturatorMk2/saturationDSP/even", 0.0f, 100.0f, 1.0f, linear },
        { "saturatorMk2/inputStage/drive", 0.0f, 48.0f, 0.01f, linear },
        { "saturatorMk2/outputStage/output", -24.0f, 12.0f, 0.01f, 0.0f },
        { "saturatorMk2/lowHighShelf/peqLowFrequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "saturatorMk2/lowHighShelf/peqHighFrequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "saturatorMk2/lowHighShelf/peqLowGain", -12.0f, 12.0f, 0.01f, linear },
        { "saturatorMk2/lowHighShelf/peqHighGain", -12.0f, 12.0f, 0.01f, linear },
        { "saturatorMk2/lowHighShelf/peqHighQ", 0.1f, 2.0f, 0.001f, 0.707f },
        { "saturatorMk2/lowHighShelf/peqLowQ", 0.1f, 2.0f, 0.001f, 0.707f },
        { "saturatorMk2/focus/focusFrequency", 20.0f, 20000.0f, 1.0f, 700.0f },
        { "saturatorMk2/focus/focusAmount", 0.0f, 100.0f, 0.1f, linear },
        { "saturatorMk2/focus/focusWidth", 0.0f, 100.0f, 0.1f, linear },
    } },
    { "qx_cppfx_send", {
        { "output", 0.0f, 1.0f, 1.0f, linear },
        { "gain/gain", -70.0f, 24.0f, 0.01f, 0.0f },
    } },
    { "qx_cppfx_simpleDelay", {
        { "simpleDelay/mix", 0.0f, 100.0f, 0.01f, linear },
        { "simpleDelay/delayTime", 0.0f, 2000.0f, 0.1f, 250.0f },
        { "simpleDelay/delayBeats", 0.0f, 6.0f, 1.0f, linear },
        { "simpleDelay/delaySync", 0.0f, 3.0f, 1.0f, linear },
        { "simpleDelay/feedback", 0.0f, 100.0f, 1.0f, linear },
    } },
    { "qx_cppfx_trevane", {
        { "trevane/decay", 0.0f, 100.0f, 1.0f, linear },
        { "trevane/mix", 0.0f, 100.0f, 0.01f, linear },
        { "trevane/damping", 0.0f, 100.0f, 1.0f, linear },
        { "trevane/preDelayTime", 0.0f, 250.0f, 0.1f, 25.0f },
        { "trevane/preDelayBeats", 0.0f, 4.0f, 1.0f, linear },
        { "trevane/size", 0.0f, 100.0f, 1.0f, linear },
        { "trevane/diffusion", 0.0f, 100.0f, 1.0f, linear },
        { "trevane/preDelaySync", 0.0f, 1.0f, 1.0f, linear },
    } },
    { "qx_cppfx_tapeWarmer", {
        { "tapeWarmer/input", -24.0f, 24.0f, 0.01f, 0.0f },
        { "tapeWarmer/output", -24.0f, 24.0f, 0.01f, 0.0f },
        { "tapeWarmer/mix", 0.0f, 100.0f, 0.01f, linear },
    } },
    { "qx_cppfx_timeOffset", {
        { "timeOffset/leftOffset", 0.0f, 50.0f, 0.01f, 10.0f },
        { "timeOffset/rightOffset", 0.0f, 50.0f, 0.01f, 10.0f },
    } },
    { "qx_cppfx_transientSculptor", {
        { "transientSculptor/sustain", -100.0f, 100.0f, 1.0f, linear },
        { "transientSculptor/attack", -100.0f, 100.0f, 1.0f, linear },
    } },
    { "qx_cppfx_width", {
        { "width/width", 0.0f, 200.0f, 1.0f, linear },
    } },

};

/** Every field of a record, as text: choices joined with '|', visibility entries with '|'
    and the ids of one entry with ','. */
std::string describe (const CppModuleParameterInfo& info)
{
    // Text is compared instead of raw bytes because only meaningful content should count.
    // Characters after a string's terminator, choices past numChoices, ids past an entry's count
    // and padding between fields may differ between two records that say the same thing, and none
    // of them reach this text.
    std::ostringstream text;
    // The fields are listed by hand, so a field added to CppModuleParameterInfo has to be added
    // here as well, or EveryFieldOfARecordIsFilledIn will not notice when a module leaves it
    // unset. Numbers use the stream's default six significant digits, which still prints the
    // largest maximum in the table, 999999, in full.
    text << info.paramId << " | " << info.name << " | " << info.unit << " | " << info.defaultValue << " | "
         << info.minimum << " | " << info.maximum << " | " << info.step << " | " << info.order << " | "
         << info.style << " | " << info.styleKey << " | " << info.skewCentre << " | " << info.hasSkewCentre << " | "
         << info.latencyRole << " | " << info.isHidden << " | " << info.auxiliaryFlag << " | "
         << info.hasAlternativeText << " | " << info.alternativeText << " | " << info.numChoices << " [";

    // The count printed just before the bracket sets how many choices are read. Two choices Off
    // and On give "2 [Off|On]", and a parameter without choices gives "0 []".
    for (int c = 0; c < info.numChoices; ++c)
        text << (c > 0 ? "|" : "") << info.choices[c];

    // Printing the count as well as the entries keeps different records apart when the lists look
    // alike: no entries gives "0 []", while one entry without ids gives "1 []".
    text << "] " << info.numVisibilityEntries << " [";

    // Two levels of separator keep the grouping visible. An entry holding NONE followed by one
    // holding a and b reads "2 [NONE|a,b]", whereas three entries with one id each would read "3
    // [NONE|a|b]".
    for (int e = 0; e < info.numVisibilityEntries; ++e)
    {
        // Written before the ids and for every entry but the first, so an entry with a count of 0
        // still leaves its mark and the later entries keep their position in the text.
        text << (e > 0 ? "|" : "");

        for (int k = 0; k < info.visibilityEntries[e].count; ++k)
            text << (k > 0 ? "," : "") << info.visibilityEntries[e].paramIds[k];
    }

    text << "]";
    return text.str();
}

/** The records of a module's parameters, in index order. */
std::vector<std::unique_ptr<CppModuleParameterInfo>> readParameters (const Quorvex::CppModuleProcessor& module)
{
    // Holds pointers so that growing the vector moves only those, and each record stays at the
    // address getParameterInfo filled.
    std::vector<std::unique_ptr<CppModuleParameterInfo>> records;

    // Position i in the result is parameter i of the module. The callers rely on this when they
    // compare a record with the table row at the same index.
    for (int i = 0; i < module.getNumParameters(); ++i)
    {
        auto info = std::make_unique<CppModuleParameterInfo>();
        // Clearing the bytes gives a field that the module does not set a known value of zero,
        // whatever the type's own initialisers would have put there. The cast to void* marks the
        // raw write over a struct as intended, which some compilers would otherwise warn about.
        std::memset (static_cast<void*> (info.get()), 0, sizeof (CppModuleParameterInfo));
        // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
        // returning void. When the call fails, the test is marked as failed, yet the record is
        // still added, so the later records keep their index. The caller's SCOPED_TRACE names the
        // module in the message.
        EXPECT_TRUE (module.getParameterInfo (i, info.get())) << i;
        records.push_back (std::move (info));
    }

    return records;
}

//==============================================================================
TEST (ModuleParameterTables, EveryModuleKeepsWhatItsSavedStatesRelyOn)
{
    // Counts the rows that can create a module, for the comparison with the size of the table
    // after the loop. Rows that are passed over do not count, so a listed type that loses its
    // create function makes the total fall short.
    int numModules = 0;

    for (const auto& registryRow : Quorvex::CppFx::moduleRegistry)
    {
        // Without a create function there is no module to read, and the row's type id is not asked
        // for either, so such a row needs no entry in savedParameters.
        if (registryRow.create == nullptr)
            continue;

        ++numModules;
        const std::string typeId = registryRow.getTypeId();
        // Adds the type id to each failure reported until the end of this pass, including those
        // raised inside readParameters, which knows only the index.
        SCOPED_TRACE (typeId);

        // The table is const, so it is searched with find, which reports an unknown type as end()
        // and adds nothing.
        const auto saved = savedParameters.find (typeId);
        // Fatal because the iterator is dereferenced below, and end() must not be. An ASSERT
        // leaves the whole test, so the rows after an unlisted type are not checked until that
        // type has its entry, and the final count is not reached.
        ASSERT_NE (saved, savedParameters.end()) << "a module type no saved rack knows: list what its states will rely on";

        auto module = registryRow.create();
        ASSERT_NE (module, nullptr);
        // The module is read as created, with no value set and no state loaded beforehand, so the
        // comparison covers what it reports from the start.
        const auto records = readParameters (*module);
        // Has to come before the loop, which uses one index for both lists. A parameter added or
        // removed stops the test here, before a shorter list could be read past its end.
        ASSERT_EQ (records.size(), saved->second.size());

        for (size_t i = 0; i < records.size(); ++i)
        {
            const auto& info = *records[i];
            const auto& expected = saved->second[i];
            // Names the parameter by the id the table expects, so a failure can be traced to its
            // row even when the module reports another id at that index.
            SCOPED_TRACE ("parameter " + std::to_string (i) + " " + expected.id);

            // Compares the characters; EXPECT_EQ on C strings would compare addresses. Since both
            // sides are taken at the same index, a change of order fails as well: if
            // ambienceReducer swapped amount (index 2) and lowThreshold (index 3), both positions
            // would report a mismatch although the set of ids is unchanged.
            EXPECT_STREQ (info.paramId, expected.id);
            EXPECT_EQ (info.minimum, expected.minimum);
            EXPECT_EQ (info.maximum, expected.maximum);
            EXPECT_EQ (info.step, expected.step);
            // The flag is turned into a bool first, so any nonzero value counts as set. The check
            // works both ways: a centre that disappears fails, and so does one that appears on a
            // parameter listed as linear.
            EXPECT_EQ (info.hasSkewCentre != 0, expected.skewCentre.has_value());

            // The guard keeps an empty optional from being dereferenced. For a linear parameter
            // the skewCentre field is not compared with anything here.
            if (expected.skewCentre.has_value())
                EXPECT_EQ (info.skewCentre, *expected.skewCentre);
        }
    }

    // Every type listed is still there: saved racks name it.
    EXPECT_EQ (numModules, (int) savedParameters.size());
}

// Fills two records for the same parameter, one starting from zero bytes and one from 0x55 bytes,
// and compares their texts. A field that getParameterInfo does not write keeps its starting bytes,
// so it reads differently in the two, while a field it does write reads the same. This matters to
// callers that hand in memory they have not cleared.
TEST (ModuleParameterTables, EveryFieldOfARecordIsFilledIn)
{
    for (const auto& registryRow : Quorvex::CppFx::moduleRegistry)
    {
        if (registryRow.create == nullptr)
            continue;

        SCOPED_TRACE (registryRow.getTypeId());
        auto module = registryRow.create();
        ASSERT_NE (module, nullptr);

        // Both records are allocated once per module and used again for each index. That works
        // only because the loop overwrites them completely before each call; otherwise the values
        // of the previous parameter could hide a field that was not written.
        auto cleared = std::make_unique<CppModuleParameterInfo>();
        auto dirty = std::make_unique<CppModuleParameterInfo>();

        // The index goes up to the count the module itself reports, which the first test holds to
        // the length of the module's list in savedParameters.
        for (int i = 0; i < module->getNumParameters(); ++i)
        {
            // Whatever the record held before, every field reads the same afterwards.
            std::memset (static_cast<void*> (cleared.get()), 0, sizeof (CppModuleParameterInfo));
            // Any pattern other than zero would show an unwritten field. In this one each byte is
            // 0x55, the letter U in ASCII, so an unset text field does not look empty and an unset
            // flag does not look like 0.
            std::memset (static_cast<void*> (dirty.get()), 0x55, sizeof (CppModuleParameterInfo));
            // Fatal because describe loops up to the counts stored in the record. If a call had
            // failed, the dirty record would still hold filler bytes, and describe would take them
            // for counts.
            ASSERT_TRUE (module->getParameterInfo (i, cleared.get())) << i;
            ASSERT_TRUE (module->getParameterInfo (i, dirty.get())) << i;
            // The texts hold every field describe lists, so a failure prints both records side by
            // side, and the field that differs can be found by its place between the bars.
            EXPECT_EQ (describe (*dirty), describe (*cleared)) << i;
        }

        // No record past either end, nor into nothing.
        EXPECT_FALSE (module->getParameterInfo (module->getNumParameters(), dirty.get()));
        // A negative index is refused separately from one that is too large, so a bounds check
        // that compares only with the count would not pass both this line and the one above.
        EXPECT_FALSE (module->getParameterInfo (-1, dirty.get()));
        // Index 0 exists in each module listed in the table, as none of the lists there is empty,
        // so for those the null pointer is the only reason left to refuse the call.
        EXPECT_FALSE (module->getParameterInfo (0, nullptr));
    }
}

// Checks each record against itself and against the other records of its module, without any
// expected values. It therefore holds a new module to the same rules before anything is known
// about its settings, and a failed EXPECT lets the remaining checks run, so one pass can report
// several problems.
TEST (ModuleParameterTables, EveryRecordHoldsTogether)
{
    for (const auto& registryRow : Quorvex::CppFx::moduleRegistry)
    {
        if (registryRow.create == nullptr)
            continue;

        SCOPED_TRACE (registryRow.getTypeId());
        auto module = registryRow.create();
        ASSERT_NE (module, nullptr);
        // All records are needed before any is checked, because a visibility entry may name a
        // parameter with a higher index than its own. That is why the names are gathered in one
        // loop and the checks made in a second.
        const auto records = readParameters (*module);

        // What a visibility entry may name: a parameter's id or the last segment of it.
        std::set<std::string> ids, names;

        for (const auto& info : records)
        {
            // insert returns false in second when the id is already in the set. The set is made
            // anew for each module, so two modules may use the same id.
            EXPECT_TRUE (ids.insert (info->paramId).second) << info->paramId << " twice";
            // Full ids and last segments share this set. Segments may coincide within a module
            // without harm, because a set keeps one copy and the lookup further down asks only
            // whether the name is there.
            names.insert (info->paramId);
            const std::string id = info->paramId;
            // For "delay/delayTime" the last slash is at 5, so substr starts at 6 and gives
            // "delayTime"; "chorus/mix/mix" gives "mix". An id without a slash, such as
            // "delaySamples", makes find_last_of return npos, and npos + 1 wraps round to 0, so
            // the whole id is kept.
            names.insert (id.substr (id.find_last_of ('/') + 1));
        }

        for (const auto& record : records)
        {
            const auto& info = *record;
            // Copied into a std::string so that the comparisons with the literals below compare
            // text and not addresses.
            const std::string style = info.style;
            SCOPED_TRACE (info.paramId);

            // A first character of zero means an empty string. This also catches a record that
            // stayed zeroed because readParameters could not fill it.
            EXPECT_NE (info.paramId[0], 0);
            EXPECT_NE (info.name[0], 0);
            // The spelling has to match exactly, in lower case. The choice rule below treats
            // whatever is not "slider" as a list or toggle, so a new style needs a decision there
            // as well as a place in this line.
            EXPECT_TRUE (style == "slider" || style == "list" || style == "toggle") << style;
            // Strict, because a range whose ends are equal has no width over which a value could
            // be normalised.
            EXPECT_LT (info.minimum, info.maximum);
            // The choice count below divides by the step, so it needs one above zero. A list from
            // 0 to 3 in steps of 1 must have lround (3 / 1) + 1 = 4 choices, and a toggle from 0
            // to 1 must have 2; the rounding absorbs small errors in the float division.
            EXPECT_GT (info.step, 0.0f);

            // A skew centre at or past an end gives the control no middle.
            if (info.hasSkewCentre != 0)
            {
                // Both bounds are strict. For delay/delayTime, from 0 to 2000, a centre of 250
                // passes, while 0 or 2000 would fail. A record without the flag may hold anything
                // in skewCentre.
                EXPECT_GT (info.skewCentre, info.minimum);
                EXPECT_LT (info.skewCentre, info.maximum);
            }

            // A list or a toggle names every value of its range, a slider none.
            if (style == "slider")
                EXPECT_EQ (info.numChoices, 0);
            else
                EXPECT_EQ (info.numChoices, (int) std::lround ((info.maximum - info.minimum) / info.step) + 1);

            // Only a set flag makes a demand: text present without the flag is not reported here.
            if (info.hasAlternativeText != 0)
                EXPECT_NE (info.alternativeText[0], 0);

            // One visibility entry per choice, each naming parameters of this module ("NONE"
            // for none).
            if (info.numVisibilityEntries > 0)
                EXPECT_EQ (info.numVisibilityEntries, info.numChoices);

            // With no entries the loop does nothing, so a parameter that controls no visibility
            // passes. A slider must have 0 choices, so by the rule above it cannot have entries
            // without failing.
            for (int e = 0; e < info.numVisibilityEntries; ++e)
            {
                const auto& entry = info.visibilityEntries[e];
                // A choice with nothing to name still needs an entry that says "NONE"; an empty
                // one fails.
                EXPECT_GT (entry.count, 0) << "entry " << e;

                for (int k = 0; k < entry.count; ++k)
                {
                    const std::string named = entry.paramIds[k];
                    // count on a set is 0 or 1, so this is a plain membership test. The name has
                    // to match a full id or its last segment exactly: for "delay/delayTime", both
                    // that and "delayTime" pass, but "Time" does not.
                    EXPECT_TRUE (named == "NONE" || names.count (named) == 1) << "entry " << e << " names " << named;
                }
            }
        }
    }
}
}
