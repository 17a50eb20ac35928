#include "shell/ShellUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryFile>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "platform/Paths.h"
#include "platform/com/Variant.h"
#include "platform/ui/VbConvert.h"
#include "shell/Settings.h"

namespace shell {

double MinDouble(double a, double b)
{
    return a < b ? a : b;
}

double MaxDouble(double a, double b)
{
    return a > b ? a : b;
}

QRect FitRectToScreen(const QRect& form, const QRect& screen)
{
    const int width = std::min(form.width(), screen.width());
    const int height = std::min(form.height(), screen.height());
    // Within the area's own edges, wherever the area lies on the desktop.
    const int left = std::clamp(form.x(), screen.x(), screen.x() + screen.width() - width);
    const int top = std::clamp(form.y(), screen.y(), screen.y() + screen.height() - height);
    return QRect(left, top, width, height);
}

namespace {

QMargins frameMargins(const QWidget& window)
{
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

} // namespace

QMargins ExpectedFrameMargins(const QWidget& form)
{
    if (form.isVisible())
        return frameMargins(form);
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &form && other->isVisible() && other->isWindow() && !(other->windowFlags() & Qt::FramelessWindowHint))
            if (const QMargins margins = frameMargins(*other); !margins.isNull())
                return margins;
    return {};
}

int CaptionFitWidth(const QWidget& window, const QString& title)
{
    // The window manager draws the title in a font of its own: the desktop's title font where
    // the desktop names one, else one like the window's. The wider of the two, in bold.
    int text = 0;
    for (QFont font : {window.font(), QFontDatabase::systemFont(QFontDatabase::TitleFont)}) {
        font.setBold(true);
        text = std::max(text, QFontMetrics(font).horizontalAdvance(title));
    }
    const int bar = std::max(16, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    // The icon at the left and up to three buttons at the right (a window manager may give a
    // dialog its minimise and maximise buttons too), and room around the title, which openbox
    // for one wants: it cuts "Local Image List" in a window of the title and four bars.
    constexpr int kBarButtons = 4;
    return text + kBarButtons * bar + bar / 2;
}

namespace {

void fitNow(QWidget* form);

// Fits a window once more when it has shown, with its own borders: on a window manager they are
// known once the window is placed, which the window system reports as the window's first move.
// Only a window still at the place and size it was fitted to: one placed anew since keeps it.
class RefitWhenShown : public QObject {
public:
    static constexpr const char* kName = "lucivue_refit_when_shown";

    explicit RefitWhenShown(QWidget* form) : QObject(form), form_(form)
    {
        setObjectName(QLatin1String(kName));
        form->installEventFilter(this);
    }

    void expect(const QRect& fitted) { fitted_ = fitted; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != form_)
            return false;
        if (event->type() == QEvent::Show && !shown_) {
            // The window has its platform window now, though it is not on the screen yet.
            shown_ = true;
            if (QRect(form_->pos(), form_->size()) == fitted_)
                refit();
            else
                deleteLater();
        } else if (event->type() == QEvent::Move && shown_ && event->spontaneous()) {
            if (form_->size() == fitted_.size())
                refitSoon();
            deleteLater();
        } else if (event->type() == QEvent::Hide && shown_) {
            deleteLater();
        }
        return false;
    }

private:
    // Not for a window made full size.
    void refit()
    {
        constexpr Qt::WindowStates kNotFitted = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
        if (form_->windowState() & kNotFitted)
            return;
        fitNow(form_);
        fitted_ = QRect(form_->pos(), form_->size());
    }
    void refitSoon()
    {
        QTimer::singleShot(0, form_, [form = form_] {
            constexpr Qt::WindowStates kNotFitted = Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized;
            if (form->isVisible() && !(form->windowState() & kNotFitted))
                fitNow(form);
        });
    }

    QWidget* form_;
    QRect fitted_;
    bool shown_ = false;
};

void fitNow(QWidget* form)
{
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // What the window takes once it shows: its layout grows it to what its content needs, and
    // the title bar and borders come on top; all of it stays clear of panels and task bars.
    if (QLayout* layout = form->layout())
        layout->activate();
    const QSize client = form->size().expandedTo(form->minimumSizeHint()).expandedTo(form->minimumSize());
    const QMargins frame = form->isWindow() ? ExpectedFrameMargins(*form) : QMargins();
    // A window's place is its outer corner, as pos() reads it and move() sets it, shown or not;
    // setGeometry() would place the inner corner there and the window would creep by its title
    // bar every time it is saved and restored.
    const QRect outer(form->pos(), client.grownBy(frame));
    const QRect fitted = FitRectToScreen(outer, screen->availableGeometry());
    form->resize(fitted.size().shrunkBy(frame));
    form->move(fitted.topLeft());
}

} // namespace

void FitFormToScreen(QWidget* form)
{
    if (!form)
        return;
    fitNow(form);
    if (form->isVisible() || !form->isWindow())
        return;
    auto* refit = form->findChild<RefitWhenShown*>(QLatin1String(RefitWhenShown::kName), Qt::FindDirectChildrenOnly);
    if (!refit)
        refit = new RefitWhenShown(form);
    refit->expect(QRect(form->pos(), form->size()));
}

QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption, const QString& tip)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    if (!tip.isEmpty())
        button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

