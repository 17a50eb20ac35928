// Stain densities and colour stripes, and the image quality window on a real frame over real
// slides: opened from its menu item, its edits saved as the working set and applied to the view
// exactly as the engine computes them, named sets saved to every window and deleted.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "adjust/AdjustWindowsHost.h"
#include "adjust/QualityWindow.h"
#include "adjust/StainColours.h"
#include "platform/ui/VbConvert.h"
#include "shell/ShellState.h"
#include "client/cKov.h"
#include "tests/FrameFixture.h"
#include "viewport/control/CViewportCtrl.h"
#include "viewport/iq/cIQCommandIF.h"

namespace {

TEST(StainDensity, DensitiesAndColourStripes)
{
    uint8_t zero = 0;
    EXPECT_DOUBLE_EQ(adjust::RGBtoOD(zero), 2.40654018);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(adjust::ODtoRGB(0), 255);
    EXPECT_EQ(adjust::ODtoRGB(-1), 255);
    EXPECT_EQ(adjust::ODtoRGB(2.40654018), 1);

    std::array<uint8_t, 3> rgb{128, 64, 32};
    const std::array<QColor, 5> stripe = adjust::ColorStripe(rgb);
    EXPECT_EQ(stripe[0], QColor(102, 40, 16));
    EXPECT_EQ(stripe[4], QColor(241, 227, 214));

    std::array<uint8_t, 3> white{255, 255, 255};
    const std::array<QColor, 5> greys = adjust::ColorStripe(white);
    const int expected[5] = {16, 64, 128, 180, 214};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(greys[size_t(i)], QColor(expected[i], expected[i], expected[i])) << i;
}

class QualityWindowTest : public fixture::FrameTest {
protected:
    adjust::QualityWindow* openWindow()
    {
        QAction* item = frame->menuItem(QStringLiteral("mnuImageQuality"));
        EXPECT_TRUE(item && item->isEnabled());
        if (!item)
            return nullptr;
        item->trigger();
        EXPECT_TRUE(item->isChecked());
        auto* host = dynamic_cast<adjust::AdjustWindowsHost*>(frame->neighbours.adjust.get());
        return host ? host->qualityWindow() : nullptr;
    }

    void openSlides(int count)
    {
        makeFrame();
        frame->show();
        fixture::SlidePlan plan;
        plan.compression = fixture::TiffCompression::None;
        for (int i = 0; i < count; ++i)
            windows.push_back(openSlide("slide" + std::to_string(i) + ".tif", plan));
        // A local slide's window was activated before its image was open; its activation update
        // runs again, as the next activation would, now that the image permits quality work.
        if (frame->ActiveForm())
            frame->ActiveForm()->RefreshActivation();
    }

    QImage view(imagewindow::ImageWindow* window)
    {
        fixture::settleView(window->control());
        return window->control().vpViewer().grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    static QString iq(imagewindow::ImageWindow* window, const char* command, const QString& body = QString())
    {
        QString input = body;
        return window->control().DoIQCmd(QString::fromLatin1(command), input).value;
    }

    static double sameShare(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size() || a.isNull())
            return 0.0;
        int64_t same = 0, total = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x, ++total)
                same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
        return double(same) / double(total);
    }

    // The set `setXml` (an IQSet element) applied by an engine of the test's own.
    static QImage processed(const QImage& plain, const std::string& setXml, const std::string& name)
    {
        dIQCommandIF reference;
        EXPECT_EQ(reference.AddIQSetXML(setXml.c_str()), "PASS") << setXml;
        EXPECT_EQ(reference.UseSetXML(("<UseSetXML><SetName>" + name + "</SetName></UseSetXML>").c_str()), "PASS");
        std::vector<uint8_t> bgr;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const QRgb p = plain.pixel(x, y);
                bgr.insert(bgr.end(), {uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))});
            }
        EXPECT_EQ(reference.IQ(bgr.data(), plain.width(), plain.height(), nullptr, 0), 1);
        QImage out(plain.size(), QImage::Format_RGB32);
        size_t i = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x, i += 3)
                out.setPixel(x, y, qRgb(bgr[i + 2], bgr[i + 1], bgr[i]));
        return out;
    }

    // Details shown, then the first two stains of the list chosen for slots A and B with the
    // keyboard, as a user starts from the set "None" (whose slots hold no stain).
    static void chooseStains(adjust::QualityWindow* form)
    {
        if (!form->detailed())
            QTest::mouseClick(form->cmdDlgToggle, Qt::LeftButton);
        form->tbsIQ->setCurrentIndex(0);
        QTest::keyClick(form->cmbStain[0], Qt::Key_Home);
        QTest::keyClick(form->cmbStain[1], Qt::Key_Home);
        QTest::keyClick(form->cmbStain[1], Qt::Key_Down);
    }

    std::vector<imagewindow::ImageWindow*> windows;
};

