// Algorithm macros: the `Algorithms` document, its lookup of the plug-in, and the ways a macro
// leaves and enters the analysis window (settings, files, image server).
#include "analysis/AlgorithmMacros.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <pugixml.hpp>

#include "analysis/PropertyList.h"
#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
#include "mainframe/MainFrame.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/VbConvert.h"
#include "shell/RegistryClass.h"
#include "shell/Settings.h"
#include "shell/ShellUtils.h"
#include "zeltobjects/host/ZeltPluginFiles.h"

namespace analysis {

namespace {

// SaveMacroXml and LoadMacro share this section and key, so a macro kept in the settings is found
// again only while both use the same pair.
const QString kSection = QStringLiteral("Analysis");
const QString kMacroKey = QStringLiteral("Macro");
// The longest name SaveOnServer accepts: 50 passes, 51 is asked for again.
constexpr int kMaxMacroName = 50;
// A macro is a few kilobytes of settings: a larger file is taken for no macro and not read.
constexpr qint64 kMaxMacroFileBytes = 16 * 1024 * 1024;
constexpr int32_t kNamesFromServerVersion = 9000;
// The value of such a parameter is the zero-based index of an entry, and the entries are written
// into the document with it.
constexpr int32_t kListType = 4;
// The value of such a parameter is written as the text of the chosen entry, not its index;
// ApplyParameter looks the text up in the list the algorithm offers at that time.
constexpr int32_t kDynamicListType = 6;

// pugixml takes UTF-8 text and copies what it is given, so the temporary strings passed to it
// below need to last only for their own statement.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// pugixml returns an empty text, not null, for a missing attribute or element, so whatever is
// absent from a document arrives here as an empty string.
QString qtext(const char* text)
{
    return QString::fromUtf8(text);
}

bool isNumeric(const QVariant& value)
{
    // Booleans and texts are left out on purpose: valueText gives the first their own words and
    // passes the second through unchanged.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A value of the list or of a parameter's limits as the document writes it.
QString valueText(const QVariant& value)
{
    // A limit that the algorithm does not supply becomes an empty text, not "0".
    if (!value.isValid() || value.isNull())
        return {};
    // The words are the ones readBoolean accepts, whatever the user's language.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isNumeric(value))
        return FormatMacroNumber(value.toDouble());
    return value.toString();
}

// The value of a number row. What the user typed stays in the row as typed, in the user's own
// form ("12,5" under a decimal comma); the document holds the number, as the algorithm got it.
QString numberRowText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        // The user's locale is tried before the plain form with a decimal point. Under a decimal
        // comma "12,5" reads as 12.5 and is written as "12.5", which ReadMacroNumber can take back
        // on a machine with other settings.
        const QString text = value.toString().trimmed();
        bool ok = false;
        double number = QLocale().toDouble(text, &ok);
        if (!ok)
            number = QLocale::c().toDouble(text, &ok);
        if (ok)
            return FormatMacroNumber(number);
    }
    // Values that are numbers already come straight here; a typed text that reads as a number in
    // neither form is written as it stands.
    return valueText(value);
}

// An error of the kind VB raises while a macro is applied; its text follows the standard message.
struct ApplyError {
    QString description;
};

// CBool of a text: "True", "False" or a number.
bool readBoolean(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // The whole text has to be one number, with a point as decimal sign in every locale. "-1" and
    // "0.5" are true and "0" is false, while an empty text, "1x" or "+1" is a type mismatch,
    // because from_chars takes no leading plus.
    std::string bytes = utf8(trimmed);
    double number = 0.0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
    if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size())
        throw ApplyError{QStringLiteral("Type mismatch")};
    return number != 0.0;
}

// Turns a failed conversion into an ApplyError, which leaves ApplyParameter at once and is shown
// to the user by ApplyMacro.
int32_t readLong(const QString& text)
{
    const com::Result<int32_t> value = vb::CLng(text);
    if (value.failed())
        throw ApplyError{value.hr == vb::kOverflow ? QStringLiteral("Overflow") : QStringLiteral("Type mismatch")};
    return value.value;
}

