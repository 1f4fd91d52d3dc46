#pragma once

#include "tests/support/TestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

// Files of a test folder, read and written whole.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Simulated tester programs (`simulator`) on the simulator bus `bus`, each
// ended when the set is cleared or goes.
class SimTesters
{
public:
    SimTesters(QString simulator, QString bus)
        : m_simulator(std::move(simulator)), m_bus(std::move(bus))
    {
    }
    ~SimTesters() { clear(); }
    SimTesters(const SimTesters &) = delete;
    SimTesters &operator=(const SimTesters &) = delete;

    // Starts one and waits until it is plugged in (its socket has its public
    // name), at most 20 s; null when it did not plug in.
    QProcess *plug(const QStringList &arguments = {})
    {
        auto sim = std::make_unique<QProcess>();
        sim->setStandardOutputFile(QProcess::nullDevice());
        sim->setStandardErrorFile(QProcess::nullDevice()); // one line per request
        sim->start(m_simulator, arguments + QStringList{m_bus});
        // Bounds with room for a start that comes late under Wine on a loaded machine.
        if (!sim->waitForStarted(30000))
            return nullptr;
        const qsizetype named = arguments.indexOf(QStringLiteral("--socket-name"));
        const QString socket =
            QDir(m_bus).filePath(named >= 0 ? arguments.value(named + 1)
                                            : QStringLiteral("kvl-%1").arg(sim->processId()));
        for (int i = 0; i < 1000 && !QFileInfo::exists(socket); ++i) {
            if (sim->state() == QProcess::NotRunning)
                return nullptr;
            QTest::qWait(20);
        }
        if (!QFileInfo::exists(socket))
            return nullptr;
        m_sims.push_back({std::move(sim), socket});
        return m_sims.back().process.get();
    }

    // Pulls one out: asked to end, the simulator removes its socket on the way out; one ended by
    // force (on Windows) leaves it, and it is removed here. False when it did not end.
    bool unplug(QProcess *process)
    {
        const auto sim = std::find_if(m_sims.begin(), m_sims.end(), [process](const Sim &s) {
            return s.process.get() == process;
        });
        if (sim == m_sims.end())
            return false;
        const bool ended = TestAccess::endProgram(*process);
        QFile::remove(sim->socket);
        m_sims.erase(sim);
        return ended;
    }

    void clear()
    {
        for (const Sim &sim : m_sims) {
            // The simulator removes its socket on the way out; one ended by force cannot.
            TestAccess::endProgram(*sim.process);
            QFile::remove(sim.socket);
        }
        m_sims.clear();
    }

private:
    QString m_simulator;
    QString m_bus;
    struct Sim
    {
        std::unique_ptr<QProcess> process;
        QString socket;
    };
    std::vector<Sim> m_sims;
};
