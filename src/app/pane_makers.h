#pragma once

// Tells the panel's pane switch how to make the panes of the areas built on the shell (the history
// list and the record detail; the authenticator tab; enrolment, manual network, edit network,
// settings). Run once, before the first panel is made.
void installPaneMakers();
