#pragma once

// The texts the About box shows. CMake writes them from its cache variables into
// a generated source (buildinfo/BuildValues.cpp.in), so a build for the field can
// choose its own; each is UTF-8 and may be empty.
struct BuildValues
{
    const char *productName = "";
    const char *version = "";
    const char *copyright = "";
    const char *companyName = "";
    const char *comments = "";
};

// The values this program was built with.
const BuildValues &buildValues();
