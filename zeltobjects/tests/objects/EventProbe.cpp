/*
 * Connects the algorithm's signals to slots that each store what arrived and the thread it arrived
 * on, then call the test's hook if one is set.
 */
#include "EventProbe.h"

namespace objtest {

EventProbe::EventProbe(QObject* algorithm, Qt::ConnectionType type)
{
    // String-based connections are resolved at run time: the signature texts must match the
    // signals exactly, or no event arrives.
    connect(algorithm, SIGNAL(ProgressEvent(com::DispatchPtr)), this, SLOT(onProgress(com::DispatchPtr)), type);
    connect(algorithm, SIGNAL(ResultEvent(com::DispatchPtr)), this, SLOT(onResult(com::DispatchPtr)), type);
    connect(algorithm, SIGNAL(MarkupReady(QString,int)), this, SLOT(onMarkup(QString,int)), type);
}

void EventProbe::onProgress(com::DispatchPtr p)
{
    // Stored before the hook runs, so a hook already finds its own event in the list.
    progress.push_back(p);
    threads.push_back(QThread::currentThread());
    if (onProgressHook)
        onProgressHook(p);
}

void EventProbe::onResult(com::DispatchPtr p)
{
    results.push_back(p);
    threads.push_back(QThread::currentThread());
    if (onResultHook)
        onResultHook(p);
}

void EventProbe::onMarkup(QString path, int regionId)
{
    markups.emplace_back(path, regionId);
    threads.push_back(QThread::currentThread());
}

} // namespace objtest
