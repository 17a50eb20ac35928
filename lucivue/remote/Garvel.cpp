#include "remote/Garvel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include <openjpeg.h>

#include "client/cKov.h"
#include "output/cPem.h"
#include "platform/Thread.h"
#include "platform/ui/ServedWait.h"

namespace fs = std::filesystem;

namespace remote {

namespace {

constexpr int16_t kErrorNotOpen = 1001;
constexpr int16_t kErrorPath = 1009;
constexpr int16_t kErrorJob = 1030;
// How long the writer's end waits for a stopped job. Its reads are cut by the stop, so it ends
// with the work in hand, whatever its image server does.
constexpr auto kStoppedJobWait = std::chrono::milliseconds(2000);

bool writable(int16_t type)
{
    switch (type) {
    case Garvel::kTiffNone:
    case Garvel::kTiffLzw:
    case Garvel::kKvdJpeg:
    case Garvel::kKvdJpeg2000Shown:
    case Garvel::kKvdJpeg2000:
    case Garvel::kJpeg:
    case Garvel::kPtm:
    case Garvel::kJp2:
        return true;
    default:
        return false;
    }
}

bool jpegLike(int16_t type)
{
    return type == Garvel::kKvdJpeg || type == Garvel::kJpeg || type == Garvel::kPtm;
}

std::string local8(const QString& text)
{
    return text.toStdString();
}

} // namespace

// One job and its thread. The thread holds the job (and so the compressor and the client it
// reads through); it touches the writer only under `lock` while no stop has been asked for, so
// that a stopped job can end on its own after the writer has moved on or gone.
struct Garvel::Job {
    std::shared_ptr<cKov> client;
    std::shared_ptr<cPem> pem;
    QString output;
    std::mutex lock;
    std::condition_variable wake;
    bool stopRequested = false;
    bool ended = false; // under `lock`
    platform::Thread thread;
};

Garvel::Garvel() = default;

Garvel::~Garvel()
{
    callOffOpen(OpenEnd::Gone);
    StopJob();
    CloseInput();
    awaitStoppedJobs();
}

// ---- settings --------------------------------------------------------------------------------

void Garvel::setQuality(int16_t quality)
{
    if (quality >= 1 && quality <= 100)
        quality_ = quality;
}

void Garvel::setCompressionType(int16_t type)
{
    if (busy_ || !writable(type))
        return;
    type_ = type == kKvdJpeg2000Shown ? int16_t(kKvdJpeg2000) : type;
    if (type_ == kJpeg)
        writeThumbnail_ = false;
    if (!outputFile_.isEmpty())
        outputFile_ = withTypeExtension(outputFile_);
}

void Garvel::setOutputWidth(double width)
{
    if (!std::isfinite(width) || width < 1 || width > 1e9)
        return;
    outputWidth_ = static_cast<int32_t>(std::lround(width));
    if (keepAspect_ && regionWidth_ > 0)
        outputHeight_ = std::max<int32_t>(1, static_cast<int32_t>(double(outputWidth_) / regionWidth_ * regionHeight_));
}

void Garvel::setOutputHeight(double height)
{
    if (!std::isfinite(height) || height < 1 || height > 1e9)
        return;
    outputHeight_ = static_cast<int32_t>(std::lround(height));
    if (keepAspect_ && regionHeight_ > 0)
        outputWidth_ = std::max<int32_t>(1, static_cast<int32_t>(double(outputHeight_) / regionHeight_ * regionWidth_));
}

void Garvel::setWriteThumbnail(bool on)
{
    writeThumbnail_ = on && type_ != kJpeg;
}

void Garvel::setTileWidth(int32_t width)
{
    if (width >= 0)
        tileWidth_ = width;
}

void Garvel::setTileHeight(int32_t height)
{
    if (height >= 0)
        tileHeight_ = height;
}

void Garvel::setKeepAspect(bool on)
{
    keepAspect_ = on;
    if (on)
        setOutputWidth(outputWidth_);
}

void Garvel::resetOutputSize()
{
    outputWidth_ = regionWidth_;
    outputHeight_ = regionHeight_;
}

// The region stays inside the input: a side that would leave it is cut.
void Garvel::setRegionLeft(int32_t left)
{
    regionLeft_ = std::clamp(left, 0, std::max(0, inputWidth_ - 1));
    regionWidth_ = std::min(regionWidth_, inputWidth_ - regionLeft_);
    resetOutputSize();
}

void Garvel::setRegionTop(int32_t top)
{
    regionTop_ = std::clamp(top, 0, std::max(0, inputHeight_ - 1));
    regionHeight_ = std::min(regionHeight_, inputHeight_ - regionTop_);
    resetOutputSize();
}

void Garvel::setRegionWidth(int32_t width)
{
    regionWidth_ = std::clamp(width, 1, std::max(1, inputWidth_ - regionLeft_));
    resetOutputSize();
}

void Garvel::setRegionHeight(int32_t height)
{
    regionHeight_ = std::clamp(height, 1, std::max(1, inputHeight_ - regionTop_));
    resetOutputSize();
}

void Garvel::setOutputTransform(int32_t code)
{
    if (code >= 0 && code <= 7)
        transform_ = code;
}

void Garvel::setOutputBitsPerSample(int32_t bits)
{
    if (bits == 8 || bits == inputBits_)
        outputBits_ = bits;
}

void Garvel::setOutputSamplesPerPixel(int32_t samples)
{
    if (samples == 3 || samples == inputSamples_)
        outputSamples_ = samples;
}

// ---- the input -------------------------------------------------------------------------------

void Garvel::callOffOpen(OpenEnd end)
{
    if (!opening_)
        return;
    *openEnd_ = end;
    opening_->CancelOpen();
    opening_ = nullptr;
    openEnd_ = nullptr;
}

// An image server may hold its replies: the application's thread keeps serving its events
// meanwhile. False, with `end` Gone and the writer left alone, when the served events ended it
// or opened another input; the open's own thread uses only what its caller's frame holds.
bool Garvel::openClient(cKov& client, const std::string& path, OpenEnd& end)
{
    if (!ui::onApplicationThread())
        return client.OpenFile(path.c_str(), 1);
    bool opened = false;
    std::atomic<bool> finished{false};
    opening_ = &client;
    openEnd_ = &end;
    platform::Thread reader([&client, &path, &opened, &finished] {
        opened = client.OpenFile(path.c_str(), 1);
        finished = true;
    });
    ui::serveEventsUntil([&finished] { return finished.load(); });
    reader.join();
    if (end == OpenEnd::Gone)
        return false;
    opening_ = nullptr;
    openEnd_ = nullptr;
    return opened && end == OpenEnd::Waiting;
}

bool Garvel::OpenInput(const QString& path)
{
    callOffOpen(OpenEnd::Gone);
    StopJob();
    CloseInput();
    ClearError();
    auto client = std::make_unique<cKov>(0, 0);
    if (!authToken_.isEmpty())
        client->SetAuthtok(local8(authToken_).c_str());
    if (!userid_.isEmpty())
        client->SetUserid(local8(userid_).c_str());
    if (!password_.isEmpty())
        client->SetPassword(local8(password_).c_str());
    password_.clear();
    const QString given = path; // the served events may end what `path` refers to
    const std::string served = local8(given);
    OpenEnd end = OpenEnd::Waiting;
    if (given.isEmpty() || !openClient(*client, served, end)) {
        if (end == OpenEnd::Gone)
            return false;
        const cString text = client->GetLastError();
        const int code = client->GetLastErrorCode();
        setError(code != 0 ? static_cast<int16_t>(code) : kErrorNotOpen,
                 text.c_str() && *text.c_str() ? QString::fromUtf8(text.c_str())
                                               : QStringLiteral("Cannot open %1").arg(given));
        return false;
    }
    client_ = std::move(client);
    inputFile_ = given;
    inputWidth_ = client_->GetImageWidth();
    inputHeight_ = client_->GetImageHeight();
    inputBits_ = std::max(1, client_->GetImageBitDepth());
    inputSamples_ = std::max(1, client_->GetImageChannels());
    inputFused_ = client_->IsFused();
    hasLabel_ = client_->HasLabel();
    hasMacro_ = client_->HasMacro();
    hasThumbnail_ = client_->HasThumbnail();
    regionLeft_ = regionTop_ = 0;
    regionWidth_ = inputWidth_;
    regionHeight_ = inputHeight_;
    resetOutputSize();
    writeThumbnail_ = hasThumbnail_ && type_ != kJpeg;
    writeLabel_ = hasLabel_;
    writeMacro_ = hasMacro_;
    const char* title = client_->GetImageTitle();
    description_ = title && *title ? QString::fromUtf8(title) : QString::fromStdString(fs::path(served).stem().string());
    return true;
}

void Garvel::CloseInput()
{
    callOffOpen(OpenEnd::Closed);
    StopJob();
    pem_.reset();
    client_.reset();
    inputFile_.clear();
    inputWidth_ = inputHeight_ = 0;
    hasLabel_ = hasMacro_ = hasThumbnail_ = false;
    inputFused_ = false;
}

// ---- the output ------------------------------------------------------------------------------

QString Garvel::extensionOf(int16_t type, bool fusedSet)
{
    if (fusedSet)
        return QStringLiteral(".kzq");
    switch (type) {
    case kTiffNone:
    case kTiffLzw:
        return QStringLiteral(".tif");
    case kJpeg:
        return QStringLiteral(".jpg");
    case kJp2:
        return QStringLiteral(".jp2");
    case kPtm:
        return {};
    default:
        return QStringLiteral(".kvd");
    }
}

QString Garvel::removeInvalidFileNameChars(const QString& name)
{
    static const QString invalid = QStringLiteral("\\/:*?\"<>|");
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || invalid.contains(c))
            continue;
        out += c;
    }
    return out;
}

