#pragma once

#include "fleet/StationFolders.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

struct GitResult;

class GitRunner;

// One check of a user's or a station's set-up: ok, or what is wrong and the one line that
// mends it.
struct DoctorCheck
{
    enum class Status { Ok, Warning, Failed };

    QString id; // "udev-rule", "remote": a word for scripts
    Status status = Status::Ok;
    QString detail; // what was found
    QString mend;   // one line, when not ok

    static QString statusWord(Status status); // "ok", "warning", "failed"
};

// A finished run of a program the doctor asks (systemctl, journalctl), bounded in time.
struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    QString out; // standard output, its closing newline cut
    QString err; // standard error, the same
};
using ProgramRunner =
    std::function<ProgramRun(const QString &program, const QStringList &arguments, int timeoutMs)>;
ProgramRun runProgram(const QString &program, const QStringList &arguments, int timeoutMs);

// Where the doctor looks: the system's places by default, a test's own ones otherwise.
struct StationDoctorSetup
{
    QStringList ruleFolders;                     // udev's rule folders
    QString settingsFile;                        // /etc/default/kvl-watch on Linux
    QString group = QStringLiteral("kvl");       // the group the rule gives the tester to
    QString stationUser = QStringLiteral("kvl"); // the service's user
    QString unit = QStringLiteral("kvl-watch.service");
    QString busFolder;        // the simulator bus in use instead of USB; empty: USB
    QStringList testerNodes;  // the testers plugged in now (hidraw nodes, or bus sockets)
    QString seat;             // the seat of this user's session (XDG_SEAT); empty: none
    bool systemdRuns = false; // PID 1 is systemd (/run/systemd/system is there)
    int remoteTimeoutMs = 10000;
    // The service gets its own of these, gone when it stops.
    QStringList temporaryFolders = serviceTemporaryFolders();
    ProgramRunner run = runProgram;

    StationDoctorSetup();
};

// The settings file of the station service (/etc/default/kvl-watch): NAME=VALUE lines, a
// value quoted or not, as systemd reads an EnvironmentFile.
QMap<QString, QString> readStationSettings(const QString &text);

// Checks what a tester's user and a station need, each on its own, so that one fault never
// hides another: the udev rule and the tester's node, this user's access, the lock, the
// station's settings and folders, its git identity and remote, and the service. Reads and
// asks only; changes nothing.
class StationDoctor
{
public:
    explicit StationDoctor(StationDoctorSetup setup);

    QList<DoctorCheck> run() const;
    static bool allOk(const QList<DoctorCheck> &checks);

private:
    DoctorCheck udevRule() const;
    DoctorCheck testerNode() const;
    DoctorCheck access() const;
    DoctorCheck lock() const;
    QList<DoctorCheck> station() const;
    DoctorCheck folder(const QString &id, const QString &path, bool written) const;
    QList<DoctorCheck> history(const QString &repo) const;
    DoctorCheck stationName(const GitRunner &git, const QStringList &safe,
                            const QString &repo) const;
    DoctorCheck service() const;
    // ls-remote of the history: as the station's user when run by root, where the system has
    // such users; `asWhom` then words who asked.
    GitResult listRemoteAsStationUser(const QString &repo, const QStringList &arguments,
                                      QString *asWhom) const;

    StationDoctorSetup m_setup;
};
