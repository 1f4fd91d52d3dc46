#include "files/ProgramStart.h"

// Linux needs nothing before Qt starts.
void ProgramStart::prepare() {}