QString Garvel::withTypeExtension(const QString& path) const
{
    fs::path p(local8(path));
    const std::string ext = local8(extensionOf(type_, inputFused_ && !rgbOutput()));
    if (p.has_extension()) {
        const std::string old = p.extension().string();
        static const char* known[] = {".kvd", ".tif", ".tiff", ".jpg", ".jp2", ".kzq", ".ini"};
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || strcasecmp(old.c_str(), k) == 0;
        if (isKnown)
            p.replace_extension();
    }
    return QString::fromStdString(p.string() + ext);
}

bool Garvel::SetOutputFile(const QString& path)
{
    ClearError();
    if (path.isEmpty()) {
        setError(kErrorPath, QStringLiteral("Output path error: %1").arg(path));
        return false;
    }
    QString full = withTypeExtension(path);
    const fs::path p(local8(full));
    std::error_code ec;
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::current_path(ec);
    if (!fs::is_directory(folder, ec)) {
        setError(kErrorPath, QStringLiteral("Output path error: %1").arg(full));
        return false;
    }
    if (!inputFile_.isEmpty() && fs::equivalent(p, fs::path(local8(inputFile_)), ec)) {
        setError(1017, QStringLiteral("Output path same as input path: %1").arg(full));
        return false;
    }
    outputFile_ = full;
    return true;
}

