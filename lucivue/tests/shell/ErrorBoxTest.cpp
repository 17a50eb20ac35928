// The error box: headline, details and its OK button.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "platform/ui/DialogService.h"
#include "shell/ErrorBox.h"
#include "testing/QtApp.h"

namespace {

TEST(ErrorBoxTest, ShowsHeadlineAndDetailsAndOkCloses)
{
    // Qt needs an application object before the first widget is constructed.
    fixture::qtApp();
    QWidget owner;
    shell::ErrorBox box(&owner);
    EXPECT_EQ(box.objectName(), QStringLiteral("frmError"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Lucivue Error"));
    EXPECT_TRUE(box.lblError->wordWrap());
    EXPECT_TRUE(box.txtErrors->isReadOnly());
    EXPECT_EQ(box.txtErrors->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));

    box.setError(QStringLiteral("Scanner command failed"));
    // The text edit turns each CR LF into a single line break, so errors() returns the details
    // with \n and not exactly as they were set.
    const QString details = QStringLiteral("Move: timeout\r\nFocus: no stage");
    box.setErrors(details);
    EXPECT_EQ(box.error(), QStringLiteral("Scanner command failed"));
    EXPECT_EQ(box.errors(), QStringLiteral("Move: timeout\nFocus: no stage"));

    ui::ScriptedDialogService dialogs;
    // The click is queued beforehand because execDialog returns only once the dialog is finished.
    // The cast to a reference throws if a dialog of another type is shown.
    dialogs.queueDialog([](QDialog& d) {
        QTest::mouseClick(dynamic_cast<shell::ErrorBox&>(d).OKButton, Qt::LeftButton);
    });
    EXPECT_EQ(dialogs.execDialog(box), QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<QString>{QStringLiteral("Lucivue Error")});
}

TEST(ErrorBoxTest, ModelessBoxClosesWithOk)
{
    fixture::qtApp();
    QWidget owner;
    // The box must be on the heap, since WA_DeleteOnClose makes Qt delete it.
    auto* box = new shell::ErrorBox(&owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<shell::ErrorBox> watch(box);
    box->show();
    QTest::mouseClick(box->OKButton, Qt::LeftButton);
    // Deletion on close is deferred to the event loop, which does not run here. Sending the
    // pending event by hand destroys the box, and the QPointer then becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

} // namespace
