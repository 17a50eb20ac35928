#pragma once
// A client-side receiver of the algorithm object's events, connected by signal name as a
// program that knows the object only late-bound connects. Hooks let a test act inside an event.
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

#include "platform/com/IDispatchable.h"

namespace objtest {

class EventProbe : public QObject {
    Q_OBJECT

public:
    // Connects to the algorithm's four events (with the given connection type).
    explicit EventProbe(QObject* algorithm, Qt::ConnectionType type = Qt::AutoConnection);

    std::vector<com::DispatchPtr> progress;
    std::vector<com::DispatchPtr> results;
    std::vector<std::pair<QString, int>> markups;
    std::vector<QThread*> threads; // where each event arrived
    std::function<void(const com::DispatchPtr&)> onProgressHook;
    std::function<void(const com::DispatchPtr&)> onResultHook;

public slots:
    void onProgress(com::DispatchPtr p);
    void onResult(com::DispatchPtr p);
    void onMarkup(QString path, int regionId);
};

} // namespace objtest