bool Garvel::ProposeOutputName(const QString& name)
{
    ClearError();
    const fs::path given(local8(name));
    const QString base = removeInvalidFileNameChars(QString::fromStdString(given.filename().string()));
    if (base.isEmpty()) {
        setError(kErrorPath, QStringLiteral("Output path error: %1").arg(name));
        return false;
    }
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        setError(kErrorPath, QStringLiteral("Output path error: %1").arg(name));
        return false;
    }
    const QString candidate =
        QString::fromStdString((folder / local8(base)).string()) + extensionOf(type_, inputFused_ && !rgbOutput());
    // A stopped job still ending holds its name: its cleanup would take a new output with it.
    if (fs::exists(fs::path(local8(candidate)), ec) || fs::is_symlink(fs::path(local8(candidate)), ec) ||
        stoppedJobHolds([&](const Job& job) { return job.output == candidate; })) {
        setError(kErrorNameTaken, QStringLiteral("Output file exists: %1").arg(candidate));
        return false;
    }
    outputFile_ = candidate;
    return true;
}

void Garvel::CloseOutput()
{
    StopJob();
    pem_.reset();
}

// ---- the job ---------------------------------------------------------------------------------

bool Garvel::configureJob()
{
    if (!client_) {
        setError(kErrorNotOpen, QStringLiteral("No input image is open"));
        return false;
    }
    if (outputFile_.isEmpty()) {
        setError(kErrorPath, QStringLiteral("No output file"));
        return false;
    }
    pem_.reset();
    cKov& c = *client_;
    c.SetTransform(0);
    c.SetRGBOutput(rgbOutput() ? 1 : 0);
    if (inputSamples_ == 1) {
        c.SetFalseHue(falseColorHue_);
        c.SetFalseColor(falseColorOn_);
    }
    c.SetICM(applyProfile_);
    pem_ = std::make_shared<cPem>(&c);
    cPem& pem = *pem_;
    // Applied, the pixels are no longer in the input's colours: its profile is not embedded.
    pem.SetEmbedProfile(embedProfile_ && !applyProfile_);
    c.InputLeft(regionLeft_);
    c.InputTop(regionTop_);
    c.InputWidth(regionWidth_);
    c.InputHeight(regionHeight_);
    pem.SetKeepAspect(false);
    if (outputWidth_ != regionWidth_ || outputHeight_ != regionHeight_) {
        pem.SetOutputWidth(outputWidth_);
        pem.SetOutputHeight(outputHeight_);
    }
    c.SetTransform(transform_);
    pem.SetCompType(type_);
    pem.SetCompQuality(quality_);
    if (type_ != kJpeg)
        pem.SetTileSize(tileWidth_, tileHeight_);
    pem.SetWriteLabel(writeLabel_ && type_ != kJpeg);
    pem.SetWriteMacro(writeMacro_ && type_ != kJpeg);
    if (!description_.isEmpty())
        pem.AddDescription("Title", local8(description_).c_str());
    std::string path = local8(outputFile_);
    if (type_ == kPtm)
        path += "/SlideScan.ini";
    if (!pem.Open(path.c_str(), true)) {
        takeClientError(kErrorPath, QStringLiteral("Output path error: %1").arg(outputFile_));
        pem_.reset();
        return false;
    }
    const cPemLevel& base = pem.GetLevel(0);
    blocksTotal_ = int64_t(base.blocksAcross) * base.blocksDown * std::max(1, pem.GetOutputLayers());
    return true;
}