// Searches at any depth below the scope and returns the first match in document order, so it makes
// no difference how deeply a reply wraps the element. The result is a null node when nothing
// matches. The name becomes part of an XPath expression and must therefore be a plain element
// name.
pugi::xml_node firstByName(const pugi::xml_node& scope, const char* name)
{
    return scope.select_node((std::string(".//") + name).c_str()).node();
}

// A window without its image control counts as no window, so callers may use the control without
// testing it again.
imagewindow::ImageWindow* activeImage(mainframe::MainFrame& frame)
{
    imagewindow::ImageWindow* window = frame.ActiveForm();
    return window && window->Pindric1 ? window : nullptr;
}

// The server's names of stored macros that equal `name`, as a `ListMacroNamesResponse` reply.
// Servers before version 9000 are not asked: their list is the control's `MacroList`.
QString listMacroNames(pindral::CPindric& control, const QString& name)
{
    if (control.QuenmarVersion() >= kNamesFromServerVersion) {
        QString input = QStringLiteral("<MacroName>") + shell::XmlEscape(name) + QStringLiteral("</MacroName>");
        return control.DoDBCall(QStringLiteral("ListMacroNames"), input);
    }
    // The older list has one macro per line with its fields separated by commas, id first and name
    // second. From a line "7,Nuclei" the name "Nuclei" yields a Macro element with Id 7; shorter
    // lines and other names are passed over. The reply is built in the form of the server's own,
    // so that macroExists needs to know only one.
    const QString list = control.MacroList();
    if (list.isEmpty())
        return {};
    pugi::xml_document reply;
    pugi::xml_node array = reply.append_child("ListMacroNamesResponse").append_child("MacroArray");
    for (const QString& line : list.split(u'\n')) {
        const QStringList fields = line.split(u',');
        if (fields.size() < 2 || fields.at(1) != name)
            continue;
        pugi::xml_node macro = array.append_child("Macro");
        macro.append_attribute("Id") = utf8(fields.at(0)).c_str();
        macro.append_attribute("Name") = utf8(fields.at(1)).c_str();
    }
    // The list read locally counts as a successful answer.
    reply.child("ListMacroNamesResponse").append_child("ASResult").text() = "0";
    std::ostringstream out;
    reply.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

// Three things must hold: the reply parses, its result code is "0", and it contains a Macro
// element. A successful answer without a Macro element means that the name is free; an empty or
// unreadable one is treated the same way.
bool macroExists(const QString& reply)
{
    if (reply.isEmpty())
        return false;
    pugi::xml_document document;
    const std::string text = utf8(reply);
    if (!document.load_buffer(text.data(), text.size()))
        return false;
    // The code is compared as text, because a missing number would read as 0 and look like
    // success.
    const pugi::xml_node result = firstByName(document, "ASResult");
    return result && std::string(result.text().get()) == "0" && firstByName(document, "Macro");
}

} // namespace

// ---- The document ----

