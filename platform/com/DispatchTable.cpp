#include "platform/com/DispatchTable.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/com/NameCompare.h"

namespace com {

namespace {

int kindOrder(InvokeKind k) {
    switch (k) {
    case InvokeKind::Method:
        return 0;
    case InvokeKind::PropertyGet:
        return 1;
    case InvokeKind::PropertyPut:
        return 2;
    case InvokeKind::PropertyPutRef:
        break;
    }
    return 3;
}

const char* kindName(InvokeKind k) {
    switch (k) {
    case InvokeKind::Method:
        return "method";
    case InvokeKind::PropertyGet:
        return "get";
    case InvokeKind::PropertyPut:
        return "put";
    case InvokeKind::PropertyPutRef:
        return "putref";
    }
    return "?";
}

constexpr InvokeKind kAnyPut = InvokeKind::PropertyPut | InvokeKind::PropertyPutRef;

// The description the dispatcher gives its own refusals (the system's texts for the codes),
// with the member they concern.
QString refusalText(HResult hr, const DispatchTable& table, DispId id, const DispatchEntry* entry, uint32_t arg) {
    QString what;
    switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
        what = QStringLiteral("Member not found");
        break;
    case CTL_E_SETNOTSUPPORTED:
        what = QStringLiteral("Property is read-only");
        break;
    case CTL_E_GETNOTSUPPORTED:
        what = QStringLiteral("Property is write-only");
        break;
    case DISP_E_BADPARAMCOUNT:
        what = QStringLiteral("Invalid number of parameters");
        break;
    case DISP_E_TYPEMISMATCH:
        what = QStringLiteral("Type mismatch");
        break;
    case DISP_E_OVERFLOW:
        what = QStringLiteral("Overflow");
        break;
    default:
        return {};
    }
    const char* name = entry ? entry->name : table.nameOf(id);
    what += QStringLiteral(" (%1.%2, DISPID %3").arg(QString::fromLatin1(table.interfaceName()),
                                                    QString::fromLatin1(name ? name : "?"), QString::number(id));
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
        what += QStringLiteral(", argument %1").arg(arg + 1);
    what += u')';
    return what;
}

} // namespace

DispatchTable::DispatchTable(const char* interfaceName, std::initializer_list<DispatchEntry> entries)
    : interfaceName_(interfaceName), entries_(entries), takeErrorInfo_(&detail::takeErrorInfo) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const DispatchEntry& a, const DispatchEntry& b) {
        return a.id != b.id ? a.id < b.id : kindOrder(a.kind) < kindOrder(b.kind);
    });
    auto problem = [this](const DispatchEntry& e, const char* text) {
        problems_ += std::string(interfaceName_) + "." + e.name + " (" + std::to_string(e.id) + ", " +
                     kindName(e.kind) + "): " + text + "\n";
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
        const DispatchEntry& e = entries_[i];
        if (kindOrder(e.kind) > 2)
            problem(e, "kind must be method, get or put");
        if (i > 0 && entries_[i - 1].id == e.id && entries_[i - 1].kind == e.kind)
            problem(e, "declared twice");
        if (e.kind == InvokeKind::PropertyPut && e.maxArgs == 0)
            problem(e, "a put takes the value as its last argument");
        if (!e.invoke)
            problem(e, "no invoker");
        names_.push_back({e.name, e.id});
        for (const char* alias : e.aliases)
            names_.push_back({alias, e.id});
    }
    std::stable_sort(names_.begin(), names_.end(), [](const NameRef& a, const NameRef& b) {
        const int c = detail::compareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    for (size_t i = 1; i < names_.size(); ++i)
        if (detail::compareNoCase(names_[i - 1].name, names_[i].name) == 0 && names_[i - 1].id != names_[i].id)
            problems_ += std::string(interfaceName_) + ": the name " + names_[i].name + " has DISPIDs " +
                         std::to_string(names_[i - 1].id) + " and " + std::to_string(names_[i].id) + "\n";
    names_.erase(std::unique(names_.begin(), names_.end(),
                             [](const NameRef& a, const NameRef& b) {
                                 return a.id == b.id && detail::compareNoCase(a.name, b.name) == 0;
                             }),
                 names_.end());
}

const DispatchEntry* DispatchTable::find(DispId id, InvokeKind kind, HResult* why) const noexcept {
    auto lo = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const DispatchEntry& e, DispId v) { return e.id < v; });
    const DispatchEntry* method = nullptr;
    const DispatchEntry* get = nullptr;
    const DispatchEntry* put = nullptr;
    for (auto it = lo; it != entries_.end() && it->id == id; ++it) {
        switch (it->kind) {
        case InvokeKind::Method:
            method = &*it;
            break;
        case InvokeKind::PropertyGet:
            get = &*it;
            break;
        case InvokeKind::PropertyPut:
            put = &*it;
            break;
        case InvokeKind::PropertyPutRef:
            break;
        }
    }
    if (method && hasKind(kind, InvokeKind::Method))
        return method;
    if (get && hasKind(kind, InvokeKind::PropertyGet))
        return get;
    if (put && hasKind(kind, kAnyPut))
        return put;
    if (why) {
        if (get && !method && hasKind(kind, kAnyPut))
            *why = CTL_E_SETNOTSUPPORTED;
        else if (put && !method && !get && hasKind(kind, InvokeKind::PropertyGet))
            *why = CTL_E_GETNOTSUPPORTED;
        else
            *why = DISP_E_MEMBERNOTFOUND;
    }
    return nullptr;
}

