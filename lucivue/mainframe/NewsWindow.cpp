/*
 * Keeps the news display settings and shows a news page, fetched over http or read from a local
 * folder. The constructor builds the controls, then Form_Load places the window, picks a page and
 * starts Navigate. A local file goes straight to the browser, while a web page arrives later
 * through a network reply; both end in NavigateComplete, which records address_ for links and for
 * the external browser. Unload does its work once per window object, whether a button, the close
 * event or a failed load leads to it.
 */
#include "mainframe/NewsWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QImage>

#include "mainframe/MainFrame.h"
#include "platform/ui/VbConvert.h"
#include "platform/ui/WaitCursor.h"
#include "shell/Settings.h"
#include "shell/ShellState.h"
#include "shell/ShellUtils.h"
#include "shell/TwipsPlacer.h"

namespace mainframe {

namespace {

const QString kSection = QStringLiteral("News");
constexpr double kDesignWidth = 11835.0; // twips
constexpr double kDesignHeight = 6345.0;

// The page view. A page fetched from outside is shown as a page and nothing more: it may not
// make the view read any file of this machine, nor fetch anything further.
class NewsBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // To be set before the page is handed over, because the document may ask for style sheets
    // while it is still being read.
    void setFromOutside(bool outside) { outside_ = outside; }

    QVariant loadResource(int type, const QUrl& name) override
    {
        // An empty answer, not none: the document would read a local file itself.
        if (outside_)
            return type == QTextDocument::ImageResource ? QVariant(QImage()) : QVariant(QString());
        return QTextBrowser::loadResource(type, name);
    }

private:
    bool outside_ = false;
};

} // namespace

// ---- Display settings ----

void NewsSettings::LoadProperties(const QDate& today)
{
    const auto frequency = settings_.ReadInt16(kSection, QStringLiteral("Frequency"), 0);
    if (frequency.succeeded())
        frequency_ = frequency.value;
    // With the default of 0, a missing entry ends up here just as a stored 0 or 8 does: it becomes
    // 7 and is written back.
    if (frequency_ <= 0 || frequency_ > 7) {
        frequency_ = 7;
        settings_.WriteInteger(kSection, QStringLiteral("Frequency"), 7);
    }
    const auto periodically = settings_.ReadBoolean(kSection, QStringLiteral("PeriodicallyDisplayNews"), QStringLiteral("True"));
    if (periodically.succeeded())
        periodically_ = periodically.value;
    const auto last = settings_.ReadDate(kSection, QStringLiteral("LastDisplayDate"), QStringLiteral("1/1/1900"));
    // A date that cannot be used keeps the earlier one. On a fresh object that is the end of 1899,
    // which makes the news due at once.
    if (last.succeeded() && last.value.isValid())
        lastDisplay_ = last.value;
    // A date in the future would hold the news back until well after it. With today the 10th and a
    // stored 12th, the last display counts as the 9th, so a frequency of 7 makes the news due on
    // the 16th.
    if (lastDisplay_ > today)
        lastDisplay_ = today.addDays(-1);
}

bool NewsSettings::IsTimeToDisplayNews(const QDate& today) const
{
    // The last day counts as due: shown on the 3rd with a frequency of 7, the news is due from the
    // 10th on.
    return periodically_ && lastDisplay_.addDays(frequency_) <= today;
}

void NewsSettings::setFrequency(int16_t days)
{
    frequency_ = (days < 1 || days > 7) ? int16_t(7) : days;
    settings_.WriteInteger(kSection, QStringLiteral("Frequency"), frequency_);
}

void NewsSettings::setPeriodicallyDisplayNews(bool on)
{
    periodically_ = on;
    settings_.WriteBoolean(kSection, QStringLiteral("PeriodicallyDisplayNews"), on);
}

void NewsSettings::setLastDisplayDate(const QDate& date)
{
    lastDisplay_ = date;
    settings_.WriteDate(kSection, QStringLiteral("LastDisplayDate"), date);
}

