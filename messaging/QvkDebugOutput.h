#pragma once
// Diagnostic traces of the lock guards. They go to the standard error stream only when
// LUCIVUE_DEBUG_OUTPUT is set, and cost one test otherwise.
bool QvkDebugOutputEnabled();
void QvkOutputDebugString(const char* text);
