#pragma once

#include "ui/UserPrompts.h"

class QWidget;

// The seam as the user sees it: standard message boxes and file dialogs.
class QtUserPrompts : public UserPrompts
{
public:
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    bool messageBox(Kind kind, const QString &text, Buttons buttons) override;
    bool runOpenDialog(FileDialog &dialog) override;
    bool runSaveDialog(FileDialog &dialog) override;
    void showError(const QString &message) override;

private:
    QWidget *m_parent = nullptr;
};
