#pragma once
// The error box (`frmError`): a headline and a scrollable list of error details, shown modal or
// not over the window that reports them. OK closes it.
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace shell {

class ErrorBox : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kFormName = "frmError";

    explicit ErrorBox(QWidget* owner = nullptr);

    // The headline (`lblError`) and the details (`txtErrors`).
    void setError(const QString& headline);
    void setErrors(const QString& details);
    QString error() const;
    QString errors() const;

    QLabel* lblError = nullptr;
    QPlainTextEdit* txtErrors = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace shell