TEST_F(QualityWindowTest, ReMixSliderAppliesTheWorkingSetToTheView)
{
    openSlides(1);
    ASSERT_NE(windows[0], nullptr);
    imagewindow::ImageWindow* window = windows[0];
    const QImage plain = view(window);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // Opened compact, on the set "None": no reconstruction, the view buttons off.
    EXPECT_FALSE(form->detailed());
    EXPECT_GE(int(form->stains().size()), 3);
    EXPECT_EQ(form->currentSetName(), QStringLiteral("None"));
    // No set chosen: the caption is the set's name alone, and an empty slot holds the engine's
    // null stain.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("None"));
    EXPECT_FALSE(form->btnNextView->isEnabled());
    EXPECT_GT(sameShare(view(window), plain), 0.99);
    if (!form->detailed())
        QTest::mouseClick(form->cmdDlgToggle, Qt::LeftButton);
    for (QComboBox* box : {form->cmbStain[0], form->cmbStain[1], form->cmbStain[2]}) {
        EXPECT_EQ(box->currentText().compare(QLatin1String("null"), Qt::CaseInsensitive), 0)
            << box->currentText().toStdString();
        EXPECT_EQ(box->findText(QStringLiteral("(none)")), -1);
    }
    chooseStains(form);
    EXPECT_EQ(form->cmbStain[0]->currentIndex(), 0);
    EXPECT_EQ(form->cmbStain[1]->currentIndex(), 1);
    EXPECT_EQ(form->cmbStain[2]->currentText().compare(QLatin1String("null"), Qt::CaseInsensitive), 0);
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Custom, View= "))) << form->windowTitle().toStdString();
    EXPECT_EQ(form->activeStainCount(), 2);
    EXPECT_EQ(form->btnView[0]->text(), QStringLiteral("AB"));
    EXPECT_FALSE(form->btnView[3]->isVisibleTo(form));
    // The next button cycles 0, 1, 2, 0 with two stains.
    for (int expected : {1, 2, 0}) {
        QTest::mouseClick(form->btnNextView, Qt::LeftButton);
        EXPECT_EQ(form->viewMode(), expected);
    }

    // The Re-Mix page; the concentration of A moved with the keyboard.
    EXPECT_TRUE(form->detailed());
    form->tbsIQ->setCurrentIndex(1);
    QTest::keyClick(form->SliderDampen[0], Qt::Key_PageUp);
    EXPECT_EQ(form->lblDilute[0]->text(), QString::number(form->SliderDampen[0]->value()));
    EXPECT_EQ(form->currentSetName(), QStringLiteral("Custom"));
    EXPECT_EQ(window->sIQSetName, QStringLiteral("Custom"));

    // The view is the engine's result for the set the window saved.
    const QString current = iq(window, "GetCurrentSetXML");
    const qsizetype from = current.indexOf(QStringLiteral("<IQSet>"));
    const qsizetype to = current.indexOf(QStringLiteral("</IQSet>"));
    ASSERT_GE(from, 0);
    ASSERT_GT(to, from);
    const std::string set = current.mid(from, to + 8 - from).toStdString();
    EXPECT_NE(set.find("<Name>Custom</Name>"), std::string::npos);
    const QImage enhanced = view(window);
    EXPECT_LT(sameShare(enhanced, plain), 0.5);
    EXPECT_GT(sameShare(enhanced, processed(plain, set, "Custom")), 0.95);

    // Reconstruction boxes take whole numbers 1 to 255 only. Leaving a box checks it even
    // when nothing was typed: its row then counts as edited.
    form->tbsIQ->setCurrentIndex(2);
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(form->cmbRecon[1]->isEnabled());
    ASSERT_FALSE(form->lblRefreshViewWarning->isVisibleTo(form));
    form->StainRGB[1][0]->setFocus();
    form->StainRGB[1][1]->setFocus();
    EXPECT_FALSE(form->cmbRecon[1]->isEnabled());
    EXPECT_TRUE(form->lblRefreshViewWarning->isVisibleTo(form));
    EXPECT_TRUE(dialogs.messages().empty());
    for (const char* bad : {"0", "256", "12.5", "abc"}) {
        SCOPED_TRACE(bad);
        dialogs.clear();
        QLineEdit* box = form->StainRGB[0][1];
        const QString before = box->text();
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(bad));
        form->StainRGB[0][2]->setFocus();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Please enter a number between 1 and 255"));
        EXPECT_EQ(box->text(), before);
    }
    QLineEdit* box = form->StainRGB[0][0];
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("1,2"));
    form->StainRGB[0][2]->setFocus();
    EXPECT_EQ(box->text(), QStringLiteral("12"));
    EXPECT_EQ(form->reconColour(0)[0], 12);
    EXPECT_TRUE(form->lblRefreshViewWarning->isVisibleTo(form));

    // Closing from the menu item.
    frame->menuItem(QStringLiteral("mnuImageQuality"))->trigger();
    EXPECT_FALSE(frame->neighbours.adjust->qualityLoaded());
}

