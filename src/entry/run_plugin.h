#pragma once

class Platform;

// Looks up the host, tells the request apart and carries it out. Ends the
// process after the three writing routes; returns after the others.
void RunPlugin(Platform& os);
