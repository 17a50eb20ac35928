#pragma once
// The news window (`frmNews`) and its display settings. The window shows the maker's news page,
// or, when the news host cannot be reached, a page picked at random from the News folder of the
// install folder. The settings (how often, whether at all, when last shown) live for the whole
// run and store themselves in section "News" whenever they are set.
#include <cstdint>
#include <random>

#include <QDate>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QKeyEvent;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTextBrowser;

namespace shell {
class Settings;
}

namespace mainframe {

class MainFrame;

class NewsSettings {
public:
    explicit NewsSettings(shell::Settings& settings) : settings_(settings) {}

    // Reads the three display settings; a text that does not convert leaves its member as it
    // was. A stored date after `today` counts as yesterday (not written back).
    void LoadProperties(const QDate& today = QDate::currentDate());
    // Periodic display is on and the last display lies `Frequency` days or more before `today`.
    bool IsTimeToDisplayNews(const QDate& today = QDate::currentDate()) const;

    int16_t Frequency() const { return frequency_; }
    // A value outside 1 to 7 becomes 7; stored at once.
    void setFrequency(int16_t days);
    bool PeriodicallyDisplayNews() const { return periodically_; }
    void setPeriodicallyDisplayNews(bool on);
    QDate LastDisplayDate() const { return lastDisplay_; }
    // Stored as month/day/year whatever the user's locale, so a change of locale never makes
    // the stored date unreadable.
    void setLastDisplayDate(const QDate& date);

private:
    shell::Settings& settings_;
    int16_t frequency_ = 0;
    bool periodically_ = false;
    QDate lastDisplay_{1899, 12, 30};
};

class NewsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmNews";
    static constexpr const char* kCaption = "Velmora Kestrane";
    // The maker's news host and page (settings "News"/"NewsHost" and "News"/"NewsPage").
    static constexpr const char* kDefaultNewsHost = "www.velmora.com";
    static constexpr const char* kDefaultNewsPage = "http://www.velmora.com/kestrane/news.htm";
    // The title of the page shown when a page cannot be displayed; the caption then names no page.
    static constexpr const char* kCannotDisplayTitle = "Internet Explorer cannot display the webpage";
    // A page from outside larger than this is not shown, nor one that takes longer to arrive.
    static constexpr qint64 kMaxPageBytes = 4 * 1024 * 1024;
    static constexpr int kPageTimeoutMs = 30000;

    // Loads the window hidden, owned by the frame: place, check box, and the page. When no page
    // is found or it cannot be shown, the window is not loaded afterwards (isLoaded false).
    explicit NewsWindow(MainFrame& frame);
    // Loads the window on a page already chosen (the periodic check chose it in the background).
    NewsWindow(MainFrame& frame, const QUrl& chosen);
    ~NewsWindow() override;

    bool isLoaded() const { return loaded_; }
    QUrl page() const { return page_; }
    // The page chosen: the news page when its host answers, else a local page, else empty.
    QUrl ChoosePage();
    // A page picked at random from the local news folder; empty when it has none.
    static QUrl LocalPage(MainFrame& frame);
    void EnableChkDisplayNews();

    QWidget* picAddress = nullptr;
    QTextBrowser* brwWebBrowser = nullptr;
    QCheckBox* chkDisplayNews = nullptr;
    QPushButton* btnBrowser = nullptr;
    QPushButton* btnClose = nullptr;

    void btnBrowser_Click();
    void btnClose_Click();
    // The browser reports a page title.
    void TitleChange(const QString& title);
    // The address the browser shows (the page, or the one a followed link led to).
    QUrl address() const { return address_; }
    // A link of the page shown: the browser goes there.
    void FollowLink(const QUrl& link);

    // Unload: clears the shown flag, unchecks View News and stores the place.
    void Unload();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Enter presses Close, unless a button that has the focus takes it itself.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void placeControls();
    // The size of `control` in the window's twips, widened or heightened where its caption would
    // not fit.
    QSize fittedSize(const QAbstractButton* control, int width, int height) const;
    bool Navigate(const QUrl& url);
    void NavigateComplete(const QUrl& url);
    // Shows that `url` cannot be displayed, and why.
    void NavigateFailed(const QUrl& url, const QString& reason);

    MainFrame& frame_;
    QNetworkAccessManager* network_ = nullptr;
    QUrl chosen_;
    QUrl page_;
    QUrl address_;
    QPointer<QNetworkReply> pending_; // the page from outside on its way
    bool loaded_ = false;
    bool unloaded_ = false;
};

} // namespace mainframe
