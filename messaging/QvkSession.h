/*
 * Declares a session that ties a transport to texts, a number, flags and objects filed under
 * names, plus a small holder that refers to a session. The inline text accessors pass through Set
 * and Get, which do the locking. The walks over entries and named objects remember their place in
 * members, and whether the session is closed is judged from its transport.
 */
#pragma once
// The session: every field is read and written under the session's re-entrant lock. Named
// objects are kept in byte order of their keys.
#include <map>
#include <vector>

#include "messaging/QvkLockable.h"
#include "messaging/iLogger.h"
#include "messaging/iSession.h"

// One entry record of a session's entry list.
class QvkSessionEntry : public ZRefCounted {
public:
    std::string first;
    std::string second;
    int32_t number = 0;
    std::string third;
    std::string fourth;
};

// The HandOut helpers and TransportClosedLocked expect the lock to be held; Set and Get take it
// themselves.
class QvkSession : public iSession, public QvkLockable {
public:
    explicit QvkSession(iLogger* logger);
    ~QvkSession() override;

    int32_t SetText1(const char* text) override { return Set(m_text1, text); }
    int32_t SetText2(const char* text) override { return Set(m_text2, text); }
    int32_t SetText3(const char* text) override { return Set(m_text3, text); }
    int32_t GetText3(std::string& text) override { return Get(m_text3, text); }
    int32_t SetText4(const char* text) override { return Set(m_text4, text); }
    int32_t GetText4(std::string& text) override { return Get(m_text4, text); }
    int32_t SetNumber(const int32_t& value) override;
    int32_t GetNumber(int32_t& value) override;
    int32_t GetText1(std::string& text) override { return Get(m_text1, text); }
    int32_t GetText2(std::string& text) override { return Get(m_text2, text); }
    int32_t SetTransport(const ZRef<iTransport>& transport) override;
    int32_t GetTransport(ZRef<iTransport>& transport) override;
    bool IsTransportClosed() override;
    int32_t GetId(std::string& id) override;
    // Both reserved calls ignore their arguments and give 1, as the setters do.
    int32_t ReservedA(int32_t, int32_t) override { return 1; }
    int32_t ReservedB(int32_t, int32_t, int32_t) override { return 1; }
    int32_t GetFirstEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                          std::string& fourth) override;
    int32_t GetNextEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                         std::string& fourth) override;
    void Close() override;
    bool IsClosed() override;
    void IncrementActive() override;
    void DecrementActive() override;
    void SetNamedObject(const char* key, ZRef<ZRefCounted> object) override;
    ZRef<ZRefCounted> GetNamedObject(const char* key) override;
    int32_t GetFirstNamedObject(std::string& key, ZRef<ZRefCounted>& object) override;
    int32_t GetNextNamedObject(std::string& key, ZRef<ZRefCounted>& object) override;
    void RemoveNamedObject(const char* key) override;
    void RemoveAllNamedObjects() override;
    bool getFlag2() override;
    int32_t setFlag2(bool value) override;
    bool getFlag() override;
    int32_t setFlag(bool value) override;

private:
    int32_t Set(std::string& field, const char* text);
    int32_t Get(const std::string& field, std::string& text);
    int32_t HandOutEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                         std::string& fourth);
    int32_t HandOutObject(std::string& key, ZRef<ZRefCounted>& object);
    bool TransportClosedLocked();
    void LogText(int32_t level, int line, const std::string& text);

    std::string m_text1;
    std::string m_text2;
    std::string m_text3;
    std::string m_text4;
    int32_t m_number = 0;
    ZRef<iTransport> m_transport;
    ZRef<iLogger> m_logger;
    std::vector<ZRef<QvkSessionEntry>> m_entries;
    // Index of the entry to hand out; the size of m_entries means the walk is over.
    size_t m_entryCursor = 0;
    std::map<std::string, ZRef<ZRefCounted>> m_objects;
    // The key handed out last: a removed entry is never touched, the walk goes on after it.
    std::string m_objectCursor;
    // False before a walk and after its end. An empty m_objectCursor could not say this, because
    // the empty string is itself a possible key.
    bool m_objectCursorValid = false;
    // A remembered result only: IsClosed overwrites it with the transport's state.
    bool m_closed = false;
    bool m_flag = false;
    // Signed, so a decrement too many gives -1, which the test for <= 0 still takes as idle.
    int32_t m_activeCount = 0;
    bool m_flag2 = false;
};

// Keeps a reference to a session for others to fetch. It has no lock, so setting and getting on
// different threads need ordering from outside.
class QvkIndirectSession : public iIndirectSession {
public:
    // Hands out a plain pointer, null when no session is set; the reference stays with m_session.
    iSession* GetSession() override { return m_session.Get(); }
    void SetSession(iSession* session) override { m_session = session; }

private:
    ZRef<iSession> m_session;
};
