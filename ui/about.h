#pragma once

#include <QCoreApplication>
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class AboutBox;
}

class QLabel;

// The About box: product name, version, copyright, company and comments, read
// once from the version information in the program's own file. Created hidden;
// shown modeless beside the main window; OK, Enter and the close button hide it.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr,
                       const QString &programFile = QCoreApplication::applicationFilePath());
    ~TAboutBox() override;

private:
    void OKButtonClick();
    void fillLabels(const QString &programFile);
    void sizeLabels();

    std::unique_ptr<Ui::AboutBox> m_ui;
};
