#pragma once
// Diagnostic message streams of the classifier. Each module keeps its own static Msg; pieces
// inserted into it go straight to a handler unless their kind is switched off, in which case
// they are not even formatted.
//
// Kinds: 1 fatal errors, 2 and 4 further errors, 8 progress and status, 16 traces. The global
// mask starts at 7 and the global handler writes to standard error; a host or a test replaces
// either through setGlobalMask/setGlobalHandler or a Msg::GlobalScope.
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "classifier/fenwar/ClassicFormat.h"

namespace Fenwar {

class Msg {
public:
    class Handler {
    public:
        virtual ~Handler();
        virtual void output(uint32_t kind, const std::string& text) = 0;
    };

    // Writes every piece unchanged to a stream; one piece is never split by another thread's.
    class StreamHandler : public Handler {
    public:
        explicit StreamHandler(std::ostream& stream) : stream(&stream) {}
        void output(uint32_t kind, const std::string& text) override;

    private:
        std::ostream* stream;
        std::mutex writing;
    };

    // Installs a global mask and handler for its lifetime and puts the previous ones back.
    class GlobalScope {
    public:
        GlobalScope(uint32_t mask, Handler* handler);
        ~GlobalScope();
        GlobalScope(const GlobalScope&) = delete;
        GlobalScope& operator=(const GlobalScope&) = delete;

    private:
        uint32_t previousMask;
        Handler* previousHandler;
    };

    static constexpr uint32_t kDefaultMask = 7;
    static constexpr uint32_t kAllKinds = 65535;

    Msg() = default;
    explicit Msg(uint32_t mask) : mask(mask), useGlobalMask(false) {}

    uint32_t effectiveMask() const { return useGlobalMask ? globalMask() : mask; }
    bool isEnabled(uint32_t kinds) const { return (kinds & effectiveMask()) != 0; }
    // The stream's own handler, or the global one when it has none.
    Handler* handler() const;
    void setHandler(Handler* own) { ownHandler = own; }
    uint32_t currentKind() const { return kind; }

    Msg withKind() const { return copyWithKind(16); }
    Msg withKind8() const { return copyWithKind(8); }
    Msg withKind1() const { return copyWithKind(1); }

    template <class T>
    Msg& operator<<(const T& value)
    {
        if (!isEnabled(kind))
            return *this;
        if constexpr (std::is_convertible_v<const T&, std::string_view>)
            handler()->output(kind, std::string(std::string_view(value)));
        else
            handler()->output(kind, classicStreamText(value));
        return *this;
    }

    static uint32_t globalMask();
    static void setGlobalMask(uint32_t mask);
    static Handler* globalHandler();
    // Installs a new global handler (null: the standard-error handler) and returns the
    // previous one. The handler is not owned and must outlive its use.
    static Handler* setGlobalHandler(Handler* handler);
    // The handler that writes to standard error.
    static Handler* standardErrorHandler();

private:
    Msg copyWithKind(uint32_t k) const
    {
        Msg copy(*this);
        copy.kind = k;
        return copy;
    }

    uint32_t mask = kDefaultMask;
    bool useGlobalMask = true;
    Handler* ownHandler = nullptr;
    uint32_t kind = 4;
};

} // namespace Fenwar
