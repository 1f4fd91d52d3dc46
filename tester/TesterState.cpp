#include "tester/TesterState.h"

namespace {

// Strict: the window takes an unreadable reply for an empty one, a script must not.
TesterLink::Error firstError(TesterLink::Error a, TesterLink::Error b)
{
    return a != TesterLink::Error::None ? a : b;
}

} // namespace

TesterState TesterState::read(TesterLink &link)
{
    TesterState state;
    state.identity = link.readIdentity();
    state.listing = link.listSlots();
    state.error = firstError(state.identity.error, state.listing.error);
    return state;
}
