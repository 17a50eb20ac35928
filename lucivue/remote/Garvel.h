#pragma once
// The region writer: writes a rectangle of a slide (local or on an image server) to a new
// image file of one of the system's output types, read through the image access client and
// written through the output compressor. It holds every setting of one job; the extraction and
// mail windows prepare it, start the job and then only poll it.
//
// Threads: every member is called on the owner's thread. A job runs on a thread of the writer's
// own; while it runs the owner only reads the job's state (Busy, BlocksDone, BlocksTotal,
// OutputMegabytes, ErrorCode, ErrorText) and pauses, resumes or stops it. A stop never waits
// for the job: it cuts the job's reads (one an image server holds too, so nothing more is asked
// of the server), and the stopped job, which keeps the compressor and the client it reads
// through, ends on its own thread with the work in hand and is joined then (by a later call, or
// by the destructor, which gives it a moment and then leaves it to finish).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

class cKov;
class cPem;

namespace remote {

class Garvel {
public:
    // The output types (CompressionType).
    enum Type : int16_t {
        kTiffNone = 0,
        kTiffLzw = 1,
        kKvdJpeg = 2,
        kKvdJpeg2000Shown = 3, // shown only: written as 5
        kKvdJpeg2000 = 5,
        kJpeg = 8,
        kPtm = 10,
        kJp2 = 12,
    };
    // A proposed output name that is taken.
    static constexpr int16_t kErrorNameTaken = 1014;

    Garvel();
    ~Garvel();
    Garvel(const Garvel&) = delete;
    Garvel& operator=(const Garvel&) = delete;

    // ---- Settings of the job ----
    int16_t Quality() const { return quality_; }
    void setQuality(int16_t quality);
    int16_t CompressionType() const { return type_; }
    // Types the writer cannot write leave the type as it was.
    void setCompressionType(int16_t type);
    int32_t OutputWidth() const { return outputWidth_; }
    void setOutputWidth(double width);
    int32_t OutputHeight() const { return outputHeight_; }
    void setOutputHeight(double height);
    bool WriteThumbnail() const { return writeThumbnail_; }
    // A single JPEG file has no room for a thumbnail: true reads back false.
    void setWriteThumbnail(bool on);
    int32_t TileWidth() const { return tileWidth_; }
    void setTileWidth(int32_t width);
    int32_t TileHeight() const { return tileHeight_; }
    void setTileHeight(int32_t height);
    bool KeepAspect() const { return keepAspect_; }
    void setKeepAspect(bool on);
    int32_t RegionLeft() const { return regionLeft_; }
    void setRegionLeft(int32_t left);
    int32_t RegionTop() const { return regionTop_; }
    void setRegionTop(int32_t top);
    int32_t RegionWidth() const { return regionWidth_; }
    void setRegionWidth(int32_t width);
    int32_t RegionHeight() const { return regionHeight_; }
    void setRegionHeight(int32_t height);
    int16_t SourceKind() const { return sourceKind_; }
    void setSourceKind(int16_t kind) { sourceKind_ = kind; }
    QString Description() const { return description_; }
    void setDescription(const QString& text) { description_ = text; }
    int32_t OutputTransform() const { return transform_; }
    void setOutputTransform(int32_t code);
    bool WriteLabel() const { return writeLabel_; }
    void setWriteLabel(bool on) { writeLabel_ = on && hasLabel_; }
    bool WriteMacro() const { return writeMacro_; }
    void setWriteMacro(bool on) { writeMacro_ = on && hasMacro_; }
    QString AuthToken() const { return authToken_; }
    void setAuthToken(const QString& token) { authToken_ = token; }
    QString ServerUserid() const { return userid_; }
    void setServerUserid(const QString& userid) { userid_ = userid; }
    // The password is kept only until the next input is opened.
    void setServerPassword(const QString& password) { password_ = password; }
    bool EmbedProfile() const { return embedProfile_; }
    void setEmbedProfile(bool on) { embedProfile_ = on; }
    bool ApplyProfile() const { return applyProfile_; }
    void setApplyProfile(bool on) { applyProfile_ = on; }
    bool FalseColorOn() const { return falseColorOn_; }
    void setFalseColorOn(bool on) { falseColorOn_ = on; }
    int32_t FalseColorHue() const { return falseColorHue_; }
    void setFalseColorHue(int32_t hue) { falseColorHue_ = hue; }
    int32_t OutputBitsPerSample() const { return outputBits_; }
    void setOutputBitsPerSample(int32_t bits);
    int32_t OutputSamplesPerPixel() const { return outputSamples_; }
    void setOutputSamplesPerPixel(int32_t samples);

    // ---- The input ----
    int32_t InputWidth() const { return inputWidth_; }
    int32_t InputHeight() const { return inputHeight_; }
    QString InputFile() const { return inputFile_; }
    bool HasLabel() const { return hasLabel_; }
    bool HasThumbnail() const { return hasThumbnail_; }
    bool HasMacro() const { return hasMacro_; }
    int32_t InputBitsPerSample() const { return inputBits_; }
    int32_t InputSamplesPerPixel() const { return inputSamples_; }
    bool InputIsFused() const { return inputFused_; }
    // Opens a local path or an image-server path ("//host[:port]/..."), with the credentials set
    // before; the region becomes the whole image. False with ErrorCode and ErrorText. On the
    // application's thread the open runs on a thread of its own while that thread's events are
    // served: they may close the input, open another or end the writer, which calls this open
    // off (false; when the writer ended or another open took over, nothing of it is touched).
    bool OpenInput(const QString& path);
    void CloseInput();

