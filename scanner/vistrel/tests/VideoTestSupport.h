/*
 * Builds solid-colour test images and scripts a fake scanner service through rules keyed by
 * message type, with a catch-all for the rest. GetProperty is answered outside the rules: a
 * responder thread polls the recorded requests and pushes the replies, because the value depends
 * on the property that the request names. The constructor installs the rules before it starts that
 * thread, and the destructor stops the service before it joins the thread.
 */
#pragma once
// A fake scanner-controller service set up as the video control's peer: it accepts the
// start-up sequence (the GetProperty replies name the property asked for), and frames,
// notices and mode lists are pushed on request.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/FakeScannerService.h"
#include "testing/ScannerFixtures.h"

namespace videotest {

inline fixture::Image solidImage(int width, int height, int channels, uint8_t r, uint8_t g, uint8_t b)
{
    fixture::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.reserve(size_t(width) * height * channels);
    for (int i = 0; i < width * height; ++i) {
        // The pixel buffer fits the image for channels 1 or 3: a single channel takes r as its
        // value and ignores g and b.
        if (channels == 1) {
            image.pixels.push_back(r);
        } else {
            image.pixels.push_back(r);
            image.pixels.push_back(g);
            image.pixels.push_back(b);
        }
    }
    return image;
}

inline std::string frameFields(const std::string& jpeg)
{
    return "<Stat>0</Stat>" + fixture::imageFields("Image", jpeg);
}

class VideoService {
public:
    VideoService()
    {
        fixture::ScannerRule authenticate;
        authenticate.messageType = "Authenticate";
        authenticate.finalFields = fixture::authenticateFields(0, "7.0", "S-42");
        service.setRule(authenticate);
        fixture::ScannerRule modes;
        modes.messageType = "AreaCamModes";
        modes.finalFields = fixture::cameraModeFields({{"Mode A", 1280, 1024}, {"Mode B", 640, 512}}, "mode b");
        service.setRule(modes);
        fixture::ScannerRule property;
        property.messageType = "GetProperty";
        // The rule itself stays silent, so the replies pushed by answerProperties are the ones the
        // peer sees.
        property.replies = fixture::ScannerRule::Replies::None;
        service.setRule(property);
        fixture::ScannerRule quiet;
        quiet.messageType = "*";
        quiet.replies = fixture::ScannerRule::Replies::FinalOnly;
        service.setRule(quiet);
        fixture::ScannerRule focus;
        focus.messageType = "StartManualFocus";
        focus.replies = fixture::ScannerRule::Replies::FinalOnly;
        focus.rawFocusAfter = true;
        service.setRule(focus);
        responder = std::thread([this] { answerProperties(); });
    }
    ~VideoService()
    {
        // The flag goes up first, so the responder leaves its loop after the current pass. Until
        // the join returns, that thread still uses service and the strings.
        stopping = true;
        service.stop();
        responder.join();
    }

    // Answers each GetProperty request of every connection with the value of its property,
    // an interim reply first.
    void answerProperties()
    {
        // Holds, per connection, how many requests were already looked at. With 2 seen and 3
        // recorded, the next pass examines index 2 and answers nothing twice.
        std::vector<size_t> seen;
        while (!stopping) {
            for (int index = 0; index < service.connectionCount(); ++index) {
                if (seen.size() <= size_t(index))
                    seen.resize(size_t(index) + 1, 0);
                const auto requests = service.requests(index);
                for (size_t i = seen[size_t(index)]; i < requests.size(); ++i) {
                    if (requests[i].messageType != "GetProperty")
                        continue;
                    const std::string name = requests[i].field("PropertyName").value_or("");
                    // A missing name, or one other than ZUpperLimit, gets the lower value.
                    const std::string value = name == "ZUpperLimit" ? upper : lower;
                    service.push(index, "GetProperty", "<Stat>2</Stat>");
                    service.push(index, "GetProperty",
                                 "<ClientId>123</ClientId><Stat>0</Stat><PropertyName>" + name +
                                     "</PropertyName><Value>" + value + "</Value>");
                }
                // Taken from the snapshot, not from a fresh count, so a request that arrived
                // during this pass is left for the next one.
                seen[size_t(index)] = requests.size();
            }
            service.waitForRequests(service.connectionCount(), 1, 5);
        }
    }

    std::string upper = "812.25";
    std::string lower = "-3.5";
    fixture::FakeScannerService service;
    std::atomic<bool> stopping{false};
    std::thread responder;
};

} // namespace videotest
