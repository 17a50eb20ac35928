#pragma once
// The analysis windows' hold on the algorithm framework: a `ZeltAlgorithm` created by its ProgID
// from the framework module and driven late-bound, as any client of the module drives it, and
// small handles for the objects it hands out (parameters, title information, regions of
// analysis, results, plots, axes, data series, progress reports).
//
// The object raises its events on the thread that created it (the user-interface thread); they
// are passed on here as signals of the same names.
#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"

namespace analysis {

// One late-bound framework object, or none.
class ZeltObject {
public:
    ZeltObject() = default;
    explicit ZeltObject(com::DispatchPtr object) : object_(std::move(object)) {}

    explicit operator bool() const { return bool(object_); }
    const com::DispatchPtr& ptr() const { return object_; }

    com::Result<QVariant> get(com::DispId id, std::vector<QVariant> args = {}) const;
    com::HResult put(com::DispId id, const QVariant& value) const;
    com::Result<QVariant> call(com::DispId id, std::vector<QVariant> args = {}) const;
    // The value of a property, or an empty variant when it cannot be read.
    QVariant value(com::DispId id, std::vector<QVariant> args = {}) const { return get(id, std::move(args)).value; }
    // The object a property or method answers with.
    ZeltObject object(com::DispId id, std::vector<QVariant> args = {}) const;
    ZeltObject callObject(com::DispId id, std::vector<QVariant> args = {}) const;

private:
    com::DispatchPtr object_;
};

class AlgorithmObject : public QObject {
    Q_OBJECT

public:
    // A new algorithm object with its events connected; null (and `error` set) when the framework
    // module cannot be found or does not create one.
    static std::unique_ptr<AlgorithmObject> create(QString* error = nullptr);
    ~AlgorithmObject() override;

    const ZeltObject& object() const { return algorithm_; }

    // Failures carry the framework's code (-1001 missing file, -1002 newer interface, ...) and
    // leave its description in com::errorText().
    com::HResult selectAlgorithm(const QString& path);
    // The title information of the selected algorithm (none without one).
    ZeltObject TitleInfo() const;
    int32_t propertyCount() const;
    ZeltObject Parameter(int32_t index) const;
    ZeltObject getParameterByName(const QString& name) const;
    // Zelt_Idle 0, Zelt_Active 1, Zelt_Aborting 3; -1 without a selected algorithm.
    int32_t state() const;
    com::HResult start();
    com::HResult abort();
    com::HResult put(com::DispId id, const QVariant& value) { return algorithm_.put(id, value); }
    ZeltObject AddNewRoa();
    com::HResult AddSummaryAttribute2(const QString& name, const QString& value, int32_t color);
    com::HResult addClassifierDefinition(const QString& name, const QString& xml);

signals:
    void ProgressEvent(com::DispatchPtr progress);
    void ResultEvent(com::DispatchPtr result);
    void ImageUpdated(QString path);
    void MarkupReady(QString path, int inputRegionId);

private slots:
    void relayProgress(com::DispatchPtr progress) { emit ProgressEvent(progress); }
    void relayResult(com::DispatchPtr result) { emit ResultEvent(result); }
    void relayImageUpdated(QString path) { emit ImageUpdated(path); }
    void relayMarkup(QString path, int inputRegionId) { emit MarkupReady(path, inputRegionId); }

private:
    explicit AlgorithmObject(com::DispatchPtr algorithm);

    ZeltObject algorithm_;
};

// Boolean members of framework objects read -1 (or any non-zero value) for true.
inline bool isTrue(const QVariant& value) { return value.isValid() && value.toInt() != 0; }

} // namespace analysis
