#pragma once

#include "buildinfo/BuildValues.h"

#include <string>

// The About box's values as the running program carries them. On Windows they
// are read from the program file's own version resource (built from the build
// values, buildinfo/version.rc.in), through the system's version-information
// service, as other Windows tools read them; a value the resource lacks is
// empty. Elsewhere they are the build values.
struct ProgramValues
{
    std::string productName;
    std::string version;
    std::string copyright;
    std::string companyName;
    std::string comments;

    // The values as the About box takes them; valid while this object lives.
    BuildValues view() const
    {
        return {productName.c_str(), version.c_str(), copyright.c_str(), companyName.c_str(),
                comments.c_str()};
    }
};

ProgramValues readProgramValues();
