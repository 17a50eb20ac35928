#pragma once
// The frame that a control's properties verb opens: the control's property pages as tabs under
// the caption "<object> Properties", with OK, Cancel and Apply. It is not modal, so the host
// goes on running; closing it deletes it with its pages.
#include <vector>

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QTabWidget;

namespace ui {

class PropertyPage;

class PropertyFrame : public QDialog {
public:
    // Takes the pages over. `parent` is the control: the frame goes with it.
    PropertyFrame(const QString& objectName, const std::vector<PropertyPage*>& pages, QWidget* parent);

    QTabWidget* tabs() const { return tabs_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    PropertyPage* page(int index) const;

    // Makes the frame for the control's pages and shows it.
    static PropertyFrame* open(const QString& objectName, const std::vector<PropertyPage*>& pages, QWidget* control);

private:
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace ui
