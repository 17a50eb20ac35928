// Parsing the scanner messages: the framework's parser (QvkXMLParser::ParseBuffer) against
// pugixml's load_buffer on the same text, for a 170-byte request, a 4 KB state reply and a
// 400 KB reply with one Base64 field. Each repetition parses the document with both, in
// alternating order, and keeps the ratio of the times; the median ratio is reported per
// document. Goal: at most 2 x.
#include "BenchGoal.h"
#include "ProgramMain.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "messaging/QvkXMLParser.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a run cannot distort a
// ratio.
double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because sorting reorders it. The 15 ratios of a run give the eighth smallest; an
// even count gives the upper of the two middle values, and an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One-minute load average, printed beside the ratio so that a busy machine shows in the result; -1
// when the system cannot supply it.
double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

std::string request()
{
    return "<Request><MessageType>GetState3</MessageType><ClientId>17</ClientId><SessionId>A4F0-22C9-"
           "77B1</SessionId><Sequence>1234</Sequence><Options>All</Options></Request>";
}

std::string stateReply()
{
    std::string text = "<?xml version=\"1.0\"?><Response><MessageType>GetState3</MessageType><ClientId>17"
                       "</ClientId><Stat>0</Stat><State>";
    // The size is tested before a slot is added, so the text passes 4000 characters by less than
    // one slot, plus the closing tags.
    for (int i = 0; text.size() < 4000; ++i)
        text += "<Slot Index='" + std::to_string(i) + "' Kind='Slide'><Barcode>SL-2026-" + std::to_string(1000 + i) +
                "</Barcode><Status>Scanned</Status><Progress>100</Progress><Focus>-12.5</Focus></Slot>";
    return text + "</State></Response>";
}

std::string imageReply()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The fixed seed gives the same characters in every run. 400000 is a multiple of 4, so the
    // field is well-formed Base64 without padding.
    std::mt19937 random(47);
    std::string base64(400000, 'A');
    for (char& c : base64)
        c = alphabet[random() % 64];
    return "<Response><MessageType>GetMacroImage</MessageType><ClientId>17</ClientId><Stat>0</Stat>"
           "<Image><Format>1</Format><Data type='binary'>" + base64 + "</Data></Image></Response>";
}

void BM_ParseAgainstPugixml(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const std::string text = which == 0 ? request() : which == 1 ? stateReply() : imageReply();
    // Rounds shrink as the text grows, which keeps the bytes parsed per timing in one range: 20000
    // x 170 is 3.4 MB, 1000 x 4 KB about 4 MB and 20 x 400 KB about 8 MB.
    const int rounds = which == 2 ? 20 : which == 1 ? 1000 : 20000;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());

    auto ours = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // The list lives inside the loop, so releasing the nodes is timed too, as it is for
            // the pugixml document below.
            std::vector<ZRef<iXMLNode>> nodes;
            if (QvkXMLParser::ParseBuffer(nullptr, bytes, static_cast<uint32_t>(text.size()), nodes) != 1)
                std::abort();
            benchmark::DoNotOptimize(nodes.data());
        }
        return since(start);
    };
    auto pugi = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            pugi::xml_document document;
            // load_buffer parses its own copy and leaves the text unchanged, so each round reads
            // the same input; the copying is part of the time.
            if (!document.load_buffer(text.data(), text.size()))
                std::abort();
            benchmark::DoNotOptimize(document.first_child());
        }
        return since(start);
    };

    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        double a = 0.0, b = 0.0;
        if (oursFirst) {
            a = ours();
            b = pugi();
        } else {
            b = pugi();
            a = ours();
        }
        oursFirst = !oursFirst;
        // Both sides ran the same number of rounds, so the ratio needs no division by it. The two
        // counters below are overwritten each time and end up showing the last repetition, unlike
        // the median ratio.
        ratios.push_back(a / b);
        state.counters["ours us/doc"] = a / rounds * 1e6;
        state.counters["pugixml us/doc"] = b / rounds * 1e6;
    }
    state.counters["ratio"] = median(ratios);
    static const char* const names[] = {"170-byte request", "4 KB state reply", "400 KB Base64 reply"};
    std::printf("%s (%zu bytes): QvkXMLParser / pugixml, median of %zu: %.2f (goal: at most 2), load average %.2f\n",
                names[which], text.size(), ratios.size(), median(ratios), loadAverage());
    bench::printGoal(std::string("QvkXMLParser / pugixml, ") + names[which] + " (bench_xml_parse)", median(ratios),
                     bench::Better::Lower, 2);
}
BENCHMARK(BM_ParseAgainstPugixml)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) { return bench::runAsInTheProgram(argc, argv); }
