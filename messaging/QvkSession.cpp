/*
 * Keeps a session's texts, number, flags, transport, active count, entry list and named objects.
 * Calls on this state take the session's lock and may then use a helper that expects it to be
 * held. Both walks keep their position in the session itself, so a First call starts a walk and
 * callers walking at the same time share one position.
 */
#include "messaging/QvkSession.h"

#include "messaging/QvkStringTable.h"
#include "platform/Numbers.h"

namespace {
constexpr const char* kSource = "QvkSession";
}

QvkSession::QvkSession(iLogger* logger) : QvkLockable(100), m_logger(logger)
{
    LogText(4, __LINE__, platform::cFormat("QvkSession created: %p", static_cast<void*>(this)));
}

QvkSession::~QvkSession()
{
    // Logged first, since LogText says nothing once m_logger is reset.
    LogText(4, __LINE__, platform::cFormat("QvkSession destroyed: %p", static_cast<void*>(this)));
    m_objects.clear();
    m_entries.clear();
    m_logger.Reset();
    m_transport.Reset();
}

void QvkSession::LogText(int32_t level, int line, const std::string& text)
{
    if (m_logger)
        m_logger->Log(&QvkMessagingStrings(), level, kQvkMsgText, kSource, line, text.c_str());
}

// The reference only names the field; its content is touched under the lock. A null text is stored
// as an empty one.
int32_t QvkSession::Set(std::string& field, const char* text)
{
    QvkLockGuard hold(*this);
    // Copied first: the text may lie inside the field it replaces.
    std::string copy = text ? text : "";
    field.swap(copy);
    return 1;
}

int32_t QvkSession::Get(const std::string& field, std::string& text)
{
    QvkLockGuard hold(*this);
    text = field;
    return 1;
}

int32_t QvkSession::SetNumber(const int32_t& value)
{
    QvkLockGuard hold(*this);
    m_number = value;
    return 1;
}

int32_t QvkSession::GetNumber(int32_t& value)
{
    QvkLockGuard hold(*this);
    value = m_number;
    return 1;
}

int32_t QvkSession::SetTransport(const ZRef<iTransport>& transport)
{
    QvkLockGuard hold(*this);
    m_transport = transport;
    return 1;
}

int32_t QvkSession::GetTransport(ZRef<iTransport>& transport)
{
    QvkLockGuard hold(*this);
    transport = m_transport;
    return 1;
}

// The caller must hold the lock. A session without a transport counts as closed.
bool QvkSession::TransportClosedLocked()
{
    return !m_transport || m_transport->IsClosed() != 0;
}

bool QvkSession::IsTransportClosed()
{
    QvkLockGuard hold(*this);
    return TransportClosedLocked();
}

// The id is the object's address, which stays the same while the session lives, so no lock is
// needed.
int32_t QvkSession::GetId(std::string& id)
{
    id = platform::cFormat("%p", static_cast<void*>(this));
    return 1;
}

int32_t QvkSession::HandOutEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                                 std::string& fourth)
{
    // With 36 the outputs keep their old values.
    if (m_entryCursor >= m_entries.size())
        return 36;
    const QvkSessionEntry& entry = *m_entries[m_entryCursor];
    first = entry.first;
    second = entry.second;
    number = entry.number;
    third = entry.third;
    fourth = entry.fourth;
    return 1;
}

int32_t QvkSession::GetFirstEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                                  std::string& fourth)
{
    QvkLockGuard hold(*this);
    m_entryCursor = 0;
    return HandOutEntry(first, second, number, third, fourth);
}

int32_t QvkSession::GetNextEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                                 std::string& fourth)
{
    QvkLockGuard hold(*this);
    // The cursor stops at the size: with two entries it goes 0, 1, 2, and further calls stay at 2
    // and give 36 again.
    if (m_entryCursor < m_entries.size())
        ++m_entryCursor;
    return HandOutEntry(first, second, number, third, fourth);
}

void QvkSession::Close()
{
    QvkLockGuard hold(*this);
    if (m_transport)
        m_transport->Close();
    m_closed = true;
}

// The answer is worked out anew from the transport and overwrites m_closed, so an open transport
// set after Close makes the session open again.
bool QvkSession::IsClosed()
{
    QvkLockGuard hold(*this);
    m_closed = TransportClosedLocked();
    return m_closed;
}

void QvkSession::IncrementActive()
{
    QvkLockGuard hold(*this);
    ++m_activeCount;
    LogText(1, __LINE__,
            platform::cFormat("(incr)Session:%p Active count: %d", static_cast<void*>(this), int(m_activeCount)));
}

void QvkSession::DecrementActive()
{
    QvkLockGuard hold(*this);
    --m_activeCount;
    LogText(1, __LINE__,
            platform::cFormat("(decr)Session:%p Active count: %d", static_cast<void*>(this), int(m_activeCount)));
    // A count going from 1 to 0 on a closed transport marks the session closed; one going from 2
    // to 1 does not.
    if (m_activeCount <= 0 && TransportClosedLocked()) {
        LogText(1, __LINE__, "(decr)Transport closed");
        m_closed = true;
    }
}

void QvkSession::SetNamedObject(const char* key, ZRef<ZRefCounted> object)
{
    if (!key)
        return;
    QvkLockGuard hold(*this);
    m_objects[key] = object;
}

ZRef<ZRefCounted> QvkSession::GetNamedObject(const char* key)
{
    if (!key)
        return {};
    QvkLockGuard hold(*this);
    return m_objects[key];
}

int32_t QvkSession::HandOutObject(std::string& key, ZRef<ZRefCounted>& object)
{
    // upper_bound finds the first key after the one handed out last: with keys A and C and the
    // cursor at A, a B added meanwhile comes next.
    const auto it = m_objectCursorValid ? m_objects.upper_bound(m_objectCursor) : m_objects.begin();
    if (it == m_objects.end()) {
        // Ends the walk, so GetNextNamedObject goes on giving 36 instead of starting over.
        m_objectCursorValid = false;
        m_objectCursor.clear();
        return 36;
    }
    m_objectCursor = it->first;
    m_objectCursorValid = true;
    key = it->first.c_str();
    object = it->second;
    return 1;
}

int32_t QvkSession::GetFirstNamedObject(std::string& key, ZRef<ZRefCounted>& object)
{
    QvkLockGuard hold(*this);
    m_objectCursorValid = false;
    return HandOutObject(key, object);
}

int32_t QvkSession::GetNextNamedObject(std::string& key, ZRef<ZRefCounted>& object)
{
    QvkLockGuard hold(*this);
    // Without this test HandOutObject would take the invalid cursor for a fresh start and give the
    // first object.
    if (!m_objectCursorValid)
        return 36;
    return HandOutObject(key, object);
}

void QvkSession::RemoveNamedObject(const char* key)
{
    if (!key)
        return;
    QvkLockGuard hold(*this);
    m_objects.erase(key);
}

void QvkSession::RemoveAllNamedObjects()
{
    // A walk under way finds no later key and ends.
    QvkLockGuard hold(*this);
    m_objects.clear();
}

bool QvkSession::getFlag2()
{
    QvkLockGuard hold(*this);
    return m_flag2;
}

int32_t QvkSession::setFlag2(bool value)
{
    QvkLockGuard hold(*this);
    m_flag2 = value;
    return 1;
}

bool QvkSession::getFlag()
{
    QvkLockGuard hold(*this);
    return m_flag;
}

int32_t QvkSession::setFlag(bool value)
{
    QvkLockGuard hold(*this);
    m_flag = value;
    return 1;
}
