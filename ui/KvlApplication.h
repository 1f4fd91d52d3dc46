#pragma once

#include "tester/Failure.h"

#include <QApplication>

class UserPrompts;

// The application object. An exception that escapes an event handler is shown
// in the error box and the program goes on; Qt never sees it unwind.
class KvlApplication : public QApplication
{
    Q_OBJECT
public:
    KvlApplication(int &argc, char **argv);

    void setPrompts(UserPrompts *prompts) { m_prompts = prompts; }
    bool notify(QObject *receiver, QEvent *event) override;

    // Ends the event loop as soon as control is back in it, also when the
    // request comes before the loop has started.
    void Terminate();
    bool terminateRequested() const { return m_terminateRequested; }
    // The event loop, unless the program was asked to end before it started.
    int run();

    // Says in a warning box why the HID backend chosen (a simulator bus folder) cannot
    // serve yet; the window then runs on it all the same and finds testers once it can.
    void warnOfBackend(const Failure &failure);

private:
    UserPrompts *m_prompts = nullptr;
    bool m_terminateRequested = false;
};
