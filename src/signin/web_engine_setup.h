#pragma once

// What the web engine needs before the application object exists: the zk4vpn scheme registered (so a
// page's navigation to a zk4vpn: address reaches the navigation policy instead of the desktop), shared
// OpenGL contexts, and the engine's switches. As root the engine's sandbox cannot run, so it is switched
// off, and with it the zygote, so that no engine process outlives the sign-in page.
void prepareWebEngine();
