/*
 * Takes the figures from the process's directory under /proc: memory from the text of its status
 * file, descriptors by counting the entries of its fd directory.
 */
#include "bench/ProcessProbe.h"

#include <QDir>
#include <QFile>

bool ProcessProbe::figuresOf(qint64 pid, ProcessFigures *figures)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // simplified() turns the tab and padding into single spaces, so "VmRSS:\t  5120 kB" splits
        // into "VmRSS:", "5120" and "kB".
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == "VmHWM:")
            figures->peakKiB = words[1].toDouble();
        else if (words.size() >= 2 && words[0] == "VmRSS:")
            figures->rssKiB = words[1].toDouble();
    }
    // Each entry is a link; those to sockets and pipes lead nowhere, hence System.
    figures->descriptors =
        int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
                .size());
    return true;
}