void Garvel::StartJob()
{
    if (busy_)
        return;
    joinEndedJobs();
    ClearError();
    blocksDone_ = 0;
    outputBytes_ = 0.0;
    paused_ = false;
    // A stopped job still ending reads through this input (which the new job would set up
    // anew under it), or its cleanup would take the new job's partial output with it.
    if (stoppedJobHolds([this](const Job& job) { return job.client == client_; })) {
        setError(kErrorJob, QStringLiteral("Input %1 is still being read by a stopped job").arg(inputFile_));
        return;
    }
    if (stoppedJobHolds([this](const Job& job) { return job.output == outputFile_; })) {
        setError(kErrorJob, QStringLiteral("Output file %1 is still held by a stopped job").arg(outputFile_));
        return;
    }
    if (!configureJob())
        return;
    auto job = std::make_shared<Job>();
    job->client = client_;
    job->pem = pem_;
    job->output = outputFile_;
    busy_ = true;
    job_ = job;
    job->thread = platform::Thread([this, job] {
        runJob(*job);
        // The job lets go of its input and compressor as it ends: a writer that has moved on
        // does not keep them, nor the server connections they hold, while the job waits to be
        // joined. They go after the lock, on this thread.
        std::shared_ptr<cPem> pem;
        std::shared_ptr<cKov> client;
        {
            std::lock_guard hold(job->lock);
            pem = std::move(job->pem);
            client = std::move(job->client);
            job->ended = true;
        }
        job->wake.notify_all();
        pem.reset();
        client.reset();
    });
}

