#include "imagewindow/ImageWindow.h"
#include "imagewindow/Neighbours.h"