QString FormatMacroNumber(double value)
{
    // Infinity and NaN have no place in the document and become "0", as they do in
    // ReadMacroNumber.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == 0.0)
        return QStringLiteral("0"); // also -0
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // independent of locale: 0.1 stays "0.1", while 100000 becomes "1e+05" because that is
    // shorter. Readers of the document must accept exponents. The buffer is far longer than any
    // such text, so the result needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

double ReadMacroNumber(const QString& text)
{
    const double value = vb::Val(text);
    return std::isfinite(value) ? value : 0.0;
}

// Without an algorithm the result is an empty Algorithms element, which ParseMacro reports as no
// macro. Each parameter gets a ParameterAttribute element, which stays empty for types that have
// neither limits nor a list.
QString MacroXml(const MacroDocument& document)
{
    pugi::xml_document dom;
    pugi::xml_node root = dom.append_child("Algorithms");
    if (document.hasAlgorithm) {
        pugi::xml_node algorithm = root.append_child("Algorithm");
        algorithm.append_attribute("Name") = utf8(document.name).c_str();
        algorithm.append_attribute("Description") = utf8(document.description).c_str();
        algorithm.append_attribute("Incremental") = document.incremental ? "1" : "0";
        for (const MacroParameter& parameter : document.parameters) {
            pugi::xml_node node = algorithm.append_child("Parameter");
            node.append_attribute("Title") = utf8(parameter.title).c_str();
            node.append_attribute("Value") = utf8(parameter.value).c_str();
            node.append_attribute("Description") = utf8(parameter.description).c_str();
            node.append_attribute("Type") = std::to_string(parameter.type).c_str();
            pugi::xml_node attributes = node.append_child("ParameterAttribute");
            if (parameter.type == 0 || parameter.type == 1) {
                attributes.append_child("Min").text() = utf8(parameter.min).c_str();
                attributes.append_child("Max").text() = utf8(parameter.max).c_str();
                attributes.append_child("Step").text() = utf8(parameter.step).c_str();
            } else if (parameter.type == kListType) {
                pugi::xml_node list = attributes.append_child("List");
                for (int i = 0; i < parameter.listItems.size(); ++i) {
                    pugi::xml_node item = list.append_child("Item");
                    // Items are numbered from 0 because the parameter's value is an index into
                    // them: with three items the values run from 0 to 2.
                    item.append_attribute("Value") = std::to_string(i).c_str();
                    item.append_attribute("Description") = utf8(parameter.listItems.at(i)).c_str();
                }
            }
        }
        pugi::xml_node outputs = algorithm.append_child("MacroOutputCollection");
        for (const QString& title : document.outputs) {
            pugi::xml_node output = outputs.append_child("MacroOutput");
            output.append_child("Title").text() = utf8(title).c_str();
            // The id is written only when it is not 0, so a document made without a remote macro
            // names its outputs by title alone.
            if (document.remoteMacroId != 0)
                output.append_child("MacroAlgorithmID").text() = std::to_string(document.remoteMacroId).c_str();
        }
    }
    std::ostringstream out;
    // The XML declaration has to be left out: SaveOnServer places this text inside another
    // element, where a declaration is not allowed.
    dom.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(out.str());
}

// Reads only the algorithm's name, the titles and values of its parameters and the titles of its
// outputs. Types, limits and list entries are ignored; when the macro is applied they come from
// the algorithm itself. Returns nothing for an empty text, text that does not parse, or a document
// without an Algorithm element.
std::optional<MacroReadDocument> ParseMacro(const QString& text)
{
    pugi::xml_document dom;
    const std::string bytes = utf8(text);
    if (bytes.empty() || !dom.load_buffer(bytes.data(), bytes.size()))
        return std::nullopt;
    const pugi::xml_node algorithm = firstByName(dom, "Algorithm");
    if (!algorithm)
        return std::nullopt;
    MacroReadDocument macro;
    macro.name = qtext(algorithm.attribute("Name").value());
    // Parameters and output collections are kept in one list in document order, because ApplyMacro
    // carries them out in that order. Other elements are skipped.
    for (const pugi::xml_node child : algorithm.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::string name = child.name();
        if (name == "Parameter") {
            MacroReadEntry entry;
            entry.title = qtext(child.attribute("Title").value());
            entry.value = qtext(child.attribute("Value").value());
            macro.entries.push_back(std::move(entry));
        } else if (name == "MacroOutputCollection") {
            MacroReadEntry entry;
            entry.kind = MacroReadEntry::Kind::Outputs;
            for (const pugi::xml_node output : child.children("MacroOutput"))
                entry.outputs.append(qtext(output.child("Title").text().get()));
            macro.entries.push_back(std::move(entry));
        }
    }
    return macro;
}

// The registry value's name is the algorithm's title and its data is the path of the plug-in. The
// name must match exactly, including case. An empty result means not registered, or registered but
// not readable; whether the file exists is for the caller to check.
QString FindAlgorithmFile(const QString& name)
{
    shell::NTreg registry;
    const QString key = QString::fromLatin1(zelt::kAlgorithmsKey);
    const QStringList names = registry.GetValueNames(platform::RegRoot::LocalMachine, key);
    // The list ends with an empty element that names no value.
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        if (names.at(i) != name)
            continue;
        QVariant value;
        int32_t type = 0;
        QString keyClass;
        if (registry.Read(platform::RegRoot::LocalMachine, key + QLatin1Char('\\'), names.at(i), value, type,
                          keyClass))
            return value.toString();
    }
    return {};
}

