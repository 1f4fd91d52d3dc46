// doctor: the checks of a user's and a station's set-up, each ok or with its mend.
#include "app/kvlctl/CommandContext.h"
#include "app/kvlctl/Commands.h"
#include "fleet/StationDoctor.h"

#include <QJsonArray>
#include <QJsonObject>

// Holds no tester: the checks get only the device paths the session lists and two environment
// variables, which read as empty when unset. A check that is not ok is a result and no exception,
// so the full list is printed before the exit code says Failed.
ExitCode runDoctor(CommandContext &context)
{
    StationDoctorSetup setup;
    setup.busFolder = qEnvironmentVariable("KVL_HID_BUS");
    setup.seat = qEnvironmentVariable("XDG_SEAT");
    setup.testerNodes = context.session().testerPaths();
    const QList<DoctorCheck> checks = StationDoctor(setup).run();
    const bool allOk = StationDoctor::allOk(checks);
    if (context.options().json) {
        QJsonArray array;
        for (const DoctorCheck &check : checks) {
            QJsonObject object{{QStringLiteral("check"), check.id},
                               {QStringLiteral("status"), DoctorCheck::statusWord(check.status)},
                               {QStringLiteral("detail"), check.detail}};
            // Left out when there is nothing to mend, so a reader of the JSON must not count on
            // the field.
            if (!check.mend.isEmpty())
                object.insert(QStringLiteral("mend"), check.mend);
            array.append(object);
        }
        context.printJson({{QStringLiteral("ok"), allOk}, {QStringLiteral("checks"), array}});
    } else {
        for (const DoctorCheck &check : checks) {
            // The negative width pads the status word on the right to 7 columns; with the two
            // spaces after it the check's name starts at column 10, where "mend:" starts as well.
            context.console().print(QStringLiteral("%1  %2: %3")
                                        .arg(DoctorCheck::statusWord(check.status), -7)
                                        .arg(check.id, check.detail));
            if (!check.mend.isEmpty())
                context.console().print(QStringLiteral("         mend: ") + check.mend);
        }
    }
    return allOk ? ExitCode::Done : ExitCode::Failed;
}
