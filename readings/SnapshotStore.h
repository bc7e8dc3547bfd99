#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Stored references: one JSON file per snapshot in the shared snapshots
// folder. The store keeps no state; every call works on the folder as it is at
// that moment (other instances, processes, the page and the companion write it
// too). All calls run on the message thread.
namespace orvelline {

struct Snapshot {
    juce::String name;      // the key by which it is found
    juce::String created;   // local time, ISO 8601 with milliseconds and UTC offset
    double sampleRate = 48000.0;
    int32_t block = 8192;   // FFT length: bin k lies at k * sampleRate / block Hz
    std::vector<float> spectrum;  // dB per bin of (L + R) / 2
    std::vector<float> spaceL;    // dB per bin of the left channel
    std::vector<float> spaceR;    // dB per bin of the right channel
    float lufsI = -100.0f;
    float lufsS = -100.0f;
    float lra = 0.0f;
    float truePeak = 0.0f;  // linear
    float rms = 0.0f;       // linear
    float peak = 0.0f;      // linear
    float correlation = 0.0f;
    juce::String source;    // how the snapshot was made, for the user

    // A name, at least 3 spectrum values, a block and a sample rate above 0.
    bool isValid() const noexcept;
};

// A time as a snapshot's `created` text: local time with milliseconds and the
// UTC offset ("Z" at offset zero).
juce::String snapshotTimestamp(juce::Time time);

juce::File getSnapshotsFolder();
// The name as a file stem (legalFileStem): trimmed, the characters
// "#@,;:<>*^|?\/ removed, runs of dots made one, cut to 64 characters and to
// 250 bytes, dots at the end dropped.
juce::String snapshotFileStem(const juce::String& name);
// stem + ".json" in the snapshots folder, whether or not it exists.
juce::File getSnapshotFile(const juce::String& name);

juce::var snapshotToVar(const Snapshot& s);
// Fills out from a snapshot object; true when the result is valid. Anything
// but an object leaves out untouched and gives false.
bool snapshotFromVar(const juce::var& value, Snapshot& out);

// Base64 (standard alphabet, "=" padding, no line breaks) of little-endian
// float32 values, and back. Decoding is strict: any fault gives an empty
// vector.
juce::String floatsToBase64(const std::vector<float>& values);
std::vector<float> base64ToFloats(const juce::String& text);

// Every valid snapshot of the folder, ordered by `created`.
std::vector<Snapshot> listSnapshots();
// The file that holds the snapshot of this name (may not exist).
juce::File findSnapshotFile(const juce::String& name);
bool loadSnapshot(const juce::String& name, Snapshot& out);
bool saveSnapshot(const Snapshot& s);
bool deleteSnapshot(const juce::String& name);
// Rewrites the snapshot found for oldName under newName (trimmed), then
// deletes the file it was found in unless that is the file just written
// (told by the file, not by its path).
bool renameSnapshot(const juce::String& oldName, const juce::String& newName);

// Maps source dB values (bins of a sourceBlock-point analyser at sourceRate)
// onto count bins of a targetBlock-point analyser at targetRate, linearly in
// dB, then tilts by slope dB per octave around 1 kHz (none at or below 1 Hz).
void resampleSpectrum(const std::vector<float>& source, double sourceRate, int32_t sourceBlock,
                      std::vector<float>& out, size_t count, double targetRate, int32_t targetBlock, float slope);

}  // namespace orvelline
