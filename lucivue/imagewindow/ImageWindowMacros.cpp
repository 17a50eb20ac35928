// The analysis macros that apply to the window's image: two fixed entries, the image server's
// macros for the image, and the macros of result layers that the server no longer offers. The
// summary view chooses among them; a macro's zoom is asked of the server once.
#include "imagewindow/ImageWindow.h"

#include <charconv>
#include <cmath>

#include <pugixml.hpp>

#include "mainframe/MainFrame.h"
#include "platform/com/Variant.h"
#include "viewport/annotations/Annotation.h"
#include "viewport/annotations/Annotations.h"

namespace imagewindow {

namespace {

// Accepts a whole decimal number within 32 bits and nothing else: "12" and "-12" pass, while "", "
// 12", "+12", "12a" and "3000000000" give no value.
std::optional<int32_t> parseId(const char* text)
{
    const std::string_view view(text);
    int32_t value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (view.empty() || error != std::errc() || end != view.data() + view.size())
        return std::nullopt;
    return value;
}

} // namespace

// Gives the position of the first entry with this id, or -1. Positions are valid only until
// LoadMacros replaces the list.
int ImageWindow::FindMacro(int32_t id) const
{
    for (size_t i = 0; i < macros_.size(); ++i) {
        if (macros_[i].id == id)
            return int(i);
    }
    return -1;
}

// Builds the list anew, so zooms already fetched and progress already set are dropped. If the
// server's answer is empty or not well-formed XML, the two fixed entries remain, followed by those
// of the result layers.
void ImageWindow::LoadMacros()
{
    std::vector<MacroEntry> list;
    list.push_back({QStringLiteral("Annotation")});
    list.push_back({QStringLiteral("Report Image")});

    const std::string text = frame_.GetRemoteMacros(Tag).toStdString();
    pugi::xml_document document;
    if (!text.empty() && document.load_buffer(text.data(), text.size())) {
        for (const pugi::xpath_node& found : document.select_nodes("//Macro")) {
            const pugi::xml_node macro = found.node();
            const pugi::xml_attribute name = macro.attribute("Name");
            const pugi::xml_attribute idText = macro.attribute("Id");
            if (!name || !idText)
                continue;
            const std::optional<int32_t> id = parseId(idText.value());
            if (!id)
                continue;
            MacroEntry entry;
            entry.name = QString::fromUtf8(name.value());
            entry.id = *id;
            // -1 marks a zoom not yet asked for; GetMacroZoom fetches it on first use.
            entry.zoom = -1.0f;
            if (std::string_view(macro.attribute("IsDefault").value()) == "1") {
                entry.isDefault = true;
                // The suffix becomes part of the name that GetMacroName returns, so that text is
                // not always the server's macro name.
                entry.name += QStringLiteral(" (default)");
            }
            if (const pugi::xml_attribute incremental = macro.attribute("Incremental"))
                entry.incremental = std::string_view(incremental.value()) == "1";
            list.push_back(std::move(entry));
        }
    }
    // The new list has to be in place before the layers are walked, since FindMacro searches
    // macros_.
    macros_ = std::move(list);

    // Result layers of macros the server no longer offers keep an entry of their own.
    const com::Ptr<::annotations::CAnnotations> layers = Pindric1 ? Pindric1->annotations() : nullptr;
    for (int32_t i = 1; layers && i <= layers->Count(); ++i) {
        const auto item = layers->Item(i);
        if (item.failed() || !item.value)
            continue;
        const ::annotations::CAnnotation& layer = *item.value;
        // Skips layers without an input layer or a macro id, and those whose macro is in the list.
        if (layer.InputAnnotationId() == 0 || layer.MacroId() == 0 || FindMacro(layer.MacroId()) >= 0)
            continue;
        MacroEntry entry;
        // The negated id keeps these entries apart from the server's: for macro 12 the entry has
        // id -12 and FindMacro(12) still gives -1.
        entry.id = -layer.MacroId();
        // A zoom other than -1 keeps GetMacroZoom from asking the server about a deleted macro.
        entry.zoom = 1.0f;
        // Without a stored macro name, the text before " output" serves: "Nuclei output 2" becomes
        // "Nuclei (deleted)".
        const qsizetype output = layer.Name().indexOf(QLatin1String(" output"));
        if (!layer.MacroName().isEmpty())
            entry.name = layer.MacroName() + QStringLiteral(" (deleted)");
        else if (output >= 0)
            entry.name = layer.Name().left(output) + QStringLiteral(" (deleted)");
        else
            entry.name = QStringLiteral("Unknown Deleted Macro");
        macros_.push_back(std::move(entry));
    }
}

// The highest valid index, not the count: with only the two fixed entries it is 1, and with an
// empty list -1.
int16_t ImageWindow::GetUboundMacros() const
{
    return int16_t(int(macros_.size()) - 1);
}

QString ImageWindow::GetMacroName(int16_t index) const
{
    return index >= 0 && size_t(index) < macros_.size() ? macros_[size_t(index)].name : QString();
}

// An index outside the list gives 0, just as GetMacroName gives an empty name and GetIsDefault
// false.
int32_t ImageWindow::GetMacroId(int16_t index) const
{
    return index >= 0 && size_t(index) < macros_.size() ? macros_[size_t(index)].id : 0;
}

bool ImageWindow::GetIsDefault(int16_t index) const
{
    return index >= 0 && size_t(index) < macros_.size() && macros_[size_t(index)].isDefault;
}

// Takes a macro id, whereas GetIsDefault takes a position in the list.
bool ImageWindow::GetIncremental(int32_t macroId) const
{
    const int i = FindMacro(macroId);
    return i >= 0 && macros_[size_t(i)].incremental;
}

// An unknown id gives 0, which is distinct from the fallback zoom of 1 for a known macro.
float ImageWindow::GetMacroZoom(int32_t macroId)
{
    const int i = FindMacro(macroId);
    if (i < 0)
        return 0.0f;
    MacroEntry& entry = macros_[size_t(i)];
    if (entry.zoom != -1.0f)
        return entry.zoom;
    // Asked once: a failed or empty answer counts as zoom 1 until the list is rebuilt.
    entry.zoom = 1.0f;
    // The question goes through the active window's control; without one the zoom stays at 1 and
    // is not asked for again.
    ImageWindow* active = frame_.ActiveForm();
    if (!active || !active->Pindric1)
        return entry.zoom;
    QString input = QStringLiteral("<MacroId>") + QString::number(macroId) + QStringLiteral("</MacroId>");
    const std::string reply = active->Pindric1->DoDBCall(QStringLiteral("GetMacroInfo2"), input).toStdString();
    pugi::xml_document document;
    if (reply.empty() || !document.load_buffer(reply.data(), reply.size()))
        return entry.zoom;
    for (const pugi::xpath_node& found : document.select_nodes("//Parameter")) {
        if (std::string_view(found.node().attribute("Title").value()) != "Image Zoom")
            continue;
        // The whole value is the number ("2x" is none), with blanks around it allowed.
        const com::Result<double> zoom =
            com::parseNumber(QString::fromUtf8(found.node().attribute("Value").value()));
        // The check is made after narrowing to float, so a value such as 1e300, finite as a
        // double, is refused and the zoom stays at 1.
        if (zoom.succeeded() && std::isfinite(float(zoom.value)))
            entry.zoom = float(zoom.value);
        // The first "Image Zoom" parameter decides, even if its value is unusable.
        break;
    }
    return entry.zoom;
}

// Progress for an id not in the list is dropped. Values are clamped to 16 bits, so 40000 is stored
// as 32767 instead of wrapping to a negative number.
void ImageWindow::SetAnalysisProgress(int32_t progress, int32_t macroId)
{
    if (!bInitialized)
        return;
    const int i = FindMacro(macroId);
    if (i >= 0)
        macros_[size_t(i)].progress = int16_t(std::clamp(progress, int32_t(INT16_MIN), int32_t(INT16_MAX)));
}

// No value means that the window is not initialised or the macro is not listed, which callers can
// tell from a progress of 0.
std::optional<int16_t> ImageWindow::GetAnalysisProgress(int32_t macroId) const
{
    if (!bInitialized)
        return std::nullopt;
    const int i = FindMacro(macroId);
    if (i < 0)
        return std::nullopt;
    return macros_[size_t(i)].progress;
}

} // namespace imagewindow
