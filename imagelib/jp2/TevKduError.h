#pragma once
// The error sink of the JPEG 2000 wrapper: gathers the text of one coding library error so
// that the wrapper operation that called the library can report it. OpenJPEG delivers its
// messages per codec through callbacks (see attach), so each wrapper object owns its sink and
// no process-wide handler is involved.
#include <cstddef>

#include <openjpeg.h>

class TevKduError {
public:
    static constexpr size_t kMaxText = 1024;

    TevKduError() = default;

    // Empties the text: the start of a message.
    void start();
    // Appends 8-bit text, at most up to kMaxText characters in all.
    void put_text(const char* text);
    // Ends a message. Kept for the shape of the error sink; nothing is thrown, the failing
    // library call returns false instead.
    void flush(bool endOfMessage);

    const char* text() const { return text_; }
    bool empty() const { return length_ == 0; }

    // Routes the codec's error messages into this sink (each one appended, "; " between
    // two) and drops its warnings and information lines. The sink must outlive the codec.
    void attach(opj_codec_t* codec);

private:
    static void onError(const char* message, void* sink);

    char text_[kMaxText + 1] = {};
    size_t length_ = 0;
};
