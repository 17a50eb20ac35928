#pragma once
// The two small editors of a parameter row of the analysis window:
// - `AlgorithmDropSlider` (`frmAlgorithmDropSlider`): a borderless slider that drops down under a
//   numeric row, moves the row's value in steps of the parameter's step while the user drags and
//   commits it when the button is released or the user clicks elsewhere;
// - `AlgorithmCheckList` (`frmAlgorithmCheckList`): a small modal dialog that picks a set of the
//   parameter's strings; its value is the checked captions, each followed by "|".
#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QSlider;

namespace analysis {

class PropertyItem;
class PropertyList;

class AlgorithmDropSlider : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAlgorithmDropSlider";

    // `commit` is called once, when the slider closes (UpdateParam of the analysis window).
    AlgorithmDropSlider(QWidget* owner, std::function<void(PropertyItem*)> commit);
    ~AlgorithmDropSlider() override;

    PropertyItem* PropItem = nullptr;
    double SliderMultiplier = 1.0;
    QSlider* Slider1 = nullptr;

    // The slider's Scroll event: the row shows position x SliderMultiplier.
    void Slider1_Scroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void unload();

    std::function<void(PropertyItem*)> commit_;
    bool unloaded_ = false;
};

class AlgorithmCheckList : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmAlgorithmCheckList";

    explicit AlgorithmCheckList(QWidget* owner = nullptr);

    void AddItem(const QString& caption);
    // The list's checks from `Value` (a plain substring test per caption).
    void Form_Activate();
    void SetAllChecks(bool checked);
    void cmdOk_Click();
    void cmdCancel_Click();

    QString Value;
    bool bOk = false;
    PropertyList* PropertiesList1 = nullptr;
    QPushButton* cmdAll = nullptr;
    QPushButton* cmdNone = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace analysis
