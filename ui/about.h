#pragma once

#include "buildinfo/BuildValues.h"

#include <QDialog>

#include <memory>

namespace Ui {
class AboutBox;
}

class QLabel;

// The About box: product name, version, copyright, company and comments, the
// values the program was built with (or, for tests, any others). Created hidden;
// shown modeless beside the main window; OK, Enter and the close button hide it.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr, const BuildValues &values = buildValues());
    ~TAboutBox() override;

private:
    void OKButtonClick();
    void fillLabels(const BuildValues &values);
    void sizeLabels();

    std::unique_ptr<Ui::AboutBox> m_ui;
};
