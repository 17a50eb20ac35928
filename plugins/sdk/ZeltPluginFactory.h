#pragma once
// What a plug-in supplies to the shared module code: its one algorithm class, and what
// Initialize answers when no object of it can be made.
class cZeltAlgorithm2;

// A new object of the plug-in's algorithm class (null when it cannot be made).
cZeltAlgorithm2* zeltCreateAlgorithm();

// Initialize's result when the algorithm object could not be made (its allocation or its
// constructor failed); the module then stays without an object.
int zeltCreateFailureCode();
