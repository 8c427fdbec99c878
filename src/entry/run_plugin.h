#pragma once

#include "platform/platform.h"

// Looks up the host, tells the request apart and carries it out. Ends the
// process after the three writing routes and in a restart's waiter; returns
// after the others.
void RunPlugin(Platform& os);
