// Server-side algorithm runs of the image access client: the server starts a run on the open
// image, and a status-check thread polls it on a connection and image file of its own, telling
// the algorithm callback whenever the status or the progress changed, until the run ends. Also
// the thin forwarders to the open image's other server calls.
//
// Sharing with the owner's thread: a slot's run fields are written by the owner only while no
// thread holds the slot (`active` clear); the thread works on its slot, its own connection,
// image file and a copy of the owner's credentials. The owner interrupts a thread's connection
// (under the slot's hand-over lock) before it stops the thread, so a poll in progress ends at
// once.
#include "client/cKov.h"

#include "file/cImageFile.h"
#include "remote/cRemoteConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace {

constexpr uint32_t kSleepStepMs = 20;

// The log callback of a status-check thread's own messenger: hands each line on to the owner's
// messenger (whose log callback may be called from any thread).
void forwardLog(void* argument, const char* format, ...)
{
    auto* owner = static_cast<cMessenger*>(argument);
    if (!owner || !format)
        return;
    char line[cMessenger::kMaxText + 1];
    va_list args;
    va_start(args, format);
    const char* text = owner->vformatForwarded(line, format, args);
    va_end(args);
    owner->log("%s", text);
}

} // namespace

void cKov::SetAlgorithmCallback(void* data, AlgorithmCallback function)
{
    auto target = std::make_shared<AlgorithmTarget>();
    target->function = function;
    target->data = function ? data : nullptr;
    algorithmTarget.store(std::move(target));
}

bool cKov::RunAlgorithm(const char* macro, int inputLayer, int markup, int& jobNumber,
                        const char* macroXml, int outputLayer, int preprocess)
{
    jobNumber = 0;
    if (!imageFile || !connection)
        return false;
    if (!imageFile->runAlgorithm(context, macro ? macro : "", inputLayer, markup, jobNumber, macroXml,
                                 outputLayer, preprocess))
        return false;
    const std::shared_ptr<const AlgorithmTarget> target = algorithmTarget.load();
    if (!target || !target->function)
        return true; // nobody to tell: no polling

    AlgorithmCheckSlot* free = nullptr;
    for (AlgorithmCheckSlot& slot : algorithmSlots) {
        if (!slot.active && !slot.thread.isRunning()) {
            free = &slot;
            break;
        }
    }
    if (!free) {
        if (context.messenger.logging())
            logLine("Too many concurrent algorithm check threads (%d/%d)", runningAlgorithmChecks.load(),
                    kAlgorithmCheckSlots);
        return true; // the run goes on at the server, unwatched
    }

    AlgorithmCheckSlot& slot = *free;
    slot.owner = this;
    slot.macro = macro ? macro : "";
    slot.inputLayer = inputLayer;
    slot.outputLayer = outputLayer;
    slot.lastStatus = 0;
    slot.lastProgress = 0;
    slot.jobNumber = jobNumber;
    slot.cancel = false;
    slot.imageFile.reset();
    // Requests of the thread carry a copy of the owner's credentials, never the owner's texts,
    // which the owner may replace while the thread runs.
    slot.context = makeWorkerContext();
    if (context.messenger.logging())
        slot.context->messenger.setLogCallback(&context.messenger, &forwardLog);
    {
        std::lock_guard<std::mutex> guard(slot.handOver);
        // The copy starts with a closed socket of its own; the thread connects it.
        slot.connection = std::make_unique<cRemoteConnection>(*connection);
    }
    slot.thread.setLogFunction([this](const std::string& line) {
        if (context.messenger.logging())
            logLine("%s", line.c_str());
    });

    slot.active = true;
    ++runningAlgorithmChecks;
    errno = 0;
    const bool started = slot.thread.start(
        [this, &slot](const cThread::StopToken& stop) { return algorithmCheckThread(slot, stop); });
    if (!started) {
        const int error = errno;
        --runningAlgorithmChecks;
        {
            std::lock_guard<std::mutex> guard(slot.handOver);
            slot.connection.reset();
        }
        slot.context.reset();
        slot.active = false;
        if (context.messenger.logging())
            logLine("Algorithm check thread create failed, error = %d", error);
    }
    return true;
}

bool cKov::algorithmCheckEnded(const AlgorithmCheckSlot& slot, const cThread::StopToken& stop) const
{
    return slot.cancel.load() || stop.stopRequested();
}

