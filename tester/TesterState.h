#pragma once

#include "tester/TesterLink.h"

// What the held tester holds: who it is and its product slots, read fresh.
struct TesterState
{
    TesterLink::Error error = TesterLink::Error::None; // the first error met
    TesterLink::Identity identity;
    TesterLink::Listing listing;

    static TesterState read(TesterLink &link);
};
