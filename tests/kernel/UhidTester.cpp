/*
 * Runs the simulator as a child process and finds the hidraw node it causes by comparing the nodes
 * in sysfs before and after. start() keeps that node in m_node, and stop() waits for it to vanish.
 * Both gather the simulator's stderr in m_output, which start() quotes in its errors.
 */
#include "tests/kernel/UhidTester.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

bool UhidTester::start(const QStringList &arguments, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Taken before the launch, so nodes of testers already plugged in are not mistaken for this
    // one: with hidraw0 here and hidraw0 and hidraw1 later, hidraw1 is ours.
    const QStringList before = hidrawNodes() + hidrawNodes(0x046d, 0xc077);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(QStringLiteral(KVL_TESTER_SIM_PATH),
                    QStringList{QStringLiteral("--uhid")} + arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("kvl-tester-sim did not start: ") + m_process.errorString();
        return false;
    }
    // The kernel adds the device from a worker of its own: wait for the new node.
    while (!deadline.hasExpired()) {
        // Serves as the pause between looks and lets QProcess notice that the simulator has ended.
        m_process.waitForReadyRead(50);
        m_output += QString::fromLocal8Bit(m_process.readAllStandardError());
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("kvl-tester-sim ended: ") + m_output;
            return false;
        }
        for (const QString &node : hidrawNodes() + hidrawNodes(0x046d, 0xc077)) {
            if (!before.contains(node) && QFile::exists(node)) {
                m_node = node;
                return true;
            }
        }
    }
    m_error = QStringLiteral("no hidraw node appeared; simulator said: ") + m_output;
    return false;
}

bool UhidTester::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    const bool ended = m_process.waitForFinished(timeoutMs);
    m_output += QString::fromLocal8Bit(m_process.readAllStandardError());
    if (!ended) {
        // Having to kill counts as failure, even if the process then ends.
        m_process.kill();
        m_process.waitForFinished(timeoutMs);
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // The process can end before its node goes; a node still listed would enter the next start()'s
    // `before`.
    while (!m_node.isEmpty() && QFile::exists(m_node) && !deadline.hasExpired())
        QThread::msleep(20);
    return m_node.isEmpty() || !QFile::exists(m_node);
}

QStringList UhidTester::hidrawNodes(quint16 vendorId, quint16 productId)
{
    // The HID device's uevent names its bus and IDs, e.g. HID_ID=0003:00000894:00008000.
    const QByteArray id = QStringLiteral("HID_ID=0003:%1:%2")
                              .arg(vendorId, 8, 16, QLatin1Char('0'))
                              .arg(productId, 8, 16, QLatin1Char('0'))
                              .toUpper()
                              .toLatin1();
    QStringList nodes;
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    for (const QString &name : classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile uevent(classDir.filePath(name) + QStringLiteral("/device/uevent"));
        // A device unplugged since the listing fails to open here and is left out.
        if (uevent.open(QIODevice::ReadOnly) && uevent.readAll().toUpper().contains(id))
            nodes << QStringLiteral("/dev/") + name;
    }
    return nodes;
}
