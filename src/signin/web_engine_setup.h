#pragma once

// The web engine's switches, set before the application object exists and its threads run, although the
// engine reads them only when it starts; setting them loads nothing (the engine is loaded with its shared
// OpenGL context when a sign-in page is first needed: web_engine_loader.h). As root the engine's sandbox
// cannot run, so it is switched off, and with it the zygote, so that no engine process outlives the
// sign-in page.
void prepareWebEngine();
