#pragma once

// What the web engine needs before the application object exists, none of which loads the engine (it is
// loaded when a sign-in page is first needed, see web_engine_loader.h): shared OpenGL contexts, and the
// engine's switches, which it reads when it starts. As root the engine's sandbox cannot run, so it is
// switched off, and with it the zygote, so that no engine process outlives the sign-in page.
void prepareWebEngine();
