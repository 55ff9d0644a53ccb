#pragma once

// Keeps the C library's allocator giving freed memory back to the system, for the life of the process.
// Call once, first thing in main().
void returnFreedMemoryPromptly();
