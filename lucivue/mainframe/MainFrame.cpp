#include "mainframe/MainFrame.h"
