#pragma once
// The two short sounds of the stations, synthesised so they can be remade:
// 16-bit PCM, mono, 22050 samples per second.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace pictures {

constexpr int kSoundSampleRate = 22050;

// Two-note chime played when the station starts.
std::vector<std::int16_t> StartChime();
// Camera shutter click played when a photo is taken.
std::vector<std::int16_t> ShutterClick();

// A complete WAV file (RIFF, PCM format 1, one channel, 16 bits) of `samples`.
QByteArray WaveFile(const std::vector<std::int16_t>& samples, int sampleRate = kSoundSampleRate);

}  // namespace pictures