Result<DispId> DispatchTable::idOfName(std::string_view name) const noexcept {
    auto it = std::lower_bound(names_.begin(), names_.end(), name, [](const NameRef& n, std::string_view v) {
        return detail::compareNoCase(n.name, v) < 0;
    });
    if (it == names_.end() || detail::compareNoCase(it->name, name) != 0)
        return {DISP_E_UNKNOWNNAME, DISPID_UNKNOWN};
    return {S_OK, it->id};
}

const char* DispatchTable::nameOf(DispId id) const noexcept {
    auto lo = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const DispatchEntry& e, DispId v) { return e.id < v; });
    return lo != entries_.end() && lo->id == id ? lo->name : nullptr;
}

std::string DispatchTable::problems() const {
    return problems_;
}

Result<DispId> getIDsOfNames(const IDispatchable& obj, std::string_view name) {
    return obj.dispatchTable().idOfName(name);
}

Result<QVariant> invoke(IDispatchable& obj, DispId id, InvokeKind kind, std::span<QVariant> args, uint32_t* argError) {
    const DispatchTable& table = obj.dispatchTable();
    // The member may live in another module with its own copy of the error slot.
    const detail::TakeErrorInfoFn source = table.errorSource();
    const bool foreign = source != &detail::takeErrorInfo;
    clearErrorInfo();

    Result<QVariant> r;
    HResult why = DISP_E_MEMBERNOTFOUND;
    const DispatchEntry* entry = table.find(id, kind, &why);
    uint32_t bad = 0;
    if (obj.refusesCalls()) {
        r.hr = fail(RPC_E_CALL_REJECTED, QStringLiteral("Call was rejected by callee."),
                    QString::fromLatin1(table.interfaceName()));
    } else if (!entry) {
        r.hr = why;
    } else if (args.size() < entry->minArgs || args.size() > entry->maxArgs) {
        r.hr = DISP_E_BADPARAMCOUNT;
    } else {
        if (foreign)
            source();
        r.hr = entry->invoke(obj, args, r.value, bad);
        if (foreign) {
            if (std::optional<ErrorInfo> info = source())
                setErrorInfo(info->description, info->source);
        }
    }
    if (FAILED(r.hr)) {
        if (argError)
            *argError = bad;
        if (!errorInfo()) {
            const QString text = refusalText(r.hr, table, id, entry, bad);
            if (!text.isEmpty())
                setErrorInfo(text, QString::fromLatin1(table.interfaceName()));
        }
    }
    return r;
}

Result<QVariant> invoke(IDispatchable& obj, std::string_view name, InvokeKind kind, std::span<QVariant> args,
                        uint32_t* argError) {
    const Result<DispId> id = obj.dispatchTable().idOfName(name);
    if (id.failed()) {
        return {fail(id.hr, QStringLiteral("Unknown name (%1.%2)")
                                .arg(QString::fromLatin1(obj.dispatchTable().interfaceName()),
                                     QString::fromUtf8(name.data(), qsizetype(name.size())))),
                QVariant()};
    }
    return invoke(obj, id.value, kind, args, argError);
}

namespace detail {

HResult currentExceptionResult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        setErrorInfo(QStringLiteral("Out of memory"));
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        try {
            setErrorInfo(QString::fromUtf8(e.what()));
        } catch (...) {
        }
        return E_FAIL;
    } catch (...) {
        setErrorInfo(QStringLiteral("Unexpected exception"));
        return E_UNEXPECTED;
    }
}

} // namespace detail

} // namespace com