int32_t cKov::algorithmCheckThread(AlgorithmCheckSlot& slot, const cThread::StopToken& stop)
{
    cClientContext& own = *slot.context;
    cRemoteConnection* remote = slot.connection.get();
    // After an interrupt the connect fails at once.
    if (remote && !algorithmCheckEnded(slot, stop) && remote->connect(own)) {
        slot.imageFile = cImageFile::create(remote);
        if (slot.imageFile && !algorithmCheckEnded(slot, stop) && slot.imageFile->open(own, true)) {
            // The first poll comes at once.
            while (!algorithmCheckEnded(slot, stop)) {
                int16_t status = 0;
                int16_t progress = 0;
                int outputLayer = 0;
                copyCredentials(own); // a new login replaces them while the run goes on
                if (!slot.imageFile->getAlgorithmStatus(own, slot.jobNumber, status, progress, outputLayer)) {
                    // A poll cut short by a stop is no failure of the run.
                    if (!algorithmCheckEnded(slot, stop) && context.messenger.logging())
                        logLine("getAlgorithmStatus failed: %d", slot.jobNumber);
                    break;
                }
                if (algorithmCheckEnded(slot, stop))
                    break; // nothing is told after a stop
                if (status != slot.lastStatus || progress != slot.lastProgress) {
                    slot.lastStatus = status;
                    slot.lastProgress = progress;
                    const std::shared_ptr<const AlgorithmTarget> target = algorithmTarget.load();
                    if (target && target->function)
                        target->function(target->data, slot.macro.c_str(), slot.inputLayer, status, progress,
                                         outputLayer);
                    if (status < 0 || status > 1)
                        break;
                }
                const uint32_t wait = algorithmPollMs.load();
                for (uint32_t slept = 0; slept < wait && !algorithmCheckEnded(slot, stop); slept += kSleepStepMs)
                    cThread::sleep(std::min(kSleepStepMs, wait - slept));
            }
        }
    }
    // The image file refers to the connection: it goes first.
    slot.imageFile.reset();
    std::unique_ptr<cRemoteConnection> leaving;
    {
        std::lock_guard<std::mutex> guard(slot.handOver);
        leaving = std::move(slot.connection);
    }
    leaving.reset();
    slot.context.reset();
    --runningAlgorithmChecks;
    slot.active = false;
    return 0;
}

void cKov::stopAlgorithmCheckThreads()
{
    // Every thread is told first and its poll interrupted, so they all end together.
    for (AlgorithmCheckSlot& slot : algorithmSlots) {
        slot.cancel = true;
        std::lock_guard<std::mutex> guard(slot.handOver);
        if (slot.connection)
            slot.connection->interrupt();
    }
    for (size_t i = 0; i < algorithmSlots.size(); ++i) {
        if (!algorithmSlots[i].thread.stop() && context.messenger.logging())
            logLine("Algorithm check thread %d did not stop in time", static_cast<int>(i));
    }
}

// ---- Forwarders ----

std::optional<std::string> cKov::GetAnnotations()
{
    return imageFile ? imageFile->getAnnotations(context) : std::nullopt;
}

std::optional<std::string> cKov::GetAnnotations2()
{
    return imageFile ? imageFile->getAnnotations2(context) : std::nullopt;
}

int cKov::PutAnnotations(const char* document)
{
    return imageFile && imageFile->putAnnotations(context, document ? document : "") ? 1 : 0;
}

int cKov::GetAlgorithmStatus(int jobNumber, int16_t& status, int16_t& progress, int& outputLayer)
{
    return imageFile && imageFile->getAlgorithmStatus(context, jobNumber, status, progress, outputLayer) ? 1 : 0;
}

std::optional<std::string> cKov::GetMacroInfo(const char* macroName)
{
    return imageFile ? imageFile->getMacroInfo(context, macroName ? macroName : "") : std::nullopt;
}

std::optional<std::string> cKov::DoDBCall(const char* method, const char* inputXml)
{
    return imageFile ? imageFile->doDBCall(context, method, inputXml) : std::nullopt;
}

std::optional<std::string> cKov::ResetMacroList()
{
    return imageFile ? imageFile->resetMacroList(context) : std::nullopt;
}

std::optional<std::string> cKov::GetAccessLevel()
{
    return imageFile ? imageFile->getAccessLevel(context) : std::nullopt;
}

int cKov::GetQuorvelPlus()
{
    return imageFile ? imageFile->getQuorvelPlus(context) : 0;
}
