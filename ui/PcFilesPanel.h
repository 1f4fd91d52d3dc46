#pragma once

#include "ui/UserPrompts.h"

#include <QObject>

class QTimer;
class WindowSession;
namespace Ui {
class TMainForm;
}

// Files on the PC: opening one into the viewer, saving the viewer to one, and
// sending the viewer's file to the tester, with the timer that keeps the send
// button's state.
class PcFilesPanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int Timer1Interval = 250;

    PcFilesPanel(WindowSession &window, Ui::TMainForm &form, QObject *parent = nullptr);

    // The send button's timer (Timer1) runs from here on.
    void startTimer();

    void OpenClick(QObject *Sender);
    void FileOpenButtonClick(QObject *Sender);
    void Save1Click(QObject *Sender);
    void SendFileButtonClick(QObject *Sender);
    void Timer1Timer(QObject *Sender);

    FileDialog PCFileOpenDialog{QStringLiteral("Text Files (*.txt)"), QString()};
    FileDialog SaveDialog{QStringLiteral("Text (*.txt)"), QString()};

signals:
    // A product or key file went to the tester: its slots and identity are
    // read again before the send ends.
    void testerFilesChanged();

private:
    void wireEvents();

    WindowSession &m_window;
    Ui::TMainForm &m_form;
    QTimer *m_timer1 = nullptr;
};