// ---- AlgorithmMacros ----

AlgorithmMacros::AlgorithmMacros(MacroWindow& window, mainframe::MainFrame& frame) : window_(window), frame_(frame) {}

// Collects what the window shows into a document without changing the window. With no algorithm
// loaded the document stays empty apart from its flag.
MacroDocument AlgorithmMacros::CurrentDocument() const
{
    MacroDocument document;
    document.hasAlgorithm = window_.hasAlgorithm();
    if (!document.hasAlgorithm)
        return document;
    document.name = window_.algorithmTitle();
    document.description = window_.algorithmDescription();
    document.incremental = window_.algorithmIncremental();
    document.remoteMacroId = window_.RemoteMacroId();
    // The user's own run parameters, also while "Current Screen" shows values taken from the view.
    const MacroFrameworkParams own = window_.frameworkParams();
    for (int i = 0; i < window_.parameterItemCount(); ++i) {
        const MacroListItem item = window_.parameterItem(i);
        const MacroParameterInfo info = window_.parameterInfo(i);
        MacroParameter parameter;
        parameter.title = item.caption;
        parameter.description = info.description;
        parameter.type = info.typeEx;
        // The first four rows are the framework's own run parameters, in this fixed order, and
        // their values come from the structure read above, not from the rows. From the fifth row
        // on, the row itself is read.
        switch (i) {
        case 0: parameter.value = QString::number(own.viewWidth); break;
        case 1: parameter.value = QString::number(own.viewHeight); break;
        case 2: parameter.value = QString::number(own.overlapSize); break;
        case 3: parameter.value = FormatMacroNumber(own.imageZoom); break;
        default:
            if (info.typeEx == kDynamicListType) {
                // The row holds the index of the chosen entry. With the entries "Low" and "High" a
                // value of 1 is written as "High"; an index outside the list, such as -1 for no
                // choice, is written as an empty text.
                const int entry = item.value.toInt();
                parameter.value = entry >= 0 && entry < info.strings.size() ? info.strings.at(entry) : QString();
            } else if (item.dataType == kPropNumber) {
                parameter.value = numberRowText(item.value);
            } else {
                parameter.value = valueText(item.value);
            }
        }
        // The same types are tested in MacroXml, which writes limits for types 0 and 1 and items
        // for the list type; a new type has to be added in both places.
        if (info.typeEx == 0 || info.typeEx == 1) {
            parameter.min = valueText(info.min);
            parameter.max = valueText(info.max);
            parameter.step = valueText(info.step);
        } else if (info.typeEx == kListType) {
            parameter.listItems = info.strings;
        }
        document.parameters.push_back(std::move(parameter));
    }
    for (int i = 0; i < window_.outputItemCount(); ++i) {
        // Only checked outputs are recorded, in the order of the window's list.
        if (window_.outputChecked(i))
            document.outputs.append(window_.outputCaption(i));
    }
    return document;
}

