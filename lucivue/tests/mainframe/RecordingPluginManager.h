#pragma once
// A plug-in manager that records what the frame asks of it, in order, and hands out the
// button XML the test gives it.
#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "imagewindow/Neighbours.h"

namespace fixture {

struct PluginCalls {
    QString buttonsXml;             // the answer of InitPlugins2
    QString folder;                 // as InitPlugins2 got it
    std::vector<QString> calls;     // "InitPlugins2", "Terminate" and "HandleEvent:<event>"
    std::vector<QString> eventXml;  // the XML of each HandleEvent
};

class RecordingPluginManager : public imagewindow::PluginManagerApi {
public:
    explicit RecordingPluginManager(std::shared_ptr<PluginCalls> calls) : calls_(std::move(calls)) {}

    QString InitPlugins2(const QString& folder, const QString&, void*) override
    {
        calls_->calls.push_back(QStringLiteral("InitPlugins2"));
        calls_->folder = folder;
        return calls_->buttonsXml;
    }
    bool HandleEvent(const QString& eventType, const QString& xml) override
    {
        calls_->calls.push_back(QStringLiteral("HandleEvent:") + eventType);
        calls_->eventXml.push_back(xml);
        return true;
    }
    void Terminate() override { calls_->calls.push_back(QStringLiteral("Terminate")); }

private:
    std::shared_ptr<PluginCalls> calls_;
};

// Installs a recording manager into the frame's neighbours; the calls outlive the frame.
inline std::shared_ptr<PluginCalls> recordPlugins(imagewindow::Neighbours& neighbours)
{
    auto calls = std::make_shared<PluginCalls>();
    neighbours.plugins = std::make_unique<RecordingPluginManager>(calls);
    return calls;
}

inline int countCalls(const PluginCalls& calls, const QString& name)
{
    int n = 0;
    for (const QString& c : calls.calls)
        n += c == name ? 1 : 0;
    return n;
}

} // namespace fixture
