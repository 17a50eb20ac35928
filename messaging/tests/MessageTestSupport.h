#pragma once
// Shared pieces of the message and transport tests: a logger in the test's folder, messages
// of a kind, the log read back, and a socket pair whose far end a scripted writer feeds.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoggerTestSupport.h"
#include "messaging/QvkMessage.h"
#include "messaging/QvkTransport.h"

namespace msgtest {

class MessageTest : public fixture::TempEnvTest {
protected:
    ZRef<QvkMessage> NewMessage(int32_t kind = kKindRequest)
    {
        ZRef<QvkMessage> message(new QvkMessage(logger.Get()));
        message->SetKind(kind);
        return message;
    }
    std::string Text(iMessage& message)
    {
        std::string text;
        EXPECT_EQ(message.ToText(text), kMsgOk);
        return text;
    }
    // Every line logged so far, without the stamps.
    std::vector<std::string> LogLines()
    {
        logger->Flush();
        std::vector<std::string> lines;
        for (const std::string& line : logtest::Lines((env.stateDir() / "x.log").string()))
            lines.push_back(line.size() > std::string(logtest::kStamp).size()
                                ? line.substr(std::string(logtest::kStamp).size())
                                : line);
        return lines;
    }
    bool Logged(const std::string& part)
    {
        for (const std::string& line : LogLines())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    ZRef<QvkLogger> logger = logtest::MakeLogger(env.stateDir().string(), "x.log", 4);
};

// One step of a scripted peer: the bytes of one write. With `afterDrain` the writer first
// waits until the reader has taken every byte written before, so the step arrives on its own.
struct Write {
    std::string bytes;
    bool afterDrain = true;
};

// A connected AF_UNIX stream pair; the test reads through a transport on `near`, a thread
// writes the script into `far` and closes it when told to.
class ScriptedPeer {
public:
    ScriptedPeer()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~ScriptedPeer()
    {
        if (writer.joinable())
            writer.join();
        if (far >= 0)
            ::close(far);
    }
    void Play(std::vector<Write> script, bool closeAfter)
    {
        writer = std::thread([this, script = std::move(script), closeAfter] {
            for (const Write& step : script) {
                if (step.afterDrain && !WaitDrained())
                    return;
                size_t done = 0;
                while (done < step.bytes.size()) {
                    const ssize_t n = ::send(far, step.bytes.data() + done, step.bytes.size() - done, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    done += size_t(n);
                }
            }
            if (closeAfter && WaitDrained())
                ::shutdown(far, SHUT_WR);
        });
    }
    // Until the near end has read everything written (false after 10 s: the reader is stuck).
    bool WaitDrained()
    {
        for (int i = 0; i < 10000; ++i) {
            int pending = 0;
            if (::ioctl(far, SIOCOUTQ, &pending) != 0 || pending == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void Join()
    {
        if (writer.joinable())
            writer.join();
    }
    // Everything the near end has sent, read until it closes.
    std::string ReadAll()
    {
        std::string all;
        char buffer[65536];
        for (ssize_t n; (n = ::recv(far, buffer, sizeof buffer, 0)) > 0;)
            all.append(buffer, size_t(n));
        return all;
    }

    int near = -1; // owned by the transport made on it
    int far = -1;
    std::thread writer;
};

} // namespace msgtest