QLabel* BoldLabel(QWidget* parent, const QString& name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    arial.setBold(true);
    label->setFont(arial);
    return label;
}

void SaveFormRect(Settings& settings, const QString& section, const QWidget& form, const QScreen* screen)
{
    const double tppX = vb::TwipsPerPixelX(screen);
    const double tppY = vb::TwipsPerPixelY(screen);
    settings.WriteSingle(section, QStringLiteral("WindowLeft"), float(form.frameGeometry().x() * tppX));
    settings.WriteSingle(section, QStringLiteral("WindowTop"), float(form.frameGeometry().y() * tppY));
    settings.WriteSingle(section, QStringLiteral("WindowWidth"), float(form.width() * tppX));
    settings.WriteSingle(section, QStringLiteral("WindowHeight"), float(form.height() * tppY));
}

int32_t HSVtoRGB(int32_t h, int32_t s, int32_t v)
{
    const double w = 256.0 / 6.0;
    const double x = h / w;
    const double sectorValue = std::floor(x);
    const double f = (x - sectorValue) * 256.0;
    auto round = [](double value) { return static_cast<int32_t>(com::roundHalfEven(value)); };
    const int32_t p = round((256.0 - s) * v / 256.0);
    const int32_t q = round(std::floor((256.0 - s * f / 256.0) * v) / 256.0);
    const int32_t k = round(std::floor((256.0 - f) * s) / 256.0);
    const int32_t t = round(std::floor((256.0 - k) * v) / 256.0);
    int32_t r = 0, g = 0, b = 0;
    switch (static_cast<int>(sectorValue)) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    default: return 0;
    }
    return r + 256 * g + 65536 * b;
}

QString GetTempFolder()
{
    QString folder = QString::fromStdString(platform::paths::tempDir().string());
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString MakeTempFileName(const QString& extension, const QString& prefix, const QString& folder)
{
    QString dir = folder.isEmpty() ? GetTempFolder() : folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    QTemporaryFile file(dir + prefix + QStringLiteral("XXXXXX.") + extension);
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    return file.fileName();
}

// ---------------------------------------------------------------------------------------------

namespace {

struct ServerParts {
    QString host;
    QString serverPath;
};

ServerParts serverParts(const QString& path)
{
    ServerParts parts;
    const qsizetype start = path.indexOf(QLatin1String("//"));
    if (start < 0)
        return parts;
    const qsizetype hostEnd = path.indexOf(u'/', start + 2);
    if (hostEnd < 0)
        return parts;
    QString host = path.mid(start + 2, hostEnd - start - 2);
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0)
        host.truncate(colon);
    qsizetype pathStart = hostEnd + 1;
    const qsizetype marker = path.indexOf(QLatin1String("/@@"), hostEnd + 1);
    if (marker >= 0) {
        const qsizetype slash = path.indexOf(u'/', marker + 3);
        pathStart = slash >= 0 ? slash + 1 : 0;
    }
    parts.host = host.toLower();
    parts.serverPath = path.mid(pathStart).toLower();
    return parts;
}

} // namespace

bool ImageWindowTagMatches(const QString& tag, const QString& path)
{
    const QString t = tag.trimmed().toLower();
    if (t == path.trimmed().toLower())
        return true;
    const ServerParts parts = serverParts(path);
    return !parts.host.isEmpty() && !parts.serverPath.isEmpty() && t.contains(parts.host)
        && t.contains(parts.serverPath);
}

