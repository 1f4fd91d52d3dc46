#include "app/StandardOutput.h"

// The streams carry bytes unchanged already.
void StandardOutput::carryBytesAsWritten() {}
