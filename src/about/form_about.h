#pragma once

// Shows the About window modeless. Closing it, in any way, ends the process.
void ShowFormAbout();

// Serves the About window until it closes; returns at once when none is open.
void RunAboutMessageLoop();