int FindImageWindow(const QString& path, const QStringList& tags)
{
    for (int i = 0; i < tags.size(); ++i) {
        if (ImageWindowTagMatches(tags[i], path))
            return i;
    }
    return -1;
}

QWidget* FindImageWindow(const QString& path)
{
    // Top-level windows in order, each followed by its children in creation order (the image
    // windows live inside the main frame).
    auto matches = [&](QWidget* w) {
        return w->objectName() == QLatin1String("frmImage") && ImageWindowTagMatches(w->property("Tag").toString(), path);
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (matches(top))
            return top;
        for (QWidget* child : top->findChildren<QWidget*>(QStringLiteral("frmImage"))) {
            if (matches(child))
                return child;
        }
    }
    return nullptr;
}

int32_t CountRegionLinks(const QList<AnnotationLink>& links, int32_t annotationId, int32_t regionId, bool forward)
{
    int32_t own = 0;
    int32_t general = 0;
    int32_t any = 0;
    for (const AnnotationLink& link : links) {
        const bool mine = link.SourceAnnotationId == annotationId && link.SourceRegionId == regionId;
        if (mine)
            ++any;
        const bool selected = (forward && link.LinkType == QLatin1String("source"))
                           || (!forward && link.LinkType == QLatin1String("target"));
        if (!selected)
            continue;
        if (mine)
            ++own;
        if (link.SourceAnnotationId == 0 && link.SourceRegionId == 0)
            ++general;
    }
    if (annotationId != 0 && regionId > 0 && any == 0)
        return general;
    return own;
}

int32_t CountLinksTo(const QList<AnnotationLink>& links, int32_t annotationId, int32_t regionId)
{
    int32_t count = 0;
    for (const AnnotationLink& link : links) {
        if ((link.SourceAnnotationId == annotationId && regionId == 0)
            || (link.SourceAnnotationId == annotationId && link.SourceRegionId == regionId) || annotationId == 0)
            ++count;
    }
    return count;
}

std::optional<std::pair<int, int>> FindRegion(const QList<AnnotationLayer>& layers, int32_t annotationId,
                                              int32_t regionId)
{
    for (int i = 0; i < layers.size(); ++i) {
        if (layers[i].AnnotationId != annotationId)
            continue;
        const int j = static_cast<int>(layers[i].RegionIds.indexOf(regionId));
        if (j >= 0)
            return std::make_pair(i, j);
    }
    return std::nullopt;
}

com::Result<int32_t> NextAnnotationId(int32_t controlNextId, const QList<int32_t>& layerIds)
{
    if (controlNextId != 0)
        return {com::S_OK, controlNextId};
    if (layerIds.isEmpty())
        return {com::S_OK, 1};
    return vb::Add<int32_t>(*std::max_element(layerIds.begin(), layerIds.end()), 1);
}

bool IsLocalImage(const QString& tag, const QString& serverName, bool allowMultipleInstances)
{
    // An instance started with /M never counts its images as local, whatever they are.
    if (allowMultipleInstances)
        return false;
    const QString head = tag.left(11);
    return head == QLatin1String("//127.0.0.1") || head == QLatin1String("//localhost") || serverName.isEmpty();
}

QString GetScannerKind(const QString& tag, const QString& description)
{
    const QString path = tag.toLower();
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? path.mid(dot + 1) : QString();
    if (ext == QLatin1String("vms") || ext == QLatin1String("ndpi") || ext == QLatin1String("vmu"))
        return QStringLiteral("NanoZoomer");
    if (path.contains(QLatin1String("slidedat.ini")) || ext == QLatin1String("mrxs"))
        return QStringLiteral("Mirax");

    // The vendor named last in the description wins.
    qsizetype nanoZoomer = description.lastIndexOf(QLatin1String("NanoZoomer"));
    if (nanoZoomer < 0)
        nanoZoomer = description.lastIndexOf(QLatin1String("Hamamatsu"));
    const std::array<std::pair<qsizetype, const char*>, 4> vendors = {{
        {description.lastIndexOf(QLatin1String("Tessaron")), "Tessaron"},
        {nanoZoomer, "NanoZoomer"},
        {description.lastIndexOf(QLatin1String("Mirax")), "Mirax"},
        {description.lastIndexOf(QLatin1String("BioImagene")), "BioImagene iScan"},
    }};
    for (size_t i = 0; i < vendors.size(); ++i) {
        if (vendors[i].first < 0)
            continue;
        const bool beatsAll = std::all_of(vendors.begin(), vendors.end(), [&](const auto& other) {
            return &other == &vendors[i] || vendors[i].first > other.first;
        });
        if (beatsAll)
            return QString::fromLatin1(vendors[i].second);
    }
    if (ext.isEmpty())
        return QStringLiteral("Unknown");
    return QStringLiteral("Unknown (") + ext.toUpper() + u')';
}

