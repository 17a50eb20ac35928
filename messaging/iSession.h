#pragma once
// The serving side's record of one client connection: its transport, four text and one
// integer property, an activity count with a closed state, named counted objects, a list of
// entry records and two flags. Held through ZRef.
#include <cstdint>
#include <string>

#include "messaging/ZRef.h"
#include "messaging/iTransport.h"

class iSession : public ZRefCounted {
public:
    ~iSession() override = default;

    virtual int32_t SetText1(const char* text) = 0;
    virtual int32_t SetText2(const char* text) = 0;
    virtual int32_t SetText3(const char* text) = 0;
    virtual int32_t GetText3(std::string& text) = 0;
    virtual int32_t SetText4(const char* text) = 0;
    virtual int32_t GetText4(std::string& text) = 0;
    virtual int32_t SetNumber(const int32_t& value) = 0;
    virtual int32_t GetNumber(int32_t& value) = 0;
    virtual int32_t GetText1(std::string& text) = 0;
    virtual int32_t GetText2(std::string& text) = 0;
    virtual int32_t SetTransport(const ZRef<iTransport>& transport) = 0;
    virtual int32_t GetTransport(ZRef<iTransport>& transport) = 0;
    virtual bool IsTransportClosed() = 0;
    virtual int32_t GetId(std::string& id) = 0;
    virtual int32_t ReservedA(int32_t, int32_t) = 0;
    virtual int32_t ReservedB(int32_t, int32_t, int32_t) = 0;
    virtual int32_t GetFirstEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                                  std::string& fourth) = 0;
    virtual int32_t GetNextEntry(std::string& first, std::string& second, int32_t& number, std::string& third,
                                 std::string& fourth) = 0;
    virtual void Close() = 0;
    virtual bool IsClosed() = 0;
    virtual void IncrementActive() = 0;
    virtual void DecrementActive() = 0;
    virtual void SetNamedObject(const char* key, ZRef<ZRefCounted> object) = 0;
    virtual ZRef<ZRefCounted> GetNamedObject(const char* key) = 0;
    virtual int32_t GetFirstNamedObject(std::string& key, ZRef<ZRefCounted>& object) = 0;
    virtual int32_t GetNextNamedObject(std::string& key, ZRef<ZRefCounted>& object) = 0;
    virtual void RemoveNamedObject(const char* key) = 0;
    virtual void RemoveAllNamedObjects() = 0;
    virtual bool getFlag2() = 0;
    virtual int32_t setFlag2(bool value) = 0;
    virtual bool getFlag() = 0;
    virtual int32_t setFlag(bool value) = 0;
};

// A holder of one session, for one thread at a time.
class iIndirectSession : public ZRefCounted {
public:
    ~iIndirectSession() override = default;
    // The held session without a reference added; null when none is held.
    virtual iSession* GetSession() = 0;
    virtual void SetSession(iSession* session) = 0;
};
