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
// a terminal. A run that takes over 30 s is killed and reads as code -1; a run
// that ends with code -1 says why in `err`. A start the system refused (the
// program never ran: Wine under load, at times) is tried again, twice at most.
inline Run runOnBus(const QString &program, const QString &bus, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KVL_HID_BUS"), bus);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    Run run;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        process.start(program, arguments);
        started = process.waitForStarted(30000);
        if (!started)
            run.err = "did not start: " + process.errorString().toUtf8();
    }
    if (!started)
        return run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "ran over 30 s and was killed";
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        run.err += "\n(crashed: " + process.errorString().toUtf8() + ")";
    return run;
}
