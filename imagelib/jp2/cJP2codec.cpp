/*
 * Creates engines by table index and manages the one engine a host owns. Automatic and explicit
 * selection both end in install, which logs the choice, connects the messages, stores the engine
 * and configures it from the host's image description. An engine whose configuration fails stays
 * installed, so callers must look at the result.
 */
#include "jp2/cJP2codec.h"

#include "base/cString.h"
#include "jp2/cJP2codecKDU.h"
#include "jp2/cJP2codecMIL.h"

#include <new>

// The position is the engine index, so the order must agree with kJP2EngineKakadu and
// kJP2EngineMIL. An entry marked available also needs a case in createJP2engine, or selecting it
// ends in "unavailable".
const JP2EngineEntry jp2Engines[kJP2EngineCount] = {
    {"", false},         {"Kakadu", true}, {"MIL", true}, {"Luratech", false},
    {"Pegasus", false},  {"Aware", false}, {"IPP", false},
};

cJP2codec::~cJP2codec() = default;

int cJP2codec::getColourMode()
{
    return 0;
}

void cJP2codec::setColourSpace(int /*value*/) {}

void cJP2codec::setMessageHandler(void* /*context*/, MessageHandler /*handler*/) {}

bool cJP2codec::decodesReduced() const
{
    return false;
}

// An engine that overrides decodesReduced to return true must override this too; here width and
// height are left untouched.
int cJP2codec::decompressReduced(uint8_t* /*dst*/, size_t /*capacity*/, const uint8_t* /*src*/, int /*srcLen*/,
                                 int /*reduction*/, int& /*width*/, int& /*height*/)
{
    return 0;
}

std::unique_ptr<cJP2codec> createJP2engine(int index)
{
    switch (index) {
    case kJP2EngineKakadu:
        return std::unique_ptr<cJP2codec>(new (std::nothrow) cJP2codecKDU());
    case kJP2EngineMIL:
        return std::unique_ptr<cJP2codec>(new (std::nothrow) cJP2codecMIL());
    default:
        return nullptr;
    }
}

namespace {

void logEngine(cJP2engineHost* jp2, int index, const char* what)
{
    char text[128];
    formatText(text, sizeof text, "%d:%s JPEG2000 codec %s", index, jp2Engines[index].name, what);
    jp2->engineLog(text);
}

} // namespace

cJP2engineHost::~cJP2engineHost() = default;

bool cJP2engineHost::configureEngine()
{
    cJP2codec* engine = engine_.get();
    if (!engine)
        return false;
    if (!engine->setTileSize(engineTileWidth(), engineTileHeight()))
        return false;
    if (!engine->setComponents(engineComponents()))
        return false;
    // Components must be set first, because the KDU engine derives its bytes per pixel from them:
    // 16 bits with 1 component give 2 bytes, but with a leftover 3 components they would give 6
    // and be refused.
    if (!engine->setBitsPerComponent(engineBitsPerComponent()))
        return false;
    engine->setQuality(engineQuality());
    return true;
}

bool cJP2engineHost::install(int index, std::unique_ptr<cJP2codec> engine)
{
    engineIndex_ = index;
    logEngine(this, index, "selected");
    // The handler goes in before configuration so that messages from those steps reach it. The
    // engine must not be null here; both callers check.
    engine->setMessageHandler(engineMessageContext(), engineMessageHandler());
    engine_ = std::move(engine);
    return configureEngine();
}

bool cJP2engineHost::ensureEngine()
{
    // An engine already present is kept, whatever its index, and is not configured again.
    if (engine_)
        return true;
    if (!jp2Engines[kJP2EngineKakadu].available)
        return false;
    engineIndex_ = kJP2EngineKakadu;
    std::unique_ptr<cJP2codec> engine = createJP2engine(kJP2EngineKakadu);
    if (!engine) {
        logEngine(this, kJP2EngineKakadu, "unavailable");
        return false;
    }
    return install(kJP2EngineKakadu, std::move(engine));
}

bool selectJP2codec(cJP2engineHost* jp2, int index)
{
    if (!jp2 || index < 1 || index >= kJP2EngineCount || !jp2Engines[index].available)
        return false;
    // The old engine goes before the new one is made, so a failed creation leaves the host without
    // an engine but with the new index.
    jp2->engine_.reset();
    jp2->engineIndex_ = index;
    std::unique_ptr<cJP2codec> engine = createJP2engine(index);
    if (!engine) {
        logEngine(jp2, index, "unavailable");
        return false;
    }
    // A MIL engine whose library is missing or cannot start is installed all the same: its
    // configuration then fails, so a file that asks for it is refused rather than decoded by
    // another engine than the one it was written for.
    return jp2->install(index, std::move(engine));
}
