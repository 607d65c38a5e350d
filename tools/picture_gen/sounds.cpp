/*
 * Synthesises two short sounds and packs samples into WAV bytes. Each sound starts as a silent
 * buffer of doubles whose length fixes its duration; notes or clicks are added on top, so they may
 * overlap and exceed 1. ToPcm then scales the whole mix to a chosen peak and converts it to 16-bit
 * samples, which WaveFile wraps in a header. Nothing depends on time or outside randomness, so the
 * same build gives the same samples.
 */
#include "tools/picture_gen/sounds.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace pictures {

namespace {

using Signal = std::vector<double>;

Signal Silence(double seconds) {
    return Signal(static_cast<size_t>(seconds * kSoundSampleRate), 0.0);
}

// A struck bell-like note: a few harmonics under a quick attack and an
// exponential decay.
void AddNote(Signal& signal, double start, double frequency, double decay) {
    // Pairs of frequency ratio and weight. The last ratio is not a whole number, which adds a
    // slightly metallic edge.
    const double partials[][2] = {{1.0, 1.0}, {2.0, 0.35}, {3.0, 0.12}, {4.2, 0.05}};
    const size_t first = static_cast<size_t>(start * kSoundSampleRate);
    // Rings on to the end of the buffer, so the buffer length decides where the tail is cut. A
    // start beyond the end adds nothing.
    for (size_t i = first; i < signal.size(); ++i) {
        const double t = static_cast<double>(i - first) / kSoundSampleRate;
        // The level climbs from zero over 4 ms, about 88 samples, because a sudden start would be
        // heard as a click.
        const double envelope = std::min(t / 0.004, 1.0) * std::exp(-t / decay);
        double value = 0;
        for (const auto& [ratio, weight] : partials) {
            // Higher partials die away sooner, as on a real chime bar.
            value += weight * std::exp(-t * ratio / (decay * 2)) *
                     std::sin(2 * std::numbers::pi * frequency * ratio * t);
        }
        signal[i] += envelope * value;
    }
}

// A short burst of filtered noise with a low thump under it: one movement of
// a shutter blade.
void AddClick(Signal& signal, double start, double loudness, std::uint32_t& seed) {
    const size_t first = static_cast<size_t>(start * kSoundSampleRate);
    double previousNoise = 0;
    for (size_t i = first; i < signal.size(); ++i) {
        const double t = static_cast<double>(i - first) / kSoundSampleRate;
        // By 60 ms the noise has passed twelve decay times and the thump five, so the rest would
        // be inaudible.
        if (t > 0.06) {
            break;
        }
        // Unsigned overflow wraps by definition, which this generator relies on. The seed is the
        // caller's, so a second click continues the sequence and gets different noise.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits are mapped to the range from -1 up to, but not including, 1.
        const double noise = static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1;
        const double bright = noise - 0.6 * previousNoise;  // lean towards the treble
        previousNoise = noise;
        const double thump = std::sin(2 * std::numbers::pi * 160 * t) * std::exp(-t / 0.012);
        signal[i] += loudness * (bright * std::exp(-t / 0.005) + 0.5 * thump);
    }
}

std::vector<std::int16_t> ToPcm(const Signal& signal, double peak) {
    // Starts just above zero so that a silent signal is not divided by zero.
    double largest = 1e-9;
    for (double value : signal) {
        largest = std::max(largest, std::abs(value));
    }
    std::vector<std::int16_t> samples(signal.size());
    // 10 ms, or 220 samples, unless the signal is shorter. The last sample is multiplied by 0 and
    // ends exactly on silence.
    const size_t fadeLength = std::min<size_t>(signal.size(), kSoundSampleRate / 100);
    for (size_t i = 0; i < signal.size(); ++i) {
        double value = signal[i] / largest * peak;
        const size_t fromEnd = signal.size() - 1 - i;
        if (fromEnd < fadeLength) {
            value *= static_cast<double>(fromEnd) / fadeLength;  // end on silence, no pop
        }
        // `peak` must not exceed 1, or the value no longer fits 16 bits. A peak of 0.6 puts the
        // loudest sample at about 19660.
        samples[i] = static_cast<std::int16_t>(std::lround(value * 32767));
    }
    return samples;
}

void AppendLe32(QByteArray& bytes, std::uint32_t value) {
    char buffer[4];
    // Writes the low byte first on any host, as WAV requires.
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

void AppendLe16(QByteArray& bytes, std::uint16_t value) {
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

}  // namespace

std::vector<std::int16_t> StartChime() {
    Signal signal = Silence(1.3);
    AddNote(signal, 0.0, 783.99, 0.30);   // G5
    AddNote(signal, 0.26, 1046.5, 0.40);  // C6
    return ToPcm(signal, 0.6);
}

std::vector<std::int16_t> ShutterClick() {
    Signal signal = Silence(0.16);
    std::uint32_t seed = 20240611u;
    AddClick(signal, 0.0, 1.0, seed);
    // Starts after the first click's 60 ms are over, so the two stay distinct.
    AddClick(signal, 0.075, 0.7, seed);
    return ToPcm(signal, 0.7);
}

QByteArray WaveFile(const std::vector<std::int16_t>& samples, int sampleRate) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray bytes;
    bytes.append("RIFF");
    // The RIFF size leaves out the first 8 bytes, hence 36 more header bytes plus the data. The
    // shutter's 3528 samples give 7056 data bytes, 7092 here and a file of 7100 bytes.
    AppendLe32(bytes, 36 + dataBytes);
    bytes.append("WAVE");
    bytes.append("fmt ");
    // Length of the format fields that follow, up to and including the bits per sample.
    AppendLe32(bytes, 16);
    AppendLe16(bytes, 1);  // PCM
    AppendLe16(bytes, 1);  // mono
    AppendLe32(bytes, static_cast<std::uint32_t>(sampleRate));
    AppendLe32(bytes, static_cast<std::uint32_t>(sampleRate * 2));  // bytes per second
    AppendLe16(bytes, 2);                                           // bytes per frame
    AppendLe16(bytes, 16);
    bytes.append("data");
    AppendLe32(bytes, dataBytes);
    for (std::int16_t sample : samples) {
        // The cast keeps the two's-complement bits, so -1 is stored as FF FF.
        AppendLe16(bytes, static_cast<std::uint16_t>(sample));
    }
    return bytes;
}

}  // namespace pictures