// The path is not used when the macro goes to the settings. The result is true only when the text
// was stored completely.
bool AlgorithmMacros::SaveMacroXml(const QString& path, bool toSetting)
{
    const QString text = MacroXml(CurrentDocument());
    if (toSetting)
        return frame_.settings().WriteSetting(kSection, kMacroKey, text);
    // Written whole or not at all: a failed write leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    // Returning before commit drops the temporary file that QSaveFile has written to.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// Nothing in the window changes until the text has been parsed, the algorithm found in the
// registry and its file found on disk. False is returned for any failure; the missing algorithm
// and the missing file are also explained to the user here, while an unreadable macro is left to
// the caller to report.
bool AlgorithmMacros::LoadMacro(const QString& path, bool fromSetting)
{
    QString text;
    if (fromSetting) {
        text = frame_.settings().ReadSetting(kSection, kMacroKey, QString());
    } else {
        QFile file(path);
        // A file that cannot be opened or is too large leaves the text empty, so it ends up as an
        // unreadable macro below. The read is limited as well, in case the file grows after its
        // size was taken.
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxMacroFileBytes)
            text = QString::fromUtf8(file.read(kMaxMacroFileBytes));
    }
    // A document that does not read leaves the window as it was, its algorithm still loaded and
    // runnable, like a macro whose algorithm is not installed.
    const std::optional<MacroReadDocument> macro = ParseMacro(text);
    if (!macro)
        return false;
    ui::DialogService& dialogs = frame_.dialogs();
    const QString file = FindAlgorithmFile(macro->name);
    if (file.isEmpty()) {
        dialogs.message(QStringLiteral("The Algorithm for the macro is not installed on this computer, can not test the "
                                       "macro\r\n\r\nPlease install '") +
                        macro->name + QStringLiteral("' before attempting to test this macro"));
        return false;
    }
    if (!QFile::exists(file)) {
        dialogs.message(QStringLiteral("The DLL for this macro is not installed on this computer, can not test the macro"));
        return false;
    }
    return ApplyMacro(*macro);
}

// Loads the plug-in, applies the entries in document order and then lets the window recalculate. A
// value that cannot be converted stops the process through ApplyError: the entries before it stay
// applied, but the window is not marked as loaded.
bool AlgorithmMacros::ApplyMacro(const MacroReadDocument& macro)
{
    // The window reports a plug-in that does not load itself.
    if (!window_.LoadAlgorithm(FindAlgorithmFile(macro.name)))
        return false;
    try {
        const MacroReadEntry* outputs = nullptr;
        for (const MacroReadEntry& entry : macro.entries) {
            if (entry.kind == MacroReadEntry::Kind::Parameter) {
                ApplyParameter(entry.title, entry.value);
            } else {
                ApplyOutputs(entry.outputs);
                // Remembers the last output collection for the second pass after the refresh. The
                // pointer stays valid because the macro is not modified here.
                outputs = &entry;
            }
        }
        // The parameters must reach the algorithm before the dependent ones are updated and the
        // results refreshed; otherwise the refresh would work with the values from before the
        // macro.
        window_.SetAlgorithmParams();
        window_.UpdateRoaDependentParams();
        window_.RefreshResults();
        // Refreshing may rebuild the outputs list: check the wanted outputs again.
        if (outputs)
            ApplyOutputs(outputs->outputs);
    } catch (const ApplyError& error) {
        frame_.dialogs().message(QString::fromUtf16(kMacroLoadError) + error.description, ui::MsgButtons::Ok,
                                 ui::MsgIcon::Critical);
        return false;
    }
    window_.setAlgorithmLoaded(true);
    window_.EnableControls(true);
    return true;
}

// Checks outputs but never clears one, so an output that is not named keeps its state. An empty
// list checks every output. A title that the algorithm does not offer is passed over, and of
// several outputs with the same caption only the first is checked.
void AlgorithmMacros::ApplyOutputs(const QStringList& titles)
{
    const int count = window_.outputItemCount();
    if (titles.isEmpty()) {
        for (int i = 0; i < count; ++i)
            window_.setOutputChecked(i, true);
        return;
    }
    for (const QString& title : titles) {
        for (int i = 0; i < count; ++i) {
            if (window_.outputCaption(i) == title) {
                window_.setOutputChecked(i, true);
                break;
            }
        }
    }
}

