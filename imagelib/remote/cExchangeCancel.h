#pragma once
// Lets another thread end the exchanges of one client context while they wait on a peer: the
// owner arms it for a stretch of work (an open), any thread may then cancel, which shuts the
// socket of every exchange in progress and fails every later exchange and connect until the
// owner disarms it. Connections a cancel interrupted take new sockets afterwards. Work that is
// abandoned altogether (a stopped extraction) is ended with cancelAll, which holds whether or
// not a stretch is armed, until resume.
#include <mutex>
#include <vector>

class cRemoteConnection;

class cExchangeCancel {
public:
    // Held by an exchange while it uses `connection`.
    class Scope {
    public:
        Scope(cExchangeCancel* owner, cRemoteConnection* connection);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool cancelled() const { return cancelled_; }

    private:
        cExchangeCancel* owner_;
        cRemoteConnection* connection_;
        bool cancelled_ = false;
    };

    void arm();
    // Forgets a cancel; exchanges started from now on run as usual.
    void disarm();
    // Nothing happens unless armed. Safe on any thread.
    void cancel();
    // Ends the exchanges in progress and fails every later one, armed or not, until resume().
    // Safe on any thread.
    void cancelAll();
    void resume();
    bool cancelled() const;

private:
    mutable std::mutex lock_;
    bool armed_ = false;
    bool cancelled_ = false;
    bool all_ = false; // cancelAll: outlasts arm and disarm
    struct Active {
        cRemoteConnection* connection;
        bool interrupted;
    };
    std::vector<Active> active_;
    void interruptActive();
};
