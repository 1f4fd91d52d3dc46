#include "KvlApplication.h"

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
    // quit() before exec() would be forgotten; a posted call survives until the loop runs.
    QTimer::singleShot(0, this, &QCoreApplication::quit);
}