// ---- The window ----

NewsWindow::NewsWindow(MainFrame& frame) : NewsWindow(frame, QUrl()) {}

NewsWindow::NewsWindow(MainFrame& frame, const QUrl& chosen)
    : QWidget(&frame, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      frame_(frame), chosen_(chosen)
{
    setObjectName(QString::fromLatin1(kFormName));
    // Closing only hides the window; the object lives on until it is deleted or the frame, its
    // parent, goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString::fromLatin1(kCaption));
    const shell::TwipsPlacer t(&frame);

    // An empty strip along the whole top edge, above the page (placed at every resize).
    picAddress = new QWidget(this);
    picAddress->setObjectName(QStringLiteral("picAddress"));
    picAddress->setGeometry(0, 0, width(), t.py(675));
    brwWebBrowser = new NewsBrowser(this);
    brwWebBrowser->setObjectName(QStringLiteral("brwWebBrowser"));
    brwWebBrowser->setOpenLinks(false);
    chkDisplayNews = new QCheckBox(tr("Periodically Display News"), this);
    chkDisplayNews->setObjectName(QStringLiteral("chkDisplayNews"));
    chkDisplayNews->setEnabled(false);
    btnBrowser = new QPushButton(tr("Open Page in a Browser"), this);
    btnBrowser->setObjectName(QStringLiteral("btnBrowser"));
    btnBrowser->setToolTip(tr("Open this page in a Web browser"));
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(tr("Close the News window"));
    btnClose->setDefault(true);
    // A button that has the focus takes Enter itself, as the default one does otherwise.
    btnBrowser->setAutoDefault(true);
    btnClose->setAutoDefault(true);

    resize(t.px(kDesignWidth), t.py(kDesignHeight));
    setMinimumSize(size());
    // Called by hand because a hidden widget gets its resize event only when it is shown.
    placeControls();

    network_ = new QNetworkAccessManager(this);
    connect(btnBrowser, &QPushButton::clicked, this, &NewsWindow::btnBrowser_Click);
    connect(btnClose, &QPushButton::clicked, this, &NewsWindow::btnClose_Click);
    connect(chkDisplayNews, &QCheckBox::toggled, this,
            [this](bool checked) { frame_.newsSettings().setPeriodicallyDisplayNews(checked); });
    connect(brwWebBrowser, &QTextBrowser::sourceChanged, this, &NewsWindow::NavigateComplete);
    // The browser does not follow links itself: a page from outside is fetched, not read.
    connect(brwWebBrowser, &QTextBrowser::anchorClicked, this, &NewsWindow::FollowLink);

    // Must stay last: it uses the controls and network_, and a local page reports back through the
    // sourceChanged connection while Form_Load is still running.
    Form_Load();
}

NewsWindow::~NewsWindow() = default;

void NewsWindow::Form_Load()
{
    // Centred over the frame the first time, then where the user left it.
    const shell::TwipsPlacer t(&frame_);
    const double tppX = vb::TwipsPerPixelX(frame_.screen());
    const double tppY = vb::TwipsPerPixelY(frame_.screen());
    const QRect main = frame_.frameGeometry();
    // Places are stored in twips. For a frame at 100 px that is 1200 px wide and a window 800 px
    // wide, the left edge is 100 + 600 - 400 = 300 px, or 4500 at 15 twips per pixel.
    const float defaultLeft = float((main.left() + main.width() / 2.0 - width() / 2.0) * tppX);
    const float defaultTop = float((main.top() + main.height() / 2.0 - height() / 2.0) * tppY);
    shell::Settings& settings = frame_.settings();
    const auto left = settings.ReadSingle(kSection, QStringLiteral("WindowLeft"), defaultLeft);
    const auto top = settings.ReadSingle(kSection, QStringLiteral("WindowTop"), defaultTop);
    move(int(std::lround((left.succeeded() ? left.value : defaultLeft) / tppX)),
         int(std::lround((top.succeeded() ? top.value : defaultTop) / tppY)));
    shell::FitFormToScreen(this);

    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewNews")))
        item->setChecked(true);
    // Setting the box is a click of it: a change stores the setting.
    chkDisplayNews->setChecked(frame_.newsSettings().PeriodicallyDisplayNews());
    chkDisplayNews->setEnabled(true);

    // A page chosen beforehand skips ChoosePage, and with it the host test that would run inside
    // the constructor.
    page_ = chosen_.isEmpty() ? ChoosePage() : chosen_;
    // An empty area until the first page has arrived.
    brwWebBrowser->hide();
    // For a web page, true means that the fetch has begun; its outcome comes later, in the handler
    // of the reply. On false, Unload also takes back the menu check set above.
    if (page_.isEmpty() || !Navigate(page_)) {
        Unload();
        return;
    }
    frame_.newsSettings().setLastDisplayDate(QDate::currentDate());
    loaded_ = true;
}

QUrl NewsWindow::ChoosePage()
{
    ui::WaitCursor hourglass;
    shell::Settings& settings = frame_.settings();
    const QString host = settings.ReadSetting(kSection, QStringLiteral("NewsHost"), QString::fromLatin1(kDefaultNewsHost));
    // The test asks NewsHost, but the address comes from NewsPage, so changing one setting does
    // not change the other. An empty host goes to the local folder without a test.
    if (!host.isEmpty() && frame_.CanConnectToHost(host))
        return QUrl(settings.ReadSetting(kSection, QStringLiteral("NewsPage"), QString::fromLatin1(kDefaultNewsPage)));
    return LocalPage(frame_);
}

QUrl NewsWindow::LocalPage(MainFrame& frame)
{
    const QDir folder(frame.newsFolder());
    QStringList pages;
    for (const QString& name : folder.entryList({QStringLiteral("*.htm*")}, QDir::Files, QDir::Unsorted)) {
        // This name is left out in any mix of upper and lower case; a folder that holds nothing
        // else counts as empty.
        if (name.toLower() != QLatin1String("loadnews.html"))
            pages << name;
    }
    // Must come before the draw: without pages the range would run from 0 to -1, which the
    // distribution does not allow. Both ends are included, so three pages draw from 0 to 2.
    if (pages.isEmpty())
        return {};
    std::uniform_int_distribution<qsizetype> pick(0, pages.size() - 1);
    return QUrl::fromLocalFile(folder.absoluteFilePath(pages[pick(frame.shellState().Random)]));
}

bool NewsWindow::Navigate(const QUrl& url)
{
    if (pending_)
        pending_->abort();
    auto* browser = static_cast<NewsBrowser*>(brwWebBrowser);
    if (url.isLocalFile()) {
        // The caller deals with a refusal: Form_Load unloads the window, FollowLink shows an error
        // page.
        if (!QFileInfo(url.toLocalFile()).isReadable())
            return false;
        // An earlier web page may have left the flag on, and a local page needs it off to load its
        // own images.
        browser->setFromOutside(false);
        brwWebBrowser->setSource(url);
        return true;
    }
    // QUrl keeps schemes in lower case, so an address written with capitals passes too.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    // The browser shows text documents only; the page is fetched and handed to it.
    QNetworkRequest request(url);
    request.setTransferTimeout(kPageTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    pending_ = reply;
    // The total is -1 when the server names no length, so the bytes received are tested as well. A
    // page of exactly 4194304 bytes passes; one byte more aborts the reply.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxPageBytes || total > kMaxPageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (pending_ != reply)
            return; // another page was asked for meanwhile
        pending_ = nullptr;
        if (reply->error() != QNetworkReply::NoError) {
            NavigateFailed(url, reply->error() == QNetworkReply::OperationCanceledError
                                    ? tr("The page is too large to be shown.")
                                    : reply->errorString());
            return;
        }
        auto* browser = static_cast<NewsBrowser*>(brwWebBrowser);
        browser->setFromOutside(true);
        brwWebBrowser->setHtml(QString::fromUtf8(reply->read(kMaxPageBytes)));
        // setHtml emits no sourceChanged, so the completion is reported by hand, with the address
        // that was asked for.
        NavigateComplete(url);
    });
    return true;
}

