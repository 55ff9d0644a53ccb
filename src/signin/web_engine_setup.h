#pragma once

// The web engine's switches, set in the sign-in page's process before its application object exists and
// its threads run. As root the engine's sandbox cannot run, so it is switched off, and with it the
// zygote, so that no engine process outlives the sign-in page. Setting them twice adds nothing.
void prepareWebEngine();
