#include "adjust/Gamma.h"
