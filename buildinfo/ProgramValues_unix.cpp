/*
 * Copies the build values into strings the caller owns; none may be null.
 */
#include "buildinfo/ProgramValues.h"

ProgramValues readProgramValues()
{
    const BuildValues &values = buildValues();
    return {values.productName, values.version, values.copyright, values.companyName,
            values.comments};
}
