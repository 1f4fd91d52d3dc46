#include "files/ProgramStart.h"

#include <QByteArray>
#include <QtGlobal>

void ProgramStart::prepare()
{
    // A regular expression matched with Qt's JIT leaves a per-thread stack behind, freed when
    // the thread ends; for the main thread that is in the C++ runtime's own unloading at exit,
    // after the runtime has let go of the thread's storage, and the program then never ends
    // (kvlctl watch, whose lines go through one, in one run of two under Wine). Matched
    // without the JIT, nothing is left; whoever sets the variable still decides.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", QByteArray("0"));
}
