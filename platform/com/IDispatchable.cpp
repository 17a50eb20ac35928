#include "platform/com/IDispatchable.h"

#include <QVariant>

namespace com {

QVariant toVariant(const DispatchPtr& p) {
    return QVariant::fromValue(p);
}

DispatchPtr toObject(const QVariant& v, bool* ok) {
    if (ok)
        *ok = true;
    if (!v.isValid())
        return {};
    if (v.metaType() == QMetaType::fromType<DispatchPtr>())
        return v.value<DispatchPtr>();
    if (ok)
        *ok = false;
    return {};
}

} // namespace com
