#include "viewport/control/ShutterSound.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef LUCIVUE_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

constexpr size_t kHeaderBytes = 44;

void putLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Two clicks of decaying noise, the shutter opening and closing, around the silence of 8-bit
// PCM (128). Deterministic, so every build ships the same sound.
std::string makeWave()
{
    std::string out;
    out.reserve(kHeaderBytes + ShutterSound::kSampleBytes);
    out += "RIFF";
    putLittleEndian(out, uint32_t(36 + ShutterSound::kSampleBytes), 4);
    out += "WAVEfmt ";
    putLittleEndian(out, 16, 4);                          // format chunk size
    putLittleEndian(out, 1, 2);                           // PCM
    putLittleEndian(out, 1, 2);                           // one channel
    putLittleEndian(out, ShutterSound::kSampleRate, 4);   // samples per second
    putLittleEndian(out, ShutterSound::kSampleRate, 4);   // bytes per second
    putLittleEndian(out, 1, 2);                           // block alignment
    putLittleEndian(out, 8, 2);                           // bits per sample
    out += "data";
    putLittleEndian(out, ShutterSound::kSampleBytes, 4);
    uint32_t noise = 0x2545F491u;
    const int second = ShutterSound::kSampleBytes / 3;
    for (int i = 0; i < ShutterSound::kSampleBytes; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int t = i < second ? i : i - second;
        const double envelope = std::exp(-t / (i < second ? 180.0 : 260.0));
        const double n = (double((noise >> 24) & 0xFF) - 127.5) / 127.5;
        const double tone = std::sin(2.0 * M_PI * 1800.0 * i / ShutterSound::kSampleRate);
        const double v = 128.0 + 110.0 * envelope * (0.7 * n + 0.3 * tone);
        out.push_back(static_cast<char>(static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))))));
    }
    return out;
}

#ifdef LUCIVUE_HAVE_ALSA
// The sound library's own complaints (no card, no server) are not the program's.
void quiet(const char*, int, const char*, int, const char*, ...) {}
#endif

} // namespace

const std::string& ShutterSound::wave()
{
    static const std::string bytes = makeWave();
    return bytes;
}

bool ShutterSound::hasOutput()
{
#ifdef LUCIVUE_HAVE_ALSA
    return true;
#else
    return false;
#endif
}

ShutterSound::~ShutterSound()
{
    stop_ = true;
    std::lock_guard hold(lock_);
    if (player_.joinable())
        player_.join();
}

void ShutterSound::reap()
{
    if (player_.joinable() && !playing_)
        player_.join();
}

void ShutterSound::play()
{
    ++requests_;
    if (!hasOutput())
        return;
    std::lock_guard hold(lock_);
    reap();
    if (player_.joinable())
        return; // the last shutter is still sounding
    playing_ = true;
    try {
        player_ = platform::Thread([this] { run(); });
    } catch (...) {
        playing_ = false; // no thread to be had: silent
    }
}

void ShutterSound::run()
{
#ifdef LUCIVUE_HAVE_ALSA
    static std::once_flag quietOnce;
    std::call_once(quietOnce, [] { snd_lib_error_set_handler(&quiet); });
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPlayLimitMs);
    snd_pcm_t* pcm = nullptr;
    // Not blocking: every wait below is a short sleep that sees the stop flag and the deadline.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0) {
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1, 500000) == 0) {
            const auto* samples = reinterpret_cast<const uint8_t*>(wave().data() + kHeaderBytes);
            snd_pcm_uframes_t left = kSampleBytes;
            while (left > 0 && !stop_ && Clock::now() < deadline) {
                const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples + (kSampleBytes - left), left);
                if (n == -EAGAIN) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                } else if (n < 0) {
                    if (snd_pcm_recover(pcm, int(n), 1) < 0)
                        break;
                } else {
                    left -= snd_pcm_uframes_t(n);
                }
            }
            // Let what was written sound out, within the limit.
            while (!stop_ && Clock::now() < deadline && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
                snd_pcm_sframes_t delay = 0;
                if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }
#endif
    playing_ = false;
}