void NewsWindow::NavigateComplete(const QUrl& url)
{
    // Kept here because setHtml leaves the browser's own source unchanged; links are resolved
    // against this address and btnBrowser_Click opens it.
    address_ = url;
    if (url.toString() != QLatin1String("http:///"))
        brwWebBrowser->show();
    TitleChange(brwWebBrowser->documentTitle());
}

void NewsWindow::NavigateFailed(const QUrl& url, const QString& reason)
{
    auto* browser = static_cast<NewsBrowser*>(brwWebBrowser);
    browser->setFromOutside(true);
    // All four texts go in with one arg call, so a percent sign followed by a digit in the address
    // or the reason is not taken for a marker. Both are escaped, as they would otherwise be read
    // as markup.
    brwWebBrowser->setHtml(QStringLiteral("<html><head><title>%1</title></head><body><h3>%2</h3><p>%3</p><p>%4</p></body></html>")
                               .arg(QString::fromLatin1(kCannotDisplayTitle),
                                    tr("This page cannot be displayed.").toHtmlEscaped(),
                                    url.toDisplayString().toHtmlEscaped(), reason.toHtmlEscaped()));
    // The failed address becomes the current one, so the user can still open it in a web browser.
    NavigateComplete(url);
}

void NewsWindow::FollowLink(const QUrl& link)
{
    const QUrl target = address_.resolved(link);
    // A link within the page only scrolls and starts no new load. On news.htm the link #top
    // resolves to news.htm#top, which equals the page once the fragment is ignored.
    if (target.matches(address_, QUrl::RemoveFragment) && target.hasFragment()) {
        brwWebBrowser->scrollToAnchor(target.fragment());
        return;
    }
    // A page from outside leads to other pages from outside only, never to a file of this machine.
    const bool local = target.isLocalFile();
    if (local && !address_.isLocalFile())
        return;
    // Navigate would refuse these too, but its false would replace the page with an error.
    // Returning here leaves the page as it is, for a mailto link for example.
    if (!local && target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        return;
    // The schemes were tested above, so false here means a local file that is not readable; a
    // failed fetch reports itself later.
    if (!Navigate(target))
        NavigateFailed(target, tr("The file cannot be read."));
}

void NewsWindow::TitleChange(const QString& title)
{
    // A page without a title leaves the caption as the page before it set it.
    if (title.isEmpty())
        return;
    const QString prefix = QString::fromLatin1(kCaption) + QStringLiteral(" - ");
    setWindowTitle(title == QLatin1String(kCannotDisplayTitle) ? prefix : prefix + title);
}

void NewsWindow::EnableChkDisplayNews()
{
    chkDisplayNews->setEnabled(true);
}

void NewsWindow::btnBrowser_Click()
{
    const QUrl shown = address_;
    if (shown.isEmpty())
        return;
    frame_.openInBrowser(shown.toString(), QStringLiteral("The news page could not be opened"),
                         QStringLiteral("Open this address in a web browser to read the news"));
}

void NewsWindow::btnClose_Click()
{
    // hide() sends no close event, so Unload has to be called here.
    Unload();
    hide();
}

void NewsWindow::Unload()
{
    // The flag is never reset, so a close event after a failed load or after the Close button
    // stores no second place.
    if (unloaded_)
        return;
    unloaded_ = true;
    loaded_ = false;
    frame_.state.gNewsWindowShown = false;
    if (QAction* item = frame_.menuItem(QStringLiteral("mnuViewNews")))
        item->setChecked(false);
    const double tppX = vb::TwipsPerPixelX(frame_.screen());
    const double tppY = vb::TwipsPerPixelY(frame_.screen());
    // The reverse of the division in Form_Load: 300 px at 15 twips per pixel is stored as 4500.
    // Like move(), x() counts the window frame, so the window does not creep from one run to the
    // next.
    frame_.settings().WriteSingle(kSection, QStringLiteral("WindowLeft"), float(x() * tppX));
    frame_.settings().WriteSingle(kSection, QStringLiteral("WindowTop"), float(y() * tppY));
}

void NewsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    frame_.state.gNewsWindowShown = true;
    chkDisplayNews->setEnabled(true);
}

void NewsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes on losing activation as well as on gaining it; only the gain matters here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        chkDisplayNews->setEnabled(true);
}

void NewsWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void NewsWindow::placeControls()
{
    // The places of the design size, moved by what the window has grown since: the browser takes
    // the growth, the buttons keep to the lower right corner and the check box to the lower left.
    // A caption that would not fit in its twips widens its control.
    const shell::TwipsPlacer t(this);
    // At 15 twips per pixel the design width is 789 px. A window 889 px wide gives a dx of 100,
    // and the browser grows from 784 to 884 px.
    const int dx = width() - t.px(kDesignWidth);
    const int dy = height() - t.py(kDesignHeight);
    picAddress->setGeometry(0, 0, width(), t.py(675));
    // The strip's height is taken off the browser's, so its lower edge stays at 5880 twips plus
    // the growth and clear of the buttons.
    brwWebBrowser->setGeometry(0, picAddress->height(), t.px(11760) + dx, t.py(5880) + dy - picAddress->height());

    const QSize check = fittedSize(chkDisplayNews, t.px(3495), t.py(255));
    chkDisplayNews->setGeometry(t.px(120), t.py(6000) + dy, check.width(), check.height());
    const QSize close = fittedSize(btnClose, t.px(1095), t.py(375));
    // The right edge is fixed, so a wider caption makes the button grow to the left.
    const int closeRight = t.px(10680 + 1095) + dx;
    btnClose->setGeometry(closeRight - close.width(), t.py(5940) + dy, close.width(), close.height());
    const QSize browser = fittedSize(btnBrowser, t.px(1935), t.py(375));
    // At 15 twips per pixel both limits are 705 px at the design size. If Close widens by 20 px,
    // its left edge moves from 712 to 692 and this button ends at 685, keeping the gap of 7 px.
    const int browserRight = std::min(t.px(8640 + 1935) + dx, btnClose->x() - t.px(105));
    btnBrowser->setGeometry(browserRight - browser.width(), t.py(5940) + dy, browser.width(), browser.height());
}

