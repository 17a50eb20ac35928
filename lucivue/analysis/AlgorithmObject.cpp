/*
 * Drives an algorithm object from the framework module purely through dispatch ids, so nothing
 * here depends on its C++ class. Each call goes from a named method through a ZeltObject handle to
 * the local invoke function, which supplies the call kind and handles empty handles. Objects in
 * the answers are wrapped in new handles. Events run the other way: the constructor connects the
 * framework object's signals to the relay slots, which emit them again. Instances come from
 * create, which makes the checks the constructor relies on.
 */
#include "analysis/AlgorithmObject.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ShippedModule.h"
#include "zeltobjects/objects/ZeltCatalogue.h"

namespace analysis {

namespace {

constexpr const char* kModuleFile = "libZeltObjects.so";

// An empty handle answers E_POINTER with an invalid variant instead of being dereferenced. Lookups
// can therefore be chained without a test at each step: if getParameterByName yields an empty
// handle, a value read on it is simply invalid.
com::Result<QVariant> invoke(const com::DispatchPtr& object, com::DispId id, com::InvokeKind kind,
                             std::vector<QVariant>& args)
{
    if (!object)
        return {com::E_POINTER, {}};
    return com::invoke(*object, id, kind, args);
}

} // namespace

// A script reads a property or calls a method without saying which; so do these.
constexpr com::InvokeKind kGetOrCall = com::InvokeKind::Method | com::InvokeKind::PropertyGet;

com::Result<QVariant> ZeltObject::get(com::DispId id, std::vector<QVariant> args) const
{
    return invoke(object_, id, kGetOrCall, args);
}

com::HResult ZeltObject::put(com::DispId id, const QVariant& value) const
{
    // The new value travels as the sole argument, so a property that needs an index as well cannot
    // be set this way.
    std::vector<QVariant> args{value};
    return invoke(object_, id, com::InvokeKind::PropertyPut, args).hr;
}

com::Result<QVariant> ZeltObject::call(com::DispId id, std::vector<QVariant> args) const
{
    return invoke(object_, id, kGetOrCall, args);
}

// A failed read becomes an empty handle and its error code is dropped. Use get where the code
// matters.
ZeltObject ZeltObject::object(com::DispId id, std::vector<QVariant> args) const
{
    const com::Result<QVariant> r = get(id, std::move(args));
    return r.succeeded() ? ZeltObject(com::toObject(r.value)) : ZeltObject();
}

ZeltObject ZeltObject::callObject(com::DispId id, std::vector<QVariant> args) const
{
    const com::Result<QVariant> r = call(id, std::move(args));
    return r.succeeded() ? ZeltObject(com::toObject(r.value)) : ZeltObject();
}

std::unique_ptr<AlgorithmObject> AlgorithmObject::create(QString* error)
{
    com::DispatchPtr created;
    const com::HResult hr = com::createShippedInstance(zelt::kAlgorithmProgId, kModuleFile, created);
    // The QObject cast is tested here because the constructor connects to its result without a
    // check of its own.
    if (com::FAILED(hr) || !created || !dynamic_cast<QObject*>(created.get())) {
        if (error)
            *error = QStringLiteral("The algorithm framework is not available (%1).")
                         .arg(QString::fromStdString(com::formatHResult(hr)));
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<AlgorithmObject>(new AlgorithmObject(created));
}

AlgorithmObject::AlgorithmObject(com::DispatchPtr algorithm) : algorithm_(std::move(algorithm))
{
    // Connected by name, as the object is known only late-bound.
    QObject* source = dynamic_cast<QObject*>(algorithm_.ptr().get());
    // Signatures given as text are matched at run time: a changed parameter type still compiles,
    // but the connection fails and the event no longer arrives.
    connect(source, SIGNAL(ProgressEvent(com::DispatchPtr)), this, SLOT(relayProgress(com::DispatchPtr)));
    connect(source, SIGNAL(ResultEvent(com::DispatchPtr)), this, SLOT(relayResult(com::DispatchPtr)));
    connect(source, SIGNAL(ImageUpdated(QString)), this, SLOT(relayImageUpdated(QString)));
    connect(source, SIGNAL(MarkupReady(QString,int)), this, SLOT(relayMarkup(QString,int)));
}

// The disconnect belongs in the destructor body, as algorithm_ is released right after it, while
// QObject's own destructor would cut the connections only later.
AlgorithmObject::~AlgorithmObject()
{
    // Releasing the object unselects its algorithm and aborts a run; the events of that stop
    // must not reach a window that is going away.
    if (QObject* source = dynamic_cast<QObject*>(algorithm_.ptr().get()))
        disconnect(source, nullptr, this, nullptr);
}

com::HResult AlgorithmObject::selectAlgorithm(const QString& path)
{
    return algorithm_.call(zelt::algorithm::kSelectAlgorithm, {path}).hr;
}

ZeltObject AlgorithmObject::TitleInfo() const { return algorithm_.object(zelt::algorithm::kTitleInfo); }

int32_t AlgorithmObject::propertyCount() const
{
    const QVariant count = algorithm_.value(zelt::algorithm::kPropertyCount);
    return count.isValid() ? count.toInt() : 0;
}

ZeltObject AlgorithmObject::Parameter(int32_t index) const
{
    return algorithm_.object(zelt::algorithm::kParameter, {index});
}

ZeltObject AlgorithmObject::getParameterByName(const QString& name) const
{
    return algorithm_.callObject(zelt::algorithm::kGetParameterByName, {name});
}

// An unreadable state gives -1 rather than 0, since 0 already means idle.
int32_t AlgorithmObject::state() const
{
    const QVariant value = algorithm_.value(zelt::algorithm::kState);
    return value.isValid() ? value.toInt() : -1;
}

com::HResult AlgorithmObject::start() { return algorithm_.call(zelt::algorithm::kStart).hr; }

com::HResult AlgorithmObject::abort() { return algorithm_.call(zelt::algorithm::kAbort).hr; }

ZeltObject AlgorithmObject::AddNewRoa() { return algorithm_.callObject(zelt::algorithm::kAddNewRoa); }

com::HResult AlgorithmObject::AddSummaryAttribute2(const QString& name, const QString& value, int32_t color)
{
    return algorithm_.call(zelt::algorithm::kAddSummaryAttribute2, {name, value, color}).hr;
}

com::HResult AlgorithmObject::addClassifierDefinition(const QString& name, const QString& xml)
{
    return algorithm_.call(zelt::algorithm::kAddClassifierDefinition, {name, xml}).hr;
}

} // namespace analysis
