#pragma once

// Makes the shell's panes place the real card panels: the status pane's cards and this computer's own
// sign-in cards (on the status pane and in the embedded sign-in). Run once, before the first panel.
void installCardPanels();
