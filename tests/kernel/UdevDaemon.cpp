/*
 * Runs one systemd-udevd as a child process and sends it udevadm commands. The control socket is
 * the sign of readiness: start() polls for it, and stop() deletes it. A call that fails leaves its
 * reason in m_error, which a later success does not clear.
 */
#include "tests/kernel/UdevDaemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {
const QString kControlSocket = QStringLiteral("/run/udev/control");
}

bool UdevDaemon::start(int timeoutMs)
{
    QString program;
    for (const char *path : {"/usr/lib/systemd/systemd-udevd", "/lib/systemd/systemd-udevd"}) {
        if (QFile::exists(QLatin1String(path))) {
            program = QLatin1String(path);
            break;
        }
    }
    if (program.isEmpty()) {
        m_error = QStringLiteral("systemd-udevd is not installed (package udev)");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, {});
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(kControlSocket) && !deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("systemd-udevd ended: ") + m_process.errorString();
            return false;
        }
        QThread::msleep(20);
    }
    // The loop ends on the socket or on the deadline, so look once more: the socket may have
    // appeared during the last sleep.
    if (!QFile::exists(kControlSocket)) {
        m_error = QStringLiteral("systemd-udevd did not open its control socket");
        return false;
    }
    return true;
}

void UdevDaemon::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // A socket left behind would end the next start()'s wait at once, before the new daemon
    // listens.
    QFile::remove(kControlSocket);
}

bool UdevDaemon::udevadm(const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess process;
    process.start(QStringLiteral("udevadm"), arguments);
    // False from waitForFinished() covers both a program that could not start and one still
    // running at the timeout.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("udevadm %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')),
                           QString::fromLocal8Bit(process.readAllStandardError()));
        // Matters after a timeout, where udevadm is still alive; `output` stays untouched on this
        // path.
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return true;
}