void AlgorithmMacros::ApplyParameter(const QString& title, const QString& value)
{
    // A parameter the algorithm no longer has is left out without a word.
    if (!window_.hasParameterNamed(title))
        return;
    // The structure is fetched, changed in one field and handed back whole, so the other three run
    // parameters keep their values. A number that cannot be read throws before it is handed back.
    MacroFrameworkParams params = window_.frameworkParams();
    bool framework = true;
    if (title == QLatin1String("View Width"))
        params.viewWidth = readLong(value);
    else if (title == QLatin1String("View Height"))
        params.viewHeight = readLong(value);
    else if (title == QLatin1String("Overlap Size"))
        params.overlapSize = readLong(value);
    else if (title == QLatin1String("Image Zoom"))
        params.imageZoom = ReadMacroNumber(value);
    else
        framework = false;
    if (framework)
        window_.setFrameworkParams(params);

    // Framework parameters pass through here too, so their rows show the value that has just been
    // set. Every row with this caption is set, as the loop does not stop at the first.
    for (int i = 0; i < window_.parameterItemCount(); ++i) {
        const MacroListItem item = window_.parameterItem(i);
        if (item.caption != title)
            continue;
        if (item.dataType == kPropNumber) {
            window_.setParameterItemValue(i, ReadMacroNumber(value));
        } else if (item.dataType == kPropYesNo) {
            window_.setParameterItemValue(i, readBoolean(value));
        } else {
            const MacroParameterInfo info = window_.parameterInfo(i);
            if (info.typeEx == kDynamicListType) {
                // The text is turned back into its index: with the entries "Low" and "High",
                // "High" gives 1. A text that is no longer offered gives -1, which CurrentDocument
                // writes as an empty value. While the algorithm offers no entries the row is left
                // alone.
                if (!info.strings.isEmpty())
                    window_.setParameterItemValue(i, int32_t(info.strings.indexOf(value)));
            } else if (info.typeEx == kListType) {
                // An index outside the list's entries (beyond it, or negative) keeps the row's default.
                if (const double index = ReadMacroNumber(value); index >= 0.0 && index < double(item.entryCount))
                    window_.setParameterItemValue(i, value);
            } else {
                window_.setParameterItemValue(i, value);
            }
        }
    }
}

