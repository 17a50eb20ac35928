#pragma once
// What a plug-in supplies to the shared module code: its one algorithm class.
class cZeltAlgorithm2;

// A new object of the plug-in's algorithm class (null when it cannot be made).
cZeltAlgorithm2* zeltCreateAlgorithm();
