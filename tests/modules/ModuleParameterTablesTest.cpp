#include "module-host/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The parameter table of every registered module as its node, a host and the editor read
// it through getParameterInfo, one row per parameter in index order. Choices are joined
// with '|'; visibility entries with '|', the ids of one entry with ','.

namespace
{
using Quorvex::CppModuleParameterInfo;

struct Row
{
    const char* id;
    const char* name;
    const char* unit;
    float defaultValue, minimum, maximum, step;
    int order;
    const char* style;
    const char* styleKey;
    float skewCentre;
    int hasSkewCentre, latencyRole, isHidden, auxiliaryFlag, hasAlternativeText;
    const char* alternativeText;
    int numChoices;
    const char* choices;
    int numVisibilityEntries;
    const char* visibility;
};

struct ModuleTable
{
    const char* typeId;
    int numParameters;
    std::vector<Row> rows;
};

// id, name, unit, default, minimum, maximum, step, order, style, style key, skew centre,
// has skew centre, latency role, hidden, auxiliary, has alternative text, alternative
// text, number of choices, choices, number of visibility entries, visibility entries
const ModuleTable tables[]
{
    { "qx_cppfx_adaptiveHall", 2, {
        { "adaptiveHall/size", "Size", "%", 50.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "sliderHorizontal", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "adaptiveHall/mix", "Mix", "%", 0.0f, 0.0f, 100.0f, 0.01f, 1, "slider", "sliderHorizontal", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_ambienceReducer", 4, {
        { "ambienceReducer/crossover", "Crossover", "Hz", 2500.0f, 40.0f, 5000.0f, 1.0f, 1, "slider", "", 250.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "ambienceReducer/highThreshold", "High Threshold", "dB", -23.0f, -60.0f, 0.0f, 0.01f, 2, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "ambienceReducer/amount", "Amount", "%", 100.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "ambienceReducer/lowThreshold", "Low Threshold", "dB", -33.0f, -60.0f, 0.0f, 0.01f, 3, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_channelSplit", 1, {
        { "channelSplit/channel", "Channel", "", 0.0f, 0.0f, 4.0f, 1.0f, 0, "list", "buttonListVertical", 0.0f, 0, 0, 0, 0, 0, "", 5, "Stereo|Left|Right|Mids|Sides", 0, "" },
    } },
    { "qx_cppfx_chorus", 4, {
        { "chorus/depth", "Depth", "%", 50.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorus/spread", "Spread", "%", 100.0f, 0.0f, 100.0f, 1.0f, 1, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorus/rate", "Rate", "%", 50.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorus/mix/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_chorusWave", 6, {
        { "chorusWave/center", "Center", "%", 50.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorusWave/rate", "Rate", "%", 30.0f, 0.0f, 100.0f, 1.0f, 1, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorusWave/feedback", "Feedback", "%", 85.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorusWave/spread", "Spread", "%", 100.0f, 0.0f, 100.0f, 1.0f, 4, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorusWave/bandwidth", "Bandwidth", "%", 75.0f, 0.0f, 100.0f, 1.0f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "chorusWave/mix/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_clipper", 5, {
        { "clipper/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/Ceiling/ceiling", "Ceiling", "dB", 0.0f, -48.0f, 0.0f, 0.01f, 0, "slider", "", -6.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/Ceiling/shape", "Shape", "%", 50.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/Push/push", "Push", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 1, "slider", "", 12.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/Ceiling/truePeak", "True Peak", "ms", 0.0f, 0.0f, 1.0f, 1.0f, -1, "slider", "", 0.0f, 0, 1, 1, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_compressor", 13, {
        { "compressor/mode", "Mode", "", 0.0f, 0.0f, 1.0f, 1.0f, 8, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Peak|Rms", 0, "" },
        { "compressor/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/outputGain", "Output Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/inputGain", "Input Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/lookahead", "Lookahead", "ms", 0.0f, 0.0f, 10.0f, 0.01f, 10, "slider", "valueBox", 0.0f, 0, 1, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/release", "Release", "ms", 30.0f, 1.0f, 3000.0f, 0.01f, 5, "slider", "", 500.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/attack", "Attack", "ms", 0.0f, 0.0f, 1000.0f, 0.1f, 4, "slider", "", 5.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/threshold", "Threshold", "dB", 0.0f, -60.0f, 0.0f, 0.01f, 2, "slider", "sliderVertical", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/knee", "Knee", "dB", 0.0f, 0.0f, 24.0f, 0.01f, 9, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/ratio", "Ratio", ":1", 4.0f, 1.0f, 100.0f, 0.01f, 1, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/dsp_sidechaintoggle/enableSidechain", "Enable Sidechain", "", 0.0f, 0.0f, 1.0f, 1.0f, -1, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "compressor/stereoLink", "Stereo Link", "%", 100.0f, 0.0f, 100.0f, 1.0f, 11, "slider", "knob", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "compressor/autoMakeup", "Auto Make-up", "", 0.0f, 0.0f, 1.0f, 1.0f, -1, "toggle", "", 0.0f, 0, 0, 1, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_crunchBox", 9, {
        { "crunchBox/preLowCut", "Pre Low Cut", "Hz", 20.0f, 20.0f, 20000.0f, 1.0f, 1, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/preHighCut", "Pre High Cut", "Hz", 20000.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/drive", "Drive", "%", 25.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/postBassGain", "Post Bass Gain", "dB", 0.0f, -18.0f, 18.0f, 0.01f, 4, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/postMidGain", "Post Mid Gain", "dB", 0.0f, -18.0f, 18.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/output", "Output", "dB", 0.0f, -18.0f, 18.0f, 0.01f, 8, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/postMidFreq", "Post Mid Freq", "%", 0.0f, -100.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/postTrebleGain", "Post Treble Gain", "dB", 0.0f, -18.0f, 18.0f, 0.01f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "crunchBox/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_deesser", 10, {
        { "clipper/monitor", "Monitor", "", 0.0f, 0.0f, 1.0f, 1.0f, 5, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "off|on", 0, "" },
        { "clipper/frequency", "Frequency", "Hz", 3000.0f, 1000.0f, 16000.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/responseTime", "Response Time", "%", 0.0f, 0.0f, 100.0f, 1.0f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/deesser/range", "Range", "dB", -8.0f, -18.0f, 0.0f, 0.01f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/deesser/threshold", "Threshold", "dB", -20.0f, -60.0f, 0.0f, 0.01f, 0, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/deesser/mode", "Mode", "", 0.0f, 0.0f, 1.0f, 1.0f, 4, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Classic|Full Range", 2, "clipper/frequency|clipper/deesser/fullRangeFrequency,clipper/deesser/focusType" },
        { "clipper/deesser/fullRangeFrequency", "Full Freq", "Hz", 3000.0f, 20.0f, 20000.0f, 1.0f, 6, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "clipper/deesser/focusType", "Focus Type", "", 0.0f, 0.0f, 3.0f, 1.0f, 7, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "High Focus|Low Focus|Wide Band|Narrow Band", 0, "" },
        { "clipper/deesser/relativeThreshold", "Relative Threshold", "", 0.0f, 0.0f, 1.0f, 1.0f, -1, "toggle", "", 0.0f, 0, 0, 1, 0, 0, "", 2, "Off|On", 0, "" },
        { "clipper/deesser/holdLevel", "Hold Level", "", 0.0f, 0.0f, 1.0f, 1.0f, -1, "toggle", "", 0.0f, 0, 0, 1, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_delay", 11, {
        { "delay/mix", "Mix", "%", 50.0f, 0.0f, 100.0f, 0.01f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/duck", "Duck", "%", 0.0f, 0.0f, 100.0f, 1.0f, 8, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/color", "Color", "%", 0.0f, -100.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/delayTime", "Delay Time", "", 100.0f, 0.0f, 2000.0f, 0.1f, 0, "slider", "", 250.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/delayBeats", "Delay Beats", "", 2.0f, 0.0f, 6.0f, 1.0f, 0, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 7, "n1/64|n1/32|n1/16|n1/8|n1/4|n1/2|n1/1", 0, "" },
        { "delay/feedback", "Feedback", "%", 50.0f, 0.0f, 100.0f, 1.0f, 4, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/delaySync", "Delay Sync", "", 1.0f, 0.0f, 3.0f, 1.0f, 1, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "Time|Beats|Triplets|Dotted", 4, "delay/delayTime|delay/delayBeats|delay/delayBeats|delay/delayBeats" },
        { "delay/blur", "Blur", "%", 25.0f, 0.0f, 100.0f, 1.0f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/pingPong", "Ping Pong", "%", 25.0f, -100.0f, 100.0f, 1.0f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "delay/timeChangeMode", "Time Mode", "", 0.0f, 0.0f, 1.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Clean|Tape", 2, "NONE|delay/glide" },
        { "delay/glide", "Glide", "ms", 100.0f, 10.0f, 2000.0f, 1.0f, 3, "slider", "", 250.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_eqHighCut", 3, {
        { "eqHighCut/frequency", "Frequency", "Hz", 4000.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighCut/q", "Q", "Q", 0.707f, 0.1f, 2.0f, 0.001f, 1, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighCut/slope", "Slope", "", 1.0f, 0.0f, 1.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "db6|dB12", 2, "NONE|q" },
    } },
    { "qx_cppfx_eqHighCutV2", 4, {
        { "eqHighCutV2/frequency", "Frequency", "Hz", 4000.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "knobCenterFill", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighCutV2/q", "Q", "Q", 1.0f, 0.1f, 10.0f, 0.001f, 1, "slider", "knobCenterFill", 1.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighCutV2/slope", "Slope", "", 3.0f, 0.0f, 8.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "dB6|dB12|dB18|dB24|dB30|dB36|dB48|dB72|dB96", 9, "NONE|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q|eqHighCutV2/q" },
        { "eqHighCutV2/linearPhase", "Linear Phase", "", 0.0f, 0.0f, 1.0f, 1.0f, 3, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_eqHighShelfV2", 5, {
        { "eqHighShelfV2/frequency", "Frequency", "Hz", 4000.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "knobCenterFill", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighShelfV2/gain", "Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 1, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighShelfV2/q", "Q", "Q", 1.0f, 0.1f, 10.0f, 0.001f, 2, "slider", "knobCenterFill", 1.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqHighShelfV2/slope", "Slope", "", 1.0f, 0.0f, 8.0f, 1.0f, 3, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "dB6|dB12|dB18|dB24|dB30|dB36|dB48|dB72|dB96", 9, "NONE|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q|eqHighShelfV2/q" },
        { "eqHighShelfV2/linearPhase", "Linear Phase", "", 0.0f, 0.0f, 1.0f, 1.0f, 4, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_eqLowCut", 3, {
        { "eqLowCut/frequency", "Frequency", "Hz", 200.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowCut/q", "Q", "Q", 0.707f, 0.1f, 2.0f, 0.001f, 1, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowCut/slope", "Slope", "", 1.0f, 0.0f, 1.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "db6|dB12", 2, "NONE|q" },
    } },
    { "qx_cppfx_eqLowCutV2", 4, {
        { "eqLowCutV2/frequency", "Frequency", "Hz", 200.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "knobCenterFill", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowCutV2/q", "Q", "Q", 1.0f, 0.1f, 10.0f, 0.001f, 1, "slider", "knobCenterFill", 1.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowCutV2/slope", "Slope", "", 3.0f, 0.0f, 8.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "dB6|dB12|dB18|dB24|dB30|dB36|dB48|dB72|dB96", 9, "NONE|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q|eqLowCutV2/q" },
        { "eqLowCutV2/linearPhase", "Linear Phase", "", 0.0f, 0.0f, 1.0f, 1.0f, 3, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_eqLowShelf", 8, {
        { "eqLowShelf/frequency", "Frequency", "Hz", 250.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/gain", "Gain A", "dB", 0.0f, -12.0f, 12.0f, 0.01f, 2, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/gainB", "Gain B", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 2, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/gainC", "Gain C", "dB", 0.0f, -48.0f, 48.0f, 0.01f, 2, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/qC", "Q C", "Q", 0.707f, 0.1f, 1.1f, 0.001f, 1, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/qB", "Q B", "Q", 0.707f, 0.1f, 1.8f, 0.001f, 1, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/q", "Q A", "Q", 0.707f, 0.1f, 2.0f, 0.001f, 1, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqLowShelf/shelfType", "Shelf Type", "", 0.0f, 0.0f, 2.0f, 1.0f, 3, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 3, "A_12dB|B_24dB|C_48dB", 3, "eqLowShelf/q,eqLowShelf/gain|eqLowShelf/qB,eqLowShelf/gainB|eqLowShelf/qC,eqLowShelf/gainC" },
    } },
    { "qx_cppfx_eqPeakV2", 4, {
        { "eqPeakV2/frequency", "Frequency", "Hz", 700.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "knobCenterFill", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqPeakV2/gain", "Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 1, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqPeakV2/q", "Q", "Q", 1.0f, 0.1f, 20.0f, 0.001f, 2, "slider", "knobCenterFill", 1.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "eqPeakV2/linearPhase", "Linear Phase", "", 0.0f, 0.0f, 1.0f, 1.0f, 3, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
    } },
    { "qx_cppfx_flanger", 6, {
        { "flanger/depth", "Depth", "%", 50.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "flanger/modulation", "Modulation", "", 1.0f, 0.0f, 1.0f, 1.0f, 2, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 2, "NONE|rate" },
        { "flanger/spread", "Spread", "%", 50.0f, 0.0f, 100.0f, 1.0f, 3, "slider", "sliderHorizontal", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "flanger/rate", "Rate", "%", 25.0f, 0.0f, 100.0f, 1.0f, 4, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "flanger/color", "Color", "%", 0.0f, -100.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "flanger/mix/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_gain", 1, {
        { "gain/gain", "Gain", "dB", 0.0f, -70.0f, 24.0f, 0.01f, 1, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_grainPitch", 4, {
        { "grainPitch/pitch", "Pitch", "st", 0.0f, -24.0f, 24.0f, 0.01f, 0, "slider", "sliderVerticalCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "grainPitch/pitchWindow", "Pitch Window", "ms", 125.0f, 25.0f, 250.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "grainPitch/noteLock", "Note Lock", "", 0.0f, 0.0f, 1.0f, 1.0f, 3, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "grainPitch/mix/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 4, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_harmonicGenerator", 9, {
        { "harmonicGenerator/fundamental", "Fundamental", "%", 100.0f, 0.0f, 100.0f, 1.0f, 10, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/h2", "Harmonic 2", "%", 0.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/softclip", "Softclip", "", 1.0f, 0.0f, 1.0f, 1.0f, 11, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "harmonicGenerator/h3", "Harmonic 3", "%", 0.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/h4", "Harmonic 4", "%", 0.0f, 0.0f, 100.0f, 1.0f, 4, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 12, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/h5", "Harmonic 5", "%", 0.0f, 0.0f, 100.0f, 1.0f, 6, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/output/output", "Output", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "harmonicGenerator/intensity", "Intensity", "%", 100.0f, 0.0f, 100.0f, 0.1f, 8, "slider", "sliderVertical", 25.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_motionPan", 6, {
        { "motionPan/amount", "Amount", "%", 100.0f, 0.0f, 100.0f, 1.0f, 0, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "motionPan/time/lfoHz", "LFO Hz", "Hz", 15.0f, 0.0f, 30.0f, 0.01f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "motionPan/time/lfoBeats", "LFO Beats", "", 1.0f, 0.0f, 5.0f, 1.0f, 2, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 6, "n1/32|n1/16|n1/8|n1/4|n1/2|n1/1", 0, "" },
        { "motionPan/time/lfoSync", "LFO Sync", "", 1.0f, 0.0f, 1.0f, 1.0f, 3, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Hz|Beats", 2, "motionPan/time/lfoHz|motionPan/time/lfoBeats" },
        { "motionPan/lfoType", "LFO Type", "", 0.0f, 0.0f, 3.0f, 1.0f, 4, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "Sine|Triangle|RampDown|RampUp", 0, "" },
        { "motionPan/phase", "Phase", "Phase", 180.0f, 0.0f, 360.0f, 1.0f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_multiband4", 50, {
        { "multiband4/powerD", "Power D", "", 1.0f, 0.0f, 1.0f, 1.0f, 17, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/powerC", "Power C", "", 1.0f, 0.0f, 1.0f, 1.0f, 17, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/powerB", "Power B", "", 1.0f, 0.0f, 1.0f, 1.0f, 17, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/powerA", "Power A", "", 1.0f, 0.0f, 1.0f, 1.0f, 17, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/soloD", "Solo D", "", 0.0f, 0.0f, 1.0f, 1.0f, 16, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/soloC", "Solo C", "", 0.0f, 0.0f, 1.0f, 1.0f, 16, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/soloB", "Solo B", "", 0.0f, 0.0f, 1.0f, 1.0f, 16, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/soloA", "Solo A", "", 0.0f, 0.0f, 1.0f, 1.0f, 16, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/enableSidechain", "Enable Sidechain", "", 0.0f, 0.0f, 1.0f, 1.0f, -1, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multiband4/crossover1", "Crossover1", "Hz", 200.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/crossover2", "Crossover2", "Hz", 2000.0f, 20.0f, 20000.0f, 1.0f, 2, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/showBand", "Show Band", "", 1.0f, 0.0f, 3.0f, 1.0f, 5, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "BandA|BandB|BandC|BandD", 4, "inputGainA,thresholdA,modeA,releaseA,attackA,outputGainA,mixA,kneeA,ratioA,soloA,powerA|inputGainB,thresholdB,modeB,releaseB,attackB,outputGainB,mixB,kneeB,ratioB,soloB,powerB|inputGainC,thresholdC,modeC,releaseC,attackC,outputGainC,mixC,kneeC,ratioC,soloC,powerC|inputGainD,thresholdD,modeD,releaseD,attackD,outputGainD,mixD,kneeD,ratioD,soloD,powerD" },
        { "multiband4/crossover3", "Crossover3", "Hz", 10000.0f, 20.0f, 20000.0f, 1.0f, 4, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/lookahead", "Lookahead", "ms", 0.0f, 0.0f, 10.0f, 0.01f, 3, "slider", "valueBox", 0.0f, 0, 1, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/kneeA", "Knee A", "dB", 0.0f, 0.0f, 24.0f, 0.01f, 15, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/inputGainA", "Input Gain A", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/modeA", "Mode A", "", 0.0f, 0.0f, 1.0f, 1.0f, 14, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Peak|Rms", 0, "" },
        { "multiband4/bandA/outputGainA", "Output Gain A", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/mixA", "Mix A", "%", 100.0f, 0.0f, 100.0f, 1.0f, 12, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/attackA", "Attack A", "ms", 0.0f, 0.0f, 1000.0f, 0.1f, 10, "slider", "", 5.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/releaseA", "Release A", "ms", 30.0f, 1.0f, 3000.0f, 0.01f, 11, "slider", "", 500.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/ratioA", "Ratio A", ":1", 4.0f, 1.0f, 100.0f, 0.01f, 7, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandA/thresholdA", "Threshold A", "dB", 0.0f, -60.0f, 0.0f, 0.01f, 8, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/kneeB", "Knee B", "dB", 0.0f, 0.0f, 24.0f, 0.01f, 15, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/ratioB", "Ratio B", ":1", 4.0f, 1.0f, 100.0f, 0.01f, 7, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/inputGainB", "Input Gain B", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/modeB", "Mode B", "", 0.0f, 0.0f, 1.0f, 1.0f, 14, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Peak|Rms", 0, "" },
        { "multiband4/bandB/outputGainB", "Output Gain B", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/mixB", "Mix B", "%", 100.0f, 0.0f, 100.0f, 1.0f, 12, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/attackB", "Attack B", "ms", 0.0f, 0.0f, 1000.0f, 0.1f, 10, "slider", "", 5.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/releaseB", "Release B", "ms", 30.0f, 1.0f, 3000.0f, 0.01f, 11, "slider", "", 500.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandB/thresholdB", "Threshold B", "dB", 0.0f, -60.0f, 0.0f, 0.01f, 8, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/kneeC", "Knee C", "dB", 0.0f, 0.0f, 24.0f, 0.01f, 15, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/ratioC", "Ratio C", ":1", 4.0f, 1.0f, 100.0f, 0.01f, 7, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/inputGainC", "Input Gain C", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/modeC", "Mode C", "", 0.0f, 0.0f, 1.0f, 1.0f, 14, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Peak|Rms", 0, "" },
        { "multiband4/bandC/outputGainC", "Output Gain C", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/mixC", "Mix C", "%", 100.0f, 0.0f, 100.0f, 1.0f, 12, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/attackC", "Attack C", "ms", 0.0f, 0.0f, 1000.0f, 0.1f, 10, "slider", "", 5.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/releaseC", "Release C", "ms", 30.0f, 1.0f, 3000.0f, 0.01f, 11, "slider", "", 500.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandC/thresholdC", "Threshold C", "dB", 0.0f, -60.0f, 0.0f, 0.01f, 8, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/kneeD", "Knee D", "dB", 0.0f, 0.0f, 24.0f, 0.01f, 15, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/ratioD", "Ratio D", ":1", 4.0f, 1.0f, 100.0f, 0.01f, 7, "slider", "", 4.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/inputGainD", "Input Gain D", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/modeD", "Mode D", "", 0.0f, 0.0f, 1.0f, 1.0f, 14, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Peak|Rms", 0, "" },
        { "multiband4/bandD/outputGainD", "Output Gain D", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/mixD", "Mix D", "%", 100.0f, 0.0f, 100.0f, 1.0f, 12, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/attackD", "Attack D", "ms", 0.0f, 0.0f, 1000.0f, 0.1f, 10, "slider", "", 5.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/releaseD", "Release D", "ms", 30.0f, 1.0f, 3000.0f, 0.01f, 11, "slider", "", 500.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multiband4/bandD/thresholdD", "Threshold D", "dB", 0.0f, -60.0f, 0.0f, 0.01f, 8, "slider", "", -18.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_multisat4", 36, {
        { "multisat4/powerD", "Power D", "", 1.0f, 0.0f, 1.0f, 1.0f, 13, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/powerC", "Power C", "", 1.0f, 0.0f, 1.0f, 1.0f, 13, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/powerB", "Power B", "", 1.0f, 0.0f, 1.0f, 1.0f, 13, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/powerA", "Power A", "", 1.0f, 0.0f, 1.0f, 1.0f, 13, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/soloD", "Solo D", "", 0.0f, 0.0f, 1.0f, 1.0f, 12, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/soloC", "Solo C", "", 0.0f, 0.0f, 1.0f, 1.0f, 12, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/soloB", "Solo B", "", 0.0f, 0.0f, 1.0f, 1.0f, 12, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/soloA", "Solo A", "", 0.0f, 0.0f, 1.0f, 1.0f, 12, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/crossover1", "Crossover1", "Hz", 200.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/crossover2", "Crossover2", "Hz", 2000.0f, 20.0f, 20000.0f, 1.0f, 2, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/showBand", "Show Band", "", 1.0f, 0.0f, 3.0f, 1.0f, 5, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "BandA|BandB|BandC|BandD", 4, "driveA,circuitA,outputA,gainCompensationA,mixA,soloA,powerA,evenA|driveB,circuitB,outputB,gainCompensationB,mixB,soloB,powerB,evenB|driveC,circuitC,outputC,gainCompensationC,mixC,soloC,powerC,evenC|driveD,circuitD,outputD,gainCompensationD,mixD,soloD,powerD,evenD" },
        { "multisat4/crossover3", "Crossover3", "Hz", 10000.0f, 20.0f, 20000.0f, 1.0f, 4, "slider", "", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandA/evenA", "Even A", "%", 100.0f, 0.0f, 100.0f, 1.0f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandA/driveA", "Drive A", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandA/gainCompensationA", "Gain Compensation A", "", 1.0f, 0.0f, 1.0f, 1.0f, 7, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/bandA/mixA", "Mix A", "%", 100.0f, 0.0f, 100.0f, 1.0f, 11, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandA/circuitA", "Circuit A", "", 0.0f, 0.0f, 8.0f, 1.0f, 8, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "Warmth|Velvet|Iron|Magna|Overdrive|Tube|Valve|Koren|Omega", 9, "NONE|NONE|NONE|NONE|NONE|NONE|NONE|NONE|evenA" },
        { "multisat4/bandA/outputA", "Output A", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 10, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandB/outputB", "Output B", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 10, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandB/driveB", "Drive B", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandB/gainCompensationB", "Gain Compensation B", "", 1.0f, 0.0f, 1.0f, 1.0f, 7, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/bandB/mixB", "Mix B", "%", 100.0f, 0.0f, 100.0f, 1.0f, 11, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandB/circuitB", "Circuit B", "", 0.0f, 0.0f, 8.0f, 1.0f, 8, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "Warmth|Velvet|Iron|Magna|Overdrive|Tube|Valve|Koren|Omega", 9, "NONE|NONE|NONE|NONE|NONE|NONE|NONE|NONE|evenB" },
        { "multisat4/bandB/evenB", "Even B", "%", 100.0f, 0.0f, 100.0f, 1.0f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandC/evenC", "Even C", "%", 100.0f, 0.0f, 100.0f, 1.0f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandC/outputC", "Output C", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 10, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandC/driveC", "Drive C", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandC/gainCompensationC", "Gain Compensation C", "", 1.0f, 0.0f, 1.0f, 1.0f, 7, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/bandC/mixC", "Mix C", "%", 100.0f, 0.0f, 100.0f, 1.0f, 11, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandC/circuitC", "Circuit C", "", 0.0f, 0.0f, 8.0f, 1.0f, 8, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "Warmth|Velvet|Iron|Magna|Overdrive|Tube|Valve|Koren|Omega", 9, "NONE|NONE|NONE|NONE|NONE|NONE|NONE|NONE|evenC" },
        { "multisat4/bandD/evenD", "Even D", "%", 100.0f, 0.0f, 100.0f, 1.0f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandD/outputD", "Output D", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 10, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandD/driveD", "Drive D", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandD/gainCompensationD", "Gain Compensation D", "", 1.0f, 0.0f, 1.0f, 1.0f, 7, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "multisat4/bandD/mixD", "Mix D", "%", 100.0f, 0.0f, 100.0f, 1.0f, 11, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "multisat4/bandD/circuitD", "Circuit D", "", 0.0f, 0.0f, 8.0f, 1.0f, 8, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "Warmth|Velvet|Iron|Magna|Overdrive|Tube|Valve|Koren|Omega", 9, "NONE|NONE|NONE|NONE|NONE|NONE|NONE|NONE|evenD" },
    } },
    { "qx_cppfx_pan", 1, {
        { "pan/pan", "Pan", "%", 0.0f, -100.0f, 100.0f, 1.0f, 0, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_parametricEq", 18, {
        { "parametricEq/highshelfHz", "Highshelf Hz", "Hz", 10000.0f, 20.0f, 20000.0f, 1.0f, 20, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak4hz", "Peak 4 Hz", "Hz", 8000.0f, 20.0f, 20000.0f, 1.0f, 16, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak3hz", "Peak 3 Hz", "Hz", 3000.0f, 20.0f, 20000.0f, 1.0f, 12, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak2hz", "Peak 2 Hz", "Hz", 1000.0f, 20.0f, 20000.0f, 1.0f, 8, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak1hz", "Peak 1 Hz", "Hz", 400.0f, 20.0f, 20000.0f, 1.0f, 4, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/lowshelfHz", "Lowshelf Hz", "Hz", 200.0f, 20.0f, 20000.0f, 1.0f, 0, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/highshelfGain", "Highshelf Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 21, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak4gain", "Peak 4 Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 17, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak3gain", "Peak 3 Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 13, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak2gain", "Peak 2 Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 9, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak1gain", "Peak 1 Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 5, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/lowshelfGain", "Lowshelf Gain", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 1, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/highshelfq", "Highshelf Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 22, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak4q", "Peak 4 Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 18, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak3q", "Peak 3 Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 14, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak2q", "Peak 2 Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 10, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/peak1q", "Peak 1 Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 6, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "parametricEq/lowshelfq", "Lowshelf Q", "%", 0.0f, -100.0f, 100.0f, 1.0f, 2, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_phaser", 9, {
        { "phaser/time/lfoHz", "LFO Hz", "Hz", 2.0f, 0.0f, 15.0f, 0.01f, 0, "slider", "", 2.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "phaser/time/lfoBeats", "LFO Beats", "", 4.0f, 0.0f, 5.0f, 1.0f, 0, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 6, "n1/32|n1/16|n1/8|n1/4|n1/2|n1/1", 0, "" },
        { "phaser/time/lfoSync", "LFO Sync", "", 0.0f, 0.0f, 1.0f, 1.0f, 1, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Hz|Beats", 2, "lfoHz|lfoBeats" },
        { "phaser/depth", "Depth", "%", 0.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "phaser/modulation", "Modulation", "", 1.0f, 0.0f, 1.0f, 1.0f, 4, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "phaser/spread", "Spread", "%", 50.0f, 0.0f, 100.0f, 1.0f, 5, "slider", "sliderHorizontal", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "phaser/tone", "Tone", "%", 50.0f, 0.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "phaser/color", "Color", "%", 25.0f, 0.0f, 100.0f, 1.0f, 8, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "phaser/mix/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 9, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_pureVerb", 9, {
        { "pureVerb/decay", "Decay", "%", 80.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/lowpass", "Lowpass", "Hz", 8000.0f, 20.0f, 20000.0f, 1.0f, 4, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/highpass", "Highpass", "Hz", 350.0f, 20.0f, 20000.0f, 1.0f, 5, "slider", "", 2000.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/size", "Size", "%", 80.0f, 0.0f, 100.0f, 1.0f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/mix", "Mix", "%", 80.0f, 0.0f, 100.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/stereo", "Stereo", "%", 80.0f, 0.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/preDelayTime", "Pre Delay Time", "ms", 0.0f, 0.0f, 250.0f, 0.1f, 0, "slider", "", 25.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "pureVerb/preDelayBeats", "Pre Delay Beats", "", 0.0f, 0.0f, 4.0f, 1.0f, 0, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 5, "n1/64|n1/32|n1/16|n1/8|n1/4", 0, "" },
        { "pureVerb/preDelaySync", "Pre Delay Sync", "", 0.0f, 0.0f, 1.0f, 1.0f, 1, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 2, "pureVerb/preDelayTime|pureVerb/preDelayBeats" },
    } },
    { "qx_cppfx_receive", 3, {
        { "gain/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 1, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "gain/receiveGain", "Receive Gain", "dB", 0.0f, -70.0f, 24.0f, 0.01f, 0, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "gain/outputMode", "Output Mode", "", 0.0f, 0.0f, 2.0f, 1.0f, 2, "list", "buttonListVertical", 0.0f, 0, 0, 0, 0, 0, "", 3, "Mix|Sum|Match", 0, "" },
    } },
    { "qx_cppfx_sampleDelay", 1, {
        { "delaySamples", "Delay Samples", "", 0.0f, 0.0f, 999999.0f, 1.0f, -1, "slider", "valueBox", 0.0f, 0, 2, 1, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_saturator", 5, {
        { "saturator/autoGain", "Auto Gain", "", 1.0f, 0.0f, 1.0f, 1.0f, 3, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "off|on", 0, "" },
        { "saturator/drive", "Drive", "dB", 0.0f, 0.0f, 30.0f, 0.01f, 2, "slider", "", 6.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturator/circuit", "Circuit", "", 0.0f, 0.0f, 5.0f, 1.0f, 0, "list", "buttonListVertical", 0.0f, 0, 0, 0, 0, 0, "", 6, "Console|Diode|Drive|Tube|Valve|Tape", 0, "" },
        { "saturator/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturator/output", "Output", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 4, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_saturatorMk2", 21, {
        { "saturatorMk2/dcFilter", "DC Filter", "", 1.0f, 0.0f, 1.0f, 1.0f, 8, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "saturatorMk2/showTab", "Show Tab", "", 0.0f, 0.0f, 3.0f, 1.0f, 0, "list", "buttonListVertical", 0.0f, 0, 0, 0, 0, 0, "", 4, "Drive|PreFilter|Focus|PostEq", 4, "saturatorMk2/saturationDSP/circuit,saturatorMk2/dcFilter,saturatorMk2/inputStage/drive,saturatorMk2/outputStage/output,saturatorMk2/mixStage/mix,saturatorMk2/compensate/gainCompensation,saturatorMk2/saturationDSP/even|saturatorMk2/preFilter/preLowpass,saturatorMk2/preFilter/preHighpass,saturatorMk2/preFilter/preLpPower,saturatorMk2/preFilter/preHpPower|saturatorMk2/focus/focusFrequency,saturatorMk2/focus/focusAmount,saturatorMk2/focus/focusWidth|saturatorMk2/lowHighShelf/peqLowFrequency,saturatorMk2/lowHighShelf/peqLowGain,saturatorMk2/lowHighShelf/peqLowQ,saturatorMk2/lowHighShelf/peqHighFrequency,saturatorMk2/lowHighShelf/peqHighGain,saturatorMk2/lowHighShelf/peqHighQ" },
        { "saturatorMk2/compensate/gainCompensation", "Gain Compensation", "", 1.0f, 0.0f, 1.0f, 1.0f, 9, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "saturatorMk2/mixStage/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/preFilter/preLpPower", "Pre LP Power", "", 1.0f, 0.0f, 1.0f, 1.0f, 6, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "saturatorMk2/preFilter/preHpPower", "Pre HP Power", "", 0.0f, 0.0f, 1.0f, 1.0f, 7, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 0, "" },
        { "saturatorMk2/preFilter/preHighpass", "Pre Highpass", "Hz", 250.0f, 20.0f, 20000.0f, 1.0f, 3, "slider", "sliderHorizontal", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/preFilter/preLowpass", "Pre Lowpass", "Hz", 10000.0f, 20.0f, 20000.0f, 1.0f, 2, "slider", "sliderHorizontal", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/saturationDSP/circuit", "Circuit", "", 0.0f, 0.0f, 8.0f, 1.0f, 4, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 9, "Warmth|Velvet|Iron|Magna|Overdrive|Tube|Valve|Koren|Omega", 9, "NONE|NONE|NONE|NONE|NONE|NONE|NONE|NONE|saturatorMk2/saturationDSP/even" },
        { "saturatorMk2/saturationDSP/even", "Even", "%", 100.0f, 0.0f, 100.0f, 1.0f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/inputStage/drive", "Drive", "dB", 0.0f, 0.0f, 48.0f, 0.01f, 2, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/outputStage/output", "Output", "dB", 0.0f, -24.0f, 12.0f, 0.01f, 6, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqLowFrequency", "PEQ Low Frequency", "Hz", 250.0f, 20.0f, 20000.0f, 1.0f, 2, "slider", "sliderHorizontal", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqHighFrequency", "PEQ High Frequency", "Hz", 7000.0f, 20.0f, 20000.0f, 1.0f, 6, "slider", "sliderHorizontal", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqLowGain", "PEQ Low Gain", "dB", 0.0f, -12.0f, 12.0f, 0.01f, 3, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqHighGain", "PEQ High Gain", "dB", 0.0f, -12.0f, 12.0f, 0.01f, 7, "slider", "knobCenterFill", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqHighQ", "PEQ High Q", "Q", 0.707f, 0.1f, 2.0f, 0.001f, 9, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/lowHighShelf/peqLowQ", "PEQ Low Q", "Q", 0.707f, 0.1f, 2.0f, 0.001f, 5, "slider", "knobCenterFill", 0.707f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/focus/focusFrequency", "Focus Frequency", "Hz", 700.0f, 20.0f, 20000.0f, 1.0f, 2, "slider", "sliderHorizontal", 700.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/focus/focusAmount", "Focus Amount", "%", 0.0f, 0.0f, 100.0f, 0.1f, 5, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "saturatorMk2/focus/focusWidth", "Focus Width", "%", 50.0f, 0.0f, 100.0f, 0.1f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_send", 2, {
        { "output", "Output", "", 0.0f, 0.0f, 1.0f, 1.0f, 1, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Passthrough|SendOnly", 0, "" },
        { "gain/gain", "Gain", "dB", 0.0f, -70.0f, 24.0f, 0.01f, 0, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_simpleDelay", 5, {
        { "simpleDelay/mix", "Mix", "%", 50.0f, 0.0f, 100.0f, 0.01f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "simpleDelay/delayTime", "Delay Time", "", 100.0f, 0.0f, 2000.0f, 0.1f, 0, "slider", "", 250.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "simpleDelay/delayBeats", "Delay Beats", "", 2.0f, 0.0f, 6.0f, 1.0f, 0, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 7, "n1/64|n1/32|n1/16|n1/8|n1/4|n1/2|n1/1", 0, "" },
        { "simpleDelay/delaySync", "Delay Sync", "", 0.0f, 0.0f, 3.0f, 1.0f, 1, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 4, "Time|Beats|Triplets|Dotted", 4, "simpleDelay/delayTime|simpleDelay/delayBeats|simpleDelay/delayBeats|simpleDelay/delayBeats" },
        { "simpleDelay/feedback", "Feedback", "%", 50.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_trevane", 8, {
        { "trevane/decay", "Decay", "%", 65.0f, 0.0f, 100.0f, 1.0f, 4, "slider", "sliderVertical", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/mix", "Mix", "%", 50.0f, 0.0f, 100.0f, 0.01f, 7, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/damping", "Damping", "%", 25.0f, 0.0f, 100.0f, 1.0f, 6, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/preDelayTime", "Pre Delay Time", "ms", 0.0f, 0.0f, 250.0f, 0.1f, 0, "slider", "", 25.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/preDelayBeats", "Pre Delay Beats", "", 0.0f, 0.0f, 4.0f, 1.0f, 0, "list", "", 0.0f, 0, 0, 0, 0, 0, "", 5, "n1/64|n1/32|n1/16|n1/8|n1/4", 0, "" },
        { "trevane/size", "Size", "%", 50.0f, 0.0f, 100.0f, 1.0f, 2, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/diffusion", "Diffusion", "%", 100.0f, 0.0f, 100.0f, 1.0f, 3, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "trevane/preDelaySync", "Pre Delay Sync", "", 0.0f, 0.0f, 1.0f, 1.0f, 1, "toggle", "", 0.0f, 0, 0, 0, 0, 0, "", 2, "Off|On", 2, "trevane/preDelayTime|trevane/preDelayBeats" },
    } },
    { "qx_cppfx_tapeWarmer", 3, {
        { "tapeWarmer/input", "Input", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 0, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "tapeWarmer/output", "Output", "dB", 0.0f, -24.0f, 24.0f, 0.01f, 2, "slider", "knobCenterFill", 0.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "tapeWarmer/mix", "Mix", "%", 100.0f, 0.0f, 100.0f, 0.01f, 1, "slider", "sliderHorizontal", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_timeOffset", 2, {
        { "timeOffset/leftOffset", "Left Offset", "ms", 0.0f, 0.0f, 50.0f, 0.01f, 0, "slider", "", 10.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "timeOffset/rightOffset", "Right Offset", "ms", 0.0f, 0.0f, 50.0f, 0.01f, 1, "slider", "", 10.0f, 1, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_transientSculptor", 2, {
        { "transientSculptor/sustain", "Sustain", "%", 0.0f, -100.0f, 100.0f, 1.0f, 1, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
        { "transientSculptor/attack", "Attack", "%", 0.0f, -100.0f, 100.0f, 1.0f, 0, "slider", "", 0.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
    { "qx_cppfx_width", 1, {
        { "width/width", "Width", "%", 100.0f, 0.0f, 200.0f, 1.0f, 0, "slider", "knobCenterFill", 100.0f, 0, 0, 0, 0, 0, "", 0, "", 0, "" },
    } },
};

std::string joinedChoices (const CppModuleParameterInfo& info)
{
    std::string text;

    for (int c = 0; c < info.numChoices; ++c)
        text += (c > 0 ? "|" : "") + std::string (info.choices[c]);

    return text;
}

std::string joinedVisibility (const CppModuleParameterInfo& info)
{
    std::string text;

    for (int e = 0; e < info.numVisibilityEntries; ++e)
    {
        text += e > 0 ? "|" : "";

        for (int k = 0; k < info.visibilityEntries[e].count; ++k)
            text += (k > 0 ? "," : "") + std::string (info.visibilityEntries[e].paramIds[k]);
    }

    return text;
}

const ModuleTable* findTable (const char* typeId)
{
    for (const auto& table : tables)
        if (std::strcmp (table.typeId, typeId) == 0)
            return &table;

    return nullptr;
}

//==============================================================================
TEST (ModuleParameterTables, EveryRegisteredModuleDescribesItsParametersAsTabled)
{
    int numModules = 0;

    for (const auto& registryRow : Quorvex::CppFx::moduleRegistry)
    {
        if (registryRow.create == nullptr)
            continue;

        ++numModules;
        const auto* table = findTable (registryRow.getTypeId());
        ASSERT_NE (table, nullptr) << registryRow.getTypeId();
        ASSERT_EQ ((int) table->rows.size(), table->numParameters) << table->typeId;

        auto module = registryRow.create();
        ASSERT_NE (module, nullptr) << table->typeId;
        ASSERT_EQ (module->getNumParameters(), table->numParameters) << table->typeId;

        auto info = std::make_unique<CppModuleParameterInfo>();

        for (int i = 0; i < table->numParameters; ++i)
        {
            const auto& row = table->rows[(size_t) i];
            const auto where = std::string (table->typeId) + " parameter " + std::to_string (i) + " " + row.id;

            // Every field is filled in, whatever the record held before.
            std::memset (static_cast<void*> (info.get()), 0x55, sizeof (CppModuleParameterInfo));
            ASSERT_TRUE (module->getParameterInfo (i, info.get())) << where;

            EXPECT_STREQ (info->paramId, row.id) << where;
            EXPECT_STREQ (info->name, row.name) << where;
            EXPECT_STREQ (info->unit, row.unit) << where;
            EXPECT_EQ (info->defaultValue, row.defaultValue) << where;
            EXPECT_EQ (info->minimum, row.minimum) << where;
            EXPECT_EQ (info->maximum, row.maximum) << where;
            EXPECT_EQ (info->step, row.step) << where;
            EXPECT_EQ (info->order, row.order) << where;
            EXPECT_STREQ (info->style, row.style) << where;
            EXPECT_STREQ (info->styleKey, row.styleKey) << where;
            EXPECT_EQ (info->skewCentre, row.skewCentre) << where;
            EXPECT_EQ (info->hasSkewCentre, row.hasSkewCentre) << where;
            EXPECT_EQ (info->latencyRole, row.latencyRole) << where;
            EXPECT_EQ (info->isHidden, row.isHidden) << where;
            EXPECT_EQ (info->auxiliaryFlag, row.auxiliaryFlag) << where;
            EXPECT_EQ (info->hasAlternativeText, row.hasAlternativeText) << where;
            EXPECT_STREQ (info->alternativeText, row.alternativeText) << where;
            EXPECT_EQ (info->numChoices, row.numChoices) << where;
            EXPECT_EQ (joinedChoices (*info), row.choices) << where;
            EXPECT_EQ (info->numVisibilityEntries, row.numVisibilityEntries) << where;
            EXPECT_EQ (joinedVisibility (*info), row.visibility) << where;
        }

        // No record past either end, nor into nothing.
        EXPECT_FALSE (module->getParameterInfo (table->numParameters, info.get())) << table->typeId;
        EXPECT_FALSE (module->getParameterInfo (-1, info.get())) << table->typeId;
        EXPECT_FALSE (module->getParameterInfo (0, nullptr)) << table->typeId;
    }

    EXPECT_EQ (numModules, (int) std::size (tables));
}
}
