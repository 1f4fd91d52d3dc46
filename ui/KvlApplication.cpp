#include "ui/KvlApplication.h"

#include "ui/UserPrompts.h"

#include <QTimer>

#include <exception>

KvlApplication::KvlApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool KvlApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (m_prompts)
            m_prompts->showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (m_prompts)
            m_prompts->showError(QString());
    }
    return false;
}

void KvlApplication::Terminate()
{
    m_terminateRequested = true;
    // quit() before exec() would be forgotten; a posted call survives until the loop runs.
    QTimer::singleShot(0, this, &QCoreApplication::quit);
}

int KvlApplication::run()
{
    // A request made inside a nested loop before exec() (a box at start-up)
    // was spent on that loop; the flag still tells.
    if (m_terminateRequested)
        return 0;
    return exec();
}

void KvlApplication::warnOfBackend(const Failure &failure)
{
    if (failure.failed() && m_prompts)
        m_prompts->messageBox(UserPrompts::Kind::Warning, failure.describe(),
                              UserPrompts::Buttons::Ok);
}
