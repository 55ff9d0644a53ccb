#pragma once

// Installs the makers of the enrolment, manual-network, edit-network and settings panes in the
// panel's pane switch.
void installNetworkPanes();