void Garvel::runJob(Job& job)
{
    cPem& pem = *job.pem;
    // Nothing is held while the start reads (its workers open their own clients on the
    // server): a stop never waits for it.
    const bool started = pem.Start();
    std::unique_lock hold(job.lock);
    if (started && !job.stopRequested) {
        blocksTotal_ = pem.GetTotalBlocks();
        while (!job.stopRequested && pem.IsRunning()) {
            blocksDone_ = pem.GetBlocksWritten();
            job.wake.wait_for(hold, std::chrono::milliseconds(20));
        }
    }
    if (job.stopRequested) {
        // Abandoned: the stop cut the workers' reads, so they end with the work in hand, and
        // the partial output goes with them. The writer may have moved on: nothing of it is
        // touched.
        hold.unlock();
        pem.Pause(false);
        pem.Abort();
        return;
    }
    blocksDone_ = pem.GetBlocksWritten();
    if (started && pem.Succeeded()) {
        blocksDone_ = blocksTotal_.load();
        std::error_code ec;
        const fs::path out(local8(job.output));
        outputBytes_ = fs::is_regular_file(out, ec) ? double(fs::file_size(out, ec)) : pem.GetOutputSize();
    } else {
        takeClientError(kErrorJob, QStringLiteral("Writing %1 failed").arg(job.output));
    }
    busy_ = false;
}

void Garvel::joinEndedJobs()
{
    auto ended = [](Job& job) {
        std::lock_guard hold(job.lock);
        return job.ended;
    };
    // Not busy, the current job is past its reads: its thread is about to end.
    if (job_ && (!busy_ || ended(*job_))) {
        job_->thread.join();
        job_.reset();
    }
    std::erase_if(stopped_, [&](const std::shared_ptr<Job>& job) {
        if (!ended(*job))
            return false;
        job->thread.join();
        return true;
    });
}

void Garvel::awaitStoppedJobs()
{
    const auto deadline = std::chrono::steady_clock::now() + kStoppedJobWait;
    for (const std::shared_ptr<Job>& job : stopped_) {
        bool ended;
        std::shared_ptr<cPem> pem; // an ended job has let go of it
        {
            std::unique_lock hold(job->lock);
            ended = job->wake.wait_until(hold, deadline, [&] { return job->ended; });
            if (!ended)
                pem = job->pem;
        }
        if (ended) {
            job->thread.join();
        } else {
            std::fprintf(stderr, "Region writer: a stopped job has not ended in time; "
                                 "it is left to finish on its own\n");
            // The job may not get to remove its partial output before the program ends: it goes
            // now (a file still open to the job is only unlinked).
            if (pem) {
                for (const std::string& partial : pem->PartialOutputPaths()) {
                    std::error_code ec;
                    fs::remove_all(partial, ec);
                }
            }
            job->thread.detach();
        }
    }
    stopped_.clear();
}

bool Garvel::stoppedJobHolds(const std::function<bool(const Job&)>& holds) const
{
    return std::any_of(stopped_.begin(), stopped_.end(), [&](const std::shared_ptr<Job>& job) {
        std::lock_guard hold(job->lock);
        return !job->ended && holds(*job);
    });
}

bool Garvel::StoppedJobEnding() const
{
    return stoppedJobHolds([](const Job&) { return true; });
}

void Garvel::StopJob()
{
    // A job that ended on its own is joined; one still running is told to stop and left to end.
    joinEndedJobs();
    if (job_) {
        std::shared_ptr<cPem> pem; // none once the job has ended meanwhile
        {
            std::lock_guard hold(job_->lock);
            job_->stopRequested = true;
            pem = job_->pem;
        }
        // Its reads end here and now, one the server holds too: nothing more is asked of the
        // server, and the job ends without waiting for its answers.
        if (pem)
            pem->Abandon();
        job_->wake.notify_all();
        stopped_.push_back(std::move(job_));
        job_.reset();
    }
    paused_ = false;
    busy_ = false;
}

void Garvel::PauseJob()
{
    if (!busy_ || !pem_)
        return;
    pem_->Pause(true);
    paused_ = true;
}

void Garvel::ResumeJob()
{
    if (!pem_)
        return;
    pem_->Pause(false);
    paused_ = false;
}