QSize NewsWindow::fittedSize(const QAbstractButton* control, int width, int height) const
{
    const QFontMetrics metrics(control->font());
    const QStyle* look = control->style();
    int textWidth = metrics.horizontalAdvance(control->text());
    int least = metrics.height();
    // The style draws a check box's indicator and gap beside the text, but a push button's margin
    // and frame on both sides of it, so the two need different sums.
    if (qobject_cast<const QCheckBox*>(control)) {
        textWidth += look->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
                     look->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control) + 2;
        least = std::max(least, look->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, control));
    } else {
        const int frame = look->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, control);
        textWidth += 2 * (look->pixelMetric(QStyle::PM_ButtonMargin, nullptr, control) + frame);
        least += 2 * frame + 2;
    }
    // The design size is the lower bound: a button of 73 px stays so for a short caption and
    // becomes 90 px when its text and margins need 90.
    return {std::max(width, textWidth), std::max(height, least)};
}

void NewsWindow::keyPressEvent(QKeyEvent* event)
{
    // A default button answers Enter by itself only in a dialog; this is a plain widget, so the
    // key is passed on here.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btnClose->isVisible() &&
        btnClose->isEnabled()) {
        btnClose->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewsWindow::closeEvent(QCloseEvent* event)
{
    Unload();
    QWidget::closeEvent(event);
}

} // namespace mainframe