    // ---- The output ----
    QString OutputFile() const { return outputFile_; }
    // Takes a full output path (its extension is made the type's); false when its folder does
    // not exist or it names the input.
    bool SetOutputFile(const QString& path);
    // Takes folder and base name without extension; strips from the base the characters a file
    // name cannot hold. False with ErrorCode 1014 when that name is taken, another code when
    // the folder is unusable.
    bool ProposeOutputName(const QString& name);
    void CloseOutput();

    // ---- The job ----
    // Starts writing on the writer's own thread and returns at once; a failure to begin is
    // reported through ErrorCode and ends the job (Busy false). The output of a stopped job
    // that is still ending is refused.
    void StartJob();
    // Abandons the job at once: its reads end (none reaches the server after it), no further
    // block is written, and the partial output is removed as the job's thread ends.
    void StopJob();
    void PauseJob();
    void ResumeJob();
    bool Busy() const { return busy_; }
    // Whether a stopped job is still ending.
    bool StoppedJobEnding() const;
    int32_t BlocksDone() const;
    int32_t BlocksTotal() const;

    // ---- Estimates ----
    float UncompressedBytes() const;
    float CompressionRatio() const;
    float EstimatedMegabytes() const;
    float OutputMegabytes() const;

    // ---- Errors and the rest ----
    int16_t ErrorCode() const;
    QString ErrorText() const;
    void ClearError();
    // Version text of the JPEG 2000 engine.
    QString CodecVersion() const;
    // "SetAdjustments" with a fused image's adjustments document; the reply of the image.
    QString RunCommand(const QString& name, const QString& text);

    // The extension a type's output carries ("" for a tile folder).
    static QString extensionOf(int16_t type, bool fusedSet);
    // Removes the characters a file name cannot hold (control characters and \ / : * ? " < > |).
    static QString removeInvalidFileNameChars(const QString& name);

private:
    void setError(int16_t code, const QString& text);
    void takeClientError(int16_t fallbackCode, const QString& fallbackText);
    void resetOutputSize();
    bool rgbOutput() const { return outputSamples_ == 3 && outputBits_ == 8; }
    QString withTypeExtension(const QString& path) const;
    struct Job;
    bool configureJob();
    void runJob(Job& job);
    // Joins the jobs that have ended (the current one too once it is past its reads).
    void joinEndedJobs();
    // At the writer's end: stopped jobs get a moment to end, then are left to finish.
    void awaitStoppedJobs();
    // Whether a stopped job still ending is one that `holds` picks.
    bool stoppedJobHolds(const std::function<bool(const Job&)>& holds) const;
    // How an open waiting on its own thread was called off.
    enum class OpenEnd { Waiting, Closed, Gone };
    void callOffOpen(OpenEnd end);
    bool openClient(cKov& client, const std::string& path, OpenEnd& end);

    // Shared with the job that reads through it.
    std::shared_ptr<cKov> client_;
    // The open waiting on its own thread, and where to say how it was called off.
    cKov* opening_ = nullptr;
    OpenEnd* openEnd_ = nullptr;
    std::shared_ptr<cPem> pem_;

    int16_t quality_ = 30;
    int16_t type_ = kKvdJpeg;
    int32_t outputWidth_ = 0, outputHeight_ = 0;
    bool writeThumbnail_ = false;
    int32_t tileWidth_ = 256, tileHeight_ = 256;
    bool keepAspect_ = true;
    int32_t regionLeft_ = 0, regionTop_ = 0, regionWidth_ = 0, regionHeight_ = 0;
    int16_t sourceKind_ = 2;
    QString description_;
    int32_t transform_ = 0;
    bool writeLabel_ = false, writeMacro_ = false;
    QString authToken_, userid_, password_;
    bool embedProfile_ = true, applyProfile_ = false;
    bool falseColorOn_ = false;
    int32_t falseColorHue_ = 0;
    int32_t outputBits_ = 8, outputSamples_ = 3;

    int32_t inputWidth_ = 0, inputHeight_ = 0;
    QString inputFile_;
    bool hasLabel_ = false, hasThumbnail_ = false, hasMacro_ = false;
    int32_t inputBits_ = 8, inputSamples_ = 3;
    bool inputFused_ = false;

    QString outputFile_;

    mutable std::mutex errorLock_;
    int16_t errorCode_ = 0;
    QString errorText_;

    // The job under way, the stopped jobs still ending, and the figures the owner polls.
    std::shared_ptr<Job> job_;
    std::vector<std::shared_ptr<Job>> stopped_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int64_t> blocksDone_{0};
    std::atomic<int64_t> blocksTotal_{0};
    std::atomic<double> outputBytes_{0.0};
};

} // namespace remote
