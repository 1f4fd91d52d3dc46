#pragma once

#include "UserPrompts.h"

class QWidget;

// The seam as the user sees it: standard message boxes and file dialogs.
class QtUserPrompts : public UserPrompts
{
public:
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    bool messageBox(Kind kind, const QString &text, Buttons buttons) override;
    bool runOpenDialog(TFileDialog &dialog) override;
    bool runSaveDialog(TFileDialog &dialog) override;
    void showError(const QString &message) override;

    // "Text (*.txt)|*.txt" as a Qt name filter: "Text (*.txt)".
    static QString qtFilter(const QString &filter);

private:
    QWidget *m_parent = nullptr;
};
