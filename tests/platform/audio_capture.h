// What the audio drivers played, captured through SDL's disk audio driver:
// the environment for it, waits on the amount of output (never on time
// alone), and measurements of a captured tone.
#pragma once
#include "platform/vekt_log.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace capture {

// Points SDL's audio at a file in dir, the library's log at another and
// sets the library options; both are read again at the next use.
inline void use_disk_audio(const testenv::TempDir& dir, const char* options)
{
    testenv::set_env("SDL_AUDIODRIVER", "disk");
    testenv::set_env("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str());
    testenv::set_env("VEKT_LOGFILE", dir.file("vekt.log").c_str());
    testenv::set_env("VEKT_OPTIONS", options);
    vekt_log_reset();
    vekt_options_reset();
}

inline long long file_size(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

// Waits until the file holds at least bytes; false when it never does
// within a bound far beyond anything the output needs.
inline bool wait_for_size(const std::string& path, long long bytes)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (file_size(path) < bytes) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Captured stereo output, both sides as ints around 0.
struct Capture {
    std::vector<int> left, right;
    int rate = 0;
};

// 8-bit unsigned (bits 8) or 16-bit signed (bits 16) interleaved stereo.
inline Capture decode(const std::string& bytes, int bits, int rate)
{
    Capture c;
    c.rate = rate;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t frame = bits == 8 ? 2 : 4;
    for (size_t i = 0; i + frame <= bytes.size(); i += frame) {
        if (bits == 8) {
            c.left.push_back(int(p[i]) - 128);
            c.right.push_back(int(p[i + 1]) - 128);
        } else {
            int16_t l, r;
            std::memcpy(&l, p + i, 2);
            std::memcpy(&r, p + i + 2, 2);
            c.left.push_back(l);
            c.right.push_back(r);
        }
    }
    return c;
}

struct Tone {
    double frequency = 0;   // from the median distance of rising edges
    double amplitude = 0;   // half the distance of the median high and low levels
};

// Measures a square wave in frames [from, to) of one side.
inline Tone measure(const std::vector<int>& side, int rate, size_t from, size_t to)
{
    Tone t;
    to = std::min(to, side.size());
    if (from + 2 >= to)
        return t;
    std::vector<int> highs, lows;
    std::vector<size_t> edges;
    for (size_t i = from; i < to; i++) {
        (side[i] > 0 ? highs : lows).push_back(side[i]);
        if (i > from && side[i - 1] <= 0 && side[i] > 0)
            edges.push_back(i);
    }
    if (edges.size() < 3 || highs.empty() || lows.empty())
        return t;
    std::vector<size_t> gaps;
    for (size_t i = 1; i < edges.size(); i++)
        gaps.push_back(edges[i] - edges[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    std::nth_element(highs.begin(), highs.begin() + highs.size() / 2, highs.end());
    std::nth_element(lows.begin(), lows.begin() + lows.size() / 2, lows.end());
    t.frequency = double(rate) / double(gaps[gaps.size() / 2]);
    t.amplitude = (highs[highs.size() / 2] - lows[lows.size() / 2]) / 2.0;
    return t;
}

// A square wave of period samples: half at 128 + swing, half at 128 - swing.
inline std::vector<unsigned char> square(size_t length, size_t period, int swing)
{
    std::vector<unsigned char> data(length);
    for (size_t i = 0; i < length; i++)
        data[i] = static_cast<unsigned char>(i % period < period / 2 ? 128 + swing : 128 - swing);
    return data;
}

inline bool log_has(const testenv::TempDir& dir, const std::string& text)
{
    return testenv::read_file(dir.file("vekt.log")).find(text) != std::string::npos;
}

}  // namespace capture