// ---------------------------------------------------------------------------------------------

QString Base64Decode(const QString& input)
{
    QString text = input;
    text.remove(u'\r');
    text.remove(u'\n');
    if (text.size() % 4 != 0)
        return QString();
    const int pad = text.contains(QLatin1String("==")) ? 2 : text.contains(u'=') ? 1 : 0;

    static const std::array<uint8_t, 256> value = [] {
        std::array<uint8_t, 256> table{};
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (uint8_t i = 0; i < 64; ++i)
            table[static_cast<uint8_t>(alphabet[i])] = i;
        return table;
    }();
    const QByteArray bytes = text.toLatin1();
    QByteArray out;
    out.reserve(bytes.size() / 4 * 3);
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) {
        const uint32_t n = uint32_t(value[static_cast<uint8_t>(bytes[i])]) << 18
                         | uint32_t(value[static_cast<uint8_t>(bytes[i + 1])]) << 12
                         | uint32_t(value[static_cast<uint8_t>(bytes[i + 2])]) << 6
                         | value[static_cast<uint8_t>(bytes[i + 3])];
        out.append(static_cast<char>((n >> 16) & 0xFF));
        out.append(static_cast<char>((n >> 8) & 0xFF));
        out.append(static_cast<char>(n & 0xFF));
    }
    out.chop(std::min<qsizetype>(pad, out.size()));
    return QString::fromLatin1(out);
}

QString UnescapeUrl(QString text)
{
    static const std::pair<const char*, const char*> escapes[] = {
        {"%24", "$"}, {"%26", "&"}, {"%2b", "+"}, {"%2B", "+"}, {"%2c", ","}, {"%2C", ","}, {"%2f", "/"},
        {"%2F", "/"}, {"%3a", ":"}, {"%3A", ":"}, {"%3b", ";"}, {"%3B", ";"}, {"%3d", "="}, {"%3D", "="},
        {"%3f", "?"}, {"%3F", "?"}, {"%40", "@"},
    };
    for (const auto& [from, to] : escapes)
        text.replace(QLatin1String(from), QLatin1String(to), Qt::CaseSensitive);
    return text;
}

bool HasAtPathMarker(const QString& path)
{
    const qsizetype at = path.lastIndexOf(QLatin1String("/@"));
    return at >= 0 && !QStringView(path).mid(at).startsWith(u"/@@");
}

QString StripQuery(const QString& url)
{
    const qsizetype q = url.indexOf(u'?');
    return q < 0 ? url : url.left(q);
}

QString XmlEscape(QString text)
{
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    text.replace(u'\'', QLatin1String("&apos;"));
    text.replace(u'"', QLatin1String("&quot;"));
    return text;
}

QString GetWindowsProxyServer()
{
    const char* env = std::getenv("http_proxy");
    if (!env || !*env)
        env = std::getenv("HTTP_PROXY");
    if (!env)
        return QString();
    QString proxy = QString::fromLocal8Bit(env).trimmed();
    // A per-protocol list names the http entry.
    if (const qsizetype http = proxy.indexOf(QLatin1String("http=")); http >= 0) {
        proxy = proxy.mid(http + 5);
        if (const qsizetype end = proxy.indexOf(u';'); end >= 0)
            proxy.truncate(end);
    }
    if (const qsizetype scheme = proxy.indexOf(QLatin1String("://")); scheme >= 0)
        proxy = proxy.mid(scheme + 3);
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0)
        proxy.truncate(slash);
    // Credentials in the variable stay out of the host text.
    if (const qsizetype at = proxy.lastIndexOf(u'@'); at >= 0)
        proxy = proxy.mid(at + 1);
    return proxy;
}

void CentreOnScreen(QWidget& form, const QWidget* owner)
{
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
}

} // namespace shell
