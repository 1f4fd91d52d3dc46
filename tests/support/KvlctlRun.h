#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A finished run of a program: its exit code (-1 when it crashed or hung) and
// what it wrote.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `program` on the simulator bus `bus`, with standard input that is never
// a terminal. A run that takes over 30 s is killed and reads as code -1.
inline Run runOnBus(const QString &program, const QString &bus, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
