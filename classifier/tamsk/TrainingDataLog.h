#pragma once
// The message stream of the training data (every kind passes), shared by its sources.
#include "classifier/fenwar/Msg.h"

namespace Tamsk {

Fenwar::Msg& trainingDataLog();

} // namespace Tamsk
