/*
 * Exercises a message stream whose output is filtered by a bit mask of kinds and handed to a
 * handler piece by piece. A stream uses its own mask and handler if it has them and the global
 * ones otherwise. The tests install global settings through a GlobalScope, which puts the earlier
 * ones back when it ends. The results are read from a capturing handler or a string stream.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ClassifierTestSupport.h"
#include "classifier/fenwar/Msg.h"

using namespace Fenwar;
using classifier_test::CaptureHandler;

namespace {

// Counts how often it is formatted.
struct Counted {
    // A pointer, so that formatting a temporary Counted still adds to the counter of the test that
    // made it.
    int* formatted;
};
std::ostream& operator<<(std::ostream& out, const Counted& c)
{
    ++*c.formatted;
    return out << "counted";
}

} // namespace

TEST(MsgTest, KindsFollowTheGlobalMaskUnlessTheStreamHasItsOwn)
{
    CaptureHandler capture;
    // The scope is declared after the handler it points to, so it is destroyed first and the
    // global handler never refers to a dead object.
    Msg::GlobalScope scope(Msg::kDefaultMask, &capture);
    const Msg module;
    const Msg everything(Msg::kAllKinds);

    // The default mask is 7, that is 1 + 2 + 4, so kinds 1, 2 and 4 pass while 8 and 16 need a
    // wider mask.
    for (uint32_t kind : {1u, 2u, 4u, 8u, 16u}) {
        EXPECT_EQ(module.isEnabled(kind), kind <= 4) << kind;
        EXPECT_TRUE(everything.isEnabled(kind)) << kind;
    }
    module.withKind1() << "fatal\n";
    module.withKind8() << "progress\n";
    module.withKind() << "trace\n";
    everything.withKind() << "own trace\n";
    EXPECT_EQ(capture.text(), "fatal\nown trace\n");

    // The stream was created before this change and still follows it: the global mask is looked up
    // when asked, not copied at construction.
    Msg::setGlobalMask(8);
    EXPECT_FALSE(module.isEnabled(1));
    EXPECT_TRUE(module.isEnabled(8));
    EXPECT_TRUE(Msg(1).isEnabled(1));
    EXPECT_FALSE(Msg(1).isEnabled(8));
}

TEST(MsgTest, PiecesGoOutAtOnceWithoutAddedLineEnds)
{
    CaptureHandler capture;
    Msg::GlobalScope scope(Msg::kAllKinds, &capture);
    const Msg module;
    module.withKind() << "Processing tile " << 3 << " of " << 0.5;
    module.withKind8() << "next";
    // Each << makes one piece: four from the first statement and one from the second. The numbers
    // arrive at the handler already turned into text, with the kind beside them.
    ASSERT_EQ(capture.pieces.size(), 5u);
    EXPECT_EQ(capture.pieces[1], std::make_pair(16u, std::string("3")));
    EXPECT_EQ(capture.pieces[4], std::make_pair(8u, std::string("next")));
    EXPECT_EQ(capture.text(), "Processing tile 3 of 0.5next");
}

TEST(MsgTest, ASwitchedOffPieceIsNeverFormatted)
{
    CaptureHandler capture;
    Msg::GlobalScope scope(Msg::kDefaultMask, &capture);
    int formatted = 0;
    const Msg module;
    // Filtering comes before the insertion operator runs, so a disabled message costs no
    // formatting and has no side effects from its arguments.
    module.withKind() << Counted{&formatted} << Counted{&formatted};
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(capture.pieces.empty());
    module.withKind1() << Counted{&formatted};
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(capture.text(), "counted");
}

TEST(MsgTest, AStreamsOwnHandlerIsKeptByItsCopies)
{
    CaptureHandler global;
    CaptureHandler own;
    Msg::GlobalScope scope(Msg::kAllKinds, &global);
    Msg module;
    module.setHandler(&own);
    // The text passes through the object that withKind8() returns, so the handler set on module
    // has to carry over to it.
    module.withKind8() << "to own";
    EXPECT_EQ(own.text(), "to own");
    EXPECT_TRUE(global.pieces.empty());
}

TEST(MsgTest, GlobalScopePutsBackTheStandardErrorHandlerAndMask)
{
    {
        CaptureHandler capture;
        Msg::GlobalScope scope(0, &capture);
        EXPECT_EQ(Msg::globalHandler(), &capture);
        EXPECT_EQ(Msg::globalMask(), 0u);
    }
    // The values expected here are the initial global ones, so this also depends on earlier tests
    // having restored whatever they changed.
    EXPECT_EQ(Msg::globalHandler(), Msg::standardErrorHandler());
    EXPECT_EQ(Msg::globalMask(), 7u);
}

TEST(MsgTest, StreamHandlerWritesTextUnchanged)
{
    std::ostringstream out;
    Msg::StreamHandler handler(out);
    Msg module(Msg::kAllKinds);
    module.setHandler(&handler);
    module << "a" << 1.25 << "\n";
    EXPECT_EQ(out.str(), "a1.25\n");

    // Each piece is an ordinary insertion: the stream's width and fill apply to it once.
    out.str("");
    out.width(4);
    out.fill('.');
    // Width 4 pads "b" to "...b" and is then reset by the insertion, so "c" follows without
    // padding.
    module << "b" << "c";
    EXPECT_EQ(out.str(), "...bc");
}
