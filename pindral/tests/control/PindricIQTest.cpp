// Image-quality commands through the navigation control's late-bound face: each command goes
// to the main and the magnifier viewport with its line breaks turned into blanks, and the main
// viewport's reply comes back.
#include <array>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "client/cKov.h"
#include "pindral/control/CPindric.h"
#include "platform/com/DispatchTable.h"
#include "testing/QtApp.h"
#include "testing/TempEnv.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/iq/cIQCommandIF.h"

using pindral::CPindric;

namespace {

class PindricIQTest : public fixture::TempEnvTest {
protected:
    // The method is looked up by name at run time, so a name the control does not know shows up as
    // a failed reply. EXPECT is used because gtest's ASSERT macros need a function returning void.
    QString command(const char* method, const char* input, QString* written = nullptr)
    {
        // The arguments stay in this array because the control writes the changed input back into
        // its second element, which is read after the call.
        std::array<QVariant, 2> args{QVariant(QString::fromLatin1(method)), QVariant(QString::fromLatin1(input))};
        const com::Result<QVariant> reply = com::invoke(control, "DoIQCmd", com::InvokeKind::Method, args);
        EXPECT_TRUE(reply.succeeded()) << method;
        if (written)
            *written = args[1].toString();
        return reply.value.toString();
    }

    bool iqOn(CViewportCtrl& viewport) const { return viewport.mainClient().GetIQActive(); }

    // Members are built in declaration order, so app must stay above control: Qt needs its
    // application object before the first widget.
    struct App {
        App() { fixture::qtApp(); }
    } app;
    CPindric control;
};

// Rows are not independent: iqAfter is the state left by all rows up to and including this one.
struct CommandCase {
    const char* method;
    const char* input;
    const char* reply;
    bool iqAfter; // the IQ pass of both viewports afterwards
};

} // namespace

TEST_F(PindricIQTest, CommandTableReachesBothViewports)
{
    // The rows run in order on one control. Enable is matched with its case, and a failed command
    // leaves the IQ pass as it was: off after the two failed enables, on for the failures that
    // follow the accepted one. Disable turns it off, and the accepted view mode turns it on again.
    const CommandCase cases[] = {
        {"enable", "<UseSetXML><SetName>Default</SetName></UseSetXML>", "FAIL", false},
        {"Enable", "<UseSetXML><SetName>Unknown</SetName></UseSetXML>", "FAIL", false},
        {"Enable", "<UseSetXML>\r\n<SetName>Default</SetName>\r\n</UseSetXML>", "PASS", true},
        {"AddIQSetXML",
         "<IQSet><Name>Two</Name><Gain>1</Gain><Stain><Name>DAB</Name><Concen>0</Concen><Boost>0</Boost><r>1</r><g>1</g>"
         "<b>1</b></Stain><Stain><Name>Null</Name><Concen>0</Concen><Boost>0</Boost><r>1</r><g>1</g><b>1</b></Stain>"
         "</IQSet>",
         "FAIL", true},
        {"DelIQSetXML", "<DelIQSetXML><SetName>Default</SetName></DelIQSetXML>", "FAIL", true},
        {"ViewModeXML", "<ViewModeXML><ViewMode>7</ViewMode></ViewModeXML>", "FAIL", true},
        {"Disable", "", "PASS", false},
        {"ViewModeXML", "<ViewModeXML><ViewMode>6</ViewMode></ViewModeXML>", "PASS", true},
        {"AddStainXML", "<AddStainXML><StainName>White</StainName><R>255</R><G>255</G><B>255</B></AddStainXML>", "FAIL",
         true},
        {"Redraw", "", "FAIL", true},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(command(c.method, c.input), QString::fromLatin1(c.reply)) << c.method << " " << c.input;
        EXPECT_EQ(iqOn(control.vpViewer()), c.iqAfter) << c.method << " " << c.input;
        EXPECT_EQ(iqOn(control.vpMagnifier()), c.iqAfter) << c.method << " " << c.input;
    }
    // The refused commands left no trace: mode 7 was rejected, so 6 is the last accepted value.
    for (CViewportCtrl* viewport : {&control.vpViewer(), &control.vpMagnifier()}) {
        EXPECT_EQ(viewport->iqCommandIF()->currentName(), "Default");
        EXPECT_EQ(viewport->iqCommandIF()->viewMode(), 6);
    }
}

TEST_F(PindricIQTest, RepliesAreTheMainViewportsAndTheInputLosesItsLineBreaks)
{
    QString written;
    const QString names = command("GetStainNamesXML", "x\r\ny", &written);
    // Carriage return and line feed are replaced one by one, so the pair becomes two blanks.
    EXPECT_EQ(written, QStringLiteral("x  y"));
    // Only the tail is compared, so the stains listed ahead of Null do not matter.
    EXPECT_TRUE(names.endsWith(QStringLiteral(
        "<Stain> <Name>Null</Name> <ODr>0.000</ODr> <ODg>0.000</ODg> <ODb>0.000</ODb> </Stain> </StainNames>")))
        << names.toStdString();

    // A set added through the navigation control is known to both engines.
    const char* set =
        "<IQSet><Name>Mine</Name><Gain>1.2</Gain>"
        "<Stain><Name>DAB</Name><Concen>5</Concen><Boost>0</Boost><r>100</r><g>60</g><b>20</b></Stain>\n"
        "<Stain><Name>Eosin</Name><Concen>0</Concen><Boost>0</Boost><r>175</r><g>5</g><b>81</b></Stain>\n"
        "<Stain><Name>Null</Name><Concen>0</Concen><Boost>0</Boost><r>0</r><g>0</g><b>0</b></Stain></IQSet>";
    ASSERT_EQ(command("AddIQSetXML", set), QStringLiteral("PASS"));
    EXPECT_EQ(command("GetSetNamesXML", ""),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?> <SetNames><Name>Default</Name><Name>None</Name>"
                             "<Name>Mine</Name></SetNames>"));
    // Replies come from the main viewport alone, so the magnifier has to be asked directly; an
    // index of 0 or more means the set was found.
    EXPECT_GE(control.vpMagnifier().iqCommandIF()->FindSet("Mine"), 0);
}
