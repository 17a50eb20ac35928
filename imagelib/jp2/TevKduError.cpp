/*
 * Collects a codec's error messages in a fixed buffer: attach registers onError with this object
 * as its context, and onError trims each message and appends it through put_text until start
 * empties the text.
 */
#include "jp2/TevKduError.h"

#include <algorithm>
#include <cstring>

#include <openjpeg.h>

namespace {
void ignoreMessage(const char*, void*) {}
} // namespace

void TevKduError::start()
{
    length_ = 0;
    text_[0] = '\0';
}

void TevKduError::put_text(const char* text)
{
    if (!text)
        return;
    // length_ never exceeds kMaxText, so this cannot wrap. Text beyond the room is cut: at length
    // 1020, only 4 more characters fit.
    const size_t room = kMaxText - length_;
    const size_t n = std::min(std::strlen(text), room);
    std::memcpy(text_ + length_, text, n);
    length_ += n;
    text_[length_] = '\0';
}

void TevKduError::flush(bool /*endOfMessage*/) {}

void TevKduError::attach(opj_codec_t* codec)
{
    if (!codec)
        return;
    opj_set_error_handler(codec, &TevKduError::onError, this);
    opj_set_warning_handler(codec, &ignoreMessage, nullptr);
    opj_set_info_handler(codec, &ignoreMessage, nullptr);
}

void TevKduError::onError(const char* message, void* sink)
{
    auto* self = static_cast<TevKduError*>(sink);
    if (!self || !message)
        return;
    if (self->length_ > 0)
        self->put_text("; ");
    // OpenJPEG ends its messages with a newline; the reports are single lines.
    size_t n = std::strlen(message);
    while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r'))
        --n;
    // The trimmed copy is needed because put_text expects a terminated string.
    char line[kMaxText + 1];
    n = std::min(n, kMaxText);
    std::memcpy(line, message, n);
    line[n] = '\0';
    self->put_text(line);
    self->flush(true);
}