// The up-down controls step a reconstruction number without applying it; the gain reads "#0.0"
// (1.25 as 1.3); a key that types a character steps the view, Shift does not, Esc closes nothing;
// a Re-Mix slider stores only its own value, so a gain beyond the slider's range stays.
TEST_F(QualityWindowTest, UpDownGainReadOutKeysAndAStoredGainBeyondTheSlider)
{
    openSlides(1);
    imagewindow::ImageWindow* window = windows[0];
    ASSERT_NE(window, nullptr);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    chooseStains(form);

    form->tbsIQ->setCurrentIndex(2);
    QWidget* spin = form->findChild<QWidget*>(QStringLiteral("spinRecon1R"));
    ASSERT_NE(spin, nullptr);
    auto* up = spin->findChild<QToolButton*>(QStringLiteral("up"));
    ASSERT_NE(up, nullptr);
    const int red = form->reconColour(0)[0];
    const QString applied = iq(window, "GetCurrentSetXML");
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(form->StainRGB[0][0]->text(), QString::number(red + 1));
    EXPECT_EQ(form->reconColour(0)[0], red + 1);
    EXPECT_FALSE(form->cmbRecon[0]->isEnabled());
    EXPECT_TRUE(form->lblRefreshViewWarning->isVisibleTo(form));
    EXPECT_EQ(iq(window, "GetCurrentSetXML"), applied);

    form->tbsIQ->setCurrentIndex(1);
    form->SliderGain->setFocus();
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(form->SliderGain, Qt::Key_Right);
    ASSERT_EQ(form->SliderGain->value(), 125);
    EXPECT_EQ(form->lblGain->text(), QStringLiteral("1.3"));

    const int mode = form->viewMode();
    QTest::keyClick(form, Qt::Key_Shift);
    EXPECT_EQ(form->viewMode(), mode);
    QTest::keyClick(form, Qt::Key_A);
    EXPECT_EQ(form->viewMode(), (mode + 1) % 3);
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_EQ(form->viewMode(), (mode + 2) % 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(frame->neighbours.adjust->qualityLoaded());

    // A set whose gain lies beyond the slider: another slider's scroll keeps it.
    QString nullName;
    for (const auto& stain : form->stains())
        if (stain.name.compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
            nullName = stain.name;
    const auto stainXml = [](const QString& name, int concen) {
        return QStringLiteral("<Stain><Name>%1</Name><Concen>%2</Concen><Boost>0</Boost><r>90</r><g>60</g><b>30</b></Stain>")
            .arg(name)
            .arg(concen);
    };
    ASSERT_EQ(iq(window, "AddIQSetXML",
                 QStringLiteral("<IQSet><Name>Strong</Name><Gain>2</Gain>") + stainXml(form->stains()[0].name, 0) +
                     stainXml(form->stains()[1].name, 0) + stainXml(nullName, 0) + QStringLiteral("</IQSet>")),
              QStringLiteral("PASS"));
    iq(window, "Enable", adjust::QualityWindow::EnableBody(QStringLiteral("Strong")));
    window->UpdateIQSetname(QStringLiteral("Strong"));
    form->SetChanged();
    ASSERT_EQ(form->currentSetName(), QStringLiteral("Strong"));
    form->tbsIQ->setCurrentIndex(1);
    EXPECT_EQ(form->SliderGain->value(), 150);
    EXPECT_EQ(form->lblGain->text(), QStringLiteral("2.0"));
    QTest::keyClick(form->SliderDampen[0], Qt::Key_PageUp);
    EXPECT_TRUE(iq(window, "GetCurrentSetXML").contains(QStringLiteral("<Gain>2.0000</Gain>")))
        << iq(window, "GetCurrentSetXML").toStdString();
}

TEST_F(QualityWindowTest, NamedSetsAreSavedToEveryWindowAndDeletedWhenNotInUse)
{
    openSlides(2);
    ASSERT_NE(windows[0], nullptr);
    ASSERT_NE(windows[1], nullptr);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    chooseStains(form);
    form->tbsIQ->setCurrentIndex(3);
    shell::ShellState& state = shell;

    // Blanks and ampersands go; the set reaches both engines and the frame's list.
    form->textSaveSetName->setText(QStringLiteral("  My&Set "));
    QTest::mouseClick(form->cmdSaveSet, Qt::LeftButton);
    EXPECT_EQ(form->textSaveSetName->text(), QStringLiteral("New Set Name"));
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().text, QStringLiteral("Set Named 'MySet' Saved"));
    for (imagewindow::ImageWindow* window : windows)
        EXPECT_TRUE(iq(window, "GetSetNamesXML").contains(QStringLiteral("<Name>MySet</Name>")));
    EXPECT_EQ(form->currentSetName(), QStringLiteral("MySet"));
    EXPECT_EQ(frame->ActiveForm()->sIQSetName, QStringLiteral("MySet"));
    bool listed = false;
    for (int i = 0; i < state.IQSetCount; ++i)
        listed = listed || state.IQSetNames[size_t(i)] == QStringLiteral("MySet");
    EXPECT_TRUE(listed);

    // Markup characters in a name reach the engines as text.
    form->textSaveSetName->setText(QStringLiteral("a<b>"));
    QTest::mouseClick(form->cmdSaveSet, Qt::LeftButton);
    EXPECT_TRUE(iq(windows[0], "GetSetNamesXML").contains(QStringLiteral("<Name>a&lt;b&gt;</Name>")));

    // The reserved name and an empty name are refused.
    for (const char* name : {"NONE", "none", "   ", "new set NAME"}) {
        dialogs.clear();
        form->textSaveSetName->setText(QString::fromLatin1(name));
        QTest::mouseClick(form->cmdSaveSet, Qt::LeftButton);
        ASSERT_EQ(dialogs.messages().size(), 1u) << name;
        EXPECT_TRUE(dialogs.messages()[0].text.startsWith(QStringLiteral("The name 'None' is reserved.")) ||
                    dialogs.messages()[0].text == QStringLiteral("Please enter a name for the new IQ preset."));
        EXPECT_EQ(form->textSaveSetName->text(), QStringLiteral("New Set Name"));
    }

    // The set shown by the other, inactive window cannot be deleted.
    imagewindow::ImageWindow* inactive = frame->ActiveForm() == windows[0] ? windows[1] : windows[0];
    inactive->UpdateIQSetname(QStringLiteral("Default"));
    dialogs.clear();
    form->comboPresets->setCurrentIndex(form->comboPresets->findText(QStringLiteral("Default")));
    QTest::mouseClick(form->cmdDelSet, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The selected IQ Set is in use."));

    // Deleting an entry before the current one moves the current index down.
    form->tbsIQ->setCurrentIndex(0);
    form->tbsIQ->setCurrentIndex(3);
    const int current = state.CurrentIQSet;
    int before = -1;
    for (int i = 0; i < current; ++i) {
        if (state.IQSetNames[size_t(i)] != QStringLiteral("Default") && state.IQSetNames[size_t(i)] != QStringLiteral("None"))
            before = i;
    }
    ASSERT_GE(before, 0);
    const QString doomed = state.IQSetNames[size_t(before)];
    dialogs.clear();
    dialogs.queueAnswer(ui::MsgResult::Yes);
    form->comboPresets->setCurrentIndex(before);
    QTest::mouseClick(form->cmdDelSet, Qt::LeftButton);
    EXPECT_FALSE(iq(frame->ActiveForm(), "GetSetNamesXML").contains(QStringLiteral("<Name>") + doomed + QStringLiteral("</Name>")));
    EXPECT_EQ(state.CurrentIQSet, current - 1);
}

TEST_F(QualityWindowTest, ASetSavedHereIsOfferedAndAppliedInASlideOpenedAfterwards)
{
    openSlides(1);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    chooseStains(form);
    form->tbsIQ->setCurrentIndex(3);
    form->textSaveSetName->setText(QStringLiteral("Later"));
    QTest::mouseClick(form->cmdSaveSet, Qt::LeftButton);
    form->close();
    QCoreApplication::processEvents();

    fixture::SlidePlan plan;
    plan.compression = fixture::TiffCompression::None;
    imagewindow::ImageWindow* later = openSlide("later.tif", plan);
    ASSERT_NE(later, nullptr);
    later->RefreshActivation();
    ASSERT_EQ(frame->ActiveForm(), later);
    EXPECT_TRUE(iq(later, "GetSetNamesXML").contains(QStringLiteral("<Name>Later</Name>")));
    const QImage plain = view(later);

    // Chosen from the IQ button's menu of the new window.
    frame->GetIQSets();
    int index = 0;
    for (int i = 0; i < shell.IQSetCount; ++i)
        if (shell.IQSetNames[size_t(i)] == QStringLiteral("Later"))
            index = i + 1;
    ASSERT_GT(index, 0);
    dialogs.clear();
    frame->IQMenuChoice(index);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(later->sIQSetName, QStringLiteral("Later"));
    EXPECT_LT(sameShare(plain, view(later)), 0.9);
}

TEST_F(QualityWindowTest, ASetTheEngineDoesNotKnowIsReportedNotShown)
{
    openSlides(1);
    imagewindow::ImageWindow* window = windows[0];
    ASSERT_NE(window, nullptr);
    // A name the window's engine has never heard of, as a set added elsewhere after the window
    // was opened.
    window->UpdateIQSetname(QStringLiteral("Elsewhere"));
    dialogs.clear();
    frame->mnuIQSelect_Click();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("The IQ set 'Elsewhere' could not be applied."));
    EXPECT_FALSE(window->control().vpViewer().mainClient().GetIQActive());
}

TEST_F(QualityWindowTest, AtAHundredSetsANewNameIsRefused)
{
    openSlides(1);
    imagewindow::ImageWindow* window = windows[0];
    ASSERT_NE(window, nullptr);
    const QString stains = QStringLiteral("<Stain><Name>Eosin</Name><Concen>1</Concen><Boost>0</Boost><r>1</r><g>2</g><b>3</b></Stain>"
                                          "<Stain><Name>Eosin</Name><Concen>1</Concen><Boost>0</Boost><r>1</r><g>2</g><b>3</b></Stain>"
                                          "<Stain><Name>Null</Name><Concen>0</Concen><Boost>0</Boost><r>0</r><g>0</g><b>0</b></Stain>");
    frame->GetIQSets();
    for (int i = shell.IQSetCount; i < adjust::QualityWindow::kMaxSets; ++i)
        ASSERT_EQ(iq(window, "AddIQSetXML", QStringLiteral("<IQSet><Name>Set %1</Name><Gain>1.0</Gain>%2</IQSet>").arg(i).arg(stains)),
                  QStringLiteral("PASS"));
    frame->GetIQSets();
    ASSERT_EQ(shell.IQSetCount, adjust::QualityWindow::kMaxSets);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    chooseStains(form);
    form->tbsIQ->setCurrentIndex(3);
    for (const char* name : {"Brand New", "Another One"}) {
        dialogs.clear();
        form->textSaveSetName->setText(QString::fromLatin1(name));
        QTest::mouseClick(form->cmdSaveSet, Qt::LeftButton);
        ASSERT_EQ(dialogs.messages().size(), 1u) << name;
        EXPECT_EQ(dialogs.messages()[0].text,
                  QStringLiteral("I'm sorry but the limit to the number\r\nof stain sets has been reached."));
        EXPECT_FALSE(iq(window, "GetSetNamesXML").contains(QString::fromLatin1(name)));
    }
}

// The program's end unloads the window like its menu item does: the place it had is the one it
// opens at next time, its menu item is cleared, and no question is asked on the way.
TEST_F(QualityWindowTest, TheProgramsEndStoresThePlace)
{
    openSlides(1);
    adjust::QualityWindow* form = openWindow();
    ASSERT_NE(form, nullptr);
    const size_t messages = dialogs.messages().size();
    expectPlaceStoredAtExit(*form, QStringLiteral("Quality"), QStringLiteral("QualityWindowLeft"),
                            QStringLiteral("QualityWindowTop"));
    EXPECT_FALSE(frame->menuItem(QStringLiteral("mnuImageQuality"))->isChecked());
    EXPECT_EQ(dialogs.messages().size(), messages);
}

} // namespace
