#include "wexmor/control/CWexmorCtrl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "base/cXmlNode.h"
#include "platform/ui/PropertyFrame.h"
#include "wexmor/control/CWexmorPropPage.h"

namespace fs = std::filesystem;

namespace wexmor {

namespace {

// One "%d" conversion: blanks, an optional sign, digits (saturating). False without digits.
bool readInt(const char*& p, int64_t& out)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = std::min<int64_t>(value * 10 + (*p - '0'), int64_t(std::numeric_limits<int32_t>::max()) + 1);
        ++p;
    }
    out = negative ? -value : value;
    return true;
}

int32_t clampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The plug-in libraries of a folder, by file name: the listing order of a file system is
// arbitrary, and the order of the buttons depends on it.
std::vector<fs::path> pluginFiles(const QString& folder)
{
    std::vector<fs::path> files;
    // Code is loaded only from a folder named in full: a relative one would load whatever
    // libraries the working directory happens to hold.
    const fs::path dir(folder.toStdString());
    if (folder.isEmpty() || !dir.is_absolute())
        return files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() == ".so" && it->is_regular_file(ec))
            files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

WexmorMainWindow windowOf(const QVariant& hMainWnd)
{
    bool ok = false;
    const qlonglong value = hMainWnd.toLongLong(&ok);
    return ok ? WexmorMainWindow(value) : 0;
}

} // namespace

CWexmorCtrl::CWexmorCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Wexmor1"));
    // An invisible control: it has nothing to show.
    setVisible(false);
}

CWexmorCtrl::~CWexmorCtrl()
{
    for (WexmorPlugin& plugin : plugins_)
        plugin.library.keepLoaded(); // for the rest of the process (see the header)
}

ui::PropertyFrame* CWexmorCtrl::OnProperties()
{
    return ui::PropertyFrame::open(QString::fromLatin1(kName), {new CWexmorPropPage}, this);
}

const com::DispatchTable& CWexmorCtrl::dispatchTable() const
{
    static const com::DispatchTable table("_DWexmor", {
        com::method<&CWexmorCtrl::InitPlugins>(kInitPlugins, "InitPlugins"),
        com::method<&CWexmorCtrl::Terminate>(kTerminate, "Terminate"),
        com::method<&CWexmorCtrl::HandleEvent>(kHandleEvent, "HandleEvent"),
        com::method<&CWexmorCtrl::InitPlugins2>(kInitPlugins2, "InitPlugins2"),
    });
    return table;
}

int32_t CWexmorCtrl::ParseVersion(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    int64_t major = 0, minor = 0;
    if (!readInt(p, major) || *p++ != '.' || !readInt(p, minor))
        return 0;
    return clampToInt32(int64_t(clampToInt32(major)) * 1000 + clampToInt32(minor));
}

std::string CWexmorCtrl::LoadPlugins(const QString& Folder, const QString& Version, WexmorMainWindow hMainWnd)
{
    cXmlNode result;
    result.parse("<ReturnXML></ReturnXML>");
    cXmlNode* buttons = result.addChild("Buttons");
    const int32_t host = ParseVersion(Version.toUtf8().constData());

    for (const fs::path& file : pluginFiles(Folder)) {
        WexmorPlugin plugin;
        if (!plugin.library.load(file))
            continue; // not a loadable library
        plugin.Initialize = plugin.library.function<WexmorInitializeFn>(WEXMOR_INITIALIZE);
        plugin.Terminate = plugin.library.function<WexmorTerminateFn>(WEXMOR_TERMINATE);
        plugin.HandleEvent = plugin.library.function<WexmorHandleEventFn>(WEXMOR_HANDLE_EVENT);
        if (!plugin.Initialize || !plugin.Terminate || !plugin.HandleEvent)
            continue; // not a plug-in: unloaded without a call

        const char* text = nullptr;
        plugin.handle = plugin.Initialize(&text, hMainWnd);
        bool accepted = true;
        if (text) {
            plugin.xml = text;
            plugin.hasXml = true;
            cXmlNode root;
            root.parse(plugin.xml.c_str());
            if (const cXmlNode* required = root.getChild("RequiredLucivueVersion")) {
                if (host < ParseVersion(required->getText())) {
                    plugin.Terminate(plugin.handle);
                    accepted = false;
                }
            }
            // A refused plug-in is unloaded, so its buttons would lead nowhere: only the
            // accepted plug-ins' buttons are merged.
            if (accepted) {
                if (const cXmlNode* own = root.getChild("Buttons")) {
                    for (int i = 0; const cXmlNode* button = own->getChild("Button", i); ++i)
                        buttons->addChild(*button);
                }
            }
        }
        if (accepted)
            plugins_.push_back(std::move(plugin));
    }

    std::unique_ptr<char, decltype(&std::free)> out(result.toString(-1, false), &std::free);
    return out ? std::string(out.get()) : std::string();
}

int32_t CWexmorCtrl::InitPlugins(const QString& Folder, const QString& Version, const QVariant& hMainWnd)
{
    LoadPlugins(Folder, Version, windowOf(hMainWnd));
    return int32_t(plugins_.size());
}

QString CWexmorCtrl::InitPlugins2(const QString& Folder, const QString& Version, const QVariant& hMainWnd)
{
    return QString::fromStdString(LoadPlugins(Folder, Version, windowOf(hMainWnd)));
}

bool CWexmorCtrl::HandleEvent(const QString& EventType, const QString& XML)
{
    const QByteArray type = EventType.toUtf8();
    const QByteArray xml = XML.toUtf8();
    bool ok = true;
    // Every plug-in hears every event, also after one has failed.
    for (WexmorPlugin& plugin : plugins_) {
        if (plugin.HandleEvent(plugin.handle, type.constData(), xml.constData()) == WEXMOR_EVENT_FAILED)
            ok = false;
    }
    return ok;
}

void CWexmorCtrl::Terminate()
{
    while (!plugins_.empty()) {
        WexmorPlugin& plugin = plugins_.back();
        plugin.Terminate(plugin.handle);
        plugins_.pop_back(); // frees the copy of its XML and unloads the library
    }
}

} // namespace wexmor
