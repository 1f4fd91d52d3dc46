/*
 * Turns the environment variable KVL_HID_BUS into a choice of backend, and the choice into a
 * backend object. A bus folder that cannot serve stays in the choice with the failure beside it,
 * and create() does not look at that failure, so check it first.
 */
#include "app/backend/HidBackendChoice.h"

#include "hid/HidapiBackend.h"
#include "simbus/SimBusBackend.h"

#include <QDir>
#include <QFileInfo>

std::unique_ptr<HidBackend> HidBackendChoice::create() const
{
    if (!busFolder.isEmpty())
        return std::make_unique<SimBusBackend>(busFolder);
    return std::make_unique<HidapiBackend>();
}

HidBackendChoice chooseHidBackend()
{
    HidBackendChoice choice;
    const QString busDirectory = qEnvironmentVariable("KVL_HID_BUS");
    if (busDirectory.isEmpty())
        return choice;
    // Resolved against the current directory now, so a later change of directory cannot move the
    // bus.
    choice.busFolder = QDir(busDirectory).absolutePath();
    // A mistyped folder must not read as "no tester plugged in".
    if (!QFileInfo(choice.busFolder).exists()) {
        choice.failure = Failure::of(
            Failure::What::Folder,
            QStringLiteral("The simulator bus folder %1 does not exist.").arg(choice.busFolder));
    } else if (const QString problem = SimBusBackend::folderProblem(choice.busFolder);
               !problem.isEmpty()) {
        choice.failure = Failure::of(
            Failure::What::Folder, QStringLiteral("The simulator bus folder %1 cannot be used: %2.")
                                       .arg(choice.busFolder, problem));
    }
    return choice;
}
