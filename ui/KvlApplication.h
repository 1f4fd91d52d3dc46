#pragma once

#include "hid/HidBackend.h"

#include <QApplication>

#include <memory>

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

    // The HID backend the window runs on, chosen as kvlctl chooses it. A
    // simulator bus folder that cannot be used is said in a warning box first;
    // the window then runs on it all the same and finds testers once it can.
    std::unique_ptr<HidBackend> createBackend();

private:
    UserPrompts *m_prompts = nullptr;
    bool m_terminateRequested = false;
};
