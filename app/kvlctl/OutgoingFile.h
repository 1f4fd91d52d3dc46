#pragma once

#include "app/kvlctl/ExitCode.h"
#include "files/FileKinds.h"
#include "tester/TesterLink.h"

#include <QByteArray>
#include <QString>

// A PC file on its way to the tester, after the checks of the window's File >
// Open and Send: a good PC file of a kind the tester takes.
struct OutgoingFile
{
    QString problem; // empty when the file may be sent
    ExitCode code = Done;
    FileKind kind = FileKind::Product;
    QByteArray bytes; // what Send writes: every viewer line with CR LF

    static OutgoingFile load(const QString &path, bool engineeringMode);
    static OutgoingFile fromBytes(const QByteArray &fileBytes, bool engineeringMode);

    bool isGood() const { return problem.isEmpty(); }
    // Why the held tester cannot take it in one write report; empty when it can.
    QString capacityProblem(TesterLink &link) const;
    // The file as a read gives it back once the tester holds it: its replies
    // carry only CR, LF and the characters 32 to 127.
    QByteArray asReadBack() const;
};
