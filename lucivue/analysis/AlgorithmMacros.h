#pragma once
// Algorithm macros: a saved choice of algorithm with its parameter values and wanted outputs,
// kept as an XML document with the root `Algorithms` - in the settings (the analysis window's
// last state), in files the user exports and imports, and on the image server.
//
// The document's text is built and read here (`MacroXml`, `ParseMacro`); `AlgorithmMacros`
// moves it between the analysis window and its places: `SaveMacroXml` and `LoadMacro`, the
// Export/Import buttons and the server save with its name check and overwrite question. The
// window is reached through `MacroWindow`, which the analysis window implements.
//
// Numbers in the document always use a point as decimal separator and no grouping, whatever
// the user's locale, so a file exported on one system reads back the same on any other.
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

namespace mainframe {
class MainFrame;
}

namespace analysis {

// ---- The document ----

// One `Parameter` element.
struct MacroParameter {
    QString title;
    QString value;
    QString description;
    int32_t type = 0; // typeEx: 0 integer, 1 double, 2 text, 3 boolean, 4 list, 5 multiple, 6 dynamic list
    // Types 0 and 1: `Min`, `Max`, `Step` texts (empty when the parameter has none).
    QString min, max, step;
    // Type 4: the list's strings in order (`Item` Value = position from 0).
    QStringList listItems;
};

// The whole document. Without an algorithm the root is written empty.
struct MacroDocument {
    bool hasAlgorithm = false;
    QString name;
    QString description;
    bool incremental = false;
    std::vector<MacroParameter> parameters;
    QStringList outputs;       // `MacroOutput` titles in order
    int32_t remoteMacroId = 0; // written as `MacroAlgorithmID` of every output when not 0
};

// The root element's XML text: one line, no indentation, no XML declaration.
QString MacroXml(const MacroDocument& document);

// What the reader takes back, in document order: the `Name` of the first `Algorithm` element
// (found at any depth) and its children that matter.
struct MacroReadEntry {
    enum class Kind { Parameter, Outputs };
    Kind kind = Kind::Parameter;
    QString title; // Parameter
    QString value; // Parameter
    QStringList outputs; // Outputs: the text of each `MacroOutput`'s first `Title`; empty: all
};
struct MacroReadDocument {
    QString name;
    std::vector<MacroReadEntry> entries;
};
// Nothing when the text does not parse or holds no `Algorithm` element.
std::optional<MacroReadDocument> ParseMacro(const QString& text);

// A number as the document writes it: point decimal, no grouping, the shortest text that
// reads back to the same value ("0.25", "3", "1e-07").
QString FormatMacroNumber(double value);
// The leading number of a value text, point decimal; 0 when the text does not begin with one.
double ReadMacroNumber(const QString& text);

// The plug-in file registered for an algorithm name under the machine-wide key
// "Software\Tessaron\Zelt\Algorithms" (exact name comparison), or empty.
QString FindAlgorithmFile(const QString& name);

// ---- The analysis window as the macro code sees it ----

// One row of the window's parameters list.
struct MacroListItem {
    QString caption;
    QVariant value;
    int32_t dataType = 0;   // the list's data type: 5 number, 11 yes/no, others by parameter type
    int32_t entryCount = 0; // entries of a list row
};

// What the algorithm says of the parameter at a 0-based position.
struct MacroParameterInfo {
    QString description;
    int32_t typeEx = 0;
    QVariant min, max, step; // invalid: the parameter has none
    QStringList strings;     // captions, position n + 1 of the algorithm is element n
};

// The framework's four run parameters as the user set them (`ViewWidthParam` ...).
struct MacroFrameworkParams {
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t overlapSize = 0;
    double imageZoom = 0.0;
};

class MacroWindow {
public:
    virtual ~MacroWindow() = default;

    // The loaded algorithm: a plug-in path is set and the algorithm object exists.
    virtual bool hasAlgorithm() const = 0;
    virtual QString algorithmTitle() const = 0;       // TitleInfo.title
    virtual QString algorithmDescription() const = 0; // TitleInfo.description
    virtual bool algorithmIncremental() const = 0;    // Incremental = 1
    virtual MacroParameterInfo parameterInfo(int index) const = 0;
    virtual bool hasParameterNamed(const QString& name) const = 0; // getParameterByName

    // The parameters list (rows from 0; the framework's four rows come first) and the outputs list.
    virtual int parameterItemCount() const = 0;
    virtual MacroListItem parameterItem(int index) const = 0;
    virtual void setParameterItemValue(int index, const QVariant& value) = 0;
    virtual int outputItemCount() const = 0;
    virtual QString outputCaption(int index) const = 0;
    virtual bool outputChecked(int index) const = 0;
    virtual void setOutputChecked(int index, bool checked) = 0;

    virtual MacroFrameworkParams frameworkParams() const = 0;
    virtual void setFrameworkParams(const MacroFrameworkParams& params) = 0;

    // Remote-macro mode: the window edits a macro of an image server.
    virtual bool isRemoteMacroMode() const = 0;
    virtual QString RemoteServerName() const = 0;
    virtual QString RemoteMacroName() const = 0;
    virtual int32_t RemoteMacroId() const = 0;
    // `bOutputsChanged`: outputs changed with the inputs since the user last looked at them.
    virtual bool outputsChanged() const = 0;
    virtual void clearOutputsChanged() = 0;
    virtual void showOutputs() = 0; // optParameters(1)

    // The window's own operations.
    virtual bool LoadAlgorithm(const QString& file) = 0; // fills both lists afresh, outputs unchecked
    virtual void SetAlgorithmParams() = 0;
    virtual void UpdateRoaDependentParams() = 0;
    virtual void RefreshResults() = 0;
    virtual void setAlgorithmLoaded(bool loaded) = 0; // bAlgorithmLoaded
    virtual void EnableControls(bool enable) = 0;
};

// ---- Moving macros between the window and its places ----

class AlgorithmMacros {
public:
    AlgorithmMacros(MacroWindow& window, mainframe::MainFrame& frame);

    // The window's current state as a document.
    MacroDocument CurrentDocument() const;
    // Writes it to the file at path, or to the setting "Macro" of section "Analysis".
    // False (and nothing written) on any error.
    bool SaveMacroXml(const QString& path, bool toSetting);
    // Reads a macro from the file or the setting and applies it; true when applied.
    bool LoadMacro(const QString& path, bool fromSetting);

    // "Import Macro...".
    void cmdLoadMacro_Click();
    // "Export Macro..." in local mode, "Save Macro" in remote-macro mode. Saved: the server
    // confirmed the save; the window is to unload itself and give the summary view the focus.
    enum class SaveOutcome { Nothing, Exported, OutputsShown, Saved };
    SaveOutcome cmdSaveMacro_Click();

private:
    bool ApplyMacro(const MacroReadDocument& macro);
    void ApplyOutputs(const QStringList& titles);
    void ApplyParameter(const QString& title, const QString& value);
    SaveOutcome SaveOnServer();

    MacroWindow& window_;
    mainframe::MainFrame& frame_;
};

// Texts the macro code shows.
inline constexpr const char16_t* kMacroImportFailed =
    u"Lucivue was unable to load settings.  Invalid Algorithm XML macro file.";
inline constexpr const char16_t* kMacroLoadError = u"An error occured while loading algorithm settings.  ";

} // namespace analysis
