// Display adjustments the image clients apply while they compose a view (gamma tables, false
// colour, the 5 x 5 filter, colour management), the cache and memory figures, and DoLog.
// Every adjustment put composes the whole view anew at the next paint.
#include "viewport/control/CViewportCtrl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "client/cImageFileCache.h"
#include "imagelib/client/cKov.h"

namespace {

using Table = std::array<uint8_t, 256>;

// Held in 64 bits so that a budget times this unit cannot overflow: even 2147483647 MiB is only
// about 2^51 bytes.
constexpr int64_t kMiB = 1048576;

// Entry i holds i, so a channel with this table passes unchanged. It is both the fallback for a
// channel not given and the base a short table is laid over.
Table identity()
{
    Table t;
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
}

// A table from its bytes; none when no bytes were given. A short text fills only the entries
// it has: the others keep their identity values.
std::optional<Table> tableOf(const QByteArray& bytes)
{
    // Null and empty differ here: a null array yields no table and leaves the fallback to the
    // caller, while an empty one that is not null yields the full identity table.
    if (bytes.isNull())
        return std::nullopt;
    Table t = identity();
    // The copy stops at 256 bytes, so surplus input is ignored. With 3 bytes given, entries 0 to 2
    // are replaced and 3 to 255 keep their own index.
    std::memcpy(t.data(), bytes.constData(), std::min<size_t>(static_cast<size_t>(bytes.size()), t.size()));
    return t;
}

// Gamma texts carry one byte per character.
QByteArray bytesOf(const QString& text)
{
    // Null has to stay null, because tableOf takes it as the sign that the channel was not given.
    // Characters above U+00FF have no Latin-1 byte, so a text should keep to 0 to 255.
    return text.isNull() ? QByteArray() : text.toLatin1();
}

QString textOf(const Table& t)
{
    // The length is passed because a table may hold zero bytes; the identity table starts with
    // one, and a conversion that stops at a terminator would return nothing. The text has 256
    // characters whatever the entries are.
    return QString::fromLatin1(reinterpret_cast<const char*>(t.data()), static_cast<qsizetype>(t.size()));
}

Table clientTable(const cKov& client, int channel)
{
    Table t;
    for (int i = 0; i < 256; ++i) {
        // Channel 0 is red, 1 is green and any other number is blue, the order in which SetGamma
        // takes its tables.
        const int v = channel == 0 ? client.GetGamma(i) : channel == 1 ? client.GetGammaTableG(i) : client.GetGammaTableB(i);
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return t;
}

int32_t clampTo32(int64_t value)
{
    // Counters beyond the 32-bit range stick at its end instead of wrapping to a negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t mebibytes(uint64_t bytes)
{
    // The division rounds down: 1572864 bytes (1.5 MiB) read as 1, and less than 1 MiB reads as 0.
    return clampTo32(static_cast<int64_t>(std::min<uint64_t>(bytes / kMiB, std::numeric_limits<int32_t>::max())));
}

// The handle that stands for the shared cache; 0 stands for none.
constexpr int32_t kSharedCacheHandle = 1;

} // namespace

// ---- Gamma ----

void CViewportCtrl::SetGamma(const QString& R, const QString& G, const QString& B)
{
    SetGammaBytes(bytesOf(R), bytesOf(G), bytesOf(B));
}

void CViewportCtrl::SetGammaBytes(const QByteArray& R, const QByteArray& G, const QByteArray& B)
{
    // A null channel goes back to identity, not to the table it had: giving red alone resets green
    // and blue on the main client.
    const Table red = tableOf(R).value_or(identity());
    const Table green = tableOf(G).value_or(identity());
    const Table blue = tableOf(B).value_or(identity());
    mainClient_->SetGamma(red.data(), green.data(), blue.data());
    // This has to follow the main client's SetGamma, since a null channel of the overlay is read
    // back from the main client's tables.
    if (overlayFollowsMainGamma_)
        SetOverlayGammaBytes(R, G, B);
    invalidateViewBuffer();
    invalidateAll();
}

QString CViewportCtrl::GetGammaR() const
{
    return textOf(clientTable(*mainClient_, 0));
}

QString CViewportCtrl::GetGammaG() const
{
    return textOf(clientTable(*mainClient_, 1));
}

QString CViewportCtrl::GetGammaB() const
{
    return textOf(clientTable(*mainClient_, 2));
}

void CViewportCtrl::SetOverlayGamma(const QString& R, const QString& G, const QString& B)
{
    SetOverlayGammaBytes(bytesOf(R), bytesOf(G), bytesOf(B));
}

void CViewportCtrl::SetOverlayGammaBytes(const QByteArray& R, const QByteArray& G, const QByteArray& B)
{
    const QByteArray* given[3] = {&R, &G, &B};
    for (int c = 0; c < 3; ++c) {
        // A channel without a table of its own takes the main client's current one.
        const Table t = tableOf(*given[c]).value_or(clientTable(*mainClient_, c));
        // Each row of overlayGamma_ must have room for the 256 bytes copied here.
        std::memcpy(overlayGamma_[c], t.data(), t.size());
    }
    overlayClient_->SetGamma(overlayGamma_[0], overlayGamma_[1], overlayGamma_[2]);
    overlayFollowsMainGamma_ = R.isNull() && G.isNull() && B.isNull();
    invalidateViewBuffer();
    invalidateAll();
}

QString CViewportCtrl::GetOverlayGammaR() const
{
    return textOf(clientTable(*overlayClient_, 0));
}

QString CViewportCtrl::GetOverlayGammaG() const
{
    return textOf(clientTable(*overlayClient_, 1));
}

QString CViewportCtrl::GetOverlayGammaB() const
{
    return textOf(clientTable(*overlayClient_, 2));
}

// ---- False colour, colour management ----

bool CViewportCtrl::FalseColor() const
{
    return mainClient_->GetFalseColor();
}

void CViewportCtrl::setFalseColor(bool value)
{
    mainClient_->SetFalseColor(value);
    // A repaint alone would not show the change: OnDraw reuses a valid buffer whose region has not
    // moved, and would blit the pixels fetched before it.
    invalidateViewBuffer();
    invalidateAll();
}

int32_t CViewportCtrl::FalseHue() const
{
    return mainClient_->GetFalseHue();
}

void CViewportCtrl::setFalseHue(int32_t value)
{
    mainClient_->SetFalseHue(value);
    invalidateViewBuffer();
    invalidateAll();
}

bool CViewportCtrl::ICM() const
{
    return mainClient_->GetICM();
}

void CViewportCtrl::setICM(bool value)
{
    mainClient_->SetICM(value);
    // Both clients get the same value, so the getter can answer from the main one. layOverlay also
    // reads the main client's setting to decide whether its fetch waits.
    overlayClient_->SetICM(value);
    invalidateViewBuffer();
    invalidateAll();
}

QString CViewportCtrl::SourceProfileName() const
{
    const std::optional<cString> name = mainClient_->GetSourceProfileName();
    // Without a source profile the result is a null string.
    return name ? QString::fromUtf8(name->c_str()) : QString();
}

bool CViewportCtrl::SetTargetProfilePath(const QString& path)
{
    const std::string p = path.toStdString();
    // Only the main client's answer is returned; the overlay's is dropped. The view is composed
    // anew even when the path was refused.
    const bool ok = mainClient_->SetTargetProfilePath(0, p.c_str());
    overlayClient_->SetTargetProfilePath(0, p.c_str());
    invalidateViewBuffer();
    invalidateAll();
    return ok;
}

// ---- Filter (main client only) ----

bool CViewportCtrl::Filter() const
{
    return mainClient_->GetFilter();
}

void CViewportCtrl::setFilter(bool value)
{
    mainClient_->SetFilter(value);
    invalidateViewBuffer();
    invalidateAll();
}

int16_t CViewportCtrl::FilterType() const
{
    return static_cast<int16_t>(mainClient_->GetFilterType());
}

void CViewportCtrl::setFilterType(int16_t value)
{
    mainClient_->SetFilterType(value);
    invalidateViewBuffer();
    invalidateAll();
}

int16_t CViewportCtrl::FilterScale() const
{
    return mainClient_->GetFilterScale();
}

void CViewportCtrl::setFilterScale(int16_t value)
{
    mainClient_->SetFilterScale(value);
    invalidateViewBuffer();
    invalidateAll();
}

int16_t CViewportCtrl::FilterOffset() const
{
    return mainClient_->GetFilterOffset();
}

void CViewportCtrl::setFilterOffset(int16_t value)
{
    mainClient_->SetFilterOffset(value);
    invalidateViewBuffer();
    invalidateAll();
}

int16_t CViewportCtrl::FilterMatrix(int16_t X, int16_t Y) const
{
    return static_cast<int16_t>(mainClient_->GetFilterMatrix(X, Y));
}

void CViewportCtrl::setFilterMatrix(int16_t X, int16_t Y, int16_t value)
{
    mainClient_->SetFilterMatrix(X, Y, value);
    invalidateViewBuffer();
    invalidateAll();
}

// ---- Cache and memory figures ----

int32_t CViewportCtrl::CacheMemory() const
{
    const int64_t limit = mainClient_->GetCacheStats().configuredLimit;
    // The sign is tested before the cast, because a negative limit turned unsigned would read as a
    // huge budget.
    return limit > 0 ? mebibytes(static_cast<uint64_t>(limit)) : 0;
}

void CViewportCtrl::setCacheMemory(int32_t value)
{
    // Counted in 64 bits: budgets of 4 GiB and more stay what was asked. A negative budget
    // means nothing.
    if (value < 0)
        return;
    // Widening before the multiplication matters: 4096 gives 4294967296 bytes, which 32 bits
    // cannot hold. A value of 0 is passed on as it is.
    mainClient_->SetCacheMemory(0, static_cast<int64_t>(value) * kMiB);
}

int32_t CViewportCtrl::CacheMax() const
{
    // This is the blockLimit figure, whereas CacheMemory reports configuredLimit, so the two need
    // not agree.
    return mebibytes(mainClient_->GetCacheStats().blockLimit);
}

int32_t CViewportCtrl::CacheUsed() const
{
    return mebibytes(mainClient_->GetCacheStats().blockUsedBytes);
}

int32_t CViewportCtrl::CacheUsedHWM() const
{
    return mebibytes(mainClient_->GetCacheStats().blockHighWaterBytes);
}

int32_t CViewportCtrl::CacheBuffers() const
{
    // A number of blocks, not of bytes, so it is clamped but not scaled to MiB.
    return clampTo32(mainClient_->GetCacheStats().blocksInUse);
}

int32_t CViewportCtrl::CacheBuffersHWM() const
{
    return clampTo32(mainClient_->GetCacheStats().blockHighWater);
}

int32_t CViewportCtrl::CacheSearches() const
{
    return clampTo32(mainClient_->GetCacheStats().searches);
}

int32_t CViewportCtrl::CacheHits() const
{
    return clampTo32(mainClient_->GetCacheStats().hits);
}

int32_t CViewportCtrl::CacheTotalMem() const
{
    return mebibytes(mainClient_->GetCacheStats().totalPhysical);
}

int32_t CViewportCtrl::CacheAvailMem() const
{
    return mebibytes(mainClient_->GetCacheStats().availablePhysical);
}

bool CViewportCtrl::CacheMRU() const
{
    return mainClient_->GetCacheMRU();
}

void CViewportCtrl::setCacheMRU(bool value)
{
    mainClient_->SetCacheMRU(value);
    // Set on both clients, so reading it from the main client answers for both. Nothing is
    // invalidated, unlike in the display adjustments.
    overlayClient_->SetCacheMRU(value);
}

int32_t CViewportCtrl::Cachep() const
{
    // The interface carries 32 bits, too few for a 64-bit pointer, so a fixed number says that the
    // cache exists and cacheFromHandle turns it back into the object.
    return sharedCache() ? kSharedCacheHandle : 0;
}

cImageFileCache* CViewportCtrl::cacheFromHandle(int32_t handle)
{
    // Callers must expect null even for the right handle, as there may be no shared cache at the
    // time.
    return handle == kSharedCacheHandle ? sharedCache() : nullptr;
}

// ---- Log ----

void CViewportCtrl::DoLog(const QString& message)
{
    // The message is passed as an argument and not as the format, so a per cent sign in it stays
    // plain text.
    if (log_)
        LogPrintf("%s", message.toUtf8().constData());
}
