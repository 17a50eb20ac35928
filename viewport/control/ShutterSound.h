#pragma once
// The short shutter sound of a snapshot: a RIFF WAVE of 8-bit mono PCM at 11025 samples per
// second, made by the program itself, played on a thread of its own through the sound system's
// default output. Where there is no sound output (or the build has none) it stays silent; it
// never blocks its caller and never fails a snapshot.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Thread.h"

class ShutterSound {
public:
    static constexpr int kSampleRate = 11025;
    static constexpr int kSampleBytes = 5480;
    // The longest a playing sound waits for the output before it gives up.
    static constexpr int kPlayLimitMs = 2000;

    ShutterSound() = default;
    // Stops a sound still playing and waits for its thread (a few milliseconds).
    ~ShutterSound();
    ShutterSound(const ShutterSound&) = delete;
    ShutterSound& operator=(const ShutterSound&) = delete;

    // Starts the sound and returns at once; a sound still playing is not started again.
    void play();
    // How often play was asked for.
    int requests() const { return requests_.load(); }
    // Whether this build can reach a sound output at all.
    static bool hasOutput();

    // The sound as a WAVE file.
    static const std::string& wave();

private:
    void run();
    // Joins a thread whose sound has ended.
    void reap();

    std::mutex lock_;
    platform::Thread player_;
    std::atomic<bool> playing_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
};