void AlgorithmMacros::cmdLoadMacro_Click()
{
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Open;
    request.caption = QStringLiteral("Load Algorithm Settings");
    request.filter = QStringLiteral("XML Files (*.xml)");
    request.filterIndex = 1;
    ui::DialogService& dialogs = frame_.dialogs();
    const QString file = dialogs.fileDialog(request, nullptr);
    // An empty name means that the user cancelled, which is no failure and gets no message.
    if (file.isEmpty())
        return;
    if (LoadMacro(file, false)) {
        window_.setAlgorithmLoaded(true);
        window_.EnableControls(true);
    } else {
        // Shown after any failure, so a missing algorithm or file produces this message as a
        // second one after LoadMacro's own.
        dialogs.message(QString::fromUtf16(kMacroImportFailed), ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
    }
}

AlgorithmMacros::SaveOutcome AlgorithmMacros::cmdSaveMacro_Click()
{
    // Refreshing may change the list of outputs, so it has to come before the outputs are
    // collected and before SaveOnServer asks whether they have changed.
    window_.RefreshResults();
    if (window_.isRemoteMacroMode())
        return SaveOnServer();
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogRequest::Kind::Save;
    request.caption = QStringLiteral("Save Algorithm Settings");
    request.filter = QStringLiteral("XML Files (*.xml)");
    request.filterIndex = 1;
    const QString file = frame_.dialogs().fileDialog(request, nullptr);
    if (file.isEmpty())
        return SaveOutcome::Nothing;
    // A file that could not be written gives the same outcome as a cancelled dialog.
    return SaveMacroXml(file, false) ? SaveOutcome::Exported : SaveOutcome::Nothing;
}

// Asks whatever needs asking first, then sends the document and judges the reply. Saved is
// returned only when the server answered with result "0"; refusals, cancelled questions and errors
// return Nothing, and OutputsShown means that the user wants to look at the outputs before saving.
AlgorithmMacros::SaveOutcome AlgorithmMacros::SaveOnServer()
{
    ui::DialogService& dialogs = frame_.dialogs();
    imagewindow::ImageWindow* image = activeImage(frame_);
    if (!image)
        return SaveOutcome::Nothing;

    if (window_.outputsChanged()) {
        // The mark is cleared before the question, so whatever the answer, the next save does not
        // ask about the same change again.
        window_.clearOutputsChanged();
        const ui::MsgResult answer = dialogs.message(
            QStringLiteral("One or more output parameters have been changed due to changes in the input parameters\r\n"
                           "Do you want to select these outputs before saving the macro?"),
            ui::MsgButtons::YesNo);
        if (answer == ui::MsgResult::Yes) {
            window_.showOutputs();
            return SaveOutcome::OutputsShown;
        }
    }

    QString name;
    for (;;) {
        // The question is repeated until the name is short enough, each time starting from the
        // remote macro's current name and not from the rejected text. Cancel and an empty name
        // both end the save.
        const std::optional<QString> answer = dialogs.inputBox(
            QStringLiteral("Enter a name for the macro (50 characters or less),\r\n\r\nthen press OK to save the macro\r\n"
                           "or press Cancel to cancel the save"),
            QStringLiteral("Save macro on server: ") + window_.RemoteServerName(), window_.RemoteMacroName());
        if (!answer || answer->isEmpty())
            return SaveOutcome::Nothing;
        if (answer->size() <= kMaxMacroName) {
            name = *answer;
            break;
        }
        dialogs.message(QStringLiteral("Please enter a macro name that is no more than 50 characters long"));
    }

    if (macroExists(listMacroNames(*image->Pindric1, name))) {
        const ui::MsgResult answer =
            dialogs.message(QStringLiteral("A macro named \"") + name +
                                QStringLiteral("\" already exists on the server\r\nDo you want to overwrite it?"),
                            ui::MsgButtons::YesNo, ui::MsgIcon::Question);
        // Anything but a clear Yes, including closing the message, leaves the stored macro as it
        // is.
        if (answer != ui::MsgResult::Yes)
            return SaveOutcome::Nothing;
    }

    // The document goes to the server as text; no copy of it is left in a shared folder.
    const QString document = MacroXml(CurrentDocument());
    // The active image is looked up again, because it may have changed while the questions were
    // open.
    image = activeImage(frame_);
    if (!image)
        return SaveOutcome::Nothing;
    // The name is text inside an attribute and must be escaped; the document is XML already and
    // goes in as it is, since escaping it would turn its elements into plain text.
    QString input = QStringLiteral("<MacroInfoNode><MacroInfo Name=\"") + shell::XmlEscape(name) + QStringLiteral("\">") +
                    document + QStringLiteral("</MacroInfo></MacroInfoNode>");
    const std::string reply = utf8(image->Pindric1->DoDBCall(QStringLiteral("PutMacro"), input));
    pugi::xml_document dom;
    if (reply.empty() || !dom.load_buffer(reply.data(), reply.size())) {
        dialogs.message(QStringLiteral("Error processing save macro response, the macro may not have been saved correctly"),
                        ui::MsgButtons::Ok, ui::MsgIcon::Exclamation);
        return SaveOutcome::Nothing;
    }
    const pugi::xml_node result = firstByName(dom, "ASResult");
    // A reply that parses but has no result code ends the save without a message.
    if (!result)
        return SaveOutcome::Nothing;
    if (std::string(result.text().get()) != "0") {
        QString message = qtext(firstByName(dom, "ASMessage").text().get());
        if (message.isEmpty())
            message = QStringLiteral("Unknown Error");
        dialogs.message(QStringLiteral("Error saving macro\r\nerror message = ") + message);
        return SaveOutcome::Nothing;
    }

    // The control's macro list is reset before the image windows and the summary load theirs
    // again, so the reloading does not start from the list as it was before the save.
    image->Pindric1->ResetMacroList();
    dialogs.message(QStringLiteral("Macro \"") + name + QStringLiteral("\" saved successfully"), ui::MsgButtons::Ok,
                    ui::MsgIcon::Information);
    for (imagewindow::ImageWindow* window : frame_.loadedImageWindows()) {
        if (window)
            window->LoadMacros();
    }
    frame_.neighbours.summary->LoadMacros(false);
    return SaveOutcome::Saved;
}

} // namespace analysis