int32_t Garvel::BlocksDone() const
{
    if (busy_ && pem_)
        return static_cast<int32_t>(std::min<int64_t>(pem_->GetBlocksWritten(), INT32_MAX));
    return static_cast<int32_t>(std::min<int64_t>(blocksDone_, INT32_MAX));
}

int32_t Garvel::BlocksTotal() const
{
    if (blocksTotal_ > 0)
        return static_cast<int32_t>(std::min<int64_t>(blocksTotal_, INT32_MAX));
    // Before a job: the base level's blocks at the current tile size.
    if (outputWidth_ <= 0 || outputHeight_ <= 0)
        return 0;
    if (type_ == kJpeg || tileWidth_ <= 0)
        return outputHeight_;
    const int64_t t = std::max(64, tileWidth_);
    return static_cast<int32_t>(((outputWidth_ + t - 1) / t) * ((outputHeight_ + t - 1) / t));
}

// ---- estimates -------------------------------------------------------------------------------

float Garvel::UncompressedBytes() const
{
    const int samples = rgbOutput() ? 3 : inputSamples_;
    const int bytes = rgbOutput() ? 1 : (inputBits_ + 7) / 8;
    return static_cast<float>(double(outputWidth_) * outputHeight_ * samples * bytes);
}

float Garvel::CompressionRatio() const
{
    if (type_ == kTiffNone)
        return 1.0f;
    if (type_ == kTiffLzw)
        return 1.5f;
    // Lossy types: from about 5 at quality 100 to about 30 at quality 1.
    const double q = std::clamp<int>(quality_, 1, 100);
    const double ratio = 5.0 + (100.0 - q) * 0.25;
    return static_cast<float>(jpegLike(type_) ? ratio : ratio * 1.2);
}

float Garvel::EstimatedMegabytes() const
{
    // A pyramid adds about a third for its reduced levels.
    const double pyramid = (type_ == kJpeg || type_ == kTiffNone || type_ == kTiffLzw) ? 1.0 : 4.0 / 3.0;
    return static_cast<float>(UncompressedBytes() / CompressionRatio() * pyramid / (1024.0 * 1024.0));
}

float Garvel::OutputMegabytes() const
{
    if (busy_) {
        const int32_t total = BlocksTotal();
        return total > 0 ? EstimatedMegabytes() * float(BlocksDone()) / float(total) : 0.0f;
    }
    return static_cast<float>(outputBytes_ / (1024.0 * 1024.0));
}

// ---- errors and the rest ---------------------------------------------------------------------

void Garvel::setError(int16_t code, const QString& text)
{
    std::lock_guard hold(errorLock_);
    errorCode_ = code;
    errorText_ = text;
}

void Garvel::takeClientError(int16_t fallbackCode, const QString& fallbackText)
{
    int code = client_ ? client_->GetLastErrorCode() : 0;
    QString text;
    if (client_) {
        const cString error = client_->GetLastError();
        if (error.c_str())
            text = QString::fromUtf8(error.c_str());
    }
    if (code == 0 || code > INT16_MAX || code < INT16_MIN)
        code = fallbackCode;
    setError(static_cast<int16_t>(code), text.isEmpty() ? fallbackText : text);
}

int16_t Garvel::ErrorCode() const
{
    std::lock_guard hold(errorLock_);
    return errorCode_;
}

QString Garvel::ErrorText() const
{
    std::lock_guard hold(errorLock_);
    return errorText_;
}

void Garvel::ClearError()
{
    std::lock_guard hold(errorLock_);
    errorCode_ = 0;
    errorText_.clear();
}

QString Garvel::CodecVersion() const
{
    return QStringLiteral("OpenJPEG %1").arg(QString::fromLatin1(opj_version()));
}

QString Garvel::RunCommand(const QString& name, const QString& text)
{
    if (!client_ || busy_)
        return {};
    bool changed = false;
    const char* reply = client_->DoFuseCmd(local8(name).c_str(), local8(text).c_str(), changed);
    return reply ? QString::fromUtf8(reply) : QString();
}

} // namespace remote
