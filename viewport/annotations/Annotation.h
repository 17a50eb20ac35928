#pragma once
// One annotation layer (coclass `annotation`): a named, coloured group of regions with its own
// summary attributes and plots. Writes and reads its `Annotation` element, keeps its root's
// selection consistent and hands the data server's version down to its collections.
#include <cstdint>
#include <optional>
#include <string>

#include <QString>
#include <pugixml.hpp>

#include "platform/com/DispatchTable.h"
#include "platform/com/IDispatchable.h"
#include "viewport/annotations/AnnotationTypes.h"
#include "viewport/annotations/Attributes.h"
#include "viewport/annotations/BackRef.h"
#include "viewport/annotations/Plots.h"
#include "viewport/annotations/Regions.h"

class cXmlDomNode;

namespace annotations {

class CAnnotation final : public com::Object {
public:
    // A layer's outline colour until one is put (0x00BBGGRR: red 0x22, green 0xFF, blue 0x22).
    static constexpr int32_t kDefaultLineColor = 0x0022FF22;

    // The saved state of one layer: a deep copy, holding nothing of the layer itself.
    struct Info {
        int32_t Visible = 0;
        int32_t LineColor = 0;
        int32_t Selected = 0;
        int32_t AnnotationId = 0;
        int32_t InputAnnotationId = 0;
        int32_t MacroId = 0;
        int32_t ReadOnly = 0;
        int32_t NameReadOnly = 0;
        int32_t LineColorReadOnly = 0;
        int32_t Incremental = 0;
        QString Name;
        QString Type;
        QString MacroName;
        QString MarkupImagePath;
        std::optional<CAttributes::InfoList> attributes;
        std::optional<CRegions::Info> regions;
        std::optional<CPlots::InfoList> plots;
    };

    CAnnotation();
    ~CAnnotation() override;

    const com::DispatchTable& dispatchTable() const override;

    // IAnnotation
    com::Ptr<CRegions> Regions() const;
    com::HResult setRegions(CRegions* regions);
    com::Ptr<CAttributes> Attributes() const;
    com::HResult setAttributes(CAttributes* attributes);
    com::HResult Select();
    int32_t LineColor() const { return lineColor_; }
    com::HResult setLineColor(int32_t value);
    QString Type() const { return type_; }
    com::HResult setType(const QString& value);
    com::Ptr<CAnnotations> ParentAnnotations() const;
    com::HResult setParentAnnotations(CAnnotations* root);
    QString XML() const;
    com::HResult setXML(const QString& text);
    int32_t Selected() const { return selected_; }
    com::HResult setSelected(int32_t value);
    int32_t AnnotationId() const { return annotationId_; }
    com::HResult setAnnotationId(int32_t value);
    int32_t Visible() const { return visible_; }
    com::HResult setVisible(int32_t value);
    QString MarkupImagePath() const { return markupImagePath_; }
    com::HResult setMarkupImagePath(const QString& value);
    int32_t NewLayer() const { return newLayer_; }
    com::HResult setNewLayer(int32_t value);
    int32_t ReadOnly() const { return readOnly_; }
    com::HResult setReadOnly(int32_t value);
    int32_t Dirty() const;
    com::HResult setDirty(int32_t value);
    int32_t InputAnnotationId() const { return inputAnnotationId_; }
    com::HResult setInputAnnotationId(int32_t value);
    QString Text() const { return name_; }
    com::HResult setText(const QString& value);
    QString Name() const { return name_; }
    com::HResult setName(const QString& value);
    int32_t Exported() const { return exported_; }
    com::HResult setExported(int32_t value);
    int32_t NameReadOnly() const { return nameReadOnly_; }
    com::HResult setNameReadOnly(int32_t value);
    int32_t LineColorReadOnly() const { return lineColorReadOnly_; }
    com::HResult setLineColorReadOnly(int32_t value);
    int32_t Incremental() const { return incremental_; }
    com::HResult setIncremental(int32_t value);
    QString MacroName() const { return macroName_; }
    com::HResult setMacroName(const QString& value);
    int32_t MacroId() const { return macroId_; }
    com::HResult setMacroId(int32_t value);
    // Created on first use.
    com::Ptr<CPlots> Plots();
    // The root's version, learnt once (-1 without a root or while the root answers a
    // negative value).
    int32_t DataServerVersion() const;

    // Appends the `Annotation` element (UTF-8).
    void writeXml(std::string& out) const;
    // Reads the first `Annotation` element at `scope` or below it.
    com::HResult readXml(const pugi::xml_node& scope);
    // Appends what the element holds before its `Attributes`: the start tag with every
    // attribute and the `InputAnnotationId` and `MacroId` elements where they are written.
    void writeHead(std::string& out) const;

    // Saved state (for the incremental save to the data server).
    bool MakeInfo(Info& info) const;
    bool OwnStateMatchesInfo(const Info& info) const;
    bool MatchesInfo(const Info& info) const;
    bool WriteDeletedXML(const Info& info, std::string& out) const;
    bool WriteChangedXML(const Info& info, std::string& out) const;
    bool ApplySavedXML(const cXmlDomNode& node);

    // The plots when there are any, without creating them.
    CPlots* plotsIfAny() const { return plots_.get(); }
    // The root without taking a reference.
    CAnnotations* parentAnnotationsPtr() const { return parent_; }
    const Lifeline& lifeline() const { return lifeline_; }

private:
    void requestRedraw() const;
    void adoptPlots();

    com::Ptr<CRegions> regions_;
    com::Ptr<CAttributes> attributes_;
    CAnnotations* parent_ = nullptr;
    com::Ptr<CPlots> plots_;
    int32_t lineColor_ = kDefaultLineColor;
    QString type_ = QStringLiteral("4");
    int32_t visible_ = 1;
    int32_t selected_ = 0;
    int32_t readOnly_ = 0;
    int32_t annotationId_ = 0;
    QString markupImagePath_;
    int32_t newLayer_ = 0;
    int32_t exported_ = 0;
    int32_t nameReadOnly_ = 0;
    int32_t lineColorReadOnly_ = 0;
    int32_t incremental_ = 0;
    int32_t inputAnnotationId_ = 0;
    int32_t macroId_ = 0;
    mutable int32_t dataServerVersion_ = -1;
    QString name_;
    QString macroName_;
    int32_t dirty_ = 0;
    Lifeline lifeline_;
};

} // namespace annotations
