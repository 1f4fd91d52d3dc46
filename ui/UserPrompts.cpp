#include "ui/UserPrompts.h"

UserPrompts::~UserPrompts() = default;
